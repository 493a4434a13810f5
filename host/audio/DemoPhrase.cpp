// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/audio/DemoPhrase.h"

#include <cstddef>
#include <cstdint>

namespace {

// Equal-tempered string frequencies in Hz (A4 = 440 Hz).
constexpr double kD3 = 146.8323839587038;
constexpr double kE2 = 82.40688922821748;
constexpr double kB2 = 123.47082531403103;
constexpr double kE3 = 164.81377845643496;
constexpr double kG2 = 97.99885899543733;
constexpr double kG3 = 195.99771799087466;
constexpr double kA2 = 110.0;
constexpr double kA3 = 220.0;
constexpr double kBb2 = 116.54094037952248;
constexpr double kF3 = 174.61411571650194;
constexpr double kBb3 = 233.08188075904496;

// Only the first "strings" entries of frequency are played. The zeros that pad a single note must
// not reach pluck, which divides by the frequency.
struct Chord {
    int strings;
    double frequency[3];
};

// The chords are root, fifth and octave, listed from low to high, which is also the order of the
// strum.
const Chord kE5 = {3, {kE2, kB2, kE3}};
const Chord kG5 = {3, {kG2, kD3, kG3}};
const Chord kA5 = {3, {kA2, kE3, kA3}};
const Chord kBb5 = {3, {kBb2, kF3, kBb3}};
const Chord kNoteD3 = {1, {kD3, 0.0, 0.0}};
const Chord kNoteE3 = {1, {kE3, 0.0, 0.0}};

struct Stroke {
    double start;   // seconds
    double length;  // seconds until the strings are damped
    const Chord* chord;
    bool muted;
};

// 120 beats per minute, an eighth note is 0.25 s.
const Stroke kRiff[] = {
    {0.0, 0.22, &kE5, true},   {0.25, 0.22, &kE5, true},  {0.5, 0.22, &kE5, true},   {0.75, 0.22, &kE5, true},
    {1.0, 0.45, &kG5, false},  {1.5, 0.45, &kA5, false},

    {2.0, 0.22, &kE5, true},   {2.25, 0.22, &kE5, true},  {2.5, 0.22, &kE5, true},   {2.75, 0.22, &kE5, true},
    {3.0, 0.22, &kBb5, false}, {3.25, 0.7, &kA5, false},

    {4.0, 0.22, &kE5, true},   {4.25, 0.22, &kE5, true},  {4.5, 0.22, &kE5, true},   {4.75, 0.22, &kE5, true},
    {5.0, 0.45, &kG5, false},  {5.5, 0.45, &kA5, false},

    {6.0, 0.22, &kE5, true},   {6.25, 0.22, &kE5, true},  {6.5, 0.22, &kE5, true},   {6.75, 0.22, &kE5, true},
    {7.0, 0.45, &kG5, false},  {7.5, 0.22, &kNoteD3, false}, {7.75, 0.22, &kNoteE3, false},

    {8.0, 1.9, &kE5, false},
};

constexpr double kStrumSpacing = 0.007;  // seconds between the strings of a downstroke
constexpr double kReleaseSeconds = 0.08;
constexpr double kFadeSeconds = 0.5;
constexpr double kPeak = 0.5;

// Loop gains per sample: ringing, palm-muted, and damped by the fretting hand.
constexpr double kRingGain = 0.99998;
constexpr double kMutedGain = 0.9995;
constexpr double kDampedGain = 0.998;

// Uniform noise in [-1, 1) from a 32-bit linear congruential generator.
double noise(std::uint32_t& seed)
{
    // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. The shift keeps the
    // upper 24 bits, since the low bits of such a generator repeat after short periods.
    seed = seed * 1664525u + 1013904223u;
    return static_cast<double>(seed >> 8) * (2.0 / 16777216.0) - 1.0;
}

// Adding 0.5 rounds to the nearest frame, for times that are not negative: 0.007 s at 48000 Hz is
// frame 336.
std::size_t frameAt(double seconds, double sampleRate) { return static_cast<std::size_t>(seconds * sampleRate + 0.5); }

// Adds one plucked string to mix: a delay line of noise recirculating through a two-point
// average and a first-order all-pass that tunes the fractional part of the period.
void pluck(std::vector<double>& mix, double sampleRate, double start, double length, double frequency, bool muted,
           std::uint32_t& seed)
{
    // The two-point average delays by half a sample, so the line and the all-pass share the rest.
    // For 110 Hz at 48000 Hz the period is 436.364: 435 samples in the line, 0.5 in the average
    // and 0.864 in the all-pass. The period must be at least 1.5 samples, or the line would be
    // empty.
    double period = sampleRate / frequency;
    std::size_t delay = static_cast<std::size_t>(period - 0.5);
    double fraction = period - 0.5 - static_cast<double>(delay);
    // A tiny fraction would push the coefficient towards 1, where the all-pass itself rings for
    // long. Borrowing a sample from the line turns 0.05 into 1.05, and the coefficient from 0.905
    // into -0.024.
    if (fraction < 0.1 && delay > 2) {
        delay -= 1;
        fraction += 1.0;
    }
    double allpass = (1.0 - fraction) / (1.0 + fraction);

    // The pick: noise through a one-pole low-pass, darker for a muted stroke, without its mean.
    std::vector<double> line(delay);
    double brightness = muted ? 0.25 : 0.6;
    double smoothed = 0.0;
    double mean = 0.0;
    for (double& sample : line) {
        smoothed = smoothed + brightness * (noise(seed) - smoothed);
        sample = smoothed;
        mean = mean + smoothed;
    }
    // The average and the all-pass both pass a constant unchanged, so an offset left in the noise
    // would linger in the loop and shift the mix.
    mean = mean / static_cast<double>(delay);
    double amplitude = muted ? 0.8 : 1.0;
    for (double& sample : line)
        sample = (sample - mean) * amplitude;

    std::size_t first = frameAt(start, sampleRate);
    std::size_t damped = first + frameAt(length, sampleRate);
    std::size_t last = damped + frameAt(kReleaseSeconds, sampleRate);
    // A stroke near the end of the phrase is cut at the end of the buffer.
    if (last > mix.size())
        last = mix.size();
    double heldGain = muted ? kMutedGain : kRingGain;

    std::size_t position = 0;
    double previous = 0.0;
    double allpassIn = 0.0;
    double allpassOut = 0.0;
    for (std::size_t frame = first; frame < last; ++frame) {
        double gain = frame < damped ? heldGain : kDampedGain;
        // The output is taken before filtering, so the first period is the pick noise itself and
        // the string mellows with each trip round the line.
        double out = line[position];
        double average = 0.5 * (out + previous);
        double tuned = allpass * average + allpassIn - allpass * allpassOut;
        allpassIn = average;
        allpassOut = tuned;
        // Each slot is rewritten once per trip, so a higher string, with its shorter line, decays
        // faster under the same gain.
        line[position] = gain * tuned;
        previous = out;
        position = position + 1 == delay ? 0 : position + 1;
        // Adding rather than assigning lets strings overlap: a stroke of 0.22 s plus its release
        // lasts 0.30 s, beyond the next one at 0.25 s.
        mix[frame] = mix[frame] + out;
    }
}

}  // namespace

std::vector<float> renderDemoPhrase(double sampleRate)
{
    std::vector<double> mix(frameAt(kDemoSeconds, sampleRate), 0.0);
    // One seed runs through all the strings, so each gets different noise while every call repeats
    // the same phrase. Reordering the strokes would change the samples.
    std::uint32_t seed = 20240607u;
    for (const Stroke& stroke : kRiff)
        for (int string = 0; string < stroke.chord->strings; ++string) {
            // The offset delays the start and shortens the length equally, so a chord's strings
            // are damped together: the third starts 0.014 s late and is held for 0.206 s of 0.22
            // s.
            double offset = kStrumSpacing * string;
            pluck(mix, sampleRate, stroke.start + offset, stroke.length - offset, stroke.chord->frequency[string],
                  stroke.muted, seed);
        }

    // At 48000 Hz the fade covers the last 24000 frames, from a factor of 1 down to 1/24000. It
    // comes before the peak search, so the peak is that of the finished phrase.
    std::size_t fadeFrames = frameAt(kFadeSeconds, sampleRate);
    std::size_t fadeStart = mix.size() - fadeFrames;
    for (std::size_t frame = fadeStart; frame < mix.size(); ++frame)
        mix[frame] = mix[frame] * (static_cast<double>(mix.size() - frame) / static_cast<double>(fadeFrames));

    double peak = 0.0;
    for (double sample : mix) {
        double magnitude = sample < 0.0 ? -sample : sample;
        if (magnitude > peak)
            peak = magnitude;
    }
    // A silent mix gets a scale of 0, which avoids a division by zero.
    double scale = peak > 0.0 ? kPeak / peak : 0.0;
    std::vector<float> phrase(mix.size());
    for (std::size_t frame = 0; frame < mix.size(); ++frame)
        phrase[frame] = static_cast<float>(mix[frame] * scale);
    return phrase;
}
