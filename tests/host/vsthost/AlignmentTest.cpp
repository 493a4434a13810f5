// The plug-in's delay: measured as the peak of its impulse response, compared with the peak of
// the independent reference renderer's impulse response; OUT's length and alignment with and
// without --align; --latency and the responses without a clear peak.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ReferenceChain.h"
#include "ScratchFolder.h"
#include "SoundFile.h"
#include "ToolRun.h"

namespace {

constexpr float kImpulseLevel = 0.001f;  // -60 dBFS, as drovask measures
constexpr long long kImpulseFrame = 1000;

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

TEST(Alignment, DelayIsTheImpulseResponsePeakAndAlignRemovesIt)
{
    ScratchFolder scratch;
    ToolResult info = runTool({"info", "--module", DROVASK_MODULE_PATH});
    ASSERT_EQ(info.exitCode, 0) << describe(info);
    for (int rate : {44100, 48000, 96000}) {
        SCOPED_TRACE(rate);
        long long delay = referencePeak(rate);
        EXPECT_GT(delay, 0);
        EXPECT_NE(info.out.find(" " + std::to_string(delay) + " at " + std::to_string(rate) + " Hz"),
                  std::string::npos)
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
            {{"--align"}, frames, kImpulseFrame},
            {{}, frames + delay, kImpulseFrame + delay},
            {{"--align", "--tail", "0.1"}, frames + rate / 10, kImpulseFrame},
            {{"--tail", "0.1"}, frames + delay + rate / 10, kImpulseFrame + delay},
            {{"--align", "--block", "77"}, frames, kImpulseFrame},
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
                EXPECT_NE(result.err.find("a delay of " + std::to_string(delay) + " frames (measured"),
                          std::string::npos)
                    << result.err;
            }
        }
    }
}

TEST(Alignment, LatencyByHandAndResponsesWithoutAClearPeak)
{
    ScratchFolder scratch;
    const int rate = 48000;
    const long long frames = 12000;
    long long delay = referencePeak(rate);
    ASSERT_TRUE(writeSound(scratch / "impulse.wav", impulseAt(rate, frames)));
    struct Case {
        std::string module;
        std::vector<std::string> options;
        long long peak;  // -1: silent output
        const char* message;
    };
    const Case cases[] = {
        {DROVASK_MODULE_PATH, {"--latency", "100"}, kImpulseFrame + delay - 100,
         "a delay of 100 frames (given by --latency)"},
        {DROVASK_MODULE_PATH, {"--latency", "0"}, kImpulseFrame + delay, "a delay of 0 frames (given by --latency)"},
        // MASTER 0 silences the response: nothing to measure, so no shift, and a hint.
        {DROVASK_MODULE_PATH, {"--master", "0"}, -1, "a delay of 0 frames (the plug-in reports none and its impulse response is silent; --latency N sets it)"},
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
