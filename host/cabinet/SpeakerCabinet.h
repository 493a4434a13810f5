// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The built-in `speaker` cabinet: a fixed speaker-emulation filter, five cookbook sections in this
// order, designed once from the rate with every corner capped at 0.45 × the rate:
//   high-pass 80 Hz, Q 0.707           (the cabinet's low-end roll-off)
//   peak +4 dB at 110 Hz, Q 1.4        (its resonance)
//   peak +3 dB at 2.5 kHz, Q 1.0       (the cone's presence)
//   low-pass 5 kHz, Q 0.541 and 1.307  (4th order, the cone's top end)
// An IIR: no FFT and no latency. Each output has its own state; while the two inputs are equal bit
// for bit the filter runs once and its output is copied, and when they first differ the first
// output's state is copied to the second: the same bits as filtering each.

#include "host/cabinet/Cabinet.h"
#include "host/cabinet/CabinetBiquad.h"

class SpeakerCabinet : public Cabinet {
public:
    static constexpr int kSections = 5;
    static constexpr double kCornerCap = 0.45;  // × the rate

    // gain multiplies the output (1 leaves the filter's bits as designed).
    explicit SpeakerCabinet(double rate, double gain = 1.0);

    void process(float* const* channels, int frames) override;

    // The sections as designed for one output (their state at rest).
    static void design(double rate, CabinetBiquad (&sections)[kSections]);

private:
    void filter(int channel, float* samples, int frames);

    CabinetBiquad sections_[2][kSections];
    double gain_;
    bool shared_ = true;
};
