// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

// An array of doubles from fftw_malloc, aligned for SIMD, zeroed.
class FftBuffer {
public:
    FftBuffer() = default;
    explicit FftBuffer(std::size_t count);
    ~FftBuffer();
    FftBuffer(const FftBuffer&) = delete;
    FftBuffer& operator=(const FftBuffer&) = delete;
    FftBuffer(FftBuffer&& other) noexcept;
    FftBuffer& operator=(FftBuffer&& other) noexcept;

    double* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    double* data_ = nullptr;
    std::size_t size_ = 0;
};
