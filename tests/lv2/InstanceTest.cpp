// SPDX-License-Identifier: GPL-3.0-or-later
// The LV2 instance driven by our own lilv host, against the VST module driven through its AEffect
// record: the same bits for the same blocks, control values and rate; the latency it reports;
// in-place buffers; and what a careless host may do (unconnected ports, ports out of range, rates
// no host should send).

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "lv2/Lv2Host.h"
#include "support/ModuleInstance.h"
#include "support/TestSignals.h"

namespace {

using lv2_test::Lv2Instance;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct Block {
    std::uint32_t frames;
    drovask_test::ParameterValues controls;  // DRIVE .. MASTER
};

struct Render {
    std::vector<float> left, right;
};

std::vector<float> testInput(std::size_t frames) { return drovask_test::noise(frames, 0.7f, 99u); }

// The blocks through the VST module at rate rounded to float, as a VST host hands it; both its
// outputs are the same (the harness checks), so one stands for both.
std::vector<float> renderVst(double rate, const std::vector<Block>& blocks, const std::vector<float>& input)
{
    drovask_test::ModuleInstance vst;
    vst.start(static_cast<float>(rate));
    std::vector<float> out(input.size());
    std::size_t at = 0;
    for (const Block& block : blocks) {
        vst.setParameters(block.controls);
        const float* result = vst.processBlock(input.data() + at, static_cast<VstInt32>(block.frames));
        std::copy(result, result + block.frames, out.begin() + static_cast<long>(at));
        at += block.frames;
    }
    return out;
}

// The same blocks through the LV2 instance; the second input carries another signal.
Render renderLv2(double rate, const std::vector<Block>& blocks, const std::vector<float>& input)
{
    Lv2Instance lv2(rate);
    std::vector<float> second(input.size(), 0.25f);
    Render out{std::vector<float>(input.size()), std::vector<float>(input.size())};
    std::size_t at = 0;
    for (const Block& block : blocks) {
        std::copy(block.controls.begin(), block.controls.end(), lv2.controls);
        lv2.connectAudio(input.data() + at, second.data() + at, out.left.data() + at, out.right.data() + at);
        lv2.run(block.frames);
        at += block.frames;
    }
    return out;
}

// What the latency port says after one run at this rate.
float lv2Latency(double rate)
{
    Lv2Instance lv2(rate);
    lv2.run(64);
    return lv2.latency;
}

std::size_t totalFrames(const std::vector<Block>& blocks)
{
    std::size_t total = 0;
    for (const Block& block : blocks)
        total += block.frames;
    return total;
}

std::vector<Block> steadyBlocks(std::uint32_t frames, std::uint32_t count = 1)
{
    return std::vector<Block>(count, Block{frames, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}});
}

// Index of the first sample that differs in bits, or -1.
long firstDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0)
            return static_cast<long>(i);
    return -1;
}

void expectSameBits(const std::vector<float>& expected, const Render& actual)
{
    EXPECT_EQ(firstDifference(expected, actual.left), -1) << "out_1 differs from the VST module";
    EXPECT_EQ(firstDifference(expected, actual.right), -1) << "out_2 differs from the VST module";
}

TEST(Lv2Instance, ControlChangesBetweenRunsTakeEffectFromTheNextCallAsInTheVstModule)
{
    // Odd sizes, run(0), one-frame calls, and controls that change between calls, including
    // values a host should not send, which both formats must handle alike.
    const std::vector<Block> blocks = {
        {1, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}},    {333, {0.9f, 0.2f, 0.7f, 0.8f, 0.3f, 0.6f}},
        {0, {0.1f, 0.9f, 0.1f, 0.2f, 1.0f, 1.0f}},    {4099, {0.1f, 0.9f, 0.1f, 0.2f, 1.0f, 1.0f}},
        {7, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},    {1, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}},
        {640, {1.7f, -0.3f, 0.5f, 1.2f, -2.0f, 0.4f}}, {256, {0.6f, 0.5f, 0.5f, 0.5f, kNaN, 0.8f}},
        {300, {0.6f, 0.5f, 0.5f, 0.5f, 0.5f, -1.0f}},  {512, {0.6f, 0.5f, 0.5f, 0.5f, 3.0f, kInf}},
        {2048, {0.8f, 0.3f, 0.6f, 0.4f, 0.7f, 0.7f}},
    };
    const std::vector<float> input = testInput(totalFrames(blocks));
    for (double rate : {44100.0, 96000.0}) {
        SCOPED_TRACE(rate);
        expectSameBits(renderVst(rate, blocks, input), renderLv2(rate, blocks, input));
    }
}

TEST(Lv2Instance, HostRoundingModesChangeNoBitAndComeBack)
{
    // A host thread left in another rounding mode: the instance computes in its own state and
    // gives the host's back after every call.
    const std::vector<Block> blocks = steadyBlocks(480, 4);
    const std::vector<float> input = testInput(totalFrames(blocks));
    const Render expected = renderLv2(48000.0, blocks, input);
    for (int mode : {FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        const Render actual = renderLv2(48000.0, blocks, input);
        const int after = std::fegetround();
        std::fesetround(FE_TONEAREST);
        EXPECT_EQ(after, mode) << "the host's rounding mode was not given back";
        EXPECT_EQ(firstDifference(expected.left, actual.left), -1) << "rounding mode " << mode;
        EXPECT_EQ(firstDifference(expected.right, actual.right), -1) << "rounding mode " << mode;
    }
}

TEST(Lv2Instance, RunOfZeroFramesWritesNothing)
{
    Lv2Instance lv2(48000.0);
    std::vector<float> in(16, 0.5f), out1(16, 7.0f), out2(16, 7.0f);
    lv2.connectAudio(in.data(), in.data(), out1.data(), out2.data());
    lv2.run(0);
    EXPECT_EQ(out1, std::vector<float>(16, 7.0f));
    EXPECT_EQ(out2, std::vector<float>(16, 7.0f));
    EXPECT_EQ(lv2.latency, 189.0f);
}

TEST(Lv2Instance, LatencyPortReportsTheChainDelayInHostFrames)
{
    struct Case {
        double rate;
        float frames;
    };
    // 64999.999 Hz is 65000 Hz as a float, the rate the VST module would receive: no oversampling.
    const Case cases[] = {{44100.0, 189.0f}, {48000.0, 189.0f}, {64999.99, 189.0f},
                          {64999.999, 378.0f}, {96000.0, 378.0f}, {192000.0, 378.0f}};
    for (const Case& c : cases)
        EXPECT_EQ(lv2Latency(c.rate), c.frames) << c.rate << " Hz";
}

TEST(Lv2Instance, ImpulseResponsePeaksAtTheReportedLatencyOrJustAfter)
{
    for (double rate : {44100.0, 96000.0}) {
        Lv2Instance lv2(rate);
        std::vector<float> in(2048, 0.0f), out1(2048), out2(2048);
        in[0] = 0.05f;
        lv2.connectAudio(in.data(), in.data(), out1.data(), out2.data());
        lv2.run(2048);
        // The response of the reference renderer, the VST module, is the one compared.
        const std::vector<float> vst = renderVst(rate, steadyBlocks(2048), in);
        EXPECT_EQ(firstDifference(vst, out1), -1) << rate << " Hz";
        const auto peak =
            std::max_element(vst.begin(), vst.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); });
        const long peakFrame = peak - vst.begin();
        // The symmetric filters give the reported delay; the recursive ones add a few frames
        // (2 at 44100 Hz, 6 at 96000 Hz), never take any away.
        EXPECT_GE(peakFrame, static_cast<long>(lv2.latency)) << rate << " Hz";
        EXPECT_LE(peakFrame, static_cast<long>(lv2.latency) + 8) << rate << " Hz";
    }
}

TEST(Lv2Instance, InPlaceBuffersGiveTheSameBits)
{
    const std::uint32_t frames = 1500;
    const std::vector<float> input = testInput(frames);
    const std::vector<float> expected = renderVst(48000.0, steadyBlocks(frames), input);

    enum Shared { kInputIsOut1, kInputIsOut2, kInputIsBothOutputs };
    for (Shared shared : {kInputIsOut1, kInputIsOut2, kInputIsBothOutputs}) {
        SCOPED_TRACE(shared);
        Lv2Instance lv2(48000.0);
        std::vector<float> buffer = input, other(frames), second(frames, 0.25f);
        float* out1 = shared == kInputIsOut2 ? other.data() : buffer.data();
        float* out2 = shared == kInputIsOut1 ? other.data() : buffer.data();
        lv2.connectAudio(buffer.data(), second.data(), out1, out2);
        // Two calls, so that the second reads a buffer the first did not touch.
        lv2.run(frames / 3);
        lv2.connectAudio(buffer.data() + frames / 3, second.data(), out1 + frames / 3, out2 + frames / 3);
        lv2.run(frames - frames / 3);
        EXPECT_EQ(firstDifference(expected, buffer), -1);
        if (shared != kInputIsBothOutputs) {
            EXPECT_EQ(firstDifference(expected, other), -1);
        }
    }
}

TEST(Lv2Instance, ActivateAfterDeactivateStartsAfresh)
{
    const std::vector<float> input = testInput(1024);
    const std::vector<float> fresh = renderVst(44100.0, steadyBlocks(1024), input);

    Lv2Instance lv2(44100.0);
    std::vector<float> loud(4096, 0.9f), out1(4096), out2(4096);
    lv2.connectAudio(loud.data(), loud.data(), out1.data(), out2.data());
    lv2.run(4096);
    lv2.deactivate();
    lv2.activate();
    Render again{std::vector<float>(1024), std::vector<float>(1024)};
    lv2.connectAudio(input.data(), input.data(), again.left.data(), again.right.data());
    lv2.run(1024);
    expectSameBits(fresh, again);
}

TEST(Lv2Instance, UnconnectedPortsAreSilenceDefaultsAndNothingWritten)
{
    const std::uint32_t frames = 1000;  // several of the wrapper's scratch pieces and a rest
    const std::vector<float> input = testInput(frames);
    const std::vector<float> silence(frames, 0.0f);
    const std::vector<float> ofInput = renderVst(44100.0, steadyBlocks(frames), input);
    const std::vector<float> ofSilence = renderVst(44100.0, steadyBlocks(frames), silence);

    {
        // Nothing connected at all: no crash, and the latency port (unconnected) is not written.
        Lv2Instance lv2(44100.0, false);
        lv2.connect(lv2.latencyPort, nullptr);
        lv2.run(frames);
    }
    {
        // Controls unconnected: their defaults.
        Lv2Instance lv2(44100.0, false);
        Render out{std::vector<float>(frames), std::vector<float>(frames)};
        lv2.connectAudio(input.data(), nullptr, out.left.data(), out.right.data());
        lv2.run(frames);
        expectSameBits(ofInput, out);
    }
    {
        // The processed input unconnected: silence in.
        Lv2Instance lv2(44100.0);
        Render out{std::vector<float>(frames), std::vector<float>(frames)};
        lv2.connectAudio(nullptr, input.data(), out.left.data(), out.right.data());
        lv2.run(frames);
        expectSameBits(ofSilence, out);
    }
    for (int connected : {0, 1}) {
        // One output unconnected: the other still carries the result.
        Lv2Instance lv2(44100.0);
        std::vector<float> out(frames);
        lv2.connectAudio(input.data(), nullptr, connected == 0 ? out.data() : nullptr,
                         connected == 1 ? out.data() : nullptr);
        lv2.run(frames / 2);
        lv2.connectAudio(input.data() + frames / 2, nullptr, connected == 0 ? out.data() + frames / 2 : nullptr,
                         connected == 1 ? out.data() + frames / 2 : nullptr);
        lv2.run(frames - frames / 2);
        EXPECT_EQ(firstDifference(ofInput, out), -1) << "only output " << connected + 1 << " connected";
    }
}

TEST(Lv2Instance, PortIndicesOutOfRangeAreIgnored)
{
    const std::uint32_t frames = 512;
    const std::vector<float> input = testInput(frames);
    const std::vector<float> expected = renderVst(44100.0, steadyBlocks(frames), input);

    Lv2Instance lv2(44100.0);
    Render out{std::vector<float>(frames), std::vector<float>(frames)};
    lv2.connectAudio(input.data(), input.data(), out.left.data(), out.right.data());
    std::vector<float> guard(frames, 3.0f);
    for (std::uint32_t port : {11u, 12u, 1000u, 0x7fffffffu, 0xffffffffu})
        lv2.connect(port, guard.data());
    lv2.run(frames);
    expectSameBits(expected, out);
    EXPECT_EQ(guard, std::vector<float>(frames, 3.0f));
}

TEST(Lv2Instance, AnySampleRateBehavesAsInTheVstModuleAndGivesFiniteOutput)
{
    // Not positive or not finite (1e300 and 1e39 are infinite as floats): silence. Huge, tiny and
    // odd finite rates: whatever the VST module gives at that float rate, and never a non-finite
    // sample.
    const double rates[] = {0.0, -0.0, -48000.0, std::nan(""), INFINITY, -INFINITY, 1e300, 1e39,
                            3.0e38, 1e7, 1.0, 1e-30, 65000.0, 64999.999, 22050.5};
    const std::uint32_t frames = 700;
    const std::vector<float> input = testInput(frames);
    for (double rate : rates) {
        SCOPED_TRACE(rate);
        const std::vector<float> vst = renderVst(rate, steadyBlocks(frames), input);
        const Render lv2 = renderLv2(rate, steadyBlocks(frames), input);
        expectSameBits(vst, lv2);
        EXPECT_TRUE(std::all_of(lv2.left.begin(), lv2.left.end(), [](float x) { return std::isfinite(x); }));
        const float rounded = static_cast<float>(rate);
        if (!(rounded > 0.0f) || !std::isfinite(rounded)) {
            EXPECT_EQ(lv2.left, std::vector<float>(frames, 0.0f));
            EXPECT_EQ(lv2Latency(rate), 0.0f) << "no delay to report where nothing passes";
        }
    }
}

}  // namespace
