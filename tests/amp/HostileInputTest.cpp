// Values no host should send: every parameter at every hostile value, and hostile sample rates.
// Output must stay finite throughout, and once sane settings return the amplifier must sound as a
// fresh one does. Settings whose meaning is defined keep their exact output.

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/ModuleInstance.h"
#include "support/SignalMeasures.h"
#include "support/TestSignals.h"

using drovask_test::ModuleInstance;

namespace {

const char* const kNames[6] = {"DRIVE", "BASS", "MID", "TREBLE", "POWER_AMP", "MASTER"};
constexpr std::size_t kSecond = 44100;

struct Hostile {
    const char* name;
    float value;
};

const Hostile kHostileValues[] = {
    {"NaN", std::numeric_limits<float>::quiet_NaN()},
    {"PlusInf", std::numeric_limits<float>::infinity()},
    {"MinusInf", -std::numeric_limits<float>::infinity()},
    {"Plus1e30", 1e30f},
    {"Minus1e30", -1e30f},
    {"MinusOne", -1.0f},
    {"Million", 1e6f},
    {"FltMax", FLT_MAX},
    {"MinusFltMax", -FLT_MAX},
    {"Denormal", 1e-40f},
};

// The signal every case plays, and the level a fresh instance at the defaults gives for its
// last quarter second after 1.5 s of it.
const std::vector<float>& signal()
{
    static const std::vector<float> s = drovask_test::testSignal(2 * kSecond);
    return s;
}

double freshLevel()
{
    static const double level = [] {
        ModuleInstance m;
        m.start();
        const std::vector<float> out = m.render(signal());
        return drovask_test::rms(out, 7 * kSecond / 4, kSecond / 4);
    }();
    return level;
}

// After a hostile phase: sane settings and rate back, 1.75 s of the signal; the output is finite
// throughout and its last quarter second is at the level of a fresh instance.
void expectRecovers(ModuleInstance& m)
{
    m.setSampleRate(44100.0f);
    m.setParameters({0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f});
    const std::vector<float> out = m.render(signal());
    EXPECT_TRUE(drovask_test::allFinite(out));
    const double level = drovask_test::rms(out, 7 * kSecond / 4, kSecond / 4);
    EXPECT_GT(level, freshLevel() / 2) << "fresh level " << freshLevel();
    EXPECT_LT(level, freshLevel() * 2) << "fresh level " << freshLevel();
}

struct ParameterCase {
    int parameter;
    Hostile hostile;
};

void PrintTo(const ParameterCase& c, std::ostream* os) { *os << kNames[c.parameter] << " = " << c.hostile.value; }

class HostileParameter : public ::testing::TestWithParam<ParameterCase> {};

std::vector<ParameterCase> parameterCases()
{
    std::vector<ParameterCase> cases;
    for (int p = 0; p < 6; ++p)
        for (const Hostile& h : kHostileValues)
            cases.push_back({p, h});
    return cases;
}

}  // namespace

TEST_P(HostileParameter, OutputStaysFiniteAndRecovers)
{
    const ParameterCase c = GetParam();
    ModuleInstance m;
    m.start();
    m.setParameter(c.parameter, c.hostile.value);
    const std::vector<float> out = m.render(signal());
    EXPECT_TRUE(drovask_test::allFinite(out));
    // Everything but a MASTER without a usable gain is still heard.
    const bool muted = c.parameter == 5 && !(c.hostile.value >= 0.0f && std::isfinite(c.hostile.value));
    if (muted) {
        for (float v : out)
            ASSERT_EQ(0.0f, v);
    } else {
        EXPECT_GT(drovask_test::rms(out, kSecond, kSecond), 0.0);
    }
    expectRecovers(m);
}

INSTANTIATE_TEST_SUITE_P(EveryParameter, HostileParameter, ::testing::ValuesIn(parameterCases()),
                         [](const ::testing::TestParamInfo<ParameterCase>& info) {
                             return std::string(kNames[info.param.parameter]) + "_" + info.param.hostile.name;
                         });

struct RateCase {
    const char* name;
    float rate;
    bool usable;  // positive and finite: the chain runs at it
};

void PrintTo(const RateCase& c, std::ostream* os) { *os << "rate " << c.rate; }

class HostileRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(HostileRate, OutputStaysFiniteAndRecovers)
{
    const RateCase c = GetParam();
    ModuleInstance m;
    m.start();
    m.render(drovask_test::testSignal(kSecond / 4));
    m.setSampleRate(c.rate);
    for (float drive : {0.5f, 1.0f}) {
        m.setParameter(0, drive);
        const std::vector<float> out = m.render(signal());
        EXPECT_TRUE(drovask_test::allFinite(out)) << "DRIVE " << drive;
        if (!c.usable) {
            // No setting can be computed from such a rate: silence, the chain left as it was.
            for (float v : out)
                ASSERT_EQ(0.0f, v);
        }
    }
    expectRecovers(m);
}

INSTANTIATE_TEST_SUITE_P(SetSampleRate, HostileRate,
                         ::testing::Values(RateCase{"Zero", 0.0f, false}, RateCase{"Negative", -44100.0f, false},
                                           RateCase{"NaN", std::numeric_limits<float>::quiet_NaN(), false},
                                           RateCase{"PlusInf", std::numeric_limits<float>::infinity(), false},
                                           RateCase{"MinusInf", -std::numeric_limits<float>::infinity(), false},
                                           RateCase{"Tiny", 1e-30f, true}, RateCase{"One", 1.0f, true},
                                           RateCase{"Hz8000", 8000.0f, true}, RateCase{"Hz11025", 11025.0f, true},
                                           RateCase{"Hz16000", 16000.0f, true}, RateCase{"Hz1e12", 1e12f, true},
                                           RateCase{"FltMax", FLT_MAX, true}),
                         [](const ::testing::TestParamInfo<RateCase>& info) { return std::string(info.param.name); });

// A rate the chain cannot use leaves its state alone: after it, the output continues exactly as if
// the unusable blocks had not been there.
TEST(HostileRate, UnusableRateLeavesTheChainUntouched)
{
    const std::vector<float> first = drovask_test::testSignal(kSecond / 2);
    const std::vector<float> second = drovask_test::sine(330.0, 44100.0, 0.4, kSecond / 2);
    ModuleInstance paused, straight;
    paused.start();
    straight.start();
    const std::vector<float> a1 = paused.render(first);
    const std::vector<float> b1 = straight.render(first);
    paused.setSampleRate(0.0f);
    paused.render(drovask_test::testSignal(5000));
    paused.setSampleRate(std::numeric_limits<float>::quiet_NaN());
    paused.render(drovask_test::testSignal(5000));
    paused.setSampleRate(44100.0f);
    const std::vector<float> a2 = paused.render(second);
    const std::vector<float> b2 = straight.render(second);
    EXPECT_EQ(0, std::memcmp(a2.data(), b2.data(), a2.size() * sizeof(float)));
}

// Settings whose meaning is defined give their exact output, hostile guards or not.
TEST(DefinedSettings, KeepTheirExactOutput)
{
    const std::vector<float> input = drovask_test::testSignal(kSecond);
    auto render = [&](int parameter, float value) {
        ModuleInstance m;
        m.start();
        m.setParameter(parameter, value);
        return m.render(input);
    };
    auto same = [](const std::vector<float>& a, const std::vector<float>& b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
    };
    EXPECT_TRUE(same(render(0, 0.0f), render(0, std::numeric_limits<float>::quiet_NaN()))) << "DRIVE NaN acts as 0";
    EXPECT_TRUE(same(render(0, 0.0f), render(0, -3.0f))) << "DRIVE below 0 acts as 0";
    EXPECT_TRUE(same(render(0, 1.0f), render(0, 7.0f))) << "DRIVE above 1 acts as 1";
    EXPECT_TRUE(same(render(4, 1.0f), render(4, 1.3f))) << "POWER AMP 1.3 acts as 1";

    // TREBLE 3 and BASS −0.1 lie outside the range but give proper sections: a different sound
    // from the nominal ends, at a normal level.
    for (auto [parameter, value] : {std::pair<int, float>{3, 3.0f}, std::pair<int, float>{1, -0.1f}}) {
        const std::vector<float> out = render(parameter, value);
        EXPECT_TRUE(drovask_test::allFinite(out));
        EXPECT_FALSE(same(out, render(parameter, parameter == 3 ? 1.0f : 0.0f)));
        const double level = drovask_test::rms(out, kSecond / 2, kSecond / 2);
        EXPECT_GT(level, freshLevel() / 4);
        EXPECT_LT(level, freshLevel() * 4);
    }
}
