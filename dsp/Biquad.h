// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dsp/AntiDenormal.h"
#include "dsp/BiquadType.h"
#include "dsp/SectionTerms.h"

// Direct-form-I second-order section.
//   xa = x + 1e-24
//   y  = b2·x2 + b1·x1 + b0·xa − a1·y1 − a2·y2, summed left to right in this order
// The history stores the offset input xa. Coefficients are stored divided by a0.
struct Biquad {
    double b0 = kAntiDenormal;
    double b1 = kAntiDenormal;
    double b2 = kAntiDenormal;
    double a1 = kAntiDenormal;
    double a2 = kAntiDenormal;
    double y1 = kAntiDenormal;
    double y2 = kAntiDenormal;
    double x1 = kAntiDenormal;
    double x2 = kAntiDenormal;

    // Computes b0..a2 for a BiquadType at frequency Hz and rate Hz; gainDb is read by the peaking
    // and shelving designs only. Leaves the history alone; an unknown type changes nothing.
    void design(int type, double frequency, double rate, double q, double gainDb);

    double tick(double x)
    {
        const double xa = x + kAntiDenormal;
        const double y = biquadOutput(*this, biquadInputTerms(*this, x2, x1, xa));
        x2 = x1;
        x1 = xa;
        y2 = y1;
        y1 = y;
        return y;
    }

    // True when all five coefficients are finite and both poles lie inside the unit circle.
    bool isStable() const;

    // A section whose coefficients would diverge (a frequency far past half the rate, a
    // non-finite setting) passes its input through instead, so its history stays finite.
    void passThroughIfUnstable();

    // Back to the history of a new section; the coefficients stay.
    void clearHistory();
};
