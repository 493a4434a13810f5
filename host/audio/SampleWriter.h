// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writes rendered frames into a libsndfile output. It applies the host's gain to the plug-in's
// float output, and quantises 16- and 24-bit PCM itself (TPDF dither on 16-bit unless switched
// off, rounding to nearest, clipping to the PCM range), so that the dither is reproducible and
// every clipped frame is counted. Float and lossy subtypes get the floats.

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/audio/LoudnessMeter.h"
#include "host/audio/SoundFormat.h"
#include "host/audio/TpdfDither.h"

class SampleWriter {
public:
    SampleWriter(SNDFILE* file, const SoundFormat& format, int channels, double gain, bool dither);

    // Writes frames of interleaved samples; false when libsndfile failed.
    bool write(const float* interleaved, std::size_t frames);

    // Feeds every frame written, after the gain, to meter as well (nullptr: none).
    void measureWith(LoudnessMeter* meter) { meter_ = meter; }

    // Advances the dither over frames that are not written (before --start), so that a part of
    // a render holds the same samples as that span of the whole render.
    void skip(long long frames);

    float peak() const { return peak_; }  // after the gain
    // PCM: frames with a sample beyond the PCM range (clipped in the file); float and lossy:
    // frames with a sample beyond full scale.
    long long framesOverFullScale() const { return over_; }
    long long nonFiniteSamples() const { return nonFinite_; }

private:
    SNDFILE* file_;
    int channels_;
    int pcmBits_;
    double gain_;
    bool dither_;
    TpdfDither noise_;
    LoudnessMeter* meter_ = nullptr;
    float peak_ = 0.0f;
    long long over_ = 0;
    long long nonFinite_ = 0;
    std::vector<float> scaled_;
    std::vector<short> shorts_;
    std::vector<int> ints_;
};
