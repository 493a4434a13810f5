// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/Biquad.h"

#include <cmath>

#include "dsp/CorrectlyRounded.h"

// Turns a filter specification into the five normalised coefficients that tick reads, and guards
// or resets the section. A design works in locals and writes the members together at the end,
// without checking the result. So passThroughIfUnstable belongs after design and before the next
// tick. Only clearHistory touches the signal history here, so a redesign carries on from the
// running signal.
void Biquad::design(int type, double frequency, double rate, double q, double gainDb)
{
    const double w0 = frequency * 6.283185307179586 / rate;
    double sn, cs;
    crSinCos(w0, sn, cs);
    // A zero q leaves non-finite coefficients, which isStable rejects.
    const double alpha = sn / (2 * q);

    double nb0, nb1, nb2, na0, na1, na2;
    switch (type) {
    case kBiquadLowPass:
        nb0 = (1 - cs) * 0.5;
        nb1 = 1 - cs;
        nb2 = (1 - cs) * 0.5;
        na0 = 1 + alpha;
        na1 = -2 * cs;
        na2 = 1 - alpha;
        break;
    case kBiquadHighPass:
        nb0 = (1 + cs) * 0.5;
        nb1 = -(1 + cs);
        nb2 = (1 + cs) * 0.5;
        na0 = 1 + alpha;
        na1 = -2 * cs;
        na2 = 1 - alpha;
        break;
    case kBiquadBandPassSkirt:
        nb0 = sn * 0.5;
        nb1 = 0;
        nb2 = sn * (-0.5);
        na0 = 1 + alpha;
        na1 = -2 * cs;
        na2 = 1 - alpha;
        break;
    case kBiquadBandPassPeak:
        nb0 = alpha;
        nb1 = 0;
        nb2 = -alpha;
        na0 = 1 + alpha;
        na1 = -2 * cs;
        na2 = 1 - alpha;
        break;
    case kBiquadNotch:
        nb0 = 1;
        nb1 = -2 * cs;
        nb2 = 1;
        na0 = 1 + alpha;
        na1 = -2 * cs;
        na2 = 1 - alpha;
        break;
    case kBiquadAllPass:
        nb0 = 1 - alpha;
        nb1 = -2 * cs;
        nb2 = 1 + alpha;
        na0 = 1 + alpha;
        na1 = -2 * cs;
        na2 = 1 - alpha;
        break;
    case kBiquadPeaking: {
        // A is the square root of the amplitude gain, since the centre gain works out as A
        // squared: 20 dB gives A = 3.162 and a gain of 10.
        const double A = crPow10(gainDb * 0.025);
        nb0 = 1 + alpha * A;
        nb1 = -2 * cs;
        nb2 = 1 - alpha * A;
        na0 = 1 + alpha / A;
        na1 = -2 * cs;
        na2 = 1 - alpha / A;
        break;
    }
    case kBiquadLowShelf: {
        const double A = crPow10(gainDb * 0.025);
        const double B = (std::sqrt(A) / q) * sn;
        // At DC these sums reduce to a gain of A squared, and at half the rate to 1; the high
        // shelf mirrors this.
        nb0 = A * ((A + 1) - (A - 1) * cs + B);
        nb1 = 2 * A * ((A - 1) - (A + 1) * cs);
        nb2 = A * ((A + 1) - (A - 1) * cs - B);
        na0 = (A + 1) + (A - 1) * cs + B;
        na1 = -2 * ((A - 1) + (A + 1) * cs);
        na2 = (A + 1) + (A - 1) * cs - B;
        break;
    }
    case kBiquadHighShelf: {
        const double A = crPow10(gainDb * 0.025);
        const double B = (std::sqrt(A) / q) * sn;
        nb0 = A * ((A + 1) + (A - 1) * cs + B);
        nb1 = -2 * A * ((A - 1) + (A + 1) * cs);
        nb2 = A * ((A + 1) + (A - 1) * cs - B);
        na0 = (A + 1) - (A - 1) * cs + B;
        na1 = 2 * ((A - 1) - (A + 1) * cs);
        na2 = (A + 1) - (A - 1) * cs - B;
        break;
    }
    default:
        // Leaves before the division, because no local has been assigned.
        return;
    }
    b0 = nb0 / na0;
    b1 = nb1 / na0;
    b2 = nb2 / na0;
    a1 = na1 / na0;
    a2 = na2 / na0;
}

bool Biquad::isStable() const
{
    // The pole test below reads only a1 and a2, so an infinite b0 would slip past it.
    if (!(std::isfinite(b0) && std::isfinite(b1) && std::isfinite(b2) && std::isfinite(a1) && std::isfinite(a2)))
        return false;
    // Denominator 1 + a1·z⁻¹ + a2·z⁻²: both roots inside the unit circle.
    return std::fabs(a2) < 1.0 && std::fabs(a1) < 1.0 + a2;
}

void Biquad::passThroughIfUnstable()
{
    if (isStable())
        return;
    // The zeros cancel only a finite history: zero times infinity is NaN, so a history already
    // lost needs clearHistory.
    b0 = 1.0;
    b1 = 0.0;
    b2 = 0.0;
    a1 = 0.0;
    a2 = 0.0;
}

void Biquad::clearHistory()
{
    y1 = kAntiDenormal;
    y2 = kAntiDenormal;
    x1 = kAntiDenormal;
    x2 = kAntiDenormal;
}
