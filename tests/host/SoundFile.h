// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Creates and inspects sound files with libsndfile.

#include <sndfile.h>

#include <cmath>
#include <string>
#include <vector>

// Holds audio as interleaved floats and moves it to and from disk, so that tests can make an input
// and measure a render. testTone builds a Sound in memory, writeSound stores it and readSound
// loads one back. The format field carries libsndfile's container and sample type bits and decides
// what kind of file writeSound makes.
struct Sound {
    int sampleRate = 0;
    int channels = 0;
    int format = 0;
    std::vector<float> samples;  // interleaved

    // Eight samples in two channels are 4 frames. With no channels, as in a Sound that failed to
    // load, the answer is 0 instead of a division by zero.
    long long frames() const { return channels > 0 ? static_cast<long long>(samples.size()) / channels : 0; }

    std::vector<float> channel(int index) const
    {
        std::vector<float> result;
        // With two channels, index 1 takes samples 1, 3, 5 and so on. When there are samples,
        // channels must be above 0, or i would not advance.
        for (std::size_t i = static_cast<std::size_t>(index); i < samples.size(); i += static_cast<std::size_t>(channels))
            result.push_back(samples[i]);
        return result;
    }

    float peak() const
    {
        float result = 0.0f;
        for (float sample : samples)
            result = std::fmax(result, std::fabs(sample));
        return result;
    }
};

// Reads a whole file; an empty Sound (sampleRate 0) when libsndfile cannot open it.
inline Sound readSound(const std::string& path)
{
    Sound sound;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        return sound;
    sound.sampleRate = info.samplerate;
    sound.channels = info.channels;
    sound.format = info.format;
    // Sized in samples, while sf_readf_float counts frames: 100 stereo frames need 200 floats.
    sound.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(file, sound.samples.data(), info.frames);
    sf_close(file);
    return sound;
}

inline bool writeSound(const std::string& path, const Sound& sound)
{
    SF_INFO info{};
    info.samplerate = sound.sampleRate;
    info.channels = sound.channels;
    info.format = sound.format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        return false;
    sf_count_t written = sf_writef_float(file, sound.samples.data(), sound.frames());
    sf_close(file);
    // A short write counts as failure.
    return written == sound.frames();
}

// A guitar-like test tone: a decaying 110 Hz note with two overtones, peak about 0.6, on every
// channel; channel c > 0 is scaled by 1 / (c + 1) so that channels differ.
inline Sound testTone(int sampleRate, long long frames, int channels = 1, int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT)
{
    Sound sound;
    sound.sampleRate = sampleRate;
    sound.channels = channels;
    sound.format = format;
    for (long long n = 0; n < frames; ++n) {
        double t = static_cast<double>(n) / sampleRate;
        double phase = 2.0 * M_PI * 110.0 * t;
        double value = std::exp(-3.0 * t) * (0.4 * std::sin(phase) + 0.15 * std::sin(2.0 * phase) + 0.05 * std::sin(3.0 * phase));
        for (int c = 0; c < channels; ++c)
            sound.samples.push_back(static_cast<float>(value / (c + 1)));
    }
    return sound;
}

inline double maxDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    // Vectors of different length differ by infinity, which fails a finite tolerance even if the
    // shared part matches.
    double result = a.size() == b.size() ? 0.0 : INFINITY;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        result = std::fmax(result, std::fabs(static_cast<double>(a[i]) - b[i]));
    return result;
}
