// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Integrated loudness (ITU-R BS.1770: K-weighting, 400 ms blocks, the absolute and relative
// gates) and true peak of interleaved float frames, measured by libebur128. Channels are
// weighted as left and right (a mono file: one channel of weight 1).

#include <cstddef>

class LoudnessMeter {
public:
    LoudnessMeter(int channels, double sampleRate);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    void add(const float* interleaved, std::size_t frames);

    // LUFS; -inf when undefined (silence, or less than one 400 ms block).
    double integratedLufs() const;
    // dBTP, the highest of the channels; -inf for silence.
    double truePeakDb() const;

private:
    void* state_ = nullptr;  // libebur128's ebur128_state, an unnamed struct that cannot be declared here
    int channels_;
};
