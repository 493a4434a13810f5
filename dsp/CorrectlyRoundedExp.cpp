// SPDX-License-Identifier: GPL-3.0-or-later
// crExp and crPow10: e^x and 10^y = e^(y·ln 10) through one core, 2^(k/128) · e^r.
#include <cstdint>
#include <limits>

#include "dsp/CorrectlyRounded.h"
#include "dsp/CorrectlyRoundedTables.h"
#include "dsp/DoubleDouble.h"
#include "dsp/WideFixed.h"

using namespace correctlyRoundedPhases;

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Beyond these the result is +inf or +0: e^709.8 > 2^1024 and e^-745.14 < 2^-1075;
// 10^308.26 > 2^1024 and 10^-323.62 < 2^-1075.
constexpr double kExpOverflow = 709.8;
constexpr double kExpUnderflow = -745.14;
constexpr double kPow10Overflow = 308.26;
constexpr double kPow10Underflow = -323.62;

constexpr double kShift = 0x1.8p52;                     // adding and subtracting it rounds to an integer
constexpr double k128OverLn2 = 0x1.71547652b82fep+7;   // 128 / ln 2, for the index only
constexpr double k128Log2Of10 = 0x1.a934f0979a371p+8;  // 128 · log2(10), for the index only
// ln 2 / 128 = kLn2By128High + kLn2By128Low to 2^-98.4; the high part has 35 bits, so its
// product with any index |k| < 2^18 is exact.
constexpr double kLn2By128High = 0x1.62e42fefcp-8;
constexpr double kLn2By128Low = -0x1.c610ca86c3899p-44;
// ln 10 = kLn10High + kLn10Low to 2^-105.
constexpr double kLn10High = 0x1.26bb1bbb55516p+1;
constexpr double kLn10Low = -0x1.f48ad494ea3e9p-53;

// Taylor coefficients 1/n!, rounded to nearest.
constexpr double kInv6 = 0x1.5555555555555p-3;
constexpr double kInv24 = 0x1.5555555555555p-5;
constexpr double kInv120 = 0x1.1111111111111p-7;
constexpr double kInv720 = 0x1.6c16c16c16c17p-10;

// Phase 1 core: 2^(k/128) · e^r for the reduced argument r = rh + rl, |rh| ≤ 2^-8.5 and
// |rl| ≤ 2^-53·|rh|, as m · 2^e with m in [0.997, 2.006). With the table's
// T = 2^(j/128) = Th + Tl (Th of 26 bits) and rh = rh1 + rh2 (26 bits each):
//   m = Th + Th·rh1 + [Tl + Th·rh2 + Tl·rh + Td·(rl + q)],   Td = RN(Th + Tl),
//   q = rh²·(1/2 + rh/6 + … + rh⁴/720) + rh·rl ≈ e^r − 1 − r.
// Th·rh1 is exact, and so is its sum with Th. The error (absolute, on m < 2.006):
//   q: truncation after r^6 2^-71.8, rl·r² terms ignored 2^-79.4, rounding (rh², the Horner sum
//      near 1/2, the product: 4 · 2^-53 relative on 2^-18) 2^-68.7; with T < 2: 2^-67.7 and 2^-70.8
//   Td·(rl + q): the sum's and the product's rounding 2^-70 each, Td's own 2^-53 relative 2^-69.9
//   the bracket's sums 2^-79 and 2^-70, the correction's sum 2^-70, the table 2^-80
// Together below 2^-66.6, plus the reduction's error times m (below 2^-76, see the callers): the
// bound used is 2^-66.
inline Approximation expCore(int k, double rh, double rl)
{
    const int j = k & 127;
    const int e = (k - j) / 128;
    const double th = kExp2Table[j].hi;
    const double tl = kExp2Table[j].lo;

    const double r2 = rh * rh;
    const double c = 0.5 + rh * (kInv6 + rh * (kInv24 + rh * (kInv120 + rh * kInv720)));
    const double q = r2 * c + rh * rl;

    const DoubleDouble rs = split(rh);
    const DoubleDouble h = fastTwoSum(th, th * rs.hi);
    const double small = (th + tl) * (rl + q) + ((th * rs.lo + tl * rh) + tl);
    const DoubleDouble m = fastTwoSum(h.hi, h.lo + small);

    return {m.hi, m.lo, 0x1p-66, e};
}

// s · 2^e for a double s on the grid of its binade and a result at or above 2^-1022.
double scaleNormal(double s, int e)
{
    if (e > 1023)
        return (s * powerOfTwo(1023)) * powerOfTwo(e - 1023);
    return s * powerOfTwo(e);
}

// Phase 2 core: e^t (negative false) or e^-t (negative true) for 2^-54 ≤ t ≤ 746 within 2^-278,
// rounded. With t = n·ln 2 + r, 0 ≤ r < ln 2: e^t = 2^n · e^r, e^-t = 2^-(n+1) · e^(ln 2 − r).
// Errors: n·ln 2 less than n · 2^-288 < 2^-277.9 (n ≤ 1075); the series Σ s^i/i! to the first
// term below 2^-288, each term's product and quotient truncated (2^-284 + 2^-288, carried on with
// factors s/i < 1): below 58 · 2^-283.9 < 2^-278; the tail below 2^-287. The value of e^s lies in
// [1, 2], so its error is below 2 · 2^-277.9 + 2^-278 + 2^-287 < 2^-275.9 plus twice the error of
// t (2^-279.6 for crPow10, 0 for crExp).
double expOfWide(const WideFixed& t, bool negative)
{
    std::uint32_t n = static_cast<std::uint32_t>(t.toDouble() * 0x1.71547652b82fep+0);  // ≈ t / ln 2
    WideFixed nLn2 = kLn2Wide * n;
    while (t < nLn2) {
        --n;
        nLn2 = kLn2Wide * n;
    }
    WideFixed r = t - nLn2;
    while (!(r < kLn2Wide)) {
        ++n;
        r = r - kLn2Wide;
    }
    int exponent = static_cast<int>(n);
    WideFixed s = r;
    if (negative) {
        s = kLn2Wide - r;
        exponent = -exponent - 1;
    }

    WideFixed one = WideFixed::zero();
    one.limb[0] = 1;
    WideFixed sum = one;
    WideFixed term = one;
    for (std::uint32_t i = 1; i < 80; ++i) {
        term = (term * s) / i;
        if (term.isZero())
            break;
        sum = sum + term;
    }
    if (sum.limb[0] >= 2) {
        sum = shiftedDown(sum, 1);
        exponent += 1;
    }
    if (exponent < -1075)
        return 0.0;  // below 2^-1075
    // Results from 2^-1022 up carry 52 bits after the point of sum in [1, 2); below, the grid is
    // 2^-1074, which is 2^-(1074 + exponent) in units of sum.
    const int gridBits = exponent >= -1022 ? 52 : 1074 + exponent;
    if (exponent > 1023)
        return kInfinity;
    double result;
    roundToGrid(sum, gridBits, exponent, result);
    return result;
}

// x = k·ln 2/128 + r. k·kLn2By128High is exact and so is its difference from x (the two lie
// within a factor 2 of each other when k ≠ 0); the low part's product is rounded (2^-79.1 for
// |k| < 2^17.1) and the split's own error is |k| · 2^-98.4 < 2^-81.3: r is off by less than 2^-78.7.
inline Approximation expReduced(double x)
{
    const double kd = (x * k128OverLn2 + kShift) - kShift;
    const int k = static_cast<int>(kd);
    const double r1 = x - kd * kLn2By128High;
    const DoubleDouble r = twoSum(r1, -(kd * kLn2By128Low));
    return expCore(k, r.hi, r.lo);
}

// y·ln 10 = ph + pl exactly for ph + pl = y·kLn10High, plus y·kLn10Low (rounded: 2^-96.7) and the
// constant's error (2^-96.7); then as for exp, with the sum of the three low terms rounded twice
// (2^-78 in all): r is off by less than 2^-77.1, so m by less than 2^-76.
inline Approximation pow10Reduced(double y)
{
    const DoubleDouble p = twoProduct(y, kLn10High);
    const double kd = (y * k128Log2Of10 + kShift) - kShift;
    const int k = static_cast<int>(kd);
    const double r1 = p.hi - kd * kLn2By128High;
    const double low = (p.lo + y * kLn10Low) - kd * kLn2By128Low;
    const DoubleDouble r = twoSum(r1, low);
    return expCore(k, r.hi, r.lo);
}

// The rounding of m · 2^e below 2^-1021, where the grid is 2^-1074 absolute. With m normalised to
// [1, 2) by its high part, the grid is g = 2^-(1074 + e) in units of m, from 2^-52 to 2.
bool roundSubnormal(double hi, double lo, double error, int e, double& result)
{
    if (hi < 1.0) {
        hi *= 2.0;
        lo *= 2.0;
        error *= 2.0;
        e -= 1;
    } else if (hi >= 2.0) {
        hi *= 0.5;
        lo *= 0.5;
        error *= 0.5;
        e += 1;
    }
    if (e < -1075) {
        result = 0.0;  // m + error < 2: below 2^-1075
        return true;
    }
    if (e >= -1021) {
        // m was at least 2: the result is normal after all.
        if (!roundsToHigh(hi, lo, error))
            return false;
        result = hi * powerOfTwo(e);
        return true;
    }
    const int gridBits = 1074 + e;
    const double g = gridBits >= 0 ? 1.0 / powerOfTwo(gridBits) : 2.0;
    double onGrid;
    double residual;
    if (gridBits == 52) {
        onGrid = hi;  // already a multiple of 2^-52
        residual = lo;
    } else {
        // hi + 2^52·g lies in [2^52·g, 2^53·g), whose doubles are the multiples of g: the sum
        // rounds hi to the grid (ties to an even multiple, as the final rounding wants).
        const double c = 0x1p52 * g;
        onGrid = (hi + c) - c;
        residual = (hi - onGrid) + lo;  // the sum's own rounding is below 2^-52·g
    }
    if (!(magnitude(residual) + (error + g * 0x1p-52) < g * 0.5))
        return false;
    // A multiple of 2^-1074 below 2^-1021: representable, so both scalings are exact.
    result = (onGrid * powerOfTwo(e + 600)) * powerOfTwo(-600);
    return true;
}

// The correctly rounded m · 2^e when the approximation decides it. From 2^-1021 up, m · 2^e is
// normal and its scaling exact (or an overflow to +inf, which is the rounded value then).
inline bool roundScaled(const Approximation& a, double& result)
{
    if (a.exponent < -1021)
        return roundSubnormal(a.hi, a.lo, a.error, a.exponent, result);
    if (!roundsToHigh(a.hi, a.lo, a.error))
        return false;
    result = scaleNormal(a.hi, a.exponent);
    return true;
}

}  // namespace

namespace correctlyRoundedPhases {

Approximation expApproximation(double x) { return expReduced(x); }
Approximation pow10Approximation(double y) { return pow10Reduced(y); }
bool roundApproximation(const Approximation& a, double& result) { return roundScaled(a, result); }

double expAccurate(double x) { return expOfWide(WideFixed::fromDouble(magnitude(x)), x < 0); }

double pow10Accurate(double y)
{
    // |y|·ln 10 < 746, truncated twice (the product and the constant): below 2^-279.6.
    return expOfWide(WideFixed::fromDouble(magnitude(y)) * kLn10Wide, y < 0);
}

}  // namespace correctlyRoundedPhases

double crExp(double x)
{
    if (!(x == x))
        return x + x;
    if (x > kExpOverflow)
        return kInfinity;
    if (x < kExpUnderflow)
        return 0.0;
    // e^x lies strictly between 1 − 2^-54 and 1 + 2^-53 for |x| < 2^-54.
    if (magnitude(x) < 0x1p-54)
        return 1.0;
    double result;
    if (roundScaled(expReduced(x), result))
        return result;
    return expAccurate(x);
}

double crPow10(double y)
{
    if (!(y == y))
        return y + y;
    if (y > kPow10Overflow)
        return kInfinity;
    if (y < kPow10Underflow)
        return 0.0;
    // |y·ln 10| < 2^-54 for |y| < 2^-56: as for e^x.
    if (magnitude(y) < 0x1p-56)
        return 1.0;
    // 10^23 = 5^23 · 2^23 with 5^23 odd and 54 bits long: exactly halfway between two doubles,
    // and the even one is 99999999999999991611392.
    if (y == 23.0)
        return 0x1.52d02c7e14af6p+76;
    double result;
    if (roundScaled(pow10Reduced(y), result))
        return result;
    return pow10Accurate(y);
}
