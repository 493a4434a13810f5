// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reads an AU file through libsndfile's virtual I/O with the header's data size shown as
// 0xFFFFFFFF, AU's "unknown size", so that the data is read to the end of the file. libsndfile
// reads the size as a signed 32-bit number: a header that claims 2^31 bytes or more would
// otherwise read as holding no audio at all, where a WAV with the same lie is read as far as
// it goes.

#include <sndfile.h>

#include <cstdint>
#include <string>

class UnsizedAuReader {
public:
    // The data size an AU header at the start of path claims, when it is 2^31 bytes or more (but
    // not the "unknown" 0xFFFFFFFF); else 0.
    static std::uint64_t claimedOversize(const std::string& path);

    UnsizedAuReader() = default;
    ~UnsizedAuReader();
    UnsizedAuReader(const UnsizedAuReader&) = delete;
    UnsizedAuReader& operator=(const UnsizedAuReader&) = delete;

    // Opens path for reading through the override; nullptr (with errno) on failure.
    SNDFILE* open(const std::string& path, SF_INFO& info);

private:
    static sf_count_t length(void* self);
    static sf_count_t seek(sf_count_t offset, int whence, void* self);
    static sf_count_t read(void* buffer, sf_count_t count, void* self);
    static sf_count_t write(const void* buffer, sf_count_t count, void* self);
    static sf_count_t tell(void* self);

    int fd_ = -1;
    sf_count_t size_ = 0;
    sf_count_t position_ = 0;
};
