// SPDX-License-Identifier: GPL-3.0-or-later
// WideFixed, the 320-bit fixed point of the correctly rounded functions' phase 2, against exact
// arithmetic in MPFR: an error in a low limb would not show in a function's rounded result, only in
// the margin that phase 2's rounding test relies on.

#include "dsp/WideFixed.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>

namespace {

// A WideFixed's exact value; 400 bits hold all 320.
struct Exact {
    mpfr_t v;
    Exact() { mpfr_init2(v, 400); }
    explicit Exact(const WideFixed& w) : Exact()
    {
        mpfr_set_ui(v, 0, MPFR_RNDN);
        for (int i = WideFixed::kLimbs - 1; i >= 0; --i) {
            mpfr_add_ui(v, v, w.limb[i], MPFR_RNDN);
            mpfr_div_2ui(v, v, 32, MPFR_RNDN);
        }
        mpfr_mul_2ui(v, v, 32, MPFR_RNDN);
    }
    ~Exact() { mpfr_clear(v); }
    Exact(const Exact&) = delete;
    Exact& operator=(const Exact&) = delete;
};

// True when 0 ≤ exact − computed < units · 2^-288, compared exactly.
bool cutBelow(const Exact& exact, const WideFixed& computed, unsigned long units)
{
    Exact c(computed);
    Exact d;
    mpfr_sub(d.v, exact.v, c.v, MPFR_RNDN);
    mpfr_mul_2ui(d.v, d.v, 288, MPFR_RNDN);
    return mpfr_sgn(d.v) >= 0 && mpfr_cmp_ui(d.v, units) < 0;
}

bool equal(const Exact& exact, const WideFixed& computed)
{
    Exact c(computed);
    return mpfr_equal_p(exact.v, c.v) != 0;
}

// Random limbs below 2^integerBits, often with long runs of zeros or ones, where carries go far.
WideFixed randomWide(std::mt19937_64& g, int integerBits)
{
    WideFixed w;
    for (std::uint32_t& l : w.limb) {
        switch (g() % 4) {
        case 0: l = 0; break;
        case 1: l = 0xffffffffu; break;
        default: l = static_cast<std::uint32_t>(g());
        }
    }
    w.limb[0] &= integerBits >= 32 ? 0xffffffffu : (1u << integerBits) - 1u;
    return w;
}

TEST(WideFixed, ArithmeticIsExactOrTruncatedWithinItsBound)
{
    std::mt19937_64 g(4711);
    for (int n = 0; n < 20000; ++n) {
        const WideFixed a = randomWide(g, 12);
        const WideFixed b = randomWide(g, 12);
        const Exact ea(a), eb(b);
        Exact exact;

        mpfr_add(exact.v, ea.v, eb.v, MPFR_RNDN);
        ASSERT_TRUE(equal(exact, a + b));

        const bool aLarger = !(a < b);
        ASSERT_EQ(aLarger, mpfr_cmp(ea.v, eb.v) >= 0);
        mpfr_sub(exact.v, aLarger ? ea.v : eb.v, aLarger ? eb.v : ea.v, MPFR_RNDN);
        ASSERT_TRUE(equal(exact, aLarger ? a - b : b - a));

        // Products below 2^32: the integer parts have 12 bits at most, so 24 together. The
        // product is the sum of the limb products a[i]·b[j] with i + j ≤ 10, cut at 2^-288.
        mpfr_mul(exact.v, ea.v, eb.v, MPFR_RNDN);
        const WideFixed product = a * b;
        ASSERT_TRUE(cutBelow(exact, product, 10));  // the documented 9 · 2^-288 + 2^-319
        Exact kept;
        mpfr_set_ui(kept.v, 0, MPFR_RNDN);
        for (int i = 0; i < WideFixed::kLimbs; ++i)
            for (int j = 0; j < WideFixed::kLimbs && i + j <= WideFixed::kLimbs; ++j) {
                Exact term;
                mpfr_set_ui(term.v, a.limb[i], MPFR_RNDN);
                mpfr_mul_ui(term.v, term.v, b.limb[j], MPFR_RNDN);
                mpfr_div_2ui(term.v, term.v, 32 * static_cast<unsigned long>(i + j), MPFR_RNDN);
                mpfr_add(kept.v, kept.v, term.v, MPFR_RNDN);
            }
        ASSERT_TRUE(cutBelow(kept, product, 1));

        const std::uint32_t small = static_cast<std::uint32_t>(g() % 100000 + 1);
        mpfr_mul_ui(exact.v, ea.v, small, MPFR_RNDN);
        ASSERT_TRUE(equal(exact, a * small));
        mpfr_div_ui(exact.v, ea.v, small, MPFR_RNDN);
        ASSERT_TRUE(cutBelow(exact, a / small, 1));

        const int shift = static_cast<int>(g() % 288);
        mpfr_div_2ui(exact.v, ea.v, static_cast<unsigned long>(shift), MPFR_RNDN);
        ASSERT_TRUE(cutBelow(exact, shiftedDown(a, shift), 1));

        ASSERT_EQ(a.isZero(), mpfr_zero_p(ea.v) != 0);
        if (!a.isZero()) {
            ASSERT_EQ(a.leadingPower(), mpfr_get_exp(ea.v) - 1);
        }
    }
}

TEST(WideFixed, DoublesConvertExactly)
{
    std::mt19937_64 g(99);
    for (int n = 0; n < 20000; ++n) {
        const double x = std::ldexp(1.0 + (g() >> 12) * 0x1p-52, static_cast<int>(g() % 266) - 235);
        const WideFixed w = WideFixed::fromDouble(x);
        Exact exact;
        mpfr_set_d(exact.v, x, MPFR_RNDN);
        ASSERT_TRUE(equal(exact, w)) << std::hexfloat << x;
        ASSERT_EQ(w.toDouble(), x) << std::hexfloat << x;
    }
}

// roundToGrid rounds to nearest on its grid, ties to even, and reports a value within 2^-260 of a
// midpoint as uncertain, whichever side it lies on.
TEST(WideFixed, RoundsOnItsGridAndSeesMidpoints)
{
    std::mt19937_64 g(5);
    for (int n = 0; n < 20000; ++n) {
        const int gridBits = static_cast<int>(g() % 200) - 1;
        // A value below 2^(53 − gridBits): a 53-bit integer times the grid, plus a fraction.
        WideFixed value = randomWide(g, 0);
        const int top = 52 - gridBits;  // leading power of the value
        value = shiftedDown(value, 31 - top > 0 ? 31 - top : 0);
        if (top > 0)
            value.limb[0] |= 1u << (top < 31 ? top : 31);
        const int scale = static_cast<int>(g() % 200) - 100;

        Exact exact(value);
        mpfr_t rounded;
        mpfr_init2(rounded, 400);
        // On the grid 2^-gridBits: scale up, round to an integer (ties to even), scale back.
        mpfr_mul_2si(rounded, exact.v, gridBits, MPFR_RNDN);
        mpfr_rint(rounded, rounded, MPFR_RNDN);
        mpfr_mul_2si(rounded, rounded, scale - gridBits, MPFR_RNDN);
        const double expected = mpfr_get_d(rounded, MPFR_RNDN);
        mpfr_clear(rounded);

        double result;
        const bool certain = roundToGrid(value, gridBits, scale, result);
        ASSERT_TRUE(certain) << n;
        ASSERT_EQ(result, expected) << n;
    }
    // Just above and just below a midpoint: 1 + 2^-53 ± 2^-270, on the 2^-52 grid.
    WideFixed above = WideFixed::zero();
    above.limb[0] = 1;
    above.limb[2] = 0x00000800u;  // 2^-53
    WideFixed below = above;
    WideFixed tiny = WideFixed::zero();
    tiny.limb[9] = 1u << 18;  // 2^-270
    above = above + tiny;
    below = below - tiny;
    double result;
    EXPECT_FALSE(roundToGrid(above, 52, 0, result));
    EXPECT_EQ(result, 1.0 + 0x1p-52);
    EXPECT_FALSE(roundToGrid(below, 52, 0, result));
    EXPECT_EQ(result, 1.0);
    // 2^-250 from the midpoint is far enough.
    tiny.limb[9] = 0;
    tiny.limb[8] = 1u << 6;  // 2^-250
    EXPECT_TRUE(roundToGrid(below + tiny + tiny, 52, 0, result));
}

}  // namespace
