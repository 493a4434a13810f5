// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Deterministic test inputs, built from integer noise and plain arithmetic only (no library
// functions), so that the same call gives the same floats on every machine.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace reference {

class Noise {
public:
    explicit Noise(std::uint32_t seed) : state(seed ? seed : 1u) {}
    // Uniform in [-1, 1).
    double next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<double>(state) / 2147483648.0 - 1.0;
    }

private:
    std::uint32_t state;
};

// Uniform noise with a peak of 0.5 (-6 dBFS).
inline std::vector<float> noise(std::size_t frames, std::uint32_t seed)
{
    Noise n(seed);
    std::vector<float> out(frames);
    for (float& v : out)
        v = static_cast<float>(0.5 * n.next());
    return out;
}

// Plucked strings (Karplus-Strong): a burst of noise circulating in a delay line through a
// two-point average, one note after another, each with its own period and peak level.
inline std::vector<float> plucks(std::size_t frames, double rate, std::uint32_t seed)
{
    static const double kPitches[] = {82.41, 110.0, 146.83, 196.0, 246.94, 329.63};
    static const double kLevels[] = {0.9, 0.5, 0.7, 0.3, 0.8, 0.6};
    Noise n(seed);
    std::vector<float> out(frames);
    std::size_t noteLength = static_cast<std::size_t>(rate * 0.35);
    std::vector<double> line;
    std::size_t pos = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        if (i % noteLength == 0) {
            std::size_t note = (i / noteLength) % 6;
            std::size_t period = static_cast<std::size_t>(rate / kPitches[note]);
            line.assign(period, 0.0);
            for (double& v : line)
                v = kLevels[note] * n.next();
            pos = 0;
        }
        std::size_t next = (pos + 1) % line.size();
        double y = line[pos];
        line[pos] = 0.4985 * (line[pos] + line[next]);
        pos = next;
        out[i] = static_cast<float>(y);
    }
    return out;
}

// Plucks with noise underneath, the general-purpose programme material of these tests.
inline std::vector<float> guitar(std::size_t frames, double rate, std::uint32_t seed)
{
    std::vector<float> out = plucks(frames, rate, seed);
    Noise n(seed * 2654435761u + 1u);
    for (float& v : out)
        v = static_cast<float>(v + 0.05 * n.next());
    return out;
}

// A square wave between +level and -level with the given period in frames.
inline std::vector<float> square(std::size_t frames, std::size_t period, float level)
{
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i)
        out[i] = (i % period) < period / 2 ? level : -level;
    return out;
}

}  // namespace reference
