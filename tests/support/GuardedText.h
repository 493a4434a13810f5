// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A text buffer pre-filled with a guard byte, so that every byte an operation writes shows, and the
// bytes a bounded, zero-filled copy must leave.

#include <cstddef>
#include <string>
#include <vector>

namespace drovask_test {

class GuardedText {
public:
    static constexpr char kGuard = '\x5a';

    explicit GuardedText(std::size_t size = 256) : bytes_(size, kGuard) {}

    char* data() { return bytes_.data(); }
    char operator[](std::size_t i) const { return bytes_[i]; }

    // One past the last byte that no longer holds the guard: how far an operation wrote.
    std::size_t writtenExtent() const
    {
        std::size_t extent = 0;
        for (std::size_t i = 0; i < bytes_.size(); ++i)
            if (bytes_[i] != kGuard)
                extent = i + 1;
        return extent;
    }

    bool untouched() const { return writtenExtent() == 0; }

    // The bytes from 0 to count - 1 as a string, embedded zeros included.
    std::string prefix(std::size_t count) const { return std::string(bytes_.data(), count); }

private:
    std::vector<char> bytes_;
};

// The expected bytes of a bounded copy: text, zero-filled to maxLen, then the terminator.
inline std::string boundedBytes(const std::string& text, std::size_t maxLen)
{
    std::string bytes = text.substr(0, maxLen);
    bytes.resize(maxLen + 1, '\0');
    return bytes;
}

}  // namespace drovask_test
