// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/cabinet/FftBuffer.h"

#include <fftw3.h>

#include <cstring>
#include <new>
#include <utility>

// Owns one block of doubles from fftw_malloc, cleared on construction; a move takes the pointer
// and leaves the source null with size 0, which fftw_free accepts.
FftBuffer::FftBuffer(std::size_t count) : size_(count)
{
    // An empty buffer still asks for one double, so a null result means failure.
    data_ = static_cast<double*>(fftw_malloc(sizeof(double) * (count == 0 ? 1 : count)));
    if (data_ == nullptr)
        throw std::bad_alloc();
    std::memset(data_, 0, sizeof(double) * count);
}

FftBuffer::~FftBuffer() { fftw_free(data_); }

FftBuffer::FftBuffer(FftBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0))
{
}

FftBuffer& FftBuffer::operator=(FftBuffer&& other) noexcept
{
    if (this != &other) {
        fftw_free(data_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}
