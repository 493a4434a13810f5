// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/audio/LoudnessMeter.h"

#include <cmath>

#include <ebur128.h>

namespace {

// Wraps one libebur128 state: add feeds it block by block, and the two const getters can be read
// at any point for the frames so far. If ebur128_init returned null, add drops its frames and both
// getters give -inf.
ebur128_state* meter(void* state) { return static_cast<ebur128_state*>(state); }

}  // namespace

LoudnessMeter::LoudnessMeter(int channels, double sampleRate)
    : state_(ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(std::lround(sampleRate)),
                          EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK)),
      channels_(channels)
{
}

LoudnessMeter::~LoudnessMeter()
{
    if (state_ != nullptr) {
        ebur128_state* state = meter(state_);
        ebur128_destroy(&state);
    }
}

void LoudnessMeter::add(const float* interleaved, std::size_t frames)
{
    if (state_ != nullptr && frames > 0)
        ebur128_add_frames_float(meter(state_), interleaved, frames);
}

double LoudnessMeter::integratedLufs() const
{
    double loudness = -INFINITY;
    // A failed call and a non-finite result both end as -inf, so callers have one value to test
    // for.
    if (state_ == nullptr || ebur128_loudness_global(meter(state_), &loudness) != EBUR128_SUCCESS || !std::isfinite(loudness))
        return -INFINITY;
    return loudness;
}

double LoudnessMeter::truePeakDb() const
{
    double highest = 0.0;
    for (int channel = 0; state_ != nullptr && channel < channels_; ++channel) {
        double peak = 0.0;
        if (ebur128_true_peak(meter(state_), static_cast<unsigned>(channel), &peak) == EBUR128_SUCCESS)
            highest = std::fmax(highest, peak);
    }
    // The peak is linear, so 1.0 gives 0 dB and 0.5 about -6.02 dB; zero never reaches log10.
    return highest > 0.0 ? 20.0 * std::log10(highest) : -INFINITY;
}
