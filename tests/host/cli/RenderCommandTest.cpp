// SPDX-License-Identifier: GPL-3.0-or-later
// drovask render through the built plug-in: the shape of the output file, the options, the
// formats and the refusals of bad values.

#include <gtest/gtest.h>

#include "ScratchFolder.h"
#include "SoundFile.h"
#include "ToolRun.h"

namespace {

// Runs the tool's render command on a quarter second of test tone and checks the written file, the
// printed summary and the exit code. The fixture writes the input before each test; its helper
// renders with --align, so outputs can be compared with each other sample by sample. Tests of
// valid options mostly compare a changed render with a plain one, either bit for bit or against a
// small threshold. Tests of refusals call the tool directly, because the helper expects success,
// and check that no output appears.
constexpr int kRate = 44100;
constexpr long long kFrames = 11025;  // 0.25 s

class RenderCommand : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so no test works on a missing
    // input.
    void SetUp() override { ASSERT_TRUE(writeSound(input, testTone(kRate, kFrames))); }

    // Renders the input into name, aligned with it (so of its length), with extra options and
    // returns the file read back.
    Sound render(const std::string& name, std::vector<std::string> options = {})
    {
        std::vector<std::string> args = {"render", input, scratch / name, "--module", DROVASK_MODULE_PATH, "--align"};
        // The extra options follow the fixed ones, so a test can add to the command line but the
        // input and output stay the first two arguments.
        args.insert(args.end(), options.begin(), options.end());
        ToolResult result = runTool(args);
        // ASSERT cannot be used in a function that returns a value, so a failed run is recorded
        // here and the file is still read afterwards.
        EXPECT_EQ(result.exitCode, 0) << describe(result);
        return readSound(scratch / name);
    }

    // Must stay declared before input: members are initialised in the order of declaration, and
    // input's path is built from this folder.
    ScratchFolder scratch;
    std::string input = scratch / "in.wav";
};

TEST_F(RenderCommand, WritesTwoEqualFloatChannelsOfTheInputsLengthAndRate)
{
    Sound output = render("out.wav");
    EXPECT_EQ(output.sampleRate, kRate);
    EXPECT_EQ(output.channels, 2);
    EXPECT_EQ(output.frames(), kFrames);
    EXPECT_EQ(output.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_EQ(output.channel(0), output.channel(1));
    EXPECT_GT(output.peak(), 0.01f);
    // Guards against a tool that merely copies its input: some sample must differ from the dry
    // tone by more than 0.01.
    EXPECT_GT(maxDifference(output.channel(0), readSound(input).channel(0)), 0.01) << "the amplifier changed nothing";
}

TEST_F(RenderCommand, SummaryGivesDurationPeakOverloadsAndSpeed)
{
    ToolResult result = runTool({"render", input, scratch / "out.wav", "--module", DROVASK_MODULE_PATH, "--align"});
    ASSERT_EQ(result.exitCode, 0) << describe(result);
    // 11025 frames at 44100 Hz are 0.25 s, printed with three decimals.
    EXPECT_NE(result.out.find("0.250 s"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("dBFS"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("over full scale"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("realtime"), std::string::npos) << result.out;
}

TEST_F(RenderCommand, EachParameterFlagReachesThePlugin)
{
    Sound reference = render("default.wav");
    // 0.5 is every parameter's default: giving it must change nothing, bit for bit.
    EXPECT_EQ(render("half.wav", {"--drive", "0.5", "--bass", "0.5", "--mid", "0.5", "--treble", "0.5", "--power",
                                  "0.5", "--master", "0.5"})
                  .samples,
              reference.samples);
    for (const char* flag : {"--drive", "--bass", "--mid", "--treble", "--power", "--master"}) {
        SCOPED_TRACE(flag);
        // flag + 2 skips the two dashes, so "--drive" renders into drive.wav. Only one parameter
        // moves away from its default per pass, so a difference can come from that flag alone.
        Sound changed = render(std::string(flag + 2) + ".wav", {flag, "0.9"});
        ASSERT_EQ(changed.frames(), kFrames);
        EXPECT_GT(maxDifference(changed.samples, reference.samples), 1e-4);
    }
}

TEST_F(RenderCommand, BlockSizeDoesNotChangeTheResult)
{
    Sound reference = render("512.wav");
    // One frame per block is the extreme case; 100 leaves a last block of 25 frames (11025 = 110 *
    // 100 + 25), and 4096 leaves one of 2833. Exact equality requires the plug-in's state to carry
    // over every block boundary.
    EXPECT_EQ(render("1.wav", {"--block", "1"}).samples, reference.samples);
    EXPECT_EQ(render("100.wav", {"--block", "100"}).samples, reference.samples);
    EXPECT_EQ(render("4096.wav", {"--block", "4096"}).samples, reference.samples);
}

TEST_F(RenderCommand, MonoBitsTailAndFlac)
{
    Sound stereo = render("stereo.wav");

    Sound mono = render("mono.wav", {"--mono"});
    EXPECT_EQ(mono.channels, 1);
    // The mono file holds the first channel unchanged, not a sum or a scaled mix.
    EXPECT_EQ(mono.samples, stereo.channel(0));

    // Without dither the only error left is that of rounding to 16 bits, which makes the tight
    // bound below possible.
    Sound pcm16 = render("pcm16.wav", {"--bits", "16", "--no-dither"});
    EXPECT_EQ(pcm16.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(pcm16.frames(), kFrames);
    // Float output may go beyond full scale but integer formats cannot, so the reference is
    // limited to -1..1 before it is compared with the PCM and FLAC files.
    std::vector<float> clipped = stereo.samples;
    for (float& sample : clipped)
        sample = std::fmax(-1.0f, std::fmin(1.0f, sample));
    // Allows one 16-bit step, 1/32768, plus a little slack for floating-point arithmetic. The FLAC
    // check below does the same with one 24-bit step, 1/8388608.
    EXPECT_LE(maxDifference(pcm16.samples, clipped), 1.0 / 32768.0 + 1e-9);

    Sound tailed = render("tail.wav", {"--tail", "0.5"});
    // Half a second adds 22050 frames to the 11025 of the input, 33075 in all.
    ASSERT_EQ(tailed.frames(), kFrames + kRate / 2);
    // The samples are interleaved stereo, so the first kFrames frames take 2 * kFrames values. The
    // tail may only append to them, not alter them.
    EXPECT_EQ(std::vector<float>(tailed.samples.begin(), tailed.samples.begin() + 2 * kFrames), stereo.samples);
    std::vector<float> tail(tailed.samples.begin() + 2 * kFrames, tailed.samples.end());
    EXPECT_GT(maxDifference(tail, std::vector<float>(tail.size(), 0.0f)), 1e-6) << "the decay is missing";

    // FLAC holds no float: 24-bit by default.
    Sound flac = render("out.flac");
    EXPECT_EQ(flac.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    EXPECT_EQ(flac.channels, 2);
    EXPECT_EQ(flac.sampleRate, kRate);
    EXPECT_LE(maxDifference(flac.samples, clipped), 1.0 / 8388608.0 + 1e-9);
    EXPECT_EQ(render("out16.flac", {"--bits", "16"}).format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    EXPECT_EQ(render("out.aiff").format, SF_FORMAT_AIFF | SF_FORMAT_FLOAT);
}

TEST_F(RenderCommand, RefusesBadValuesAndFormatsAndWritesNothing)
{
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        {{"--drive", "1.5"}, 2, "--drive 1.5 is outside the host range 0 to 1"},
        {{"--master", "-0.1"}, 2, "--master -0.1 is outside the host range 0 to 1"},
        {{"--bass", "nan"}, 2, "--bass needs a finite number"},
        {{"--treble", "loud"}, 2, "--treble needs a number"},
        {{"--bits", "8"}, 2, "--bits takes 16 or 24"},
        {{"--block", "0"}, 2, "--block needs a whole number"},
        {{"--tail", "-1"}, 2, "--tail needs a number of seconds"},
        {{"--volume", "1"}, 2, "unknown option '--volume'"},
        {{"--mono=yes"}, 2, "takes no value"},
    };
    // The cases share one output path. As each must leave it absent, a file found here was written
    // by the current case.
    std::string output = scratch / "out.wav";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::vector<std::string> args = {"render", input, output, "--module", DROVASK_MODULE_PATH};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ToolResult result = runTool(args);
        EXPECT_EQ(result.exitCode, c.exitCode) << describe(result);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_FALSE(fileExists(output));
    }

    struct FormatCase {
        const char* name;
        std::vector<std::string> args;
        const char* message;
    };
    const FormatCase formats[] = {
        {"out.xyz", {}, "cannot tell the output format"},
        {"noextension", {}, "cannot tell the output format"},
        {"out.ogg", {"--bits", "16"}, "lossy format without a bit depth"},
        {"out.opus", {}, "44100"},  // Opus runs at 8, 12, 16, 24 or 48 kHz only
    };
    for (const FormatCase& f : formats) {
        SCOPED_TRACE(f.name);
        std::vector<std::string> args = {"render", input, scratch / f.name, "--module", DROVASK_MODULE_PATH};
        args.insert(args.end(), f.args.begin(), f.args.end());
        ToolResult result = runTool(args);
        EXPECT_EQ(result.exitCode, 2) << describe(result);
        EXPECT_NE(result.err.find(f.message), std::string::npos) << result.err;
        // The folder must still hold only the input, which also rules out a partial or temporary
        // file under another name.
        EXPECT_EQ(scratch.entries(), std::vector<std::string>{"in.wav"});
    }
}

TEST_F(RenderCommand, AnyValuePassesWhenAllowed)
{
    Sound reference = render("default.wav");
    // 1.5 lies outside the range 0 to 1 that is refused without --allow-any-value. The higher peak
    // shows that the value reached the plug-in rather than being cut back to the default.
    Sound loud = render("loud.wav", {"--master", "1.5", "--allow-any-value"});
    EXPECT_EQ(loud.frames(), kFrames);
    EXPECT_GT(loud.peak(), reference.peak());
}

}  // namespace
