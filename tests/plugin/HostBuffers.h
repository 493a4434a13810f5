#pragma once
// Helpers shared by the plug-in tests: guard-filled text buffers, a deterministic test signal and
// a host callback that answers the version query.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "vst/Opcodes.h"

namespace drovask_test {

// A text buffer pre-filled with a guard byte, so that every byte an operation writes shows.
class GuardedText {
public:
    static constexpr char kGuard = '\x5a';

    explicit GuardedText(std::size_t size = 256) : bytes_(size, kGuard) {}

    char* data() { return bytes_.data(); }
    char operator[](std::size_t i) const { return bytes_[i]; }
    std::size_t size() const { return bytes_.size(); }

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

// Deterministic noise in [-amplitude, amplitude): a 32-bit linear congruential generator.
inline std::vector<float> noise(std::size_t frames, float amplitude, std::uint32_t seed = 12345u)
{
    std::vector<float> samples(frames);
    std::uint32_t state = seed;
    for (float& sample : samples) {
        state = state * 1664525u + 1013904223u;
        sample = amplitude * (static_cast<float>(state >> 8) / 8388608.0f - 1.0f);
    }
    return samples;
}

inline VstIntPtr VSTCALLBACK versionHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

}  // namespace drovask_test
