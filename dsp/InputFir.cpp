// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/InputFir.h"

#include "dsp/AntiDenormal.h"
#include "dsp/FirSums.h"

// Stores the new input before summing, so that old(0) is the current sample.
double InputFir::tick(double x)
{
    writeIndex = (writeIndex + 1) & 63;
    ring[writeIndex] = x + kAntiDenormal;
    const std::int32_t n = writeIndex;
    // The mask wraps negative differences too: n = 5, k = 28 gives −23, entry 41.
    return inputFirSum<double>([this, n](std::int32_t k) { return ring[(n - k) & 63]; });
}
