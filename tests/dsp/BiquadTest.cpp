// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/Biquad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <ostream>
#include <string>

namespace {

// Checks Biquad's coefficient designs, its tick recursion and its stability guard against values
// worked out independently. The response tests build a section with design() and evaluate the
// transfer function straight from b0 to a2, without running samples, so a design error shows up
// apart from a recursion error. The history, settling and guard tests do run tick. Two tables of
// named cases feed parameterised suites, while several other tests loop over the integer range of
// types and so depend on the order of the kBiquad constants.
constexpr double kTwoPi = 6.283185307179586;

// |H(e^jw)| of the stored (normalised) coefficients at frequency Hz.
double magnitudeAt(const Biquad& s, double frequency, double rate)
{
    // z1 stands for one sample of delay on the unit circle. At frequency 0 it is 1, so the
    // numerator sums to b0 + b1 + b2; at half the rate it is -1 up to rounding, giving b0 - b1 +
    // b2.
    const std::complex<double> z1 = std::polar(1.0, -kTwoPi * frequency / rate);
    const std::complex<double> z2 = z1 * z1;
    return std::abs(s.b0 + s.b1 * z1 + s.b2 * z2) / std::abs(1.0 + s.a1 * z1 + s.a2 * z2);
}

// Amplitude decibels, so 20 dB is a factor of ten: 6 dB gives about 1.995 and -14 dB about 0.1995.
double dbToGain(double db) { return std::pow(10.0, db / 20.0); }

double kNaNValue() { return std::numeric_limits<double>::quiet_NaN(); }

Biquad designed(int type, double frequency, double rate, double q, double gainDb)
{
    // The section is returned exactly as designed, with no passThroughIfUnstable call, because the
    // guard tests need to see unstable and NaN coefficients.
    Biquad s;
    s.design(type, frequency, rate, q, gainDb);
    return s;
}

struct ResponseCase {
    const char* name;
    int type;
    double frequency;
    double rate;
    double q;
    double gainDb;
    double probe;     // Hz, where the magnitude is read
    double expected;  // linear magnitude
};

// Analytic values of the cookbook designs: the corner/centre frequency maps exactly through the
// bilinear transform, so |H| at f0 is known in closed form; DC and half the rate are the zeros and
// the asymptotes of each shape.
const ResponseCase kResponseCases[] = {
    {"LowPassCorner", kBiquadLowPass, 1000, 48000, 0.7071, 0, 1000, 0.7071},
    {"LowPassDc", kBiquadLowPass, 1000, 48000, 0.7071, 0, 0, 1},
    {"LowPassNyquist", kBiquadLowPass, 1000, 48000, 0.7071, 0, 24000, 0},
    {"LowPassResonantCorner", kBiquadLowPass, 5000, 88200, 4, 0, 5000, 4},
    {"HighPassCorner", kBiquadHighPass, 250, 44100, 0.7071, 0, 250, 0.7071},
    {"HighPassDc", kBiquadHighPass, 250, 44100, 0.7071, 0, 0, 0},
    {"HighPassNyquist", kBiquadHighPass, 250, 44100, 0.7071, 0, 22050, 1},
    {"BandPassSkirtPeakIsQ", kBiquadBandPassSkirt, 3000, 96000, 2.5, 0, 3000, 2.5},
    {"BandPassSkirtPeakIsQLow", kBiquadBandPassSkirt, 700, 44100, 0.4, 0, 700, 0.4},
    {"BandPassSkirtDc", kBiquadBandPassSkirt, 3000, 96000, 2.5, 0, 0, 0},
    {"BandPassSkirtNyquist", kBiquadBandPassSkirt, 3000, 96000, 2.5, 0, 48000, 0},
    {"BandPassPeakIsUnity", kBiquadBandPassPeak, 3000, 96000, 2.5, 0, 3000, 1},
    {"BandPassPeakIsUnityWide", kBiquadBandPassPeak, 700, 44100, 0.4, 0, 700, 1},
    {"BandPassPeakDc", kBiquadBandPassPeak, 3000, 96000, 2.5, 0, 0, 0},
    {"NotchZero", kBiquadNotch, 1500, 48000, 1.2, 0, 1500, 0},
    {"NotchDc", kBiquadNotch, 1500, 48000, 1.2, 0, 0, 1},
    {"NotchNyquist", kBiquadNotch, 1500, 48000, 1.2, 0, 24000, 1},
    {"AllPassCentre", kBiquadAllPass, 2000, 88200, 0.9, 0, 2000, 1},
    {"AllPassDc", kBiquadAllPass, 2000, 88200, 0.9, 0, 0, 1},
    {"AllPassMid", kBiquadAllPass, 2000, 88200, 0.9, 0, 13000, 1},
    {"AllPassLow", kBiquadAllPass, 2000, 88200, 0.9, 0, 150, 1},
    {"AllPassNyquist", kBiquadAllPass, 2000, 88200, 0.9, 0, 44100, 1},
    {"PeakingBoostCentre", kBiquadPeaking, 800, 88200, 1.5, 9, 800, dbToGain(9)},
    {"PeakingCutCentre", kBiquadPeaking, 800, 88200, 1.5, -14, 800, dbToGain(-14)},
    {"PeakingDc", kBiquadPeaking, 800, 88200, 1.5, 9, 0, 1},
    {"PeakingNyquist", kBiquadPeaking, 800, 88200, 1.5, 9, 44100, 1},
    {"LowShelfBoostDc", kBiquadLowShelf, 300, 88200, 0.7071, 12, 0, dbToGain(12)},
    {"LowShelfCutDc", kBiquadLowShelf, 300, 88200, 0.7071, -7.5, 0, dbToGain(-7.5)},
    {"LowShelfNyquist", kBiquadLowShelf, 300, 88200, 0.7071, 12, 44100, 1},
    {"LowShelfMidpointHalfGain", kBiquadLowShelf, 300, 88200, 0.7071, 12, 300, dbToGain(6)},
    {"HighShelfBoostNyquist", kBiquadHighShelf, 21000, 88200, 0.5, 6, 44100, dbToGain(6)},
    {"HighShelfCutNyquist", kBiquadHighShelf, 4000, 96000, 0.7071, -10, 48000, dbToGain(-10)},
    {"HighShelfDc", kBiquadHighShelf, 4000, 96000, 0.7071, -10, 0, 1},
    {"HighShelfMidpointHalfGain", kBiquadHighShelf, 4000, 96000, 0.7071, -10, 4000, dbToGain(-5)},
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// ResponseCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ResponseCase& c, std::ostream* os) { *os << c.name; }

class BiquadResponse : public testing::TestWithParam<ResponseCase> {};

TEST_P(BiquadResponse, MagnitudeMatchesAnalyticValue)
{
    const ResponseCase& c = GetParam();
    const Biquad s = designed(c.type, c.frequency, c.rate, c.q, c.gainDb);
    // The tolerance is absolute for the zeros and grows with the larger values: 1e-9 when 0 is
    // expected, 5e-9 when 4 is expected.
    EXPECT_NEAR(magnitudeAt(s, c.probe, c.rate), c.expected, 1e-9 * (1 + c.expected));
}

// The case names become part of the test names, so they have to be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Designs, BiquadResponse, testing::ValuesIn(kResponseCases),
                         [](const testing::TestParamInfo<ResponseCase>& info) { return std::string(info.param.name); });

// The analog prototypes the designs come from, H(s) at s = jW with W in units of the design
// frequency. The designs are their bilinear transforms prewarped at f0, so the digital response at
// f equals the prototype at W = tan(pi f / rate) / tan(pi f0 / rate).
std::complex<double> prototype(int type, std::complex<double> s, double q, double gainDb)
{
    // A is the square root of the linear gain, because each gain shape applies it twice. For 12
    // dB, A is about 1.995 and A * A about 3.981, which is dbToGain(12).
    const double A = std::pow(10.0, gainDb / 40.0);
    const double rootA = std::sqrt(A);
    const std::complex<double> common = s * s + s / q + 1.0;
    switch (type) {
    case kBiquadLowPass: return 1.0 / common;
    case kBiquadHighPass: return s * s / common;
    // At s = j the terms s * s and 1 cancel and common is j / q. This form therefore peaks at q,
    // for example 2.5, while the next one, scaled by 1 / q, peaks at 1.
    case kBiquadBandPassSkirt: return s / common;
    case kBiquadBandPassPeak: return (s / q) / common;
    case kBiquadNotch: return (s * s + 1.0) / common;
    case kBiquadAllPass: return (s * s - s / q + 1.0) / common;
    // At s = j only the middle terms survive, and (A / q) / (1 / (A * q)) leaves A * A, the full
    // gain at the centre.
    case kBiquadPeaking: return (s * s + s * (A / q) + 1.0) / (s * s + s / (A * q) + 1.0);
    // At s = 0 this is A * A, the full gain; for large s the leading terms give A / A = 1. The
    // high shelf below mirrors it, with 1 at DC and A * A at the top.
    case kBiquadLowShelf: return A * (s * s + (rootA / q) * s + A) / (A * s * s + (rootA / q) * s + 1.0);
    case kBiquadHighShelf: return A * (A * s * s + (rootA / q) * s + 1.0) / (s * s + (rootA / q) * s + A);
    }
    return 0.0;
}

TEST(Biquad, WholeResponseMatchesThePrewarpedPrototype)
{
    const struct {
        double frequency;
        double rate;
        double q;
        double gainDb;
    } settings[] = {{1000, 44100, 0.7071, 6}, {21000, 88200, 0.5, -9}, {150, 96000, 3, 15}, {6000, 48000, 1.4142, -3}};
    const double pi = kTwoPi / 2;
    // The gain is passed for every type; the first six prototypes do not use it.
    for (int type = kBiquadLowPass; type <= kBiquadHighShelf; ++type) {
        for (const auto& c : settings) {
            const Biquad s = designed(type, c.frequency, c.rate, c.q, c.gainDb);
            // A geometric sweep gives each octave similar coverage: 31 probes from 0.0005 to about
            // 0.404 of the rate. The fraction has to stay below 0.5, where the tangent has its
            // pole.
            for (double fraction = 0.0005; fraction < 0.499; fraction *= 1.25) {
                const double f = fraction * c.rate;
                const double w = std::tan(pi * fraction) / std::tan(pi * c.frequency / c.rate);
                const double expected = std::abs(prototype(type, std::complex<double>(0, w), c.q, c.gainDb));
                EXPECT_NEAR(magnitudeAt(s, f, c.rate), expected, 1e-8 * (1 + expected))
                    << "type " << type << " f0 " << c.frequency << " rate " << c.rate << " at " << f << " Hz";
            }
        }
    }
}

TEST(Biquad, BandPassResponsesPeakAtTheCentre)
{
    for (int type : {kBiquadBandPassSkirt, kBiquadBandPassPeak}) {
        const Biquad s = designed(type, 3000, 96000, 2.5, 0);
        const double centre = magnitudeAt(s, 3000, 96000);
        // Even the probes 10 Hz off centre lie about 0.014 percent below the peak, far more than
        // rounding error, so a strict comparison works.
        for (double f : {2500.0, 2900.0, 2990.0, 3010.0, 3100.0, 3600.0})
            EXPECT_LT(magnitudeAt(s, f, 96000), centre) << "type " << type << " at " << f << " Hz";
    }
}

TEST(Biquad, ZeroGainMakesTheGainDesignsPassThrough)
{
    for (int type : {kBiquadPeaking, kBiquadLowShelf, kBiquadHighShelf}) {
        for (double f : {120.0, 2500.0, 21000.0}) {
            const Biquad s = designed(type, f, 88200, 0.7071, 0);
            // At 0 dB A is 1 and numerator and denominator are the same polynomial, so these
            // comparisons are exact. Only the evaluated magnitude below needs a tolerance.
            EXPECT_EQ(s.b0, 1.0) << type << " " << f;
            EXPECT_EQ(s.b1, s.a1) << type << " " << f;
            EXPECT_EQ(s.b2, s.a2) << type << " " << f;
            for (double probe : {0.0, 50.0, f, 10000.0, 44100.0})
                EXPECT_NEAR(magnitudeAt(s, probe, 88200), 1.0, 1e-12) << type << " " << f << " at " << probe;
        }
    }
}

TEST(Biquad, GainIsIgnoredByTheFixedShapes)
{
    for (int type = kBiquadLowPass; type <= kBiquadAllPass; ++type) {
        const Biquad flat = designed(type, 1800, 88200, 0.9, 0);
        const Biquad boosted = designed(type, 1800, 88200, 0.9, 15);
        EXPECT_EQ(flat.b0, boosted.b0) << type;
        EXPECT_EQ(flat.b1, boosted.b1) << type;
        EXPECT_EQ(flat.b2, boosted.b2) << type;
        EXPECT_EQ(flat.a1, boosted.a1) << type;
        EXPECT_EQ(flat.a2, boosted.a2) << type;
    }
}

TEST(Biquad, DesignLeavesTheHistoryAlone)
{
    Biquad s;
    s.design(kBiquadLowPass, 2000, 48000, 0.7071, 0);
    // Four ticks put real signal into both input and both output delays. With an empty history, a
    // design() that cleared it would go unnoticed.
    for (double x : {0.5, -0.25, 0.125, 1.0})
        s.tick(x);
    const double y1 = s.y1, y2 = s.y2, x1 = s.x1, x2 = s.x2;
    // The same section is redesigned for each type with no tick in between, so the values saved
    // above stay the reference throughout.
    for (int type = kBiquadLowPass; type <= kBiquadHighShelf; ++type) {
        s.design(type, 5000, 88200, 1.3, -6);
        EXPECT_EQ(s.y1, y1) << type;
        EXPECT_EQ(s.y2, y2) << type;
        EXPECT_EQ(s.x1, x1) << type;
        EXPECT_EQ(s.x2, x2) << type;
    }
}

TEST(Biquad, HistoryStoresTheOffsetInput)
{
    Biquad s;
    s.design(kBiquadPeaking, 1000, 44100, 1, 3);
    s.tick(0.0);
    // tick adds 1e-24 to its input before storing it, so even a zero input leaves a nonzero
    // history.
    EXPECT_EQ(s.x1, 1e-24);
    s.tick(1e-30);
    EXPECT_EQ(s.x1, 1e-30 + 1e-24);
    EXPECT_EQ(s.x2, 1e-24);
    const double y = s.tick(-0.75);
    // Here the offset vanishes in rounding: neighbouring doubles near 0.75 are about 1.1e-16
    // apart, so the sum is -0.75 itself.
    EXPECT_EQ(s.x1, -0.75 + 1e-24);
    EXPECT_EQ(s.y1, y);
}

// Fed exact zeros, the section sees 1e-24 on every tick and settles at 1e-24 times its DC gain.
TEST(Biquad, ZerosSettleAtTheOffsetTimesTheDcGain)
{
    const struct {
        int type;
        double gainDb;
        double dcGain;
    } cases[] = {
        {kBiquadLowPass, 0, 1},
        {kBiquadPeaking, 8, 1},
        {kBiquadLowShelf, 12, dbToGain(12)},
        {kBiquadHighShelf, 9, 1},
        {kBiquadLowShelf, -6, dbToGain(-6)},
    };
    for (const auto& c : cases) {
        Biquad s;
        s.design(c.type, 1000, 44100, 0.7071, c.gainDb);
        double y = 0;
        // 20000 ticks are about 0.45 s at 44100 Hz, long enough for the start-up transient of
        // these designs to die out. The tolerance of 1e-33 is a billionth of the offset.
        for (int n = 0; n < 20000; ++n)
            y = s.tick(0.0);
        EXPECT_NEAR(y, 1e-24 * c.dcGain, 1e-33) << c.type << " " << c.gainDb;
    }
}

// Largest pole radius of 1 + a1·z⁻¹ + a2·z⁻², from the roots of z² + a1·z + a2.
double poleRadius(double a1, double a2)
{
    // The complex square root keeps a negative discriminant usable, where a real one would give
    // NaN. For a1 = 1 and a2 = 0.5, d is j and the poles are -0.5 ± 0.5j, with radius 0.7071.
    const std::complex<double> d = std::sqrt(std::complex<double>(a1 * a1 - 4 * a2, 0));
    // Real poles can differ in size, so both are measured: a1 = -2.5 and a2 = 1 give 2 and 0.5,
    // and the larger one decides.
    return std::max(std::abs((-a1 + d) * 0.5), std::abs((-a1 - d) * 0.5));
}

TEST(Biquad, IsStableMatchesThePoleRadius)
{
    // A grid of quarter steps: every point is either on the unit circle exactly (stability boundary,
    // not stable) or clearly inside or outside it.
    for (double a1 = -2.75; a1 <= 2.75; a1 += 0.25) {
        for (double a2 = -1.5; a2 <= 1.5; a2 += 0.25) {
            Biquad s;
            s.b0 = 1;
            s.b1 = 0.5;
            s.b2 = 0.25;
            s.a1 = a1;
            s.a2 = a2;
            // The 1e-9 margin keeps a pole on the unit circle from counting as stable when its
            // computed radius rounds to just under 1.
            EXPECT_EQ(s.isStable(), poleRadius(a1, a2) < 1 - 1e-9) << "a1 " << a1 << " a2 " << a2;
        }
    }
}

TEST(Biquad, AnyNonFiniteCoefficientIsUnstable)
{
    for (double bad : {kNaNValue(), std::numeric_limits<double>::infinity()}) {
        for (int i = 0; i < 5; ++i) {
            Biquad s = designed(kBiquadLowShelf, 200, 88200, 0.7071, 4);
            // The starting design must be stable; otherwise the expectation below would hold
            // whatever the bad coefficient did.
            ASSERT_TRUE(s.isStable());
            // The section is rebuilt on each pass, so exactly one coefficient is bad at a time.
            // The b coefficients count too, although they do not move the poles.
            double* coefficients[] = {&s.b0, &s.b1, &s.b2, &s.a1, &s.a2};
            *coefficients[i] = bad;
            EXPECT_FALSE(s.isStable()) << "coefficient " << i << " = " << bad;
        }
    }
}

struct GuardCase {
    const char* name;
    int type;
    double frequency;
    double rate;
    double q;
    double gainDb;
    bool stable;
};

// These two stand above kGuardCases because namespace-scope variables with dynamic initialisation
// are set up in order of definition, and the table reads them.
const double kNaN = kNaNValue();
const double kInf = std::numeric_limits<double>::infinity();

// A design frequency between half the rate and the full rate makes the sine of the design angle
// negative, which pushes the poles outside the unit circle. For 21000 Hz at 28000 Hz the angle is
// 1.5π and its sine is -1.
const GuardCase kGuardCases[] = {
    {"PreampShelfAt88200", kBiquadLowShelf, 21000, 88200, 0.7071, 6, true},
    {"HighShelfAt44100", kBiquadHighShelf, 21000, 44100, 0.7071, -9, true},
    {"MidPeak", kBiquadPeaking, 600, 96000, 0.8, 10, true},
    {"ResonantLowPass", kBiquadLowPass, 15000, 44100, 12, 0, true},
    {"LowShelfFarAboveHalfRate", kBiquadLowShelf, 21000, 28000, 0.7071, 6, false},
    {"HighShelfFarAboveHalfRate", kBiquadHighShelf, 21000, 30000, 0.7071, 6, false},
    {"PeakingFarAboveHalfRate", kBiquadPeaking, 70000, 96000, 1, 4, false},
    {"LowPassFarAboveHalfRate", kBiquadLowPass, 35000, 44100, 0.7071, 0, false},
    {"NaNFrequency", kBiquadLowShelf, kNaN, 88200, 0.7071, 6, false},
    {"NaNGain", kBiquadPeaking, 600, 88200, 0.8, kNaN, false},
    {"NaNQ", kBiquadHighShelf, 21000, 88200, kNaN, 3, false},
    {"InfiniteGain", kBiquadLowShelf, 100, 88200, 0.7071, kInf, false},
};

void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.name; }

class BiquadGuard : public testing::TestWithParam<GuardCase> {};

TEST_P(BiquadGuard, UnstableDesignsBecomePassThrough)
{
    const GuardCase& c = GetParam();
    const Biquad s = designed(c.type, c.frequency, c.rate, c.q, c.gainDb);
    EXPECT_EQ(s.isStable(), c.stable);

    // Independent of isStable: the impulse response of a finite design decays or grows.
    if (std::isfinite(s.b0) && std::isfinite(s.b1) && std::isfinite(s.b2) && std::isfinite(s.a1) &&
        std::isfinite(s.a2)) {
        Biquad probe = s;
        probe.y1 = probe.y2 = probe.x1 = probe.x2 = 0;
        bool diverged = false;
        double last = probe.tick(1.0);
        for (int n = 0; n < 4000; ++n) {
            // An input of -1e-24 cancels the offset that tick adds, so the section sees true zeros
            // and rings on from the single impulse alone.
            last = probe.tick(-1e-24);
            // Written as a negated comparison so that NaN counts as divergence as well. The flag
            // latches, so one excursion is enough.
            diverged = diverged || !(std::fabs(last) < 1e6);
        }
        EXPECT_EQ(diverged, !c.stable);
        if (c.stable) {
            EXPECT_LT(std::fabs(last), 1e-6);
        }
    }

    // The guard works on a copy, leaving s as the reference for the unchanged coefficients of a
    // stable design.
    Biquad guarded = s;
    guarded.passThroughIfUnstable();
    if (c.stable) {
        EXPECT_EQ(guarded.b0, s.b0);
        EXPECT_EQ(guarded.b1, s.b1);
        EXPECT_EQ(guarded.b2, s.b2);
        EXPECT_EQ(guarded.a1, s.a1);
        EXPECT_EQ(guarded.a2, s.a2);
    } else {
        EXPECT_EQ(guarded.b0, 1.0);
        EXPECT_EQ(guarded.b1, 0.0);
        EXPECT_EQ(guarded.b2, 0.0);
        EXPECT_EQ(guarded.a1, 0.0);
        EXPECT_EQ(guarded.a2, 0.0);
        // The replacement is itself stable, so applying the guard again would leave it as it is.
        EXPECT_TRUE(guarded.isStable());
        // With only b0 nonzero, past samples contribute nothing and each output is the offset
        // input itself.
        for (double x : {0.5, -0.25, 2.0})
            EXPECT_EQ(guarded.tick(x), x + 1e-24);
    }
}

INSTANTIATE_TEST_SUITE_P(Designs, BiquadGuard, testing::ValuesIn(kGuardCases),
                         [](const testing::TestParamInfo<GuardCase>& info) { return std::string(info.param.name); });

}  // namespace
