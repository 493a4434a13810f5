// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/OnePoleHighPass.h"
#include "dsp/OnePoleLowPass.h"
#include "dsp/PoleFromCutoff.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace {

// Fed exact zeros, the section sees the offset on every tick and settles at gain · 1e-24 / (1 − pole).
TEST(OnePoleHighPass, FedZerosSettlesAboveZero)
{
    OnePoleHighPass s;
    s.setPole(poleFromCutoff(1000, 44100));
    EXPECT_EQ(s.tick(0.0), s.gain * 1e-24);
    double y = 0;
    for (int n = 0; n < 2000; ++n)
        y = s.tick(0.0);
    const double floor = s.gain * 1e-24 / (1 - s.pole);
    EXPECT_NEAR(y, floor, 1e-12 * floor);
}

TEST(OnePoleHighPass, HistoryStoresTheRawInput)
{
    OnePoleHighPass s;
    for (double x : {0.0, 0.5, -1e-30, 1e-25, -0.125}) {
        const double y = s.tick(x);
        EXPECT_EQ(s.x1, x);
        EXPECT_EQ(s.y1, y);
    }
}

// With gain = (pole + 1)·0.5 the section passes half the rate at exactly unity gain and blocks DC.
TEST(OnePoleHighPass, UnityGainAtHalfTheRateAndNoneAtDc)
{
    for (double pole : {0.86, poleFromCutoff(3, 88200), poleFromCutoff(1000, 44100), poleFromCutoff(5000, 48000)}) {
        OnePoleHighPass alternating;
        alternating.pole = pole;
        alternating.gain = (pole + 1) * 0.5;
        OnePoleHighPass constant = alternating;
        double sign = 1, last = 0, lastDc = 0;
        for (int n = 0; n < 300000; ++n) {
            last = alternating.tick(sign) * sign;
            lastDc = constant.tick(0.75);
            sign = -sign;
        }
        EXPECT_NEAR(last, 1.0, 1e-9) << "pole " << pole;
        EXPECT_NEAR(lastDc, 0.0, 1e-9) << "pole " << pole;
    }
}

// Construction leaves zero history: the first tick sees only the offset input.
TEST(OnePoleSections, FreshSectionsStartFromZeroHistory)
{
    const double pole = poleFromCutoff(3, 88200);
    for (double x : {0.0, 0.5, -2.0}) {
        OnePoleLowPass low;
        low.setPole(pole);
        EXPECT_EQ(low.tick(x), (x + 1e-24) * low.gain) << x;
        OnePoleHighPass high;
        high.setPole(pole);
        EXPECT_EQ(high.tick(x), (x + 1e-24) * high.gain) << x;
    }
}

TEST(OnePoleLowPass, ConstantInputSettlesAtInputPlusOffset)
{
    const struct {
        double pole;
        double v;
    } cases[] = {
        {0.85, 0.0},
        {0.85, 0.3},
        {poleFromCutoff(1000, 96000), -2.0},
        {poleFromCutoff(20, 88200), 0.0},
        {poleFromCutoff(20, 88200), 1e-22},
    };
    for (const auto& c : cases) {
        OnePoleLowPass s;
        s.pole = c.pole;
        s.gain = 1 - c.pole;
        double y = 0;
        for (int n = 0; n < 100000; ++n)
            y = s.tick(c.v);
        const double expected = c.v + 1e-24;
        EXPECT_NEAR(y, expected, 1e-10 * std::fabs(expected)) << "pole " << c.pole << " v " << c.v;
        EXPECT_EQ(s.y1, y);
    }
}

// Without prewarping the one-pole low-pass is −3 dB at its cutoff while the cutoff is small against
// the rate; the mismatch grows with the ratio.
TEST(PoleFromCutoff, LowPassIsThreeDbDownAtASmallCutoff)
{
    const struct {
        double frequency;
        double rate;
        double tolerance;  // in linear gain
    } cases[] = {
        {3, 88200, 1e-6},
        {20, 44100, 1e-4},
        {200, 96000, 1e-3},
    };
    for (const auto& c : cases) {
        const double pole = poleFromCutoff(c.frequency, c.rate);
        const std::complex<double> z1 = std::polar(1.0, -6.283185307179586 * c.frequency / c.rate);
        const double magnitude = (1 - pole) / std::abs(1.0 - pole * z1);
        EXPECT_NEAR(magnitude, std::sqrt(0.5), c.tolerance) << c.frequency << " Hz at " << c.rate;
    }
}

// Owners fold −2π·f into one constant and divide it by the rate; poleFromCutoff gives the same bits.
TEST(PoleFromCutoff, AgreesBitForBitWithTheFoldedConstants)
{
    const struct {
        double frequency;
        double folded;
    } cutoffs[] = {
        {1, -6.283185307179586},      {3, -18.84955592153876},       {6, -37.69911184307752},
        {201, -1262.9202467430969},   {306, -1922.6547039969535},    {562, -3531.1501426349273},
        {12000, -75398.22368615503},  {20000, -125663.70614359173},
    };
    for (const auto& c : cutoffs)
        for (double rate : {88200.0, 96000.0, 65000.0, 130000.0, 192000.0, 42000.0})
            EXPECT_EQ(poleFromCutoff(c.frequency, rate), crExp(c.folded / rate)) << c.frequency << " Hz at " << rate;
}

}  // namespace
