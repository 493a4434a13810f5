// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/audio/SampleWriter.h"

#include <cmath>

// Turns blocks of interleaved floats into stored samples. write applies the gain, updates the peak
// and the counters, passes the scaled block to the meter, then hands libsndfile either those
// floats or integers it has quantised itself. write and skip draw from the same noise sequence, so
// frames must be passed to them in render order.
SampleWriter::SampleWriter(SNDFILE* file, const SoundFormat& format, int channels, double gain, bool dither)
    : file_(file), channels_(channels), pcmBits_(format.pcmBits), gain_(gain), dither_(dither && format.pcmBits == 16)
{
}

bool SampleWriter::write(const float* interleaved, std::size_t frames)
{
    std::size_t count = frames * static_cast<std::size_t>(channels_);
    scaled_.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        float sample = gain_ == 1.0 ? interleaved[i] : static_cast<float>(static_cast<double>(interleaved[i]) * gain_);
        // Tested after the gain, so a finite sample that the gain pushes beyond float range is
        // counted too.
        if (!std::isfinite(sample)) {
            ++nonFinite_;
            // Infinities clip; NaN is written as silence.
            sample = std::isnan(sample) ? 0.0f : sample;
        }
        peak_ = std::fmax(peak_, std::fabs(sample));
        scaled_[i] = sample;
    }
    if (meter_ != nullptr)
        meter_->add(scaled_.data(), frames);

    if (pcmBits_ == 0) {
        for (std::size_t frame = 0; frame < frames; ++frame)
            for (int channel = 0; channel < channels_; ++channel)
                if (std::fabs(scaled_[frame * static_cast<std::size_t>(channels_) + static_cast<std::size_t>(channel)]) >
                    1.0f) {
                    ++over_;
                    // One sample over is enough: the count is of frames, not samples.
                    break;
                }
        return sf_writef_float(file_, scaled_.data(), static_cast<sf_count_t>(frames)) ==
               static_cast<sf_count_t>(frames);
    }

    // At 16 bits 0.5 becomes 16384 and -1.0 becomes -32768, which fits; 1.0 becomes 32768, one
    // above the highest value, so it is clipped to 32767 and counted.
    const double fullScale = pcmBits_ == 16 ? 32768.0 : 8388608.0;
    const double lowest = -fullScale;
    const double highest = fullScale - 1.0;
    if (pcmBits_ == 16)
        shorts_.resize(count);
    else
        ints_.resize(count);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        bool clipped = false;
        for (int channel = 0; channel < channels_; ++channel) {
            std::size_t i = frame * static_cast<std::size_t>(channels_) + static_cast<std::size_t>(channel);
            double value = static_cast<double>(scaled_[i]) * fullScale;
            if (dither_)
                value += noise_.next();
            value = std::nearbyint(value);
            // The test follows dither and rounding, so noise can tip a sample near full scale into
            // clipping.
            if (value < lowest || value > highest) {
                clipped = true;
                value = value < lowest ? lowest : highest;
            }
            if (pcmBits_ == 16)
                shorts_[i] = static_cast<short>(value);
            else
                ints_[i] = static_cast<int>(value) * 256;  // libsndfile keeps an int's top 24 bits
        }
        if (clipped)
            ++over_;
    }
    sf_count_t written = pcmBits_ == 16 ? sf_writef_short(file_, shorts_.data(), static_cast<sf_count_t>(frames))
                                        : sf_writef_int(file_, ints_.data(), static_cast<sf_count_t>(frames));
    return written == static_cast<sf_count_t>(frames);
}

void SampleWriter::skip(long long frames)
{
    if (!dither_)
        return;
    // write draws one value per sample, so 100 stereo frames take 200 draws here.
    for (long long i = 0; i < frames * channels_; ++i)
        noise_.next();
}
