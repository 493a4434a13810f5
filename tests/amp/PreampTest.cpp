// SPDX-License-Identifier: GPL-3.0-or-later
// Preamp: configure's gains, poles and shelves, the two waveshapers, the input clip, and what the
// drive scales. How the four stages are wired shows in the whole-chain renders against the
// independent reference (tests/reference).

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "amp/Preamp.h"
#include "amp/Shapers.h"
#include "dsp/Biquad.h"
#include "dsp/BiquadType.h"
#include "MpfrMath.h"

namespace {

// Drives a preamp through configure and tick and reads the results straight from its gains, filter
// sections, rings and positions. Every test builds its own instances and calls configure before
// the first tick, so no test depends on another. Expected values are recomputed beside the
// assertions, mostly with the same expression and operand order, because many checks ask for equal
// bits rather than closeness. The tests that need a running signal feed testInput by index, and
// PreampSnapshot freezes the state when it has to be compared before and after a call.
constexpr double kClip = 1.600000023841858;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Stricter than ==: it tells 0.0 from -0.0 and treats a NaN as equal to itself when the bits
// match. On a filter section it covers the histories as well as the coefficients.
template <typename T>
bool sameBits(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Everything a Preamp holds, as bytes, for whole-object comparisons.
struct PreampSnapshot {
    explicit PreampSnapshot(const Preamp& p)
    {
        // Has to come first, since it would wipe anything copied before it. The 4-byte counter
        // sits before members holding doubles, so the gap after it would otherwise hold leftover
        // bytes and make equal snapshots differ.
        std::memset(static_cast<void*>(this), 0, sizeof(*this));  // padding too, for memcmp
        std::memcpy(rings, p.rings, sizeof(rings));
        std::memcpy(positions, p.positions, sizeof(positions));
        std::memcpy(stageGain, p.stageGain, sizeof(stageGain));
        driveGain = p.driveGain;
        inputGain = p.inputGain;
        biasFactor = p.biasFactor;
        counter = p.counter;
        // The sections live behind pointers in the preamp. Their contents are copied here, so a
        // snapshot keeps the old values after the preamp moves on, and comparing two snapshots
        // compares values, not addresses.
        std::memcpy(stageHighPass, p.stageHighPass.get(), sizeof(stageHighPass));
        std::memcpy(biasLowPass, p.biasLowPass.get(), sizeof(biasLowPass));
        std::memcpy(biasHighPass, p.biasHighPass.get(), sizeof(biasHighPass));
        std::memcpy(lowShelves, p.lowShelves.get(), sizeof(lowShelves));
        std::memcpy(highShelves, p.highShelves.get(), sizeof(highShelves));
    }
    bool operator==(const PreampSnapshot& o) const { return std::memcmp(this, &o, sizeof(*this)) == 0; }

    // Indexed by stage, ring and position. Each array here must keep the dimensions of its
    // counterpart in the preamp, because the copies take their length from these declarations.
    double rings[8][16][32];
    std::int32_t positions[32];
    double stageGain[8];
    double driveGain, inputGain, biasFactor;
    std::uint32_t counter;
    OnePoleHighPass stageHighPass[8];
    OnePoleLowPass biasLowPass[8];
    OnePoleHighPass biasHighPass[8];
    Biquad lowShelves[8];
    Biquad highShelves[8];
};

// A short guitar-like input at the effective rate, with peaks that reach the clip.
double testInput(int i) { return 4.5 * std::sin(0.031 * i) * std::sin(0.0021 * i + 0.4) + 0.2 * std::sin(0.77 * i); }

}  // namespace

TEST(Preamp, DriveIsClampedIntoItsGain)
{
    struct Case {
        double drive, gain;
    };
    // The gains fit 0.002 + 0.998 × drive with drive held to 0..1: 0.5 gives 0.002 + 0.499 =
    // 0.501. A NaN counts as drive 0, and 1e-300 is too small to move the sum off 0.002.
    const Case cases[] = {{0.0, 0.002}, {0.5, 0.501}, {1.0, 1.0},    {2.0, 1.0},  {-0.5, 0.002},
                          {kNaN, 0.002}, {kInf, 1.0}, {-kInf, 0.002}, {1e-300, 0.002}};
    for (const Case& c : cases) {
        const auto p = std::make_unique<Preamp>();
        p->configure(c.drive, 88200.0);
        EXPECT_DOUBLE_EQ(c.gain, p->driveGain) << "drive " << c.drive;
    }
    // The ends are the constants themselves.
    const auto p = std::make_unique<Preamp>();
    p->configure(0.0, 88200.0);
    EXPECT_EQ(0.002, p->driveGain);
    p->configure(-0.5, 88200.0);
    EXPECT_EQ(0.002, p->driveGain);
}

TEST(Preamp, OnePolesFollowTheirCutoffsBitForBit)
{
    struct Cutoff {
        double hz, k;
    };
    // Each k is the exponent's numerator, so a pole is exp(k / rate). For 6 Hz at 88200 Hz that is
    // exp(-0.000427), about 0.999573, and the high-pass gain (pole + 1) / 2 is about 0.999786.
    const Cutoff c6{6, -37.69911184307752}, c1{1, -6.283185307179586}, c201{201, -1262.9202467430969},
        c12000{12000, -75398.22368615503}, c306{306, -1922.6547039969535}, c562{562, -3531.1501426349273},
        c20000{20000, -125663.70614359173};
    for (const Cutoff& c : {c6, c1, c201, c12000, c306, c562, c20000})
        EXPECT_EQ(-6.283185307179586 * c.hz, c.k) << c.hz << " Hz";  // the table's constants are −2π·f

    // Stages count from 1, so entry 0 of each table is an empty placeholder that the loop skips.
    const Cutoff stageHigh[5] = {{}, c6, c6, c6, c6};
    const Cutoff biasHigh[5] = {{}, c1, c201, c201, c1};
    const Cutoff biasLow[5] = {{}, c12000, c306, c562, c20000};
    for (double rate : {88200.0, 96000.0, 130000.0, 192000.0}) {
        const auto p = std::make_unique<Preamp>();
        p->configure(0.3, rate);
        for (int s = 1; s <= 4; ++s) {
            SCOPED_TRACE(::testing::Message() << "stage " << s << " at " << rate << " Hz");
            // Compared with EXPECT_EQ, so configure's exponential must agree with mpfr_math::exp
            // to the last bit; a result one rounding step away fails.
            const double ph = mpfr_math::exp(stageHigh[s].k / rate);
            EXPECT_EQ(ph, p->stageHighPass[s].pole);
            EXPECT_EQ((ph + 1) * 0.5, p->stageHighPass[s].gain);
            const double pb = mpfr_math::exp(biasHigh[s].k / rate);
            EXPECT_EQ(pb, p->biasHighPass[s].pole);
            EXPECT_EQ((pb + 1) * 0.5, p->biasHighPass[s].gain);
            const double pl = mpfr_math::exp(biasLow[s].k / rate);
            EXPECT_EQ(pl, p->biasLowPass[s].pole);
            EXPECT_EQ(1 - pl, p->biasLowPass[s].gain);
        }
    }
}

TEST(Preamp, ShelvesAreTheTableDesignsAndFixedGainsAreSet)
{
    struct Shelf {
        double frequency, q, gainDb;
    };
    const Shelf low[5] = {{}, {149, 0.566, -12}, {1332, 0.54, -10.5}, {431, 0.57, -10.76}, {821, 0.68, -2.2}};
    const Shelf high[5] = {{}, {21000, 0.55, -15.8}, {21000, 0.6, -24}, {5227, 0.384, -24}, {9573, 0.583, -19.3}};
    for (double rate : {88200.0, 96000.0, 192000.0}) {
        const auto p = std::make_unique<Preamp>();
        p->configure(1.0, rate);
        for (int s = 1; s <= 4; ++s) {
            SCOPED_TRACE(::testing::Message() << "stage " << s << " at " << rate << " Hz");
            // Fresh sections designed with the table's values. The whole objects are compared,
            // which works because the preamp has not ticked yet and its histories are still at
            // their starting values.
            Biquad l, h;
            l.design(kBiquadLowShelf, low[s].frequency, rate, low[s].q, low[s].gainDb);
            h.design(kBiquadHighShelf, high[s].frequency, rate, high[s].q, high[s].gainDb);
            EXPECT_TRUE(sameBits(l, p->lowShelves[s]));
            EXPECT_TRUE(sameBits(h, p->highShelves[s]));
        }
        // All eight slots are checked, including 0 and 5 to 7, which hold 0.5 although the filter
        // tables cover only stages 1 to 4.
        const double gains[8] = {0.5, 0.66, 1.35, 0.877, 0.5, 0.5, 0.5, 0.5};
        for (int s = 0; s < 8; ++s)
            EXPECT_EQ(gains[s], p->stageGain[s]) << "stage " << s;
        EXPECT_EQ(0.42, p->inputGain);
        EXPECT_EQ(0.33, p->biasFactor);
    }
}

TEST(Preamp, ConfigureLeavesAllSignalStateAlone)
{
    const auto p = std::make_unique<Preamp>();
    p->configure(0.2, 88200.0);
    for (int i = 0; i < 300; ++i)
        p->tick(testInput(i));
    const PreampSnapshot before(*p);

    // Same drive and rate, so even the coefficients must come out with identical bits and the
    // whole snapshot can be compared.
    p->configure(0.2, 88200.0);
    EXPECT_TRUE(PreampSnapshot(*p) == before) << "a repeated configure changed the preamp";

    // New drive and rate: the rings, positions, counter and every section history stay.
    p->configure(0.9, 192000.0);
    const PreampSnapshot after(*p);
    EXPECT_EQ(0, std::memcmp(before.rings, after.rings, sizeof(before.rings)));
    EXPECT_EQ(0, std::memcmp(before.positions, after.positions, sizeof(before.positions)));
    EXPECT_EQ(before.counter, after.counter);
    // Compares only the past inputs and outputs, since the coefficients are expected to change
    // with the rate.
    auto sameHistory = [](const Biquad& a, const Biquad& b) {
        return a.x1 == b.x1 && a.x2 == b.x2 && a.y1 == b.y1 && a.y2 == b.y2;
    };
    for (int s = 0; s < 8; ++s) {
        SCOPED_TRACE(::testing::Message() << "stage " << s);
        EXPECT_EQ(before.stageHighPass[s].x1, after.stageHighPass[s].x1);
        EXPECT_EQ(before.stageHighPass[s].y1, after.stageHighPass[s].y1);
        EXPECT_EQ(before.biasHighPass[s].x1, after.biasHighPass[s].x1);
        EXPECT_EQ(before.biasHighPass[s].y1, after.biasHighPass[s].y1);
        EXPECT_EQ(before.biasLowPass[s].y1, after.biasLowPass[s].y1);
        EXPECT_TRUE(sameHistory(before.lowShelves[s], after.lowShelves[s]));
        EXPECT_TRUE(sameHistory(before.highShelves[s], after.highShelves[s]));
    }
    // Shows that the second configure really took effect, without which the equalities above would
    // prove little. The stage-2 bias low-pass pole, for one, goes from exp(-1922.65 / 88200),
    // about 0.978, to exp(-1922.65 / 192000), about 0.990.
    EXPECT_NE(before.lowShelves[1].b1, after.lowShelves[1].b1);
    EXPECT_NE(before.biasLowPass[2].pole, after.biasLowPass[2].pole);
}

TEST(Preamp, WaveshaperValues)
{
    EXPECT_EQ(0.0, shaperA(0.0));
    EXPECT_EQ(0.0, shaperA(2.0));
    EXPECT_EQ((2 + 0.33333333) * (-0.33333333), shaperA(1.0));
    EXPECT_NEAR(-0.7777777688888889, shaperA(1.0), 1e-15);
    // With s = 0.99999999, (2 − s)·s equals 1 − (1 − s)², which is 1 − 1e-16. That is why the
    // result lies just under 1 and never on it.
    const double s = 0.33333333 + 0.66666666;
    EXPECT_EQ((2 - s) * s, shaperA(-1.0));
    EXPECT_LT(shaperA(-1.0), 1.0);
    EXPECT_GT(shaperA(-1.0), 1.0 - 1e-15);
    // Near zero shaperA inverts with slope 2 × 0.66666666.
    EXPECT_NEAR(-1.33333332e-9, shaperA(1e-9), 1e-18);

    // These values fit 1.6x − 0.8x³ + 0.2x⁴: at 1 it gives 1.6 − 0.8 + 0.2 = 1, at -1 it gives
    // -1.6 + 0.8 + 0.2 = -0.6, and the slope at zero is 1.6.
    EXPECT_EQ(0.0, shaperB(0.0));
    EXPECT_EQ(1.0, shaperB(1.0));
    EXPECT_EQ(0.0, shaperB(2.0));
    EXPECT_NEAR(-0.6, shaperB(-1.0), 2e-16);
    EXPECT_NEAR(1.6e-9, shaperB(1e-9), 1e-18);
}

// The clip as stored in ring (1,1): with unit input gain and pass-through stage-1 shelves the
// entry after the tick is shaperA of the clipped value.
TEST(Preamp, InputClipAtTheSinglePrecisionLevel)
{
    struct Case {
        double in, clipped;
    };
    const double justAbove = std::nextafter(kClip, 2.0);
    // The limit is 1.6 rounded to single precision, slightly above the double 1.6, so 1.6 passes
    // unchanged while the next double above the limit is pulled back. NaN must land on the
    // negative limit.
    const Case cases[] = {
        {1.6, 1.6},
        {std::nextafter(kClip, 0.0), std::nextafter(kClip, 0.0)},
        {kClip, kClip},
        {justAbove, kClip},
        {1e300, kClip},
        {kInf, kClip},
        {-kClip, -kClip},
        {-1.6, -1.6},
        {-justAbove, -kClip},
        {-kInf, -kClip},
        {kNaN, -kClip},
        {0.25, 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "input " << c.in);
        const auto p = std::make_unique<Preamp>();
        p->configure(0.5, 88200.0);
        p->inputGain = 1.0;
        // Done after configure, which designs these shelves and would overwrite the values. With
        // b0 = 1 and the rest 0, a section returns its input.
        for (Biquad* b : {&p->lowShelves[1], &p->highShelves[1]}) {
            b->b0 = 1.0;
            b->b1 = b->b2 = b->a1 = b->a2 = 0.0;
        }
        const double out = p->tick(c.in);
        EXPECT_EQ(shaperA(c.clipped), p->rings[1][1][p->positions[0]]);
        // The shelf receives the clipped sample plus 1e-24, an offset too small to change any
        // value in this table.
        EXPECT_EQ(c.clipped + 1e-24, p->lowShelves[1].x1);
        EXPECT_TRUE(std::isfinite(out));
    }
}

// What the clip stops never reaches a ring or a section: after a burst of non-finite input every
// value of the preamp is finite and the output recovers.
TEST(Preamp, NonFiniteInputStopsAtTheClip)
{
    const auto p = std::make_unique<Preamp>();
    p->configure(1.0, 88200.0);
    int i = 0;
    for (; i < 2000; ++i)
        p->tick(testInput(i));
    // These ticks leave i alone, so the test signal resumes where it stopped. A NaN that got into
    // a recursive section would feed back through y1 and stay there, hence the checks on every y1
    // below.
    for (double bad : {kNaN, kInf, -kInf, kNaN, kNaN})
        EXPECT_TRUE(std::isfinite(p->tick(bad)));
    for (int j = 0; j < 2000; ++j, ++i)
        ASSERT_TRUE(std::isfinite(p->tick(testInput(i))));
    for (const auto& stage : p->rings)
        for (const auto& ring : stage)
            for (double v : ring)
                ASSERT_TRUE(std::isfinite(v));
    for (int s = 1; s <= 4; ++s) {
        EXPECT_TRUE(std::isfinite(p->stageHighPass[s].y1) && std::isfinite(p->biasHighPass[s].y1) &&
                    std::isfinite(p->biasLowPass[s].y1) && std::isfinite(p->lowShelves[s].y1) &&
                    std::isfinite(p->highShelves[s].y1));
    }
}

TEST(Preamp, DriveScalesOnlyTheSignalAfterTheStageTwoShelves)
{
    const auto quiet = std::make_unique<Preamp>();
    const auto loud = std::make_unique<Preamp>();
    quiet->configure(0.0, 88200.0);
    loud->configure(1.0, 88200.0);
    for (int i = 0; i < 500; ++i) {
        quiet->tick(testInput(i));
        loud->tick(testInput(i));
        // Stage 1 and the stage-2 shelves see the same signal whatever the drive.
        ASSERT_EQ(0, std::memcmp(quiet->rings[1], loud->rings[1], sizeof(quiet->rings[1])));
        ASSERT_TRUE(sameBits(quiet->highShelves[2], loud->highShelves[2]));
        // Both preamps have ticked equally often, so one position finds the newest entry in
        // either. It must be shaperA of the high shelf's output times the drive gain, 0.002 or
        // 1.0, which places the drive between that shelf and the shaper.
        const std::int32_t t0 = quiet->positions[0];
        ASSERT_EQ(shaperA(0.002 * quiet->highShelves[2].y1), quiet->rings[2][1][t0]);
        ASSERT_EQ(shaperA(1.0 * loud->highShelves[2].y1), loud->rings[2][1][t0]);
    }
}
