// SPDX-License-Identifier: GPL-3.0-or-later
// What the host does to a plug-in, as a recording plug-in sees it: the entry found under "main",
// the callback's answers, the order of the lifecycle requests, the parameters, the block sizes and
// the buffers of processReplacing.

#include <gtest/gtest.h>

#include <sstream>

#include "ScratchFolder.h"
#include "SoundFile.h"
#include "ToolRun.h"

namespace {

const char* const kRecorder = DROVASK_FAKE_DIR "/RecorderModule.so";

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        result.push_back(line);
    return result;
}

// Runs of the same line as one line with "xN" appended.
std::vector<std::string> collapsed(const std::vector<std::string>& all)
{
    std::vector<std::string> result;
    for (std::size_t i = 0; i < all.size();) {
        std::size_t j = i;
        while (j < all.size() && all[j] == all[i])
            ++j;
        result.push_back(j - i > 1 ? all[i] + " x" + std::to_string(j - i) : all[i]);
        i = j;
    }
    return result;
}

ToolResult runRecorded(const ScratchFolder& scratch, std::vector<std::string> args)
{
    ToolCall call{std::move(args)};
    call.environment = {{"DROVASK_RECORDER_LOG", scratch / "recorder.log"}};
    return runTool(call);
}

TEST(Lifecycle, InfoOpensAndClosesTheInstanceInOrder)
{
    ScratchFolder scratch;
    ToolResult result = runRecorded(scratch, {"info", "--module", kRecorder});
    ASSERT_EQ(result.exitCode, 0) << describe(result);
    EXPECT_NE(result.out.find("Effect name:    Recorder"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Unique ID:      Rec1"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("MASTER  0.50     units"), std::string::npos) << result.out;
    std::vector<std::string> expected = {"version 2400", "unsupported 0", "open", "rate 48000", "block 512",
                                         "mains 1", "mains 0", "close"};
    // Then one instance per rate measures the delay: an impulse and a second of silence.
    for (const char* rate : {"44100", "48000", "96000"}) {
        std::string frames = rate == std::string("44100") ? "x86" : rate == std::string("48000") ? "x93" : "x187";
        std::string last = rate == std::string("44100") ? "process 68" : rate == std::string("48000") ? "process 384"
                                                                                                      : "process 256";
        expected.insert(expected.end(), {"version 2400", "unsupported 0", "open", std::string("rate ") + rate,
                                         "block 512", "mains 1", "process 512 inputs-equal own-buffers " + frames,
                                         last + " inputs-equal own-buffers", "mains 0", "close"});
    }
    EXPECT_EQ(collapsed(lines(readWholeFile(scratch / "recorder.log"))), expected);
}

TEST(Lifecycle, RenderSetsRateBlockAndParametersAndFeedsBothInputs)
{
    ScratchFolder scratch;
    // Two channels that differ: only the first may reach the plug-in.
    Sound input = testTone(44100, 1000, 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    ASSERT_TRUE(writeSound(scratch / "in.flac", input));
    ToolResult result = runRecorded(scratch, {"render", scratch / "in.flac", scratch / "out.wav", "--module",
                                              kRecorder, "--block", "300", "--master", "0.25"});
    ASSERT_EQ(result.exitCode, 0) << describe(result);
    EXPECT_NE(result.err.find("has 2 channels; only the first feeds the plug-in"), std::string::npos) << result.err;

    // The render's instance, and while it is open, an instance with the same rate, block size
    // and settings that measures the delay (it reports none): an impulse and a second of silence.
    std::vector<std::string> expected = {"version 2400", "unsupported 0", "open", "rate 44100", "block 300", "mains 1",
                                         "set 0 0.25"};
    expected.insert(expected.end(), {"version 2400", "unsupported 0", "open", "rate 44100", "block 300", "mains 1",
                                     "set 0 0.25", "process 300 inputs-equal own-buffers x147", "mains 0", "close"});
    // The recorder passes its input: a delay of 0, so the render is the input's 1000 frames.
    expected.insert(expected.end(), {"process 300 inputs-equal own-buffers x3", "process 100 inputs-equal own-buffers",
                                     "mains 0", "close"});
    EXPECT_EQ(collapsed(lines(readWholeFile(scratch / "recorder.log"))), expected);

    // The recorder copies its inputs: the output is the first input channel, bit for bit.
    Sound output = readSound(scratch / "out.wav");
    ASSERT_EQ(output.channels, 2);
    EXPECT_EQ(output.sampleRate, 44100);
    EXPECT_EQ(output.channel(0), readSound(scratch / "in.flac").channel(0));
    EXPECT_EQ(output.channel(1), output.channel(0));
}

TEST(Lifecycle, ParameterNamesThePluginLacksAreRefused)
{
    ScratchFolder scratch;
    ASSERT_TRUE(writeSound(scratch / "in.wav", testTone(44100, 100)));
    ToolResult result =
        runRecorded(scratch, {"render", scratch / "in.wav", scratch / "out.wav", "--module", kRecorder, "--drive", "0.3"});
    EXPECT_EQ(result.exitCode, 2) << describe(result);
    EXPECT_NE(result.err.find("no parameter 'DRIVE'; its parameters are \"MASTER\""), std::string::npos) << result.err;
    EXPECT_FALSE(fileExists(scratch / "out.wav"));
}

}  // namespace
