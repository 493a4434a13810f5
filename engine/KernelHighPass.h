// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A OnePoleHighPass as the fused steps carry it: the section's fields, one for one
// (KernelSectionFields).
struct KernelHighPass {
    double x1, y1, gain, pole;
};
