// SPDX-License-Identifier: GPL-3.0-or-later
// drovask demo: the built-in riff, dry (through the recording plug-in, which passes its input,
// without the cabinet) and through the amplifier and the speaker cabinet.

#include <gtest/gtest.h>

#include <cmath>

#include "ScratchFolder.h"
#include "SoundFile.h"
#include "ToolRun.h"

namespace {

TEST(DemoCommand, TheDryPhraseIsTenSecondsAt48000HzPeakingAtMinus6dBFS)
{
    ScratchFolder scratch;
    // The recording fake passes its input, and --cab none leaves out the speaker cabinet.
    ToolResult result = runTool(
        {"demo", scratch / "dry.wav", "--module", DROVASK_FAKE_DIR "/RecorderModule.so", "--mono", "--cab", "none"});
    ASSERT_EQ(result.exitCode, 0) << describe(result);
    Sound dry = readSound(scratch / "dry.wav");
    EXPECT_EQ(dry.sampleRate, 48000);
    EXPECT_EQ(dry.frames(), 480000);
    EXPECT_NEAR(20.0 * std::log10(dry.peak()), -6.02, 0.01);
    // Notes all along: every half second holds sound, and the last 10 ms fade to near silence.
    for (long long start = 0; start + 24000 <= 456000; start += 24000) {
        float peak = 0.0f;
        for (long long n = start; n < start + 24000; ++n)
            peak = std::fmax(peak, std::fabs(dry.samples[static_cast<std::size_t>(n)]));
        EXPECT_GT(peak, 0.02f) << "silent from " << start;
    }
    for (long long n = 479520; n < 480000; ++n)
        EXPECT_LE(std::fabs(dry.samples[static_cast<std::size_t>(n)]), 0.01f);
}

TEST(DemoCommand, WritesDrovaskDemoWavByDefaultTheSameEachTime)
{
    ScratchFolder scratch;
    ToolCall call{{"demo"}};
    call.workingFolder = scratch.path();
    ToolResult first = runTool(call);
    ASSERT_EQ(first.exitCode, 0) << describe(first);
    Sound demo = readSound(scratch / "drovask-demo.wav");
    EXPECT_EQ(demo.sampleRate, 48000);
    EXPECT_EQ(demo.channels, 2);
    // Ten seconds and the amplifier's delay, a few milliseconds.
    EXPECT_GT(demo.frames(), 480000);
    EXPECT_LT(demo.frames(), 480000 + 480);
    EXPECT_EQ(demo.channel(0), demo.channel(1));
    EXPECT_GT(demo.peak(), 0.1f);

    call.args = {"demo", "again.wav", "--drive", "0.5"};
    ToolResult second = runTool(call);
    ASSERT_EQ(second.exitCode, 0) << describe(second);
    EXPECT_EQ(readSound(scratch / "again.wav").samples, demo.samples);
}

}  // namespace
