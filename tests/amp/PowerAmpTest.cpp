// SPDX-License-Identifier: GPL-3.0-or-later
// PowerAmp: construction, the clip and shaper as stored in ring 1, the power stage with its
// POWER AMP settings, the DC blocker's floor on silence, and the ring counter.

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "amp/PowerAmp.h"
#include "dsp/FirCoefficients.h"
#include "dsp/StageFir.h"
#include "MpfrMath.h"

namespace {

constexpr double kClip = 1.600000023841858;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The shaper of ring 1, written as a polynomial in another order: (2 − d)·d = 2d − d².
double shapedNear(double v)
{
    const double d = v * v / 3.0 + 2.0 * v / 3.0;
    return 2.0 * d - d * d;
}

// A power amp as the renderer leaves it for POWER AMP p at an effective rate of 88200 Hz.
std::unique_ptr<PowerAmp> configured(double p)
{
    auto amp = std::make_unique<PowerAmp>();
    amp->powerGain = p * 0.6;
    amp->powerSaturation = p * 0.8;
    amp->dcBlocker->pole = mpfr_math::exp(-18.84955592153876 / 88200.0);
    amp->dcBlocker->gain = (amp->dcBlocker->pole + 1) * 0.5;
    return amp;
}

// The stage FIR's output at the current position, recomputed from ring 1 after a tick.
double firOfRing1(const PowerAmp& amp)
{
    double out[32];
    StageFir::apply(amp.rings[1], out, amp.positions);
    return out[amp.positions[0]];
}

}  // namespace

TEST(PowerAmp, ConstructionState)
{
    const PowerAmp amp;
    EXPECT_EQ(0u, amp.counter);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(i, amp.positions[i]);
    for (const auto& ring : amp.rings)
        for (double v : ring)
            ASSERT_EQ(1e-24, v);
    ASSERT_NE(nullptr, amp.dcBlocker);
    EXPECT_EQ(0.0, amp.dcBlocker->x1);
    EXPECT_EQ(0.0, amp.dcBlocker->y1);
}

TEST(PowerAmp, ClipAndShaperAsStoredInRingOne)
{
    struct Case {
        double in, clipped, shapedApprox;
    };
    const Case cases[] = {
        {2.0, kClip, 0.154},   {-2.0, -kClip, -0.472}, {kNaN, -kClip, -0.472}, {1e300, kClip, 0.154},
        {1.0, 1.0, 1.0},       {-1.0, -1.0, -0.778},   {0.0, 1e-24, 2 * 0.66666666e-24},
        {kClip, kClip, 0.154}, {0.5, 0.5, 0.6597222},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "input " << c.in);
        auto amp = configured(0.5);
        const double y = amp->tick(c.in);
        const double v = c.clipped;
        const double d = v * (v * 0.33333333 + 0.66666666);
        const double stored = amp->rings[1][amp->positions[0]];
        EXPECT_EQ((2 - d) * d, stored);
        EXPECT_NEAR(shapedNear(v), stored, 1e-7 * (1 + std::fabs(v)));
        EXPECT_NEAR(c.shapedApprox, stored, std::fabs(c.shapedApprox) * 5e-3);
        EXPECT_TRUE(std::isfinite(y));
        for (int r = 2; r <= 3; ++r)
            EXPECT_TRUE(std::isfinite(amp->rings[r][amp->positions[0]]));
    }
    // 1.0 shapes to just below 1.
    auto amp = configured(0.0);
    amp->tick(1.0);
    const double one = amp->rings[1][amp->positions[0]];
    EXPECT_LT(one, 1.0);
    EXPECT_GT(one, 1.0 - 1e-15);
}

// Power stage output in ring 2 against the FIR of ring 1 it was given.
TEST(PowerAmp, PowerStageFollowsItsPolynomial)
{
    for (double p : {0.0, 0.3, 1.0}) {
        SCOPED_TRACE(::testing::Message() << "POWER AMP " << p);
        auto amp = configured(p);
        for (int i = 0; i < 300; ++i) {
            amp->tick(1.5 * std::sin(0.05 * i));
            const double a = firOfRing1(*amp);
            const double out = amp->rings[2][amp->positions[0]];
            if (p == 0.0) {
                // (1 + 1e-24)·a rounds to a itself.
                ASSERT_EQ(a, out);
            }
            const double polynomial = a * (1 + 0.6 * p) - 0.8 * p * a * a * a + 0.25 * 0.8 * p * a * a * a * a;
            ASSERT_NEAR(polynomial, out, 1e-14);
        }
    }
}

// Ring 1 filled so that the power stage's input is close to a chosen value, then one tick of 0:
// the FIR then reads the filled value at every tap but the newest.
TEST(PowerAmp, PowerStageExamplesAtFullPowerAmp)
{
    double sum = kStageFirTaps[14];
    for (int k = 0; k < 14; ++k)
        sum += 2 * kStageFirTaps[k];
    const double newestTap = kStageFirTaps[0];
    struct Case {
        double a, out;
    };
    for (const Case& c : {Case{0.5, 0.71}, Case{-0.5, -0.69}, Case{1.0, 1.0}, Case{0.0, 0.0}, Case{-1.0, -0.6}}) {
        SCOPED_TRACE(::testing::Message() << "power-stage input " << c.a);
        auto amp = configured(1.0);
        for (double& v : amp->rings[1])
            v = c.a / (sum - newestTap);
        amp->tick(0.0);
        EXPECT_NEAR(c.a, firOfRing1(*amp), 1e-12);
        EXPECT_NEAR(c.out, amp->rings[2][amp->positions[0]], 0.01);
    }
    // a = 1 stays 1 for every POWER AMP value, up to the input's rounding.
    for (double p : {0.0, 0.4, 1.0}) {
        auto amp = configured(p);
        for (double& v : amp->rings[1])
            v = 1.0 / (sum - newestTap);
        amp->tick(0.0);
        EXPECT_NEAR(1.0, amp->rings[2][amp->positions[0]], 1e-12) << "POWER AMP " << p;
    }
}

TEST(PowerAmp, SilenceSettlesOnTheDcBlockerFloor)
{
    auto amp = configured(1.0);
    const double gain = amp->dcBlocker->gain;
    const double pole = amp->dcBlocker->pole;
    double y = 0.0;
    // Twenty time constants of the 3 Hz blocker at 88200 Hz.
    for (int i = 0; i < 100000; ++i) {
        y = amp->tick(0.0);
        ASSERT_NE(0.0, y) << "tick " << i;
        ASSERT_TRUE(std::isnormal(y)) << "tick " << i;
    }
    const double floor = gain * 1e-24 / (1 - pole);
    EXPECT_NEAR(floor, y, floor * 1e-3);
}

TEST(PowerAmp, EveryTickAdvancesTheCounterAndPositions)
{
    auto amp = configured(0.5);
    amp->tick(0.1);
    EXPECT_EQ(1u, amp->counter);
    EXPECT_EQ(1, amp->positions[0]);  // the first tick writes position 1
    amp->tick(0.1);
    amp->tick(0.1);
    EXPECT_EQ(3u, amp->counter);
    for (int k = 0; k < 29; ++k)
        EXPECT_EQ((3 - k) & 31, amp->positions[k]);

    // Only the counter modulo 32 matters, also across its wrap.
    amp->counter = 0xFFFFFFFFu;
    amp->tick(0.1);
    EXPECT_EQ(0u, amp->counter);
    EXPECT_EQ(0, amp->positions[0]);
    EXPECT_EQ(31, amp->positions[1]);
    EXPECT_EQ(4, amp->positions[28]);
}
