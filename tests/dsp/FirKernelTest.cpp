// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/InputFir.h"
#include "dsp/RingTaps.h"
#include "dsp/StageFir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Taps = std::array<double, 29>;

// The 29 taps from the first half of a symmetric kernel (entry 14 the centre).
Taps mirrored(const std::array<double, 15>& half)
{
    Taps taps{};
    for (int k = 0; k < 15; ++k)
        taps[k] = taps[28 - k] = half[k];
    return taps;
}

// The published kernels, written out here so that a typo in the coefficient header shows up.
const Taps kInputTaps = mirrored({
    -0.00020444932175318848, -0.0014571435979449559, -0.004537511014244779, -0.007970142063133474,
    -0.006738431863273153, 0.0035832279431951227, 0.018225891377721508, 0.02063428660032418,
    -0.003595318357797748, -0.04340699281500085, -0.05605503299420327, 0.0031268311043935824,
    0.13339978302224534, 0.2712130997870075, 0.33047215958802245,
});

const Taps kStageTaps = mirrored({
    0.0004555966314137438, 0.0018204408754719783, 0.001930423236382407, -0.001988211563679427,
    -0.007938618182551194, -0.006440905382285298, 0.008527882795169875, 0.02401460446273944,
    0.013226415541890064, -0.03004087464910677, -0.06312396830078286, -0.019654893435845557,
    0.1193319321568627, 0.28261394508762566, 0.3556554299333811,
});

// One kernel driven sample by sample from outside: InputFir through tick, StageFir the way its
// owners drive it (advance the taps, write the sample into the source ring, apply, read the
// destination entry just written).
class Kernel {
public:
    virtual ~Kernel() = default;
    virtual double tick(double x) = 0;
};

class InputKernel : public Kernel {
public:
    double tick(double x) override { return fir.tick(x); }

private:
    InputFir fir;
};

class StageKernel : public Kernel {
public:
    double tick(double x) override
    {
        taps.advance();
        const std::int32_t p0 = taps.positions[0];
        source[p0] = x;
        StageFir::apply(source, destination, taps);
        return destination[p0];
    }

private:
    RingTaps taps;
    double source[32] = {};
    double destination[32] = {};
};

struct KernelCase {
    const char* name;
    std::function<std::unique_ptr<Kernel>()> make;
    const Taps* taps;
    double dcSum;        // the documented DC gain
    double passRipple;   // largest deviation from 1 below 0.12 of the rate
    double stopBandDb;   // least attenuation from 0.25 to 0.5 of the rate
    double offsetShare;  // what the 1e-24 input offset adds to the output, in units of 1e-24 per tap
};

const KernelCase kKernelCases[] = {
    {"InputFir", [] { return std::unique_ptr<Kernel>(new InputKernel); }, &kInputTaps, 0.983, 0.0175, 96, 1},
    {"StageFir", [] { return std::unique_ptr<Kernel>(new StageKernel); }, &kStageTaps, 1.001, 0.002, 75, 0},
};

double tapSum(const Taps& taps)
{
    double sum = 0;
    for (double t : taps)
        sum += t;
    return sum;
}

// Steady-state gain at frequency × rate: the responses to cos and sin form the response to the
// complex exponential, whose modulus is constant once the kernel is full.
double measuredGain(const KernelCase& c, double frequency)
{
    auto cosine = c.make();
    auto sine = c.make();
    const double w = 6.283185307179586 * frequency;
    double gain = 0;
    for (int n = 0; n < 80; ++n) {
        const double yc = cosine->tick(std::cos(w * n));
        const double ys = sine->tick(std::sin(w * n));
        if (n >= 40)
            gain = std::max(gain, std::hypot(yc, ys));
    }
    return gain;
}

void PrintTo(const KernelCase& c, std::ostream* os) { *os << c.name; }

class FirKernel : public testing::TestWithParam<KernelCase> {};

// An impulse entering after the history has wrapped once comes out as the tap table, tap 0 first.
TEST_P(FirKernel, ImpulseResponseIsTheTapTable)
{
    const KernelCase& c = GetParam();
    auto kernel = c.make();
    for (int n = 0; n < 100; ++n)
        kernel->tick(0.0);
    const Taps& taps = *c.taps;
    const double tolerance = 1e-22;
    for (int n = 0; n < 29; ++n)
        EXPECT_NEAR(kernel->tick(n == 0 ? 1.0 : 0.0), taps[n], tolerance) << "tap " << n;
    for (int n = 29; n < 100; ++n)
        EXPECT_NEAR(kernel->tick(0.0), 0.0, tolerance) << "after " << n;
}

TEST_P(FirKernel, ConstantInputGivesTheTapSum)
{
    const KernelCase& c = GetParam();
    const double sum = tapSum(*c.taps);
    EXPECT_NEAR(sum, c.dcSum, 0.0005);
    for (double v : {1.0, -0.4, 0.0}) {
        auto kernel = c.make();
        double y = 0;
        for (int n = 0; n < 29; ++n)
            y = kernel->tick(v);
        const double expected = sum * v + c.offsetShare * sum * 1e-24;
        EXPECT_NEAR(y, expected, 1e-15 * std::fabs(v) + 1e-36) << "v " << v;
    }
}

TEST_P(FirKernel, PassBandIsFlat)
{
    const KernelCase& c = GetParam();
    double worst = 0;
    for (double f = 0; f <= 0.12; f += 0.0025)
        worst = std::max(worst, std::fabs(measuredGain(c, f) - 1));
    EXPECT_LE(worst, c.passRipple);
}

TEST_P(FirKernel, StopBandFromQuarterToHalfTheRate)
{
    const KernelCase& c = GetParam();
    double worst = -1000;
    for (int i = 0; i <= 500; ++i) {
        const double f = 0.25 + 0.25 * i / 500;
        worst = std::max(worst, 20 * std::log10(measuredGain(c, f)));
    }
    EXPECT_LE(worst, -c.stopBandDb);
}

INSTANTIATE_TEST_SUITE_P(Kernels, FirKernel, testing::ValuesIn(kKernelCases),
                         [](const testing::TestParamInfo<KernelCase>& info) { return std::string(info.param.name); });

TEST(InputFir, FirstTickMeetsTapZeroOnly)
{
    for (double x : {0.75, 0.0, -2.0}) {
        InputFir fir;
        EXPECT_EQ(fir.tick(x), -0.00020444932175318848 * (x + 1e-24)) << x;
        EXPECT_EQ(fir.writeIndex, 1);
        EXPECT_EQ(fir.ring[1], x + 1e-24);
        EXPECT_EQ(fir.ring[0], 0.0);
    }
}

// Zero-stuffed input at twice the rate: each pair of outputs averages the tap sum times v.
TEST(InputFir, ZeroStuffedInputAveragesTheTapSum)
{
    InputFir fir;
    const double v = 0.6;
    double first = 0, second = 0;
    for (int n = 0; n < 40; ++n) {
        first = fir.tick(2 * v);
        second = fir.tick(0.0);
    }
    EXPECT_NEAR((first + second) * 0.5, tapSum(kInputTaps) * v, 1e-15);
}

// The entry written k samples ago, counting samples in unbounded arithmetic.
std::int32_t writtenAgo(std::int64_t samples, int k) { return static_cast<std::int32_t>(((samples - k) % 32 + 32) % 32); }

TEST(RingTaps, StartsAtIdentity)
{
    const RingTaps taps;
    EXPECT_EQ(taps.counter, 0u);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(taps.positions[i], i);
}

TEST(RingTaps, PositionsAfterFirstAndThirtySecondAdvance)
{
    RingTaps taps;
    taps.advance();
    const std::int32_t afterOne[29] = {1, 0, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19,
                                       18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5};
    for (int k = 0; k < 29; ++k)
        EXPECT_EQ(taps.positions[k], afterOne[k]) << k;
    for (int n = 1; n < 32; ++n)
        taps.advance();
    for (int k = 0; k < 29; ++k)
        EXPECT_EQ(taps.positions[k], (32 - k) % 32) << k;
}

// Across the wrap of the 32-bit counter the positions go on naming the entries k samples old.
TEST(RingTaps, PositionsRunOnAcrossTheCounterWrap)
{
    for (std::uint32_t start : {0xFFFFFFF0u, 0xFFFFFFFFu, 0xFFFFFFE1u}) {
        RingTaps taps;
        taps.counter = start;
        std::int64_t samples = start;
        for (int n = 0; n < 70; ++n) {
            taps.advance();
            ++samples;
            EXPECT_EQ(taps.counter, static_cast<std::uint32_t>(samples));
            for (int k = 0; k < 29; ++k)
                ASSERT_EQ(taps.positions[k], writtenAgo(samples, k)) << "start " << start << " step " << n << " k " << k;
        }
    }
}

}  // namespace
