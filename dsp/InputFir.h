// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "dsp/FieldList.h"

// The 29-tap symmetric low-pass at the head of the chain; at twice the host rate it interpolates
// the zero-stuffed input. Keeps a 64-entry history of offset inputs (x + 1e-24), of which the newest
// 29 are read:
//   y = h0·(e28 + e0), then + hk·(e(28−k) + ek) for k = 1..13, then + h14·e14.
struct InputFir {
    double ring[64] = {};
    std::int32_t writeIndex = 0;

    template <typename Visit>
    static constexpr void visitFields(Visit&& visit)
    {
        visit("ring", &InputFir::ring);
        visit("writeIndex", &InputFir::writeIndex);
    }

    double tick(double x);
};
static_assert(fieldListSize<InputFir>() == sizeof(InputFir), "InputFir::visitFields lists every field");
