// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// A non-negative fixed-point number of 320 bits for the accurate phase of the correctly rounded
// functions (dsp/CorrectlyRounded.h): limb[0] is the integer part, limb[1..9] the fraction, 32
// bits each, most significant first:
//   value = Σ limb[i] · 2^(−32·i),   0 ≤ value < 2^32, resolution 2^-288.
// Only integer arithmetic, so every platform computes the same bits.
struct WideFixed {
    static constexpr int kLimbs = 10;
    static constexpr int kFractionBits = 32 * (kLimbs - 1);
    std::uint32_t limb[kLimbs];

    static WideFixed zero();
    // x exactly for 0 ≤ x < 2^32 with no bit below 2^-288 (every double from 2^-235 up).
    static WideFixed fromDouble(double x);
    // The value to within a few ulps, for estimates.
    double toDouble() const;

    bool isZero() const;
    // Position of the highest set bit as a power of two (value in [2^p, 2^(p+1))); −289 for 0.
    int leadingPower() const;
};

bool operator<(const WideFixed& a, const WideFixed& b);

WideFixed operator+(const WideFixed& a, const WideFixed& b);     // no carry out of limb 0
WideFixed operator-(const WideFixed& a, const WideFixed& b);     // a ≥ b
// The product, truncated: at most 2^-284 below the exact one. The product must be below 2^32.
WideFixed operator*(const WideFixed& a, const WideFixed& b);
WideFixed operator*(const WideFixed& a, std::uint32_t n);       // exact unless it overflows
// The quotient by n > 0, truncated: at most 2^-288 below the exact one.
WideFixed operator/(const WideFixed& a, std::uint32_t n);
// value · 2^-n for 0 ≤ n < 288, truncated.
WideFixed shiftedDown(const WideFixed& a, int n);

// The double nearest to value · 2^scale, rounded on a grid of 2^-gridBits in units of value.
// Returns whether every number within 2^-260 of value rounds the same way.
// Requires value < 2^(53 − gridBits) (so the rounded value has at most 53 bits), −1 ≤ gridBits
// ≤ 250, and a representable result grid: the grid step 2^(scale − gridBits) at least 2^-1074.
bool roundToGrid(const WideFixed& value, int gridBits, int scale, double& result);
