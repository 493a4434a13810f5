// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/cabinet/SpeakerCabinet.h"

#include <algorithm>
#include <cstring>

// Runs each output through five biquad sections in series, then a gain. process decides whether
// one run can serve both channels, and filter does the work on one channel's sections. While
// shared_ holds, only sections_[0] advances; it is copied to sections_[1] just before the first
// block whose inputs differ, and shared_ is not set again.
void SpeakerCabinet::design(double rate, CabinetBiquad (&sections)[kSections])
{
    // At 8000 Hz the cap is 3600 Hz: both low-passes move down to it, the other corners stay.
    const double cap = kCornerCap * rate;
    sections[0] = CabinetBiquad::highPass(std::min(80.0, cap), 0.707, rate);
    sections[1] = CabinetBiquad::peak(std::min(110.0, cap), 4.0, 1.4, rate);
    sections[2] = CabinetBiquad::peak(std::min(2500.0, cap), 3.0, 1.0, rate);
    sections[3] = CabinetBiquad::lowPass(std::min(5000.0, cap), 0.541, rate);
    sections[4] = CabinetBiquad::lowPass(std::min(5000.0, cap), 1.307, rate);
}

SpeakerCabinet::SpeakerCabinet(double rate, double gain) : gain_(kTrim * gain)
{
    design(rate, sections_[0]);
    design(rate, sections_[1]);
}

void SpeakerCabinet::filter(int channel, float* samples, int frames)
{
    CabinetBiquad s[kSections];
    std::copy(sections_[channel], sections_[channel] + kSections, s);
    for (int i = 0; i < frames; ++i) {
        double y = samples[i];
        for (int k = 0; k < kSections; ++k)
            y = s[k].tick(y);
        samples[i] = static_cast<float>(gain_ == 1.0 ? y : y * gain_);
    }
    std::copy(s, s + kSections, sections_[channel]);
}

void SpeakerCabinet::process(float* const* channels, int frames)
{
    if (frames <= 0)
        return;
    const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(frames);
    // Compared before filtering, because filter overwrites channels[0] in place.
    if (shared_ && std::memcmp(channels[0], channels[1], bytes) != 0) {
        std::copy(sections_[0], sections_[0] + kSections, sections_[1]);
        shared_ = false;
    }
    filter(0, channels[0], frames);
    if (shared_)
        std::memcpy(channels[1], channels[0], bytes);
    else
        filter(1, channels[1], frames);
}
