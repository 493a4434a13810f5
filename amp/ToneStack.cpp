// SPDX-License-Identifier: GPL-3.0-or-later
#include "amp/ToneStack.h"

#include <cmath>

#include "dsp/CorrectlyRounded.h"

// Turns the three tone settings into coefficients for a treble shelf, a mid peak and a bass shelf.
// Each section depends on more than one setting, so configure recomputes all three together. No
// audio is processed here; the caller ticks the sections.
ToneStack::ToneStack() : midPeak(new Biquad), trebleShelf(new Biquad), bassShelf(new Biquad) {}

ToneStack::~ToneStack()
{
    midPeak.reset();
    trebleShelf.reset();
    bassShelf.reset();
}

void ToneStack::configure(double bassIn, double midIn, double trebleIn, double rate)
{
    bass = bassIn;
    mid = midIn;
    treble = trebleIn;

    // With all three settings at 0.5 the laws give a treble shelf of −2.2 dB, a bass shelf at 48
    // Hz with −9.1 dB and a mid peak at 686 Hz with −7.2 dB.
    const double tT = treble < 0.5 ? treble * 9.6 - 7.0 : (treble - 0.5) * 4.4 - 2.2;
    const double mT = mid < 0.5 ? (mid - 0.5) * 1.4 : (mid - 0.5) * 0.8;
    const double kB = bass < 0.5 ? bass * 1.5 + 0.25 : (bass - 0.5) * 6.0 + 1.0;
    const double kT = treble < 0.5 ? treble + 0.5 : 2 * treble;
    const double kM = mid < 0.5 ? mid * 1.33 + 0.33 : mid * 0.6 + 0.7;
    const double gB = bass < 0.25 ? (bass - 0.25) * 11.6 - 9.1 : -9.1;
    const double nM = mid < 0.5 ? 855.0 - mid * 338.0 : 686.0 - (mid - 0.5) * 216.0;
    const double qM = mid < 0.5 ? 0.64 - mid * 0.5 : 0.39 - (mid - 0.5) * 0.18;
    const double gm = mid < 0.5 ? mid * 7.2 - 10.8 : (mid - 0.5) * 2.4 - 7.2;
    const double gt = treble < 0.5 ? (treble - 0.5) * 4.2 : (treble - 0.5) * 6.0;
    const double gb = bass < 0.5 ? (bass - 0.5) * 4.0 : (bass - 0.5) * 1.4;

    const double gT = tT - mT;
    const double fB = kM * ((48.0 / kB) * kT);
    // For treble in 0..1 the divisor runs from 0.6 to 1.4, so more treble lowers the peak: 686 Hz
    // at 0.5 becomes 490 Hz at 1.
    const double fM = nM / (treble * 0.8 + 0.6);
    const double gM = (gm - gt) - gb;

    // High shelf at 2338 Hz, q 0.5 (B = 2·sqrt(A)·sn), written directly.
    const double A = crPow10(gT * 0.025);
    const double w = 14690.087248185873 / rate;  // 2338 · 6.283185307179586
    double sn, cs;
    crSinCos(w, sn, cs);
    const double B = 2 * std::sqrt(A) * sn;
    // Every coefficient is divided by a0, which makes the leading denominator coefficient 1, so it
    // needs no field.
    const double a0 = (A + 1) - (A - 1) * cs + B;
    Biquad& t = *trebleShelf;
    t.b0 = A * ((A + 1) + (A - 1) * cs + B) / a0;
    t.b1 = -2 * A * ((A - 1) + (A + 1) * cs) / a0;
    t.b2 = A * ((A + 1) + (A - 1) * cs - B) / a0;
    t.a1 = 2 * ((A - 1) - (A + 1) * cs) / a0;
    t.a2 = ((A + 1) - (A - 1) * cs - B) / a0;

    bassShelf->design(kBiquadLowShelf, fB, rate, 0.48, gB);
    midPeak->design(kBiquadPeaking, fM, rate, qM, gM);

    // Settings far outside 0..1 (BASS at or below −1/6 gives an infinite or negative bass-shelf
    // frequency) would make a section diverge; such a section passes its input through instead.
    trebleShelf->passThroughIfUnstable();
    bassShelf->passThroughIfUnstable();
    midPeak->passThroughIfUnstable();
}

void ToneStack::clearHistory()
{
    midPeak->clearHistory();
    trebleShelf->clearHistory();
    bassShelf->clearHistory();
}
