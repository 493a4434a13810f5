// SPDX-License-Identifier: GPL-3.0-or-later
#include "amp/PowerAmp.h"

#include "amp/ClipLevel.h"
#include "amp/Shapers.h"
#include "dsp/AntiDenormal.h"
#include "dsp/RingTaps.h"
#include "dsp/StageFir.h"

// Passes one sample per tick through clip, waveshaper, filter, saturation, second filter and DC
// blocker. Each filter reads the history in one ring and leaves its result at the current index of
// the next.
PowerAmp::PowerAmp() : dcBlocker(new OnePoleHighPass)
{
    for (auto& ring : rings)
        for (double& entry : ring)
            entry = kAntiDenormal;
    for (std::int32_t i = 0; i < 32; ++i)
        positions[i] = i;
}

double PowerAmp::tick(double x)
{
    // Must come first, since n is taken from the updated positions.
    advanceRingTaps(positions, counter);
    const std::int32_t n = positions[0];
    double* r1 = rings[1];
    double* r2 = rings[2];
    double* r3 = rings[3];

    r1[n] = x + kAntiDenormal;
    r1[n] = clipToLevel(r1[n]);
    r1[n] = powerShaper(r1[n]);

    StageFir::apply(r1, r2, positions);

    r2[n] = powerSaturate(r2[n], powerGain, powerSaturation);

    StageFir::apply(r2, r3, positions);

    return dcBlocker->tick(r3[n]);
}
