// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>

#include "dsp/FieldList.h"
#include "dsp/OnePoleHighPass.h"

// The power stage: clip at ±1.600000023841858, the waveshaper d = v·(v·0.33333333 + 0.66666666),
// (2 − d)·d, StageFir, the saturation a·(((powerGain + 1) − s) + 1e-24) with
// s = ((1 − a·0.25)·powerSaturation)·a·a, StageFir again, and the DC blocker.
// The renderer writes powerGain, powerSaturation and the dcBlocker's coefficients every block.
class PowerAmp {
public:
    PowerAmp();

    double tick(double x);

    // The 29-tap filters of the stage: after the waveshaper and after the saturation.
    static constexpr int kFirs = 2;

    double rings[4][32];
    std::int32_t positions[32];
    double powerGain = 0.0;
    double powerSaturation = 0.0;
    std::uint32_t counter = 0;
    std::unique_ptr<OnePoleHighPass> dcBlocker;

    template <typename Visit>
    static constexpr void visitFields(Visit&& visit)
    {
        visit("rings", &PowerAmp::rings);
        visit("positions", &PowerAmp::positions);
        visit("powerGain", &PowerAmp::powerGain);
        visit("powerSaturation", &PowerAmp::powerSaturation);
        visit("counter", &PowerAmp::counter);
        visit("dcBlocker", &PowerAmp::dcBlocker);
    }
};
static_assert(fieldListSize<PowerAmp>() == sizeof(PowerAmp), "PowerAmp::visitFields lists every field");
