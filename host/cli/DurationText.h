// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

// A duration for a progress line: "0:07", "12:34", "1:02:03".
inline std::string durationText(double seconds)
{
    // Answered first, because llround has no meaningful result for NaN or infinity.
    if (!std::isfinite(seconds) || seconds < 0.0)
        return "-:--";
    // Rounded before it is split, so 59.6 becomes 60 and prints as "1:00", not "0:60".
    long long whole = std::llround(seconds);
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}
