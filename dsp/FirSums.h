// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dsp/FirCoefficients.h"

// The sums of the two symmetric 29-tap kernels, in the order that fixes their bits, written once
// for the per-sample filters (a double from a ring) and the block engine's kernels (a vector from
// a linear buffer). old(k) is the input k samples before the current one, k = 0..28. Includes only
// constants, so that a kernel unit can take it inside its unnamed namespace.

// InputFir: h0·(e28 + e0), then + hk·(e(28−k) + ek) for k = 1..13, then + h14·e14.
template <typename T, typename Old>
inline T inputFirSum(Old old)
{
    T y = kInputFirTaps[0] * (old(28) + old(0));
#pragma GCC unroll 13
    for (int k = 1; k <= 13; ++k)
        y += kInputFirTaps[k] * (old(28 - k) + old(k));
    y += kInputFirTaps[14] * old(14);
    return y;
}

// StageFir: g0·(s28 + s0), + g14·s14, then + gk·(s(28−k) + sk) for k = 1..13 (the centre tap second).
template <typename T, typename Old>
inline T stageFirSum(Old old)
{
    T y = kStageFirTaps[0] * (old(28) + old(0));
    y += kStageFirTaps[14] * old(14);
#pragma GCC unroll 13
    for (int k = 1; k <= 13; ++k)
        y += kStageFirTaps[k] * (old(28 - k) + old(k));
    return y;
}
