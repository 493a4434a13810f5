// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

// A deterministic plucked-string guitar part (Karplus-Strong): a new note every quarter second
// over a fixed riff, with a peak of −6 dBFS.
inline std::vector<float> pluckedGuitar(double rate, double seconds)
{
    const double notes[] = {82.41, 110.0, 146.83, 196.0, 246.94, 329.63, 196.0, 123.47};
    const std::size_t frames = static_cast<std::size_t>(rate * seconds);
    const std::size_t noteLength = static_cast<std::size_t>(rate * 0.25);
    std::vector<double> signal(frames, 0.0);
    std::vector<double> line;
    std::uint32_t noise = 22222u;
    std::size_t position = 0;
    for (std::size_t start = 0, note = 0; start < frames; start += noteLength, ++note) {
        // The string's length in samples, rounded down: at 44100 Hz, 82.41 Hz gives 535. The rate
        // must exceed the highest note, or the period is 0 and the modulo below divides by zero.
        const std::size_t period = static_cast<std::size_t>(rate / notes[note % 8]);
        line.assign(period, 0.0);
        for (double& v : line) {
            noise = noise * 1664525u + 1013904223u;
            // The top 24 bits, divided by 2^23 and shifted, give noise in [-1, 1). The generator
            // runs on across notes, so each pluck starts from different noise.
            v = static_cast<double>(noise >> 8) / 8388608.0 - 1.0;
        }
        position = 0;
        for (std::size_t i = start; i < frames && i < start + noteLength; ++i) {
            const std::size_t next = (position + 1) % period;
            const double v = line[position];
            // Averaging neighbours damps high frequencies fastest, and 0.996 makes the whole note
            // decay.
            line[position] = 0.996 * 0.5 * (v + line[next]);
            position = next;
            signal[i] += v;
        }
    }
    double peak = 0.0;
    for (double v : signal)
        peak = std::fmax(peak, std::fabs(v));
    // −6 dBFS is a factor of about 0.501, so the loudest sample lands there whatever the rate or
    // length.
    const double scale = std::pow(10.0, -6.0 / 20.0) / peak;
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i)
        samples[i] = static_cast<float>(signal[i] * scale);
    return samples;
}
