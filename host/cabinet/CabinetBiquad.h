// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A second-order section in double, designed from the RBJ audio-EQ cookbook and normalised by a0:
// y = b0·x + b1·x1 + b2·x2 − a1·y1 − a2·y2, summed in this order (direct form I).

struct CabinetBiquad {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

    static CabinetBiquad highPass(double frequency, double q, double rate);
    static CabinetBiquad lowPass(double frequency, double q, double rate);
    static CabinetBiquad peak(double frequency, double gainDb, double q, double rate);

    double tick(double x)
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};
