// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A Biquad as the fused steps carry it: the section's fields, one for one (KernelSectionFields).
struct KernelBiquad {
    double b0, b1, b2, a1, a2, y1, y2, x1, x2;
};
