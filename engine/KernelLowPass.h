// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A OnePoleLowPass as the fused steps carry it: the section's fields, one for one
// (KernelSectionFields).
struct KernelLowPass {
    double y1, gain, pole;
};
