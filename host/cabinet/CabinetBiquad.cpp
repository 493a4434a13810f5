// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/cabinet/CabinetBiquad.h"

#include <cmath>

namespace {

// Works out the coefficients of three filter shapes. Each design derives the angle w0 and the
// bandwidth term alpha, then passes six raw coefficients to normalised, which returns a section
// with cleared delays. Frequency and rate share one unit, and q and rate must not be zero.
constexpr double kTwoPi = 6.283185307179586;

CabinetBiquad normalised(double b0, double b1, double b2, double a0, double a1, double a2)
{
    CabinetBiquad section;
    // Dividing by a0 makes the leading feedback coefficient 1, which is why tick needs no a0.
    section.b0 = b0 / a0;
    section.b1 = b1 / a0;
    section.b2 = b2 / a0;
    section.a1 = a1 / a0;
    section.a2 = a2 / a0;
    return section;
}

}  // namespace

CabinetBiquad CabinetBiquad::highPass(double frequency, double q, double rate)
{
    const double w0 = kTwoPi * frequency / rate;
    const double cosw = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * q);
    return normalised((1.0 + cosw) / 2.0, -(1.0 + cosw), (1.0 + cosw) / 2.0, 1.0 + alpha, -2.0 * cosw, 1.0 - alpha);
}

CabinetBiquad CabinetBiquad::lowPass(double frequency, double q, double rate)
{
    const double w0 = kTwoPi * frequency / rate;
    const double cosw = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * q);
    return normalised((1.0 - cosw) / 2.0, 1.0 - cosw, (1.0 - cosw) / 2.0, 1.0 + alpha, -2.0 * cosw, 1.0 - alpha);
}

CabinetBiquad CabinetBiquad::peak(double frequency, double gainDb, double q, double rate)
{
    const double w0 = kTwoPi * frequency / rate;
    const double cosw = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * q);
    // The divisor is 40 because a acts twice, in numerator and denominator: 6 dB gives a of about
    // 1.41 and a centre gain of a squared, about 2.
    const double a = std::pow(10.0, gainDb / 40.0);
    return normalised(1.0 + alpha * a, -2.0 * cosw, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * cosw, 1.0 - alpha / a);
}
