// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/cabinet/SpeakerCabinet.h"

#include <algorithm>

void SpeakerCabinet::design(double rate, CabinetBiquad (&sections)[kSections])
{
    const double cap = kCornerCap * rate;
    sections[0] = CabinetBiquad::highPass(std::min(80.0, cap), 0.707, rate);
    sections[1] = CabinetBiquad::peak(std::min(110.0, cap), 4.0, 1.4, rate);
    sections[2] = CabinetBiquad::peak(std::min(2500.0, cap), 3.0, 1.0, rate);
    sections[3] = CabinetBiquad::lowPass(std::min(5000.0, cap), 0.541, rate);
    sections[4] = CabinetBiquad::lowPass(std::min(5000.0, cap), 1.307, rate);
}

SpeakerCabinet::SpeakerCabinet(double rate, double gain) : gain_(gain)
{
    design(rate, sections_[0]);
    design(rate, sections_[1]);
}

void SpeakerCabinet::process(float* const* channels, int frames)
{
    for (int c = 0; c < 2; ++c) {
        CabinetBiquad s[kSections];
        std::copy(sections_[c], sections_[c] + kSections, s);
        float* samples = channels[c];
        for (int i = 0; i < frames; ++i) {
            double y = samples[i];
            for (int k = 0; k < kSections; ++k)
                y = s[k].tick(y);
            samples[i] = static_cast<float>(gain_ == 1.0 ? y : y * gain_);
        }
        std::copy(s, s + kSections, sections_[c]);
    }
}
