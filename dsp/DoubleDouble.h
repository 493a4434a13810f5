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

// a · b exactly (Veltkamp's split and Dekker's product) when |a|, |b| < 2^995 and no partial
// product falls below 2^-969 (every caller's operands lie far inside both bounds).
inline DoubleDouble twoProduct(double a, double b)
{
    constexpr double kSplitter = 134217729.0;  // 2^27 + 1
    const double ca = kSplitter * a;
    const double ah = ca - (ca - a);
    const double al = a - ah;
    const double cb = kSplitter * b;
    const double bh = cb - (cb - b);
    const double bl = b - bh;
    const double p = a * b;
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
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

// The double nearest to hi + lo when every value within err of hi + lo rounds to it; false when
// that is not certain. hi + lo must be normalised (lo no larger than half an ulp of hi, as
// fastTwoSum leaves it), hi a normal number, and err < 2^-60·|hi|.
inline bool roundIfSafe(double hi, double lo, double err, double& result)
{
    const DoubleDouble v = fastTwoSum(hi, lo);  // v.lo: the exact distance from v.hi to hi + lo
    const std::uint64_t bits = bitsOf(v.hi);
    const std::uint64_t exponentField = bits & 0x7ff0000000000000u;
    if (exponentField == 0 || exponentField == 0x7ff0000000000000u)
        return false;
    // Half the gap to the neighbour on v.lo's side: 2^(p−53) for v.hi in [2^p, 2^(p+1)), or
    // 2^(p−54) toward zero from a power of two, where the gap below is half the gap above.
    const bool towardZero = (v.lo < 0) != (v.hi < 0);
    const bool powerOfTwoValue = (bits & 0x000fffffffffffffu) == 0;
    const int shift = towardZero && powerOfTwoValue ? 54 : 53;
    if (exponentField <= static_cast<std::uint64_t>(shift) << 52)
        return false;
    const double halfGap = doubleFromBits(exponentField - (static_cast<std::uint64_t>(shift) << 52));
    // Rounding is monotonic and halfGap a power of two: the rounded sum stays below halfGap only
    // if the exact sum does.
    if (!(magnitude(v.lo) + err < halfGap))
        return false;
    result = v.hi;
    return true;
}
