// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Deterministic test inputs for the module's tests: noise from a 32-bit linear congruential
// generator, sines, and a guitar-like mix of two partials and a little noise.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace drovask_test {

constexpr double kTwoPi = 6.283185307179586;

// Noise in [-amplitude, amplitude).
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

inline std::vector<float> sine(double frequency, double rate, double amplitude, std::size_t frames)
{
    std::vector<float> s(frames);
    for (std::size_t i = 0; i < frames; ++i)
        s[i] = static_cast<float>(amplitude * std::sin(kTwoPi * frequency * double(i) / rate));
    return s;
}

// 196 Hz and 1230 Hz partials and noise, well inside ±1.
inline std::vector<float> testSignal(std::size_t frames, double rate = 44100.0)
{
    std::vector<float> s(frames);
    std::uint32_t state = 12345u;
    for (std::size_t i = 0; i < frames; ++i) {
        state = state * 1664525u + 1013904223u;
        const double n = (double(state >> 8) / double(1u << 24) - 0.5) * 0.05;
        const double t = double(i) / rate;
        s[i] = static_cast<float>(0.3 * std::sin(kTwoPi * 196.0 * t) + 0.15 * std::sin(kTwoPi * 1230.0 * t) + n);
    }
    return s;
}

}  // namespace drovask_test
