// SPDX-License-Identifier: GPL-3.0-or-later
// Loudness: the meter against EBU Tech 3341's first case, and --loudness through the tool read
// back by a BS.1770 meter written here from the standard (K-weighting, 400 ms blocks with 75 %
// overlap, the absolute gate at -70 LUFS and the relative gate 10 LU down).

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "SoundFile.h"
#include "ToolRun.h"
#include "host/audio/LoudnessMeter.h"

namespace {

// ITU-R BS.1770-4 at 48 kHz: the pre-filter (a high shelf) and the RLB high-pass, with the
// standard's published coefficients.
struct Biquad {
    // Coefficients are scaled so that a0 is 1. The braces at the point of use fill these five in
    // this order and leave the state below at its defaults.
    double b0, b1, b2, a1, a2;
    // The last two inputs and outputs. Zeros stand for silence before the first sample, and
    // sharing one filter between channels would mix their histories.
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    // The output is computed from the old state first; then the older slot of each pair is
    // overwritten before the newer one, or a sample of history would be lost. The a terms are
    // subtracted, which fixes the sign the coefficients must have.
    double tick(double x)
    {
        double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// Integrated loudness of a 48 kHz file's channels (left and right weight 1).
double bs1770Loudness(const Sound& sound)
{
    // The filter coefficients and the block lengths below hold at 48 kHz, so callers must pass
    // sounds at that rate.
    const int channels = sound.channels;
    const long long frames = sound.frames();
    std::vector<std::vector<double>> weighted(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c) {
        // A new pair of filters per channel, so that each channel starts from silence with its own
        // state.
        Biquad shelf{1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585};
        Biquad highPass{1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621};
        for (float sample : sound.channel(c))
            weighted[static_cast<std::size_t>(c)].push_back(highPass.tick(shelf.tick(sample)));
    }
    const long long block = 19200;  // 400 ms
    const long long step = 4800;    // 75 % overlap
    std::vector<double> blockPowers;
    // Takes whole blocks and leaves out a shorter tail. 20 s is 960000 frames and gives (960000 -
    // 19200) / 4800 + 1 = 197 blocks; fewer than 19200 frames give none.
    for (long long start = 0; start + block <= frames; start += step) {
        double power = 0.0;
        for (int c = 0; c < channels; ++c) {
            double sum = 0.0;
            for (long long n = start; n < start + block; ++n)
                sum += weighted[static_cast<std::size_t>(c)][static_cast<std::size_t>(n)] *
                       weighted[static_cast<std::size_t>(c)][static_cast<std::size_t>(n)];
            // Channel powers are summed, not averaged, so the same signal in two channels reads 3
            // dB above one.
            power += sum / static_cast<double>(block);
        }
        blockPowers.push_back(power);
    }
    // The offset cancels the K-weighting's gain near 1 kHz. A power of 0 gives minus infinity,
    // which passes no threshold.
    auto loudness = [](double power) { return -0.691 + 10.0 * std::log10(power); };
    // Averages the powers of the blocks above the threshold, not their decibel values, which would
    // give quiet blocks too much influence.
    auto gatedMean = [&](double threshold) {
        double sum = 0.0;
        int count = 0;
        for (double power : blockPowers)
            if (loudness(power) > threshold) {
                sum += power;
                ++count;
            }
        // With no block left the mean is 0, which the caller's loudness turns into minus infinity
        // instead of dividing by zero.
        return count > 0 ? sum / count : 0.0;
    };
    // Two passes: the mean of the blocks above -70 sets the second gate, so -23 LUFS puts it at
    // -33. If nothing passes the first, the gate is minus infinity, nothing exceeds it, and the
    // result is minus infinity too.
    double relativeGate = loudness(gatedMean(-70.0)) - 10.0;
    return loudness(gatedMean(relativeGate));
}

// Builds interleaved float samples with the same value in all channels of a frame, so the channels
// are fully in phase.
Sound sine(int channels, double frequency, double amplitude, double phase, double seconds)
{
    Sound sound;
    sound.sampleRate = 48000;
    sound.channels = channels;
    sound.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    for (long long n = 0; n < static_cast<long long>(seconds * 48000); ++n)
        for (int c = 0; c < channels; ++c)
            sound.samples.push_back(
                static_cast<float>(amplitude * std::sin(2.0 * M_PI * frequency * static_cast<double>(n) / 48000.0 + phase)));
    return sound;
}

// Feeds the whole sound to a new meter in one call, then reads the figure chosen by the member
// pointer. The length passed is in frames, not samples.
double measured(const Sound& sound, double (LoudnessMeter::*what)() const)
{
    LoudnessMeter meter(sound.channels, sound.sampleRate);
    meter.add(sound.samples.data(), static_cast<std::size_t>(sound.frames()));
    return (meter.*what)();
}

TEST(Loudness, MeterReadsTheEbuTestCasesAndTruePeak)
{
    // About 0.0708 at the peak. A sine's mean square is half its squared amplitude, so two
    // channels add up to the full square, 0.00501 or -23 dB; one channel alone has half that.
    const double amplitude = std::pow(10.0, -23.0 / 20.0);
    // EBU Tech 3341 case 1: 1 kHz at -23 dBFS in both channels reads -23.0 LUFS; one channel of
    // weight 1 reads 3 dB less.
    EXPECT_NEAR(measured(sine(2, 1000.0, amplitude, 0.0, 20.0), &LoudnessMeter::integratedLufs), -23.0, 0.1);
    EXPECT_NEAR(measured(sine(1, 1000.0, amplitude, 0.0, 20.0), &LoudnessMeter::integratedLufs), -26.0, 0.1);
    // The meter written here agrees with the standard's case too.
    EXPECT_NEAR(bs1770Loudness(sine(2, 1000.0, amplitude, 0.0, 20.0)), -23.0, 0.05);
    // fs/4 at 45 degrees: every sample at 0.707 (-3 dBFS), the wave itself at 0 dBTP.
    Sound between = sine(2, 12000.0, 1.0, M_PI / 4.0, 2.0);
    EXPECT_NEAR(20.0 * std::log10(between.peak()), -3.01, 0.01);
    // The meter has to find the crest between the samples, 3 dB above the largest of them; the
    // margin allows for its interpolation.
    EXPECT_NEAR(measured(between, &LoudnessMeter::truePeakDb), 0.0, 0.3);
    // Silence and less than one 400 ms block have no loudness.
    EXPECT_EQ(measured(sine(2, 1000.0, 0.0, 0.0, 2.0), &LoudnessMeter::integratedLufs), -INFINITY);
    EXPECT_EQ(measured(sine(2, 1000.0, amplitude, 0.0, 0.3), &LoudnessMeter::integratedLufs), -INFINITY);
}

class LoudnessOption : public ::testing::Test {
protected:
    // 48 kHz suits bs1770Loudness, and 4 s of input spans 37 overlapping blocks.
    void SetUp() override { ASSERT_TRUE(writeSound(input, testTone(48000, 48000 * 4))); }

    // Leaves the exit code to the caller, as the refusal cases expect a failing run.
    ToolResult render(const std::string& name, std::vector<std::string> options)
    {
        std::vector<std::string> args = {"render", input, scratch / name, "--module", DROVASK_MODULE_PATH};
        args.insert(args.end(), options.begin(), options.end());
        return runTool(args);
    }

    // The "X LUFS, true peak Y dBTP" of a summary line.
    static bool summaryFigures(const std::string& out, double& lufs, double& truePeak)
    {
        // Returns false and leaves both outputs untouched when the line has no numeric loudness,
        // as when it reads "loudness undefined".
        std::smatch figures;
        if (!std::regex_search(out, figures, std::regex("; (-?[0-9.]+) LUFS, true peak (-?[0-9.]+) dBTP; ")))
            return false;
        lufs = std::stod(figures[1]);
        truePeak = std::stod(figures[2]);
        return true;
    }

    ScratchFolder scratch;
    std::string input = scratch / "in.wav";
};

TEST_F(LoudnessOption, ReachesTheLoudnessAskedForOnAnIndependentMeter)
{
    for (const char* target : {"-23", "-16.5"}) {
        // The first element spells out its type so that the type of the list can be deduced; the
        // plain braces after it convert to that type.
        for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--mono"}, {"--bits", "24"}}) {
            SCOPED_TRACE(std::string(target) + (extra.empty() ? "" : " " + extra[0]));
            std::vector<std::string> options = {"--loudness", target, "--master", "0.3"};
            options.insert(options.end(), extra.begin(), extra.end());
            ToolResult result = render("loud.wav", options);
            ASSERT_EQ(result.exitCode, 0) << describe(result);
            Sound out = readSound(scratch / "loud.wav");
            double expected = std::stod(target);
            // Looser than the check on the tool's own figure below, because two separate meters
            // are compared here.
            EXPECT_NEAR(bs1770Loudness(out), expected, 0.2);
            double lufs = 0.0;
            double truePeak = 0.0;
            ASSERT_TRUE(summaryFigures(result.out, lufs, truePeak)) << result.out;
            EXPECT_NEAR(lufs, expected, 0.1) << result.out;
            // No --true-peak is given, so the default ceiling of -1 dBTP applies, with 0.05 dB for
            // measuring and rounding.
            EXPECT_LE(truePeak, -1.0 + 0.05) << result.out;
        }
    }
}

TEST_F(LoudnessOption, TheTruePeakCeilingLowersTheGain)
{
    // The amplifier flattens its peaks: louder than -4 LUFS, the -1 dBTP ceiling binds.
    ToolResult bound = render("bound.wav", {"--loudness", "-2", "--drive", "1"});
    ASSERT_EQ(bound.exitCode, 0) << describe(bound);
    std::smatch reached;
    // Captures the loudness reached, which has to agree with the summary line on the other stream.
    ASSERT_TRUE(std::regex_search(bound.err, reached,
                                  std::regex("the true-peak ceiling of -1.0 dBTP binds: (-?[0-9.]+) LUFS instead of -2.0")))
        << bound.err;
    double lufs = 0.0;
    double truePeak = 0.0;
    ASSERT_TRUE(summaryFigures(bound.out, lufs, truePeak)) << bound.out;
    EXPECT_NEAR(lufs, std::stod(reached[1]), 0.1);
    EXPECT_LT(lufs, -2.0);
    // Checked on both sides: when the ceiling binds, the gain should bring the peak up to it, not
    // merely keep it below.
    EXPECT_NEAR(truePeak, -1.0, 0.1);
    Sound out = readSound(scratch / "bound.wav");
    EXPECT_NEAR(bs1770Loudness(out), lufs, 0.2);
    // The sample peak can't lie above the true peak, so the ceiling bounds it as well.
    EXPECT_LE(20.0 * std::log10(out.peak()), -1.0 + 1e-3);

    // Same request with the ceiling 5 dB lower: the peak has to follow the option and not stay at
    // the default.
    ToolResult lower = render("lower.wav", {"--loudness", "-2", "--drive", "1", "--true-peak", "-6"});
    ASSERT_EQ(lower.exitCode, 0) << describe(lower);
    ASSERT_TRUE(summaryFigures(lower.out, lufs, truePeak)) << lower.out;
    EXPECT_NEAR(truePeak, -6.0, 0.1);
}

TEST_F(LoudnessOption, UndefinedLoudnessRendersWithoutGainAndRefusalsAreUsageErrors)
{
    // 9600 frames, or 0.2 s: half of one 400 ms block.
    ASSERT_TRUE(writeSound(scratch / "short.wav", testTone(48000, 48000 / 5)));
    // Two ways to have no loudness: an input too short for a block, and an output silenced by the
    // master. The first entry is the input path, the rest are options.
    for (const std::vector<std::string>& kind :
         {std::vector<std::string>{scratch / "short.wav"}, {input, "--master", "0"}}) {
        // A size of 1 in the trace is the short input, 3 the silenced one.
        SCOPED_TRACE(kind.size());
        std::vector<std::string> plainArgs = {"render", kind[0], scratch / "plain.wav", "--module", DROVASK_MODULE_PATH};
        plainArgs.insert(plainArgs.end(), kind.begin() + 1, kind.end());
        ASSERT_EQ(runTool(plainArgs).exitCode, 0);
        std::vector<std::string> loudArgs = plainArgs;
        // Index 2 is the output path. Apart from that and --loudness the two runs share their
        // arguments, so the files can be compared directly.
        loudArgs[2] = scratch / "loud.wav";
        loudArgs.insert(loudArgs.end(), {"--loudness", "-14"});
        ToolResult loud = runTool(loudArgs);
        ASSERT_EQ(loud.exitCode, 0) << describe(loud);
        // The slash binds tighter than the plus, so the path is built first and then joined into
        // the message.
        EXPECT_NE(loud.err.find("warning: '" + scratch / "loud.wav" + "': the loudness is undefined"), std::string::npos)
            << loud.err;
        EXPECT_NE(loud.out.find("loudness undefined, true peak"), std::string::npos) << loud.out;
        // Byte-for-byte equality shows that an undefined loudness leaves the samples without any
        // gain.
        EXPECT_TRUE(readWholeFile(scratch / "loud.wav") == readWholeFile(scratch / "plain.wav"));
    }

    struct Case {
        std::vector<std::string> options;
        // A part of the expected error text; it also labels the case in the trace.
        const char* message;
    };
    // Covers options that conflict, a ceiling without the option it belongs to, and values outside
    // the accepted range.
    const Case cases[] = {
        {{"--loudness", "-23", "--gain", "-3"}, "--loudness sets the output level by loudness: not with --gain"},
        {{"--normalize", "-1", "--loudness", "-23"}, "not with --normalize"},
        {{"--true-peak", "-2"}, "--true-peak is the ceiling of --loudness"},
        {{"--loudness", "3"}, "--loudness needs a loudness in LUFS from -70 to 0, not '3'"},
        {{"--loudness", "-23", "--true-peak", "1"}, "--true-peak needs a number of decibels from -70 to 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ToolResult result = render("refused.wav", c.options);
        EXPECT_EQ(result.exitCode, 2) << describe(result);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // The refusal has to come before the output is created.
        EXPECT_FALSE(fileExists(scratch / "refused.wav"));
    }
}

}  // namespace
