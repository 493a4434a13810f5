// SPDX-License-Identifier: GPL-3.0-or-later
// ToneStack: the laws from BASS, MID and TREBLE to the three sections, checked against sections
// designed from the settings table and against the sections' measured responses.

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "amp/ToneStack.h"
#include "dsp/Biquad.h"
#include "dsp/BiquadType.h"

namespace {

constexpr double kPi = 3.141592653589793;

// |H| in dB of a section's coefficients at frequency f Hz, evaluated on the unit circle.
double responseDb(const Biquad& s, double f, double rate)
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * f / rate);
    const std::complex<double> num = s.b0 + s.b1 * z1 + s.b2 * z1 * z1;
    const std::complex<double> den = 1.0 + s.a1 * z1 + s.a2 * z1 * z1;
    return 20.0 * std::log10(std::abs(num / den));
}

Biquad designed(int type, double frequency, double rate, double q, double gainDb)
{
    Biquad b;
    b.design(type, frequency, rate, q, gainDb);
    return b;
}

void expectCoefficientsNear(const Biquad& expected, const Biquad& actual, double tolerance, const char* what)
{
    SCOPED_TRACE(what);
    EXPECT_NEAR(expected.b0, actual.b0, tolerance);
    EXPECT_NEAR(expected.b1, actual.b1, tolerance);
    EXPECT_NEAR(expected.b2, actual.b2, tolerance);
    EXPECT_NEAR(expected.a1, actual.a1, tolerance);
    EXPECT_NEAR(expected.a2, actual.a2, tolerance);
}

bool sameBits(const Biquad& a, const Biquad& b) { return std::memcmp(&a, &b, sizeof(Biquad)) == 0; }

bool isPassThrough(const Biquad& s)
{
    return s.b0 == 1.0 && s.b1 == 0.0 && s.b2 == 0.0 && s.a1 == 0.0 && s.a2 == 0.0;
}

struct Settings {
    double bass, mid, treble;
    double trebleGain;
    double bassFrequency, bassGain;
    double midFrequency, midQ, midGain;
};

// Section settings of the parameter triples the tone stack is voiced by. The values follow exactly
// from the laws; where the table writes a quotient it is kept as one.
const Settings kSettingsTable[] = {
    {0.5, 0.5, 0.5, -2.2, 48.0, -9.1, 686.0, 0.39, -7.2},
    {0.0, 0.0, 0.0, -6.3, 0.33 * 96.0, -12.0, 855.0 / 0.6, 0.64, -6.7},
    {1.0, 1.0, 1.0, -0.4, 31.2, -9.1, 578.0 / 1.4, 0.3, -9.7},
    {0.0, 0.5, 0.5, -2.2, 192.0, -12.0, 686.0, 0.39, -5.2},
    {1.0, 0.5, 0.5, -2.2, 12.0, -9.1, 686.0, 0.39, -7.9},
    {0.25, 0.5, 0.5, -2.2, 76.8, -9.1, 686.0, 0.39, -6.2},
    {0.5, 0.0, 0.5, -1.5, 0.33 * 48.0, -9.1, 855.0, 0.64, -10.8},
    {0.5, 1.0, 0.5, -2.6, 62.4, -9.1, 578.0, 0.3, -6.0},
    {0.5, 0.5, 0.0, -7.0, 24.0, -9.1, 686.0 / 0.6, 0.39, -5.1},
    {0.5, 0.5, 1.0, 0.0, 96.0, -9.1, 490.0, 0.39, -10.2},
};

// The laws are evaluated in double precision, the table's settings are exact decimals: the two
// meet up to a few ulps of the settings, far below what any wrong slope or constant would give.
constexpr double kCoefficientTolerance = 1e-11;
// Responses near DC of shelves only a few hertz wide lose digits to cancellation (1 + a1 + a2 is
// tiny); 1e-6 dB is still far below the 0.05 dB of the table's rounding.
constexpr double kDbTolerance = 1e-6;

}  // namespace

// The sections' histories start at the offset; their coefficients come from the first configure.
TEST(ToneStack, ConstructionStartsTheSectionsFromTheOffset)
{
    ToneStack t;
    for (const Biquad* s : {t.trebleShelf.get(), t.midPeak.get(), t.bassShelf.get()}) {
        ASSERT_NE(nullptr, s);
        for (double v : {s->x1, s->x2, s->y1, s->y2})
            EXPECT_EQ(1e-24, v);
    }
}

TEST(ToneStack, SettingsTableMatchesSectionsDesignedFromIt)
{
    for (double rate : {88200.0, 96000.0, 192000.0}) {
        for (const Settings& row : kSettingsTable) {
            SCOPED_TRACE(::testing::Message() << "BASS " << row.bass << " MID " << row.mid << " TREBLE "
                                              << row.treble << " at " << rate << " Hz");
            ToneStack t;
            t.configure(row.bass, row.mid, row.treble, rate);
            EXPECT_EQ(row.bass, t.bass);
            EXPECT_EQ(row.mid, t.mid);
            EXPECT_EQ(row.treble, t.treble);

            expectCoefficientsNear(designed(kBiquadHighShelf, 2338.0, rate, 0.5, row.trebleGain), *t.trebleShelf,
                                   kCoefficientTolerance, "treble shelf");
            expectCoefficientsNear(designed(kBiquadLowShelf, row.bassFrequency, rate, 0.48, row.bassGain),
                                   *t.bassShelf, kCoefficientTolerance, "bass shelf");
            expectCoefficientsNear(designed(kBiquadPeaking, row.midFrequency, rate, row.midQ, row.midGain),
                                   *t.midPeak, kCoefficientTolerance, "mid peak");
        }
    }
}

// The same settings read off the sections' responses: a shelf reaches its full gain at DC (low) or
// half the rate (high) and half of it in dB at its frequency; a peak reaches its gain at its centre.
TEST(ToneStack, SectionResponsesShowTheTableSettings)
{
    const double rate = 88200.0;
    for (const Settings& row : kSettingsTable) {
        SCOPED_TRACE(::testing::Message() << "BASS " << row.bass << " MID " << row.mid << " TREBLE " << row.treble);
        ToneStack t;
        t.configure(row.bass, row.mid, row.treble, rate);
        EXPECT_NEAR(row.trebleGain, responseDb(*t.trebleShelf, rate / 2, rate), kDbTolerance);
        EXPECT_NEAR(row.trebleGain / 2, responseDb(*t.trebleShelf, 2338.0, rate), kDbTolerance);
        EXPECT_NEAR(0.0, responseDb(*t.trebleShelf, 0.0, rate), kDbTolerance);
        EXPECT_NEAR(row.bassGain, responseDb(*t.bassShelf, 0.0, rate), kDbTolerance);
        EXPECT_NEAR(row.bassGain / 2, responseDb(*t.bassShelf, row.bassFrequency, rate), kDbTolerance);
        EXPECT_NEAR(0.0, responseDb(*t.bassShelf, rate / 2, rate), kDbTolerance);
        EXPECT_NEAR(row.midGain, responseDb(*t.midPeak, row.midFrequency, rate), kDbTolerance);
        EXPECT_NEAR(0.0, responseDb(*t.midPeak, 0.0, rate), kDbTolerance);
        // The peak is a cut: its centre is the response's minimum.
        EXPECT_LT(responseDb(*t.midPeak, row.midFrequency, rate), responseDb(*t.midPeak, row.midFrequency * 0.98, rate));
        EXPECT_LT(responseDb(*t.midPeak, row.midFrequency, rate), responseDb(*t.midPeak, row.midFrequency * 1.02, rate));
    }
}

TEST(ToneStack, MidBreakpointStepsTheBassShelfFrequency)
{
    const double rate = 88200.0;
    ToneStack at;
    at.configure(0.5, 0.5, 0.5, rate);
    expectCoefficientsNear(designed(kBiquadLowShelf, 48.0, rate, 0.48, -9.1), *at.bassShelf, 1e-15, "MID 0.5");

    // The left-hand law tends to 0.33 + 0.5 × 1.33 = 0.995 just below the breakpoint.
    ToneStack below;
    below.configure(0.5, std::nextafter(0.5, 0.0), 0.5, rate);
    expectCoefficientsNear(designed(kBiquadLowShelf, 0.995 * 48.0, rate, 0.48, -9.1), *below.bassShelf, 1e-13,
                           "MID just below 0.5");
    EXPECT_NEAR(-4.55, responseDb(*below.bassShelf, 0.995 * 48.0, rate), 1e-9);
    EXPECT_GT(std::fabs(below.bassShelf->b1 - at.bassShelf->b1), 1e-6) << "no step at the breakpoint";
}

TEST(ToneStack, BassShelfGainIsFlatFromAQuarterUpAndLinearBelow)
{
    const double rate = 88200.0;
    struct Case {
        double bass, gainDb;
    };
    const Case cases[] = {{0.25, -9.1}, {0.3, -9.1}, {0.5, -9.1}, {0.75, -9.1}, {1.0, -9.1}, {3.0, -9.1},
                          {0.0, -12.0}, {0.125, -10.55}, {std::nextafter(0.25, 0.0), -9.1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "BASS " << c.bass);
        ToneStack t;
        t.configure(c.bass, 0.5, 0.5, rate);
        // The DC response of a shelf a few hertz wide is ill-conditioned in double; 1e-6 dB is
        // still far below the step of any wrong law.
        EXPECT_NEAR(c.gainDb, responseDb(*t.bassShelf, 0.0, rate), 1e-6);
    }
    // From 0.25 upwards the gain is the constant −9.1 itself and BASS moves only the frequency
    // (48 / kB with kB = (BASS − 0.5) × 6 + 1 at MID = TREBLE = 0.5).
    struct Shelf {
        double bass, frequency;
    };
    for (const Shelf& c : {Shelf{0.25, 76.8}, Shelf{0.6, 30.0}, Shelf{1.0, 12.0}, Shelf{3.0, 3.0}}) {
        ToneStack t;
        t.configure(c.bass, 0.5, 0.5, rate);
        expectCoefficientsNear(designed(kBiquadLowShelf, c.frequency, rate, 0.48, -9.1), *t.bassShelf, 1e-14,
                               "bass shelf at -9.1 dB");
    }
}

TEST(ToneStack, ConfigureTwiceChangesNothingAndNeverTouchesHistories)
{
    ToneStack t;
    t.configure(0.3, 0.7, 0.2, 88200.0);
    double x = 0.1;
    for (int i = 0; i < 100; ++i) {
        x = std::sin(0.37 * i) * 0.5;
        t.bassShelf->tick(t.midPeak->tick(t.trebleShelf->tick(x)));
    }
    const Biquad treble = *t.trebleShelf, mid = *t.midPeak, bass = *t.bassShelf;
    t.configure(0.3, 0.7, 0.2, 88200.0);
    EXPECT_TRUE(sameBits(treble, *t.trebleShelf));
    EXPECT_TRUE(sameBits(mid, *t.midPeak));
    EXPECT_TRUE(sameBits(bass, *t.bassShelf));

    // Other settings and another rate: new coefficients, the same histories.
    t.configure(0.9, 0.1, 0.8, 96000.0);
    for (const auto& pair : {std::make_pair(&treble, t.trebleShelf.get()), std::make_pair(&mid, t.midPeak.get()),
                             std::make_pair(&bass, t.bassShelf.get())}) {
        EXPECT_EQ(pair.first->x1, pair.second->x1);
        EXPECT_EQ(pair.first->x2, pair.second->x2);
        EXPECT_EQ(pair.first->y1, pair.second->y1);
        EXPECT_EQ(pair.first->y2, pair.second->y2);
        EXPECT_NE(pair.first->b1, pair.second->b1);
    }
}

TEST(ToneStack, RateChangesCoefficientsButNotTheSettings)
{
    const Settings& row = kSettingsTable[2];
    ToneStack slow, fast;
    slow.configure(row.bass, row.mid, row.treble, 88200.0);
    fast.configure(row.bass, row.mid, row.treble, 192000.0);
    EXPECT_NE(slow.trebleShelf->b0, fast.trebleShelf->b0);
    EXPECT_NE(slow.bassShelf->b1, fast.bassShelf->b1);
    EXPECT_NE(slow.midPeak->a1, fast.midPeak->a1);
    for (const ToneStack* t : {&slow, &fast}) {
        const double rate = t == &slow ? 88200.0 : 192000.0;
        EXPECT_NEAR(row.trebleGain / 2, responseDb(*t->trebleShelf, 2338.0, rate), kDbTolerance);
        EXPECT_NEAR(row.bassGain / 2, responseDb(*t->bassShelf, row.bassFrequency, rate), kDbTolerance);
        EXPECT_NEAR(row.midGain, responseDb(*t->midPeak, row.midFrequency, rate), kDbTolerance);
    }
}

// Values outside 0..1 continue the outer laws; where those still give a proper section it is kept
// as designed, and only a section that could not work becomes a pass-through.
TEST(ToneStack, OutOfRangeSettingsFollowTheOuterLaws)
{
    const double rate = 88200.0;
    {
        // BASS −0.1: kB = 0.1, so the shelf sits at 480 Hz with (−0.35 × 11.6 − 9.1) dB; gb = −2.4.
        ToneStack t;
        t.configure(-0.1, 0.5, 0.5, rate);
        expectCoefficientsNear(designed(kBiquadLowShelf, 480.0, rate, 0.48, -13.16), *t.bassShelf, 1e-11,
                               "BASS -0.1 bass shelf");
        expectCoefficientsNear(designed(kBiquadPeaking, 686.0, rate, 0.39, -4.8), *t.midPeak, 1e-11,
                               "BASS -0.1 mid peak");
    }
    {
        // TREBLE 3: gT = 8.8 dB, kT = 6 (288 Hz), fM = 686 / 3, gM = −7.2 − 15.
        ToneStack t;
        t.configure(0.5, 0.5, 3.0, rate);
        expectCoefficientsNear(designed(kBiquadHighShelf, 2338.0, rate, 0.5, 8.8), *t.trebleShelf, 1e-11,
                               "TREBLE 3 treble shelf");
        expectCoefficientsNear(designed(kBiquadLowShelf, 288.0, rate, 0.48, -9.1), *t.bassShelf, 1e-11,
                               "TREBLE 3 bass shelf");
        expectCoefficientsNear(designed(kBiquadPeaking, 686.0 / 3.0, rate, 0.39, -22.2), *t.midPeak, 1e-11,
                               "TREBLE 3 mid peak");
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double bass, mid, treble;
    };
    const Case broken[] = {{-1.0 / 6.0, 0.5, 0.5}, {-0.2, 0.5, 0.5}, {-1.0, 0.5, 0.5}, {nan, 0.5, 0.5},
                           {0.5, nan, 0.5},       {0.5, 0.5, nan},  {inf, inf, inf},  {-inf, -inf, -inf},
                           {1e30, -1e30, 1e30}};
    for (const Case& c : broken) {
        SCOPED_TRACE(::testing::Message() << "BASS " << c.bass << " MID " << c.mid << " TREBLE " << c.treble);
        ToneStack t;
        t.configure(c.bass, c.mid, c.treble, rate);
        for (const Biquad* s : {t.trebleShelf.get(), t.midPeak.get(), t.bassShelf.get()}) {
            EXPECT_TRUE(s->isStable() || isPassThrough(*s));
            EXPECT_TRUE(std::isfinite(s->b0) && std::isfinite(s->b1) && std::isfinite(s->b2) &&
                        std::isfinite(s->a1) && std::isfinite(s->a2));
        }
    }
    // BASS at or below −1/6 has no bass-shelf frequency at all.
    ToneStack t;
    t.configure(-0.2, 0.5, 0.5, rate);
    EXPECT_TRUE(isPassThrough(*t.bassShelf));
}
