#pragma once

#include <cstdint>

#include "dsp/FirCoefficients.h"
#include "dsp/RingTaps.h"

// The 29-tap symmetric low-pass that follows every waveshaper. Reads a 32-entry source ring at the
// 29 current positions and writes one entry of the destination ring:
//   y = g0·(s28 + s0) + g14·s14, then + gk·(s(28−k) + sk) for k = 1..13 (the centre tap second).
struct StageFir {
    static void apply(const double* source, double* destination, const std::int32_t* positions)
    {
        const std::int32_t* p = positions;
        double y = kStageFirTaps[0] * (source[p[28]] + source[p[0]]);
        y += kStageFirTaps[14] * source[p[14]];
        for (int k = 1; k <= 13; ++k)
            y += kStageFirTaps[k] * (source[p[28 - k]] + source[p[k]]);
        destination[p[0]] = y;
    }

    static void apply(const double* source, double* destination, const RingTaps& taps)
    {
        apply(source, destination, taps.positions);
    }
};
