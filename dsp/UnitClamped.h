// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A control value held to 0..1: below 0, and anything that is not a number, gives 0; above 1
// gives 1.
constexpr double unitClamped(double x)
{
    if (!(x >= 0))
        return 0;
    if (x > 1)
        return 1;
    return x;
}
