// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <cstring>

// An unevaluated sum hi + lo of two doubles, and the error-free steps that build one from + − ×
// alone (no fused multiply-add: the build's -ffp-contract=off keeps every product rounded on its
// own, which these steps rely on). Round-to-nearest is assumed, as everywhere in the module.
struct DoubleDouble {
    double hi;
    double lo;
};

// a + b exactly, for any a and b (Knuth's two-sum).
inline DoubleDouble twoSum(double a, double b)
{
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

// a + b exactly when a is 0 or |a| ≥ |b| (Dekker's fast two-sum).
inline DoubleDouble fastTwoSum(double a, double b)
{
    const double s = a + b;
    return {s, b - (s - a)};
}

constexpr double kVeltkampSplitter = 134217729.0;  // 2^27 + 1

// a = hi + lo exactly with hi and lo of 26 bits each (Veltkamp's split), for |a| < 2^995.
inline DoubleDouble split(double a)
{
    const double c = kVeltkampSplitter * a;
    const double hi = c - (c - a);
    return {hi, a - hi};
}

// a · b exactly (Dekker's product) when |a|, |b| < 2^995 and no partial product falls below
// 2^-969 (every caller's operands lie far inside both bounds).
inline DoubleDouble twoProduct(double a, double b)
{
    const DoubleDouble as = split(a);
    const DoubleDouble bs = split(b);
    const double p = a * b;
    return {p, ((as.hi * bs.hi - p) + as.hi * bs.lo + as.lo * bs.hi) + as.lo * bs.lo};
}

inline std::uint64_t bitsOf(double x)
{
    std::uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

inline double doubleFromBits(std::uint64_t u)
{
    double x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

// 2^k, built from its bits, for −1022 ≤ k ≤ 1023.
inline double powerOfTwo(int k) { return doubleFromBits(static_cast<std::uint64_t>(k + 1023) << 52); }

// |x|, by clearing the sign bit.
inline double magnitude(double x) { return doubleFromBits(bitsOf(x) & 0x7fffffffffffffffu); }

// True when every value within err of hi + lo rounds to hi, for hi = RN(hi + lo) (as fastTwoSum
// leaves it) a normal number from 2^-960 up.
inline bool roundsToHigh(double hi, double lo, double err)
{
    const std::uint64_t bits = bitsOf(hi);
    // Half the gap to hi's neighbours: 2^(p−53) for hi in [2^p, 2^(p+1)); from a power of two the
    // gap below is half the gap above, and the smaller one is taken.
    double halfGap = doubleFromBits((bits & 0x7ff0000000000000u) - (std::uint64_t{53} << 52));
    if ((bits & 0x000fffffffffffffu) == 0)
        halfGap *= 0.5;
    // Rounding is monotonic and halfGap a power of two: the rounded sum stays below halfGap only
    // if the exact sum does.
    return magnitude(lo) + err < halfGap;
}
