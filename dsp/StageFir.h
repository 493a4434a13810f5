// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "dsp/FirSums.h"
#include "dsp/RingTaps.h"

// The 29-tap symmetric low-pass that follows every waveshaper. Reads a 32-entry source ring at the
// 29 current positions and writes one entry of the destination ring:
//   y = g0·(s28 + s0) + g14·s14, then + gk·(s(28−k) + sk) for k = 1..13 (the centre tap second).
struct StageFir {
    static void apply(const double* source, double* destination, const std::int32_t* positions)
    {
        const std::int32_t* p = positions;
        destination[p[0]] = stageFirSum<double>([source, p](int k) { return source[p[k]]; });
    }

    static void apply(const double* source, double* destination, const RingTaps& taps)
    {
        apply(source, destination, taps.positions);
    }
};
