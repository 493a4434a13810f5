// SPDX-License-Identifier: GPL-3.0-or-later
// crSin, crCos and crSinCos: phase 1 computes both functions of an angle at once; phase 2 computes
// sin(|x| + n·π/2), with cos x = sin(|x| + π/2).
#include <cstdint>
#include <limits>

#include "dsp/CorrectlyRounded.h"
#include "dsp/CorrectlyRoundedTables.h"
#include "dsp/DoubleDouble.h"
#include "dsp/WideFixed.h"

using namespace correctlyRoundedPhases;

namespace {

// Phase 1 reduces by π/512 with a three-part constant; its index k must stay below 2^28 so that
// the products with the two 25-bit parts are exact.
constexpr double kFastLimit = 0x1p20;
static_assert(kFastLimit * 163.0 < 0x1p28, "512/π · kFastLimit must stay below 2^28");

constexpr double kShift = 0x1.8p52;
constexpr double k512OverPi = 0x1.45f306dc9c883p+7;  // for the index only
// π/512 = high + middle + low to 2^-117 (high and middle have 25 bits each).
constexpr double kPiBy512High = 0x1.921fb5p-8;
constexpr double kPiBy512Middle = 0x1.110b46p-34;
constexpr double kPiBy512Low = 0x1.1a62633145c07p-62;

// Taylor coefficients 1/n!, rounded to nearest.
constexpr double kInv6 = 0x1.5555555555555p-3;
constexpr double kInv24 = 0x1.5555555555555p-5;
constexpr double kInv120 = 0x1.1111111111111p-7;
constexpr double kInv720 = 0x1.6c16c16c16c17p-10;
constexpr double kInv5040 = 0x1.a01a01a01a01ap-13;

// Phase 1: sin x and cos x together, for 2^-27 ≤ |x| ≤ 2^20.
// x = k·π/512 + r, |r| ≤ π/1024 < 2^-8.34: x − k·high and k·middle are exact, k·low is rounded
// (2^-87.5), so is the sum of the low terms (2^-87.5), and the constant's error adds
// |k| · 2^-117 < 2^-89.7: r is off by less than 2^-86.3, and exact for k = 0.
// With k = 256·n + i: x = n·π/2 + ψ, ψ = i·π/512 + r, and with S = sin(i·π/512), C = cos(i·π/512)
// from the table:
//   sin ψ = S + C·sin r + S·(cos r − 1),   cos ψ = C − S·sin r + C·(cos r − 1),
// both of the form U + V·(rh + rl + ps) + U·cm, computed as
//   U.hi + V.hi·rh1 + [U.lo + V.hi·rh2 + V.lo·rh + Vd·(rl + ps) + Ud·cm]
// with rh = rh1 + rh2 (26 bits each), so that V.hi·rh1 and its sum with U.hi are exact, and
// Ud, Vd = RN(U.hi + U.lo), RN(V.hi + V.lo). Error, with u = |U| ≤ 1, |V| ≤ 1:
//   ps = sin r − r without the rl terms: truncation after r^7 2^-93.6, rl·r²/2 ignored 2^-79,
//        rounding (5 · 2^-53 relative) 2^-78.3: in all below |r| · 2^-69
//   cm = cos r − 1: truncation after r^6 2^-82, rounding (2.5 · 2^-53 relative on 2^-17.7, and
//        the last subtraction 2^-71) 2^-68.9; it reaches the result as U·cm: u · 2^-68.9
//   the products Ud·cm (u · 2^-71, and Ud's own 2^-53 relative u · 2^-70.7) and Vd·(rl + ps)
//   (|r| · 2^-70), the inner sums (2^-80), the table (2^-81), and the last two sums
//   (u · 2^-70.7 + |r| · 2^-72 each).
// Together below 2^-86.3 (k ≠ 0) + u · 2^-67.8 + |r| · 2^-68.5; the bound used rounds each up.
struct QuarterTurnApproximation {
    Approximation sinPsi;  // ψ = x − n·π/2
    Approximation cosPsi;
    unsigned n;            // mod 4
};

// Inlined into crSinCos, whose speed the chain's refresh depends on.
[[gnu::always_inline]] inline QuarterTurnApproximation sinCosCore(double x)
{
    const double kd = (x * k512OverPi + kShift) - kShift;
    const int k = static_cast<int>(kd);
    const double r1 = x - kd * kPiBy512High;
    const DoubleDouble s = twoSum(r1, -(kd * kPiBy512Middle));
    const DoubleDouble r = twoSum(s.hi, s.lo - kd * kPiBy512Low);

    const unsigned uk = static_cast<unsigned>(k);  // two's complement: the low bits are k mod 1024
    const unsigned i = uk & 255u;
    const DoubleDouble sinI = kSinTable[i];
    const DoubleDouble cosI = kSinTable[256 - i];
    const double sd = sinI.hi + sinI.lo;
    const double cd = cosI.hi + cosI.lo;

    const double rh = r.hi;
    const double r2 = rh * rh;
    const double rp = r.lo + (rh * r2) * (-kInv6 + r2 * (kInv120 - r2 * kInv5040));
    const double cm = r2 * (-0.5 + r2 * (kInv24 - r2 * kInv720)) - rh * r.lo;
    const DoubleDouble rs = split(rh);

    // |S.hi|, |C.hi| ≥ sin(π/512) > |r| (or S = 0 for i = 0): both first sums are exact.
    const DoubleDouble hs = fastTwoSum(sinI.hi, cosI.hi * rs.hi);
    const double smallS = sd * cm + (cd * rp + ((cosI.hi * rs.lo + cosI.lo * rh) + sinI.lo));
    const DoubleDouble ms = fastTwoSum(hs.hi, hs.lo + smallS);
    const DoubleDouble hc = fastTwoSum(cosI.hi, -(sinI.hi * rs.hi));
    const double smallC = cd * cm - (sd * rp + ((sinI.hi * rs.lo + sinI.lo * rh) - cosI.lo));
    const DoubleDouble mc = fastTwoSum(hc.hi, hc.lo + smallC);

    const double common = (k != 0 ? 0x1p-86 : 0.0) + magnitude(rh) * 0x1p-68;
    return {{ms.hi, ms.lo, common + sinI.hi * 0x1p-67, 0}, {mc.hi, mc.lo, common + cosI.hi * 0x1p-67, 0},
            (uk >> 8) & 3u};
}

// sin(n·π/2 + ψ) = [sin ψ, cos ψ, −sin ψ, −cos ψ][n], cos(n·π/2 + ψ) = sin((n + 1)·π/2 + ψ).
Approximation inQuadrant(const QuarterTurnApproximation& a, unsigned quarterTurns)
{
    const unsigned n = (a.n + quarterTurns) & 3u;
    const Approximation& v = (n & 1u) ? a.cosPsi : a.sinPsi;
    if (n & 2u)
        return {-v.hi, -v.lo, v.error, 0};
    return v;
}

// |x| · 2/π = 4N + quadrant + fraction (Payne–Hanek) for |x| ≥ 2^-27, the fraction truncated
// within 2^-287.9. With |x| = M·2^E (M a 53-bit integer), the bits of 2/π before b0 = max(1, E − 1)
// give multiples of 4; the next 352 (window W) give the product M·W, exactly; the bits after it add
// less than M·2^E·2^-(b0 + 351) ≤ 2^-297.
void reduceByQuarterTurns(double ax, unsigned& quadrant, WideFixed& fraction)
{
    const std::uint64_t bits = bitsOf(ax);
    const int e = static_cast<int>(bits >> 52) - 1075;
    const std::uint64_t mantissa = (bits & 0x000fffffffffffffu) | 0x0010000000000000u;
    const int b0 = e - 1 > 1 ? e - 1 : 1;

    // W's words, least significant first.
    constexpr int kWindowWords = 11;
    std::uint32_t window[kWindowWords];
    const int firstWord = (b0 - 1) >> 5;
    const int offset = (b0 - 1) & 31;
    for (int w = 0; w < kWindowWords; ++w) {
        const int source = firstWord + w;
        std::uint32_t word = kTwoOverPiBits[source] << offset;
        if (offset != 0)
            word |= kTwoOverPiBits[source + 1] >> (32 - offset);
        window[kWindowWords - 1 - w] = word;
    }

    // P = M·W, least significant word first.
    constexpr int kProductWords = kWindowWords + 3;
    std::uint32_t product[kProductWords] = {};
    const std::uint64_t halves[2] = {mantissa & 0xffffffffu, mantissa >> 32};
    for (int h = 0; h < 2; ++h) {
        std::uint64_t carry = 0;
        for (int w = 0; w < kWindowWords; ++w) {
            const std::uint64_t t = static_cast<std::uint64_t>(window[w]) * halves[h] + product[w + h] + carry;
            product[w + h] = static_cast<std::uint32_t>(t);
            carry = t >> 32;
        }
        for (int w = kWindowWords + h; carry != 0 && w < kProductWords; ++w) {
            const std::uint64_t t = static_cast<std::uint64_t>(product[w]) + carry;
            product[w] = static_cast<std::uint32_t>(t);
            carry = t >> 32;
        }
    }

    // |x|·2/π ≡ P · 2^shift (mod 4): bit p of P has weight 2^(p + shift).
    const int shift = e - b0 - 351;
    auto bitOf = [&](int p) -> std::uint32_t {
        return p >= 0 && p < 32 * kProductWords ? (product[p >> 5] >> (p & 31)) & 1u : 0u;
    };
    quadrant = 2u * bitOf(1 - shift) + bitOf(-shift);
    fraction = WideFixed::zero();
    for (int l = 1; l < WideFixed::kLimbs; ++l) {
        const int lowest = -32 * l - shift;  // the bit of weight 2^(−32l)
        std::uint32_t word = 0;
        for (int b = 31; b >= 0; --b)
            word = (word << 1) | bitOf(lowest + b);
        fraction.limb[l] = word;
    }
}

// sin a and cos a for 0 ≤ a ≤ π/4 by their Taylor series, the positive and the negative terms
// summed apart. About 30 terms, each a truncated product and quotient (2^-283.9); the argument's
// own error passes with a factor at most 1.
WideFixed wideSin(const WideFixed& a)
{
    const WideFixed a2 = a * a;
    WideFixed term = a;
    WideFixed positive = a;
    WideFixed negative = WideFixed::zero();
    for (std::uint32_t n = 1; n < 60; ++n) {
        term = (term * a2) / ((2 * n) * (2 * n + 1));
        if (term.isZero())
            break;
        if (n & 1u)
            negative = negative + term;
        else
            positive = positive + term;
    }
    return positive - negative;
}

WideFixed wideCos(const WideFixed& a)
{
    const WideFixed a2 = a * a;
    WideFixed term = WideFixed::zero();
    term.limb[0] = 1;
    WideFixed positive = term;
    WideFixed negative = WideFixed::zero();
    for (std::uint32_t n = 1; n < 60; ++n) {
        term = (term * a2) / ((2 * n - 1) * (2 * n));
        if (term.isZero())
            break;
        if (n & 1u)
            negative = negative + term;
        else
            positive = positive + term;
    }
    return positive - negative;
}

// Phase 2: sin(|x| + quarterTurns·π/2), negated for a negative x when negateForNegative, within
// 2^-277 absolute (the fraction 2^-287.9, the angle's product with π/2 2^-284 and the constant
// 2^-288, the series 2^-278).
double sinAccurateOf(double x, unsigned quarterTurns, bool negateForNegative)
{
    const double ax = magnitude(x);
    unsigned quadrant;
    WideFixed fraction;
    reduceByQuarterTurns(ax, quadrant, fraction);
    unsigned q = quadrant + quarterTurns;

    // sin(q·π/2 + a) for fraction ≤ 1/2, else sin((q + 1)·π/2 − a), with a ≤ π/4.
    WideFixed half = WideFixed::zero();
    half.limb[1] = 0x80000000u;
    const bool complement = half < fraction;
    WideFixed turns = fraction;
    if (complement) {
        WideFixed one = WideFixed::zero();
        one.limb[0] = 1;
        turns = one - fraction;
        q += 1;
    }
    const WideFixed a = turns * kHalfPiWide;
    q &= 3u;
    //   q:            0        1       2        3
    //   q·π/2 + a:    sin a    cos a   −sin a   −cos a
    //   q·π/2 − a:   −sin a    cos a    sin a   −cos a
    const WideFixed value = (q & 1u) ? wideCos(a) : wideSin(a);
    bool negative = complement ? (q == 0 || q == 3) : q >= 2;
    if (negateForNegative && x < 0)
        negative = !negative;

    const int p = value.leadingPower();  // value in [2^p, 2^(p+1)), p ≥ −62
    double result;
    if (p < -198)
        result = value.toDouble();  // unreachable: no double lies this close to a zero
    else
        roundToGrid(value, 52 - p, 0, result);
    return negative ? -result : result;
}

}  // namespace

namespace correctlyRoundedPhases {

Approximation sinApproximation(double x) { return inQuadrant(sinCosCore(x), 0); }
Approximation cosApproximation(double x) { return inQuadrant(sinCosCore(x), 1); }
double sinAccurate(double x) { return sinAccurateOf(x, 0, true); }
double cosAccurate(double x) { return sinAccurateOf(x, 1, false); }

}  // namespace correctlyRoundedPhases

void crSinCos(double x, double& sine, double& cosine)
{
    const double ax = magnitude(x);
    if (ax >= 0x1p-27 && ax <= kFastLimit) {
        const QuarterTurnApproximation a = sinCosCore(x);
        const Approximation& s = a.sinPsi;
        const Approximation& c = a.cosPsi;
        double sinPsi = s.hi;
        double cosPsi = c.hi;
        const bool sinDecided = roundsToHigh(s.hi, s.lo, s.error);
        const bool cosDecided = roundsToHigh(c.hi, c.lo, c.error);
        // sin(n·π/2 + ψ) = [sin ψ, cos ψ, −sin ψ, −cos ψ][n], cos(n·π/2 + ψ) = [cos ψ, −sin ψ, −cos ψ, sin ψ][n]
        const bool odd = (a.n & 1u) != 0;
        const double sign = (a.n & 2u) ? -1.0 : 1.0;
        sine = sign * (odd ? cosPsi : sinPsi);
        cosine = (odd ? -sign : sign) * (odd ? sinPsi : cosPsi);
        if (!(odd ? cosDecided : sinDecided))
            sine = sinAccurate(x);
        if (!(odd ? sinDecided : cosDecided))
            cosine = cosAccurate(x);
        // Below 2^-26, sin x lies within |x|³/6 < half an ulp of x.
        if (ax < 0x1p-26)
            sine = x;
        return;
    }
    if (!(ax <= std::numeric_limits<double>::max())) {
        sine = cosine = x == x ? std::numeric_limits<double>::quiet_NaN() : x + x;
        return;
    }
    if (ax < 0x1p-27) {
        // sin x as above; cos x lies within x²/2 < 2^-55 below 1.
        sine = x;
        cosine = 1.0;
        return;
    }
    sine = sinAccurate(x);
    cosine = cosAccurate(x);
}

double crSin(double x)
{
    double sine, cosine;
    crSinCos(x, sine, cosine);
    return sine;
}

double crCos(double x)
{
    double sine, cosine;
    crSinCos(x, sine, cosine);
    return cosine;
}
