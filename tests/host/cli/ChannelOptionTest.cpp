// SPDX-License-Identifier: GPL-3.0-or-later
// drovask render --channel through the built tool and plug-in: the chosen channel of a file whose
// channels differ renders as a mono file holding that channel, mix as a mono file holding the
// average computed here, a channel the file lacks is refused (in a batch, for that file alone).

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "SoundFile.h"
#include "ToolRun.h"

namespace {

constexpr int kRate = 44100;
// A quarter of a second: 11025 / 44100 = 0.25 s. Each channel and each average built here has this
// length.
constexpr long long kFrames = 11025;

// The float format stores the given samples without rounding, so a mono file holds the same values
// as the matching channel of an interleaved one.
Sound monoOf(const std::vector<float>& samples)
{
    return Sound{kRate, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT, samples};
}

// Three different channels: the test tone, a 330 Hz sine at 0.3 and seeded noise at 0.2.
std::vector<std::vector<float>> differentChannels()
{
    std::vector<std::vector<float>> channels = {testTone(kRate, kFrames).samples, {}, {}};
    // A fixed seed gives the same noise in every run and in each test that calls this.
    unsigned state = 12345u;
    for (long long n = 0; n < kFrames; ++n) {
        channels[1].push_back(static_cast<float>(0.3 * std::sin(2.0 * M_PI * 330.0 * static_cast<double>(n) / kRate)));
        // The state is unsigned, so the product wraps modulo 2^32, which is well defined; a signed
        // state would overflow.
        state = state * 1103515245u + 12345u;
        // The upper 24 bits lie in 0 to 16777215, so the quotient is in [0, 1) and the sample in
        // [-0.2, 0.2). A shifted state of 8388608 gives 0.5, hence a sample of 0.
        channels[2].push_back(static_cast<float>((static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 0.4));
    }
    return channels;
}

// Writes frame by frame: two channels L and R become L0, R0, L1, R1. There must be at least one
// channel, and none may be shorter than the first, whose length sets the frame count.
Sound interleave(const std::vector<std::vector<float>>& channels)
{
    Sound sound{kRate, static_cast<int>(channels.size()), SF_FORMAT_WAV | SF_FORMAT_FLOAT, {}};
    for (std::size_t n = 0; n < channels[0].size(); ++n)
        for (const std::vector<float>& channel : channels)
            sound.samples.push_back(channel[n]);
    return sound;
}

class ChannelOption : public ::testing::Test {
protected:
    // The rendered file's bytes, or "" after a failure.
    std::string render(const std::string& in, std::vector<std::string> options = {})
    {
        // Each call writes the same out.wav, so a result is kept as the returned bytes and not as
        // a path: the next call replaces the file.
        std::vector<std::string> args = {"render", in, scratch / "out.wav", "--module", DROVASK_MODULE_PATH};
        args.insert(args.end(), options.begin(), options.end());
        ToolResult result = runTool(args);
        // EXPECT and not ASSERT, because a fatal assertion can only return from a void function.
        EXPECT_EQ(result.exitCode, 0) << describe(result);
        // After a failure out.wav may still be there from an earlier call; returning "" keeps
        // those old bytes from passing as this render's result.
        return result.exitCode == 0 ? readWholeFile(scratch / "out.wav") : "";
    }

    ScratchFolder scratch;
};

TEST_F(ChannelOption, EachChannelAndTheMixRenderAsTheMonoFileHoldingThem)
{
    const std::vector<std::vector<float>> channels = differentChannels();
    const std::vector<std::vector<float>> stereo = {channels[0], channels[1]};
    ASSERT_TRUE(writeSound(scratch / "stereo.wav", interleave(stereo)));
    ASSERT_TRUE(writeSound(scratch / "three.wav", interleave(channels)));
    // File names count from 1 as --channel does: channels[0] goes to mono1.wav, channels[2] to
    // mono3.wav.
    for (int c = 0; c < 3; ++c)
        ASSERT_TRUE(writeSound(scratch / ("mono" + std::to_string(c + 1) + ".wav"), monoOf(channels[c])));
    // The mix: per frame, summed in double in channel order, divided by the count, rounded once.
    std::vector<float> average2, average3;
    for (long long n = 0; n < kFrames; ++n) {
        const std::size_t i = static_cast<std::size_t>(n);
        // Casting the first operand is enough, as the addition then converts the other to double.
        // Adding in float would round once more and could change the last bit, which a comparison
        // of whole files would show.
        average2.push_back(static_cast<float>((static_cast<double>(channels[0][i]) + channels[1][i]) / 2.0));
        average3.push_back(static_cast<float>(
            (static_cast<double>(channels[0][i]) + channels[1][i] + channels[2][i]) / 3.0));
    }
    ASSERT_TRUE(writeSound(scratch / "average2.wav", monoOf(average2)));
    ASSERT_TRUE(writeSound(scratch / "average3.wav", monoOf(average3)));

    const std::string first = render(scratch / "mono1.wav");
    const std::string second = render(scratch / "mono2.wav");
    // Two failed renders would both be "" and compare equal, so the reference must hold something.
    ASSERT_FALSE(first.empty());
    // The first two channels must render differently, or the comparisons below could not tell a
    // wrong choice of channel from the right one.
    ASSERT_NE(first, second);
    EXPECT_EQ(render(scratch / "stereo.wav"), first);  // channel 1 by default
    EXPECT_EQ(render(scratch / "stereo.wav", {"--channel", "1"}), first);
    EXPECT_EQ(render(scratch / "stereo.wav", {"--channel", "2"}), second);
    // This one also covers the joined form --channel=3. The two renders share out.wav and may run
    // in either order, but each has read its bytes back before the other begins.
    EXPECT_EQ(render(scratch / "three.wav", {"--channel=3"}), render(scratch / "mono3.wav"));
    EXPECT_EQ(render(scratch / "stereo.wav", {"--channel", "mix"}), render(scratch / "average2.wav"));
    EXPECT_EQ(render(scratch / "three.wav", {"--channel", "mix"}), render(scratch / "average3.wav"));
}

TEST_F(ChannelOption, AChannelTheFileLacksIsRefusedInABatchForThatFileAlone)
{
    const std::vector<std::vector<float>> channels = differentChannels();
    ASSERT_TRUE(writeSound(scratch / "stereo.wav", interleave({channels[0], channels[1]})));
    ASSERT_TRUE(writeSound(scratch / "mono.wav", monoOf(channels[0])));

    // 3 is a valid value for the option, and only this file has too few channels. That makes it a
    // failed render with exit code 1, not a usage error with exit code 2.
    ToolResult single = runTool({"render", scratch / "stereo.wav", scratch / "out.wav", "--channel", "3", "--module",
                                 DROVASK_MODULE_PATH});
    EXPECT_EQ(single.exitCode, 1) << describe(single);
    EXPECT_NE(single.err.find("stereo.wav' has 2 channels, no channel 3"), std::string::npos) << single.err;
    EXPECT_FALSE(fileExists(scratch / "out.wav"));

    // Channel 2 exists in stereo.wav but not in mono.wav, so one job succeeds and the other fails;
    // the failure alone makes the batch exit with 1.
    ToolResult batch = runTool({"render", scratch / "stereo.wav", scratch / "mono.wav", "-o", scratch / "out", "-j", "2",
                                "--channel", "2", "--module", DROVASK_MODULE_PATH});
    EXPECT_EQ(batch.exitCode, 1) << describe(batch);
    EXPECT_NE(batch.err.find("mono.wav' has 1 channel, no channel 2"), std::string::npos) << batch.err;
    EXPECT_NE(batch.out.find("1 rendered, 1 failed"), std::string::npos) << batch.out;
    EXPECT_FALSE(fileExists(scratch / "out/mono.wav"));
    ASSERT_TRUE(writeSound(scratch / "second.wav", monoOf(channels[1])));
    // The surviving job must have rendered its second channel and not the default first one. The
    // batch wrote into the folder out, so the out.wav of this render does not touch its result.
    EXPECT_EQ(readWholeFile(scratch / "out/stereo.wav"), render(scratch / "second.wav"));
}

TEST_F(ChannelOption, BadValuesAndOtherCommandsAreUsageErrors)
{
    // The test creates no in.wav: the bad option has to be reported as such, with exit code 2,
    // whether or not the input could be read. Some rows give only the start of the message, since
    // it is searched for as a substring.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"render", "in.wav", "out.wav", "--channel", "0"}, "--channel needs a channel number from 1 to 1024 or 'mix'"},
        {{"render", "in.wav", "out.wav", "--channel", "left"}, "--channel needs a channel number"},
        {{"render", "in.wav", "out.wav", "--channel", "1.5"}, "--channel needs a channel number"},
        // live chooses its input port; the demo has one channel.
        {{"live", "--channel", "2"}, "unknown option '--channel'"},
        {{"demo", "--channel", "2"}, "unknown option '--channel'"},
    };
    for (const auto& [args, message] : cases) {
        ToolResult result = runTool(args);
        // The command and its last word, here the refused value, identify the failing row.
        EXPECT_EQ(result.exitCode, 2) << args[0] << " " << args[args.size() - 1] << "\n" << describe(result);
        EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
    }
}

}  // namespace
