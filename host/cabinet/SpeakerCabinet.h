// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The built-in `speaker` cabinet: a fixed speaker-emulation filter, five cookbook sections in this
// order, designed once from the rate with every corner capped at 0.45 × the rate:
//   high-pass 80 Hz, Q 0.707           (the cabinet's low-end roll-off)
//   peak +4 dB at 110 Hz, Q 1.4        (its resonance)
//   peak +3 dB at 2.5 kHz, Q 1.0       (the cone's presence)
//   low-pass 5 kHz, Q 0.541 and 1.307  (4th order, the cone's top end)
// then an output trim of −4 dB: the sections lift up to +3.0 dB (near 115 Hz), so the trimmed
// filter gives its loudest frequency 1 dB below the input, and a head that peaks at full scale
// stays below it through the cabinet.
// An IIR: no FFT and no latency. Each output has its own state; while the two inputs are equal bit
// for bit the filter runs once and its output is copied, and when they first differ the first
// output's state is copied to the second: the same bits as filtering each.

#include "host/cabinet/Cabinet.h"
#include "host/cabinet/CabinetBiquad.h"

class SpeakerCabinet : public Cabinet {
public:
    static constexpr int kSections = 5;
    static constexpr double kCornerCap = 0.45;  // × the rate
    static constexpr double kTrimDb = -4.0;
    static constexpr double kTrim = 0.63095734448019325;  // 10^(−4 / 20)

    // gain multiplies the output, after the trim.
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
