// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dsp/SectionTerms.h"

// First-order high-pass gain·(1 − z⁻¹) / (1 − pole·z⁻¹):
//   y = ((x + 1e-24) − x1)·gain + pole·y1, the difference first.
// The history stores the raw input x. With gain = (pole + 1)·0.5 the gain is exactly 1 at half the
// rate and 0 at DC.
struct OnePoleHighPass {
    double x1 = 0.0;
    double y1 = 0.0;
    double gain = 0.93;
    double pole = 0.86;

    double tick(double x)
    {
        const double y = onePoleOutput(*this, highPassInputTerm(x, x1, gain));
        y1 = y;
        x1 = x;
        return y;
    }

    // The high-pass gain rule: unity gain at half the rate.
    void setPole(double newPole)
    {
        pole = newPole;
        gain = (newPole + 1) * 0.5;
    }

    void clearHistory()
    {
        x1 = 0.0;
        y1 = 0.0;
    }
};
