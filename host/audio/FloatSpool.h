// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Rendered floats kept in an unnamed temporary file between the two passes of --normalize.

#include <cstddef>
#include <cstdio>

class FloatSpool {
public:
    FloatSpool() : file_(std::tmpfile()) {}
    ~FloatSpool()
    {
        if (file_ != nullptr)
            std::fclose(file_);
    }
    FloatSpool(const FloatSpool&) = delete;
    FloatSpool& operator=(const FloatSpool&) = delete;

    bool ok() const { return file_ != nullptr; }
    bool write(const float* data, std::size_t count) { return std::fwrite(data, sizeof(float), count, file_) == count; }
    bool rewind() { return std::fflush(file_) == 0 && std::fseek(file_, 0, SEEK_SET) == 0; }
    std::size_t read(float* data, std::size_t count) { return std::fread(data, sizeof(float), count, file_); }

private:
    std::FILE* file_;
};
