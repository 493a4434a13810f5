// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Parameter changes from one producer thread (the command reader) to one consumer thread (the
// audio callback), without locks or allocation: a fixed ring of (index, value) entries with an
// atomic write and read position. A batch pushed with push() becomes visible to the consumer as a
// whole, so that a loaded preset lands in one cycle.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

struct ParameterChange {
    std::int32_t index = 0;
    float value = 0.0f;
};

class ParameterQueue {
public:
    static constexpr std::size_t kCapacity = 1024;
    static_assert((kCapacity & (kCapacity - 1)) == 0, "the positions wrap with a mask");

    // Producer: appends the batch when there is room for all of it; false (nothing appended) when not.
    bool push(const ParameterChange* changes, std::size_t count)
    {
        std::size_t write = write_.load(std::memory_order_relaxed);
        std::size_t read = read_.load(std::memory_order_acquire);
        if (count > kCapacity - (write - read))
            return false;
        for (std::size_t i = 0; i < count; ++i)
            ring_[(write + i) & (kCapacity - 1)] = changes[i];
        write_.store(write + count, std::memory_order_release);
        return true;
    }

    // Consumer: takes the oldest change; false when there is none.
    bool pop(ParameterChange& change)
    {
        std::size_t read = read_.load(std::memory_order_relaxed);
        if (read == write_.load(std::memory_order_acquire))
            return false;
        change = ring_[read & (kCapacity - 1)];
        read_.store(read + 1, std::memory_order_release);
        return true;
    }

    // Either side: true when the consumer has taken everything pushed so far.
    bool drained() const { return read_.load(std::memory_order_acquire) == write_.load(std::memory_order_acquire); }

private:
    std::array<ParameterChange, kCapacity> ring_{};
    std::atomic<std::size_t> write_{0};
    std::atomic<std::size_t> read_{0};
};
