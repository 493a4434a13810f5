// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dsp/CorrectlyRounded.h"

// Pole of a one-pole section with the given cutoff: exp(−2π·frequency / rate), no prewarping.
// Owners fold −2π·frequency into one constant (−6.283185307179586 · f) and divide it by the rate.
inline double poleFromCutoff(double frequency, double rate)
{
    return crExp(-6.283185307179586 * frequency / rate);
}
