// SPDX-License-Identifier: GPL-3.0-or-later
// What no host should send, through the module's interface with guarded buffers: every parameter at
// every hostile value, hostile rates before effOpen, while running and around suspend and resume,
// frame counts far from the announced block, and hostile audio. In every case no access leaves the
// buffers, every output frame is written, finite and the same on both outputs (GuardedHost checks
// each block); and once sane settings return (all 0.5 at 44100 Hz) and 10 s of seeded noise at 0.3
// have played, the output equals a fresh instance's on the same noise, bit for bit.

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/GuardedHost.h"
#include "support/SignalMeasures.h"
#include "support/TestSignals.h"

namespace {

using drovask_test::GuardedHost;
using drovask_test::allZero;
using drovask_test::noise;

constexpr std::size_t kSecond = 44100;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The recovery: 10 s of noise to settle, then the half second that is compared.
constexpr std::size_t kSettle = 10 * kSecond;
constexpr std::size_t kCompared = kSecond / 2;

const std::vector<float>& recoveryNoise()
{
    static const std::vector<float> signal = noise(kSettle + kCompared, 0.3f, 2024u);
    return signal;
}

const std::vector<float>& freshTail()
{
    static const std::vector<float> tail = [] {
        GuardedHost fresh;
        const std::vector<float> out = fresh.render(recoveryNoise());
        return std::vector<float>(out.end() - std::min(out.size(), kCompared), out.end());
    }();
    return tail;
}

// The hostile phase's signal.
const std::vector<float>& playing()
{
    static const std::vector<float> signal = noise(kSecond / 2, 0.3f, 77u);
    return signal;
}

struct HostileCase {
    std::string name;
    // The hostile phase on an instance that is created but not opened.
    std::function<void(GuardedHost&)> run;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

std::string valueName(float v)
{
    if (std::isnan(v))
        return "NaN";
    if (std::isinf(v))
        return v > 0 ? "PlusInf" : "MinusInf";
    if (v == 0.0f)
        return std::signbit(v) ? "MinusZero" : "Zero";
    if (std::fabs(v) < FLT_MIN)
        return "Subnormal";
    if (std::fabs(v) >= 1e30f)
        return v > 0 ? "Plus1e30" : "Minus1e30";
    return (v > 0 ? "Plus" : "Minus") + std::to_string(static_cast<int>(std::fabs(v)));
}

std::vector<HostileCase> parameterCases()
{
    const char* const names[6] = {"Drive", "Bass", "Mid", "Treble", "PowerAmp", "Master"};
    const float values[] = {kNaN, kInf, -kInf, 1e30f, -1e30f, 1e-40f, -0.0f, 0.0f, 1.0f, 2.0f, -1.0f};
    std::vector<HostileCase> cases;
    for (int p = 0; p < 6; ++p) {
        for (float v : values) {
            cases.push_back({std::string(names[p]) + "_" + valueName(v), [p, v](GuardedHost& host) {
                                 host.start(44100.0f, 512);
                                 host.setParameter(p, v);
                                 const std::vector<float> out = host.render(playing());
                                 // MASTER without a positive finite gain mutes; everything else is heard.
                                 if (p == 5 && !(v > 0.0f && std::isfinite(v))) {
                                     EXPECT_TRUE(allZero(out));
                                 } else {
                                     EXPECT_FALSE(allZero(out));
                                 }
                             }});
        }
    }
    return cases;
}

std::vector<HostileCase> rateCases()
{
    const std::pair<float, const char*> rates[] = {
        {0.0f, "Zero"},           {-1.0f, "MinusOne"},        {kNaN, "NaN"},
        {kInf, "PlusInf"},        {-kInf, "MinusInf"},        {1e-30f, "Tiny"},
        {1.0f, "Hz1"},            {8000.0f, "Hz8000"},        {11025.0f, "Hz11025"},
        {22050.0f, "Hz22050"},    {44100.0f, "Hz44100"},      {64999.996f, "Hz64999_996"},
        {65000.0f, "Hz65000"},    {96000.0f, "Hz96000"},      {192000.0f, "Hz192000"},
        {384000.0f, "Hz384000"},  {768000.0f, "Hz768000"},    {1e9f, "Hz1e9"},
        {FLT_MAX, "FltMax"},
    };
    std::vector<HostileCase> cases;
    for (const auto& [r, name] : rates) {
        // No setting can be computed from a rate that is not positive and finite: silence.
        const bool usable = r > 0.0f && std::isfinite(r);
        const float rate = r;
        auto expectSound = [usable](const std::vector<float>& out) {
            if (!usable) {
                EXPECT_TRUE(allZero(out));
            }
        };
        cases.push_back({std::string("RateBeforeOpen_") + name, [rate, expectSound](GuardedHost& host) {
                             host.setSampleRate(rate);
                             host.dispatch(effOpen);
                             host.dispatch(effSetBlockSize, 0, 512);
                             host.resume();
                             expectSound(host.render(playing()));
                         }});
        cases.push_back({std::string("RateWhileRunning_") + name, [rate, expectSound](GuardedHost& host) {
                             host.start(44100.0f, 512);
                             host.render(playing());
                             host.setSampleRate(rate);
                             expectSound(host.render(playing()));
                         }});
        cases.push_back({std::string("RateAroundSuspend_") + name, [rate, expectSound](GuardedHost& host) {
                             host.start(44100.0f, 512);
                             host.render(playing());
                             host.suspend();
                             host.setSampleRate(rate);
                             host.resume();
                             expectSound(host.render(playing()));
                             host.suspend();
                             host.setSampleRate(44100.0f);
                             host.resume();
                         }});
    }
    return cases;
}

std::vector<HostileCase> frameCountCases()
{
    std::vector<HostileCase> cases;
    for (VstInt32 frames : {-1, 0, 1, 7, 4096, 65536, 1 << 20}) {
        const std::string name = frames < 0 ? "MinusOne" : std::to_string(frames);
        cases.push_back({"FramesAgainstBlockOf512_" + name, [frames](GuardedHost& host) {
                             host.start(44100.0f, 512);
                             host.render(playing());
                             const std::vector<float> signal =
                                 noise(frames > 0 ? static_cast<std::size_t>(frames) : 0, 0.3f, 5u);
                             host.block(signal.data(), frames);
                         }});
    }
    return cases;
}

std::vector<HostileCase> audioCases()
{
    auto constant = [](float v) { return std::vector<float>(kSecond / 2, v); };
    std::vector<float> square(kSecond / 2);
    for (std::size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 100) % 2 == 0 ? 3.981072f : -3.981072f;  // +12 dBFS, 220.5 Hz
    const std::vector<std::pair<std::string, std::vector<float>>> signals = {
        {"NaN", constant(kNaN)},
        {"PlusInf", constant(kInf)},
        {"MinusInf", constant(-kInf)},
        {"Subnormal", constant(1e-40f)},
        {"Plus1e30", constant(1e30f)},
        {"Minus1e30", constant(-1e30f)},
        {"SquareAtPlus12dBFS", square},
        {"FullScaleNoise", noise(kSecond / 2, 1.0f, 9u)},
    };
    std::vector<HostileCase> cases;
    for (const auto& [name, signal] : signals) {
        cases.push_back({"Audio_" + name, [signal = signal](GuardedHost& host) {
                             host.start(44100.0f, 512);
                             host.render(signal);
                         }});
    }
    return cases;
}

std::vector<HostileCase> allCases()
{
    std::vector<HostileCase> cases;
    for (auto part : {parameterCases, rateCases, frameCountCases, audioCases}) {
        const std::vector<HostileCase> some = part();
        cases.insert(cases.end(), some.begin(), some.end());
    }
    return cases;
}

class HostileHost : public ::testing::TestWithParam<HostileCase> {};

}  // namespace

TEST_P(HostileHost, StaysInsideItsBuffersAndRecoversExactly)
{
    GuardedHost host(false);
    GetParam().run(host);
    ASSERT_FALSE(HasFailure()) << "the hostile phase failed";

    host.setAllParameters(0.5f);
    host.setSampleRate(44100.0f);
    const std::vector<float> out = host.render(recoveryNoise());
    ASSERT_EQ(out.size(), recoveryNoise().size());
    const std::vector<float> tail(out.end() - kCompared, out.end());
    ASSERT_EQ(tail.size(), freshTail().size());
    EXPECT_EQ(std::memcmp(tail.data(), freshTail().data(), tail.size() * sizeof(float)), 0)
        << "after 10 s of sane settings the output differs from a fresh instance's";
}

INSTANTIATE_TEST_SUITE_P(Table, HostileHost, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

// A rate the chain cannot use leaves its state alone: afterwards the output goes on exactly as if
// the unusable blocks had not been there.
TEST(HostileRate, UnusableRateLeavesTheChainUntouched)
{
    const std::vector<float> first = noise(kSecond / 2, 0.3f, 1u);
    const std::vector<float> second = noise(kSecond / 2, 0.3f, 2u);
    GuardedHost paused, straight;
    paused.render(first);
    straight.render(first);
    for (float rate : {0.0f, kNaN, -kInf}) {
        paused.setSampleRate(rate);
        paused.render(noise(5000, 0.3f, 3u));
    }
    paused.setSampleRate(44100.0f);
    const std::vector<float> a = paused.render(second);
    const std::vector<float> b = straight.render(second);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
}

// Out-of-range settings whose meaning is defined give exactly the output of the value they act as.
TEST(HostileParameter, DefinedOutOfRangeValuesActAsTheirLimit)
{
    const std::vector<float> input = noise(kSecond / 2, 0.3f, 4u);
    auto render = [&](int parameter, float value) {
        GuardedHost host;
        host.setParameter(parameter, value);
        return host.render(input);
    };
    struct Case {
        const char* what;
        int parameter;
        float value;
        float actsAs;
    };
    const Case cases[] = {
        {"DRIVE NaN acts as 0", 0, kNaN, 0.0f},
        {"DRIVE below 0 acts as 0", 0, -3.0f, 0.0f},
        {"DRIVE above 1 acts as 1", 0, 7.0f, 1.0f},
        {"POWER AMP 1.3 acts as 1", 4, 1.3f, 1.0f},
        {"POWER AMP -0.2 acts as 0", 4, -0.2f, 0.0f},
        {"POWER AMP NaN acts as 0", 4, kNaN, 0.0f},
    };
    for (const Case& c : cases) {
        const std::vector<float> hostile = render(c.parameter, c.value);
        const std::vector<float> limit = render(c.parameter, c.actsAs);
        ASSERT_EQ(hostile.size(), limit.size()) << c.what;
        EXPECT_EQ(std::memcmp(hostile.data(), limit.data(), hostile.size() * sizeof(float)), 0) << c.what;
    }

    // TREBLE 3 and BASS -0.1 lie outside the range but give proper sections: a sound of their own,
    // at about the level of the defaults.
    auto level = [](const std::vector<float>& out) {
        double sum = 0.0;
        for (std::size_t i = out.size() / 2; i < out.size(); ++i)
            sum += double(out[i]) * double(out[i]);
        return std::sqrt(sum / double(out.size() - out.size() / 2));
    };
    const double defaults = level(render(0, 0.5f));
    for (const Case& c : {Case{"TREBLE 3", 3, 3.0f, 1.0f}, Case{"BASS -0.1", 1, -0.1f, 0.0f}}) {
        const std::vector<float> out = render(c.parameter, c.value);
        const std::vector<float> end = render(c.parameter, c.actsAs);
        EXPECT_NE(std::memcmp(out.data(), end.data(), out.size() * sizeof(float)), 0) << c.what;
        EXPECT_GT(level(out), defaults / 4) << c.what;
        EXPECT_LT(level(out), defaults * 4) << c.what;
    }
}
