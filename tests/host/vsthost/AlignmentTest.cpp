// SPDX-License-Identifier: GPL-3.0-or-later
// The plug-in's delay. Our module is taken at the chain's delay (what LV2 hosts and JACK are told),
// a little before the peak of its impulse response, which drovask info measures and which is
// compared with the independent reference renderer's; another module at the peak drovask
// measures. OUT's length and alignment with and without --align; --latency and the responses
// without a clear peak.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ReferenceChain.h"
#include "product/ChainDelay.h"
#include "ScratchFolder.h"
#include "SoundFile.h"
#include "ToolRun.h"

namespace {

constexpr float kImpulseLevel = 0.001f;  // -60 dBFS, as drovask measures
constexpr long long kImpulseFrame = 1000;
// The delay of fakes/DelayModule.cpp, which reports none.
constexpr long long kFakeDelay = 37;
const char* const kDelayModule = DROVASK_FAKE_DIR "/DelayModule.so";

long long peakFrame(const std::vector<float>& samples)
{
    auto peak = std::max_element(samples.begin(), samples.end(),
                                 [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    return peak - samples.begin();
}

// The frame at which the reference renderer's response to an impulse at frame 0 peaks.
long long referencePeak(int rate)
{
    reference::ReferenceChain chain;
    chain.setSampleRate(static_cast<float>(rate));
    std::vector<float> impulse(static_cast<std::size_t>(rate), 0.0f);
    impulse[0] = kImpulseLevel;
    std::vector<float> response(impulse.size());
    for (std::size_t start = 0; start < impulse.size(); start += 512) {
        int frames = static_cast<int>(std::min<std::size_t>(512, impulse.size() - start));
        chain.processBlock(impulse.data() + start, response.data() + start, frames);
    }
    return peakFrame(response);
}

Sound impulseAt(int rate, long long frames)
{
    Sound sound = testTone(rate, frames);
    std::fill(sound.samples.begin(), sound.samples.end(), 0.0f);
    sound.samples[kImpulseFrame] = kImpulseLevel;
    return sound;
}

TEST(Alignment, OurModuleAlignsByTheChainDelayInfoShowsTheMeasuredPeak)
{
    ScratchFolder scratch;
    ToolResult info = runTool({"info", "--module", DROVASK_MODULE_PATH});
    ASSERT_EQ(info.exitCode, 0) << describe(info);
    EXPECT_NE(info.out.find("\nChain delay:    189 at 44100 Hz, 189 at 48000 Hz, 378 at 96000 Hz"), std::string::npos)
        << info.out;
    for (int rate : {44100, 48000, 96000}) {
        SCOPED_TRACE(rate);
        const long long peak = referencePeak(rate);
        const long long delay = chainDelayFrames(rate);
        // The other filters add a few frames after the FIRs' delay (the LV2 port's tolerance).
        EXPECT_GE(peak, delay);
        EXPECT_LE(peak, delay + 8);
        EXPECT_NE(info.out.find(" " + std::to_string(peak) + " at " + std::to_string(rate) + " Hz"), std::string::npos)
            << info.out;

        long long frames = rate / 4;
        std::string in = scratch / "impulse.wav";
        ASSERT_TRUE(writeSound(in, impulseAt(rate, frames)));
        struct Case {
            std::vector<std::string> options;
            long long frames;
            long long peak;
        };
        const Case cases[] = {
            {{"--align"}, frames, kImpulseFrame + peak - delay},
            {{}, frames + delay, kImpulseFrame + peak},
            {{"--align", "--tail", "0.1"}, frames + rate / 10, kImpulseFrame + peak - delay},
            {{"--tail", "0.1"}, frames + delay + rate / 10, kImpulseFrame + peak},
            {{"--align", "--block", "77"}, frames, kImpulseFrame + peak - delay},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.options.empty() ? "no options" : c.options.back());
            std::vector<std::string> args = {"render", in, scratch / "out.wav", "--module", DROVASK_MODULE_PATH};
            args.insert(args.end(), c.options.begin(), c.options.end());
            ToolResult result = runTool(args);
            ASSERT_EQ(result.exitCode, 0) << describe(result);
            Sound out = readSound(scratch / "out.wav");
            EXPECT_EQ(out.frames(), c.frames);
            EXPECT_EQ(peakFrame(out.channel(0)), c.peak);
            if (c.options.size() > 0 && c.options[0] == "--align") {
                EXPECT_NE(result.err.find("a delay of " + std::to_string(delay) + " frames (Drovask_fixed's chain delay"),
                          std::string::npos)
                    << result.err;
            }
        }
    }
}

TEST(Alignment, AnotherModuleAlignsByItsMeasuredPeak)
{
    ScratchFolder scratch;
    const int rate = 48000;
    const long long frames = 12000;
    ASSERT_TRUE(writeSound(scratch / "impulse.wav", impulseAt(rate, frames)));
    ToolResult info = runTool({"info", "--module", kDelayModule});
    ASSERT_EQ(info.exitCode, 0) << describe(info);
    EXPECT_NE(info.out.find("(measured: 37 at 44100 Hz, 37 at 48000 Hz, 37 at 96000 Hz)"), std::string::npos) << info.out;
    EXPECT_EQ(info.out.find("Chain delay:"), std::string::npos) << info.out;
    struct Case {
        std::vector<std::string> options;
        long long frames;
        long long peak;
    };
    const Case cases[] = {
        {{"--align"}, frames, kImpulseFrame},
        {{}, frames + kFakeDelay, kImpulseFrame + kFakeDelay},
        {{"--align", "--block", "5"}, frames, kImpulseFrame},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.empty() ? "no options" : c.options.back());
        std::vector<std::string> args = {"render", scratch / "impulse.wav", scratch / "out.wav", "--module", kDelayModule,
                                         "-v"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ToolResult result = runTool(args);
        ASSERT_EQ(result.exitCode, 0) << describe(result);
        EXPECT_NE(result.err.find("37 frames (measured: the peak"), std::string::npos) << result.err;
        Sound out = readSound(scratch / "out.wav");
        EXPECT_EQ(out.frames(), c.frames);
        EXPECT_EQ(peakFrame(out.channel(0)), c.peak);
    }
}

TEST(Alignment, LatencyByHandAndResponsesWithoutAClearPeak)
{
    ScratchFolder scratch;
    const int rate = 48000;
    const long long frames = 12000;
    long long peak = referencePeak(rate);
    ASSERT_TRUE(writeSound(scratch / "impulse.wav", impulseAt(rate, frames)));
    struct Case {
        std::string module;
        std::vector<std::string> options;
        long long peak;  // -1: silent output
        const char* message;
    };
    const Case cases[] = {
        {DROVASK_MODULE_PATH, {"--latency", "100"}, kImpulseFrame + peak - 100,
         "a delay of 100 frames (given by --latency)"},
        {DROVASK_MODULE_PATH, {"--latency", "0"}, kImpulseFrame + peak, "a delay of 0 frames (given by --latency)"},
        {kDelayModule, {"--latency", "30"}, kImpulseFrame + kFakeDelay - 30, "a delay of 30 frames (given by --latency)"},
        // Our module's delay is known, whatever the settings: MASTER 0 silences the response and
        // still shifts it by the chain's delay.
        {DROVASK_MODULE_PATH, {"--master", "0"}, -1, "a delay of 189 frames (Drovask_fixed's chain delay"},
        // Another module's silent response has nothing to measure: no shift, and a hint.
        {kDelayModule, {"--param", "LEVEL=0"}, -1,
         "a delay of 0 frames (the plug-in reports none and its impulse response is silent; --latency N sets it)"},
        // A plug-in that passes its input has no delay.
        {DROVASK_FAKE_DIR "/RecorderModule.so", {}, kImpulseFrame, "a delay of 0 frames (measured"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args = {"render", scratch / "impulse.wav", scratch / "out.wav", "--module", c.module,
                                         "--align"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ToolResult result = runTool(args);
        ASSERT_EQ(result.exitCode, 0) << describe(result);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        Sound out = readSound(scratch / "out.wav");
        EXPECT_EQ(out.frames(), frames);
        if (c.peak < 0)
            EXPECT_EQ(out.peak(), 0.0f);
        else
            EXPECT_EQ(peakFrame(out.channel(0)), c.peak);
    }
}

}  // namespace
