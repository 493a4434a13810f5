// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Memory for a host's buffers that shows every access outside them: each placed buffer ends exactly
// where an inaccessible page begins (a read or write past its end faults at once), an inaccessible
// page lies before the usable pages too, and the bytes between the usable start and the buffer hold
// a pattern that headUntouched checks (a write just before the buffer shows).

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace drovask_test {

class GuardedBuffer {
public:
    static constexpr unsigned char kHeadPattern = 0xa5;

    explicit GuardedBuffer(std::size_t capacity)
    {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        usableSize_ = (capacity + page - 1) / page * page;
        if (usableSize_ == 0)
            usableSize_ = page;
        mappedSize_ = usableSize_ + 2 * page;
        void* base = mmap(nullptr, mappedSize_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED)
            throw std::bad_alloc();
        base_ = static_cast<unsigned char*>(base);
        usable_ = base_ + page;
        if (mprotect(usable_, usableSize_, PROT_READ | PROT_WRITE) != 0)
            throw std::bad_alloc();
        start_ = usable_ + usableSize_;
    }

    ~GuardedBuffer() { munmap(base_, mappedSize_); }

    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    std::size_t capacity() const { return usableSize_; }

    // A buffer of size bytes (at most the capacity) that ends at the guard page, every byte set to
    // fill; the bytes before it get the head pattern. Size 0 gives a pointer to no accessible byte.
    unsigned char* place(std::size_t size, unsigned char fill)
    {
        if (size > usableSize_)
            size = usableSize_;
        start_ = usable_ + usableSize_ - size;
        std::memset(usable_, kHeadPattern, static_cast<std::size_t>(start_ - usable_));
        std::memset(start_, fill, size);
        return start_;
    }

    // count floats ending at the guard page, each with the bit pattern fill.
    float* placeFloats(std::size_t count, std::uint32_t fill)
    {
        const std::size_t limit = usableSize_ / sizeof(float);
        if (count > limit)
            count = limit;
        float* floats = reinterpret_cast<float*>(place(count * sizeof(float), 0));
        for (std::size_t i = 0; i < count; ++i)
            std::memcpy(&floats[i], &fill, sizeof fill);
        return floats;
    }

    // Whether the bytes before the last placed buffer still hold the head pattern.
    bool headUntouched() const
    {
        for (const unsigned char* p = usable_; p < start_; ++p)
            if (*p != kHeadPattern)
                return false;
        return true;
    }

private:
    unsigned char* base_ = nullptr;
    unsigned char* usable_ = nullptr;
    unsigned char* start_ = nullptr;
    std::size_t usableSize_ = 0;
    std::size_t mappedSize_ = 0;
};

}  // namespace drovask_test
