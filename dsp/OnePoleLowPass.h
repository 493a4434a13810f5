// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dsp/SectionTerms.h"

// First-order low-pass gain / (1 − pole·z⁻¹): y = (x + 1e-24)·gain + pole·y1.
// With gain = 1 − pole the gain at DC is exactly 1.
struct OnePoleLowPass {
    double y1 = 0.0;
    double gain = 0.15;
    double pole = 0.85;

    double tick(double x)
    {
        const double y = onePoleOutput(*this, lowPassInputTerm(x, gain));
        y1 = y;
        return y;
    }

    // The low-pass gain rule: unity gain at DC.
    void setPole(double newPole)
    {
        pole = newPole;
        gain = 1 - newPole;
    }

    void clearHistory() { y1 = 0.0; }
};
