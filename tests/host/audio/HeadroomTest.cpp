// SPDX-License-Identifier: GPL-3.0-or-later
// Level and bit depth of the written file: --gain on the plug-in's float output, TPDF dither on
// 16-bit PCM, the clipping report and --normalize.

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include <sndfile.h>

#include "ScratchFolder.h"
#include "SoundFile.h"
#include "ToolRun.h"

namespace {

// Runs the command-line tool's render on a generated tone and checks the level and bit depth of
// what it writes. SetUp writes the input into a scratch folder, render runs the tool with the
// shared arguments plus a test's own options, and the tests read the outputs back through
// readSound or, for raw 16-bit steps, pcm16. Float renders without clipping serve as the reference
// from which the expected gain, clip count and normalized samples are worked out.
class Headroom : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(writeSound(input, testTone(44100, 22050))); }

    // A failed run is recorded with EXPECT, since gtest's ASSERT macros need a void function; the
    // caller therefore goes on with whatever file is there.
    ToolResult render(const std::string& in, const std::string& name, std::vector<std::string> options)
    {
        std::vector<std::string> args = {"render", in, scratch / name, "--module", DROVASK_MODULE_PATH, "--align"};
        args.insert(args.end(), options.begin(), options.end());
        ToolResult result = runTool(args);
        EXPECT_EQ(result.exitCode, 0) << describe(result);
        return result;
    }

    // The file's samples as integers of its PCM depth.
    static std::vector<int> pcm16(const std::string& path)
    {
        // Reading shorts from a 16-bit file gives the stored integers unscaled, so one step of
        // dither shows as 1.
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        std::vector<short> samples(static_cast<std::size_t>(info.frames * info.channels));
        if (file != nullptr) {
            sf_read_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
            sf_close(file);
        }
        return std::vector<int>(samples.begin(), samples.end());
    }

    // Must stay declared above input, whose initializer builds its path from it.
    ScratchFolder scratch;
    std::string input = scratch / "in.wav";
};

TEST_F(Headroom, GainScalesThePluginsFloatOutput)
{
    // The comma operator runs the render first, drops its result and passes on the path, so the
    // file exists before readSound opens it.
    Sound plain = readSound((render(input, "plain.wav", {}), scratch / "plain.wav"));
    Sound quieter = readSound((render(input, "quieter.wav", {"--gain", "-6.5"}), scratch / "quieter.wav"));
    ASSERT_EQ(quieter.samples.size(), plain.samples.size());
    // -6.5 dB is a factor of about 0.4732.
    double factor = std::pow(10.0, -6.5 / 20.0);
    // The match is exact: the product is formed in double and rounded to float once. A gain
    // applied in single precision could differ in the last bit.
    for (std::size_t i = 0; i < plain.samples.size(); ++i)
        ASSERT_EQ(quieter.samples[i], static_cast<float>(static_cast<double>(plain.samples[i]) * factor)) << i;
}

TEST_F(Headroom, DitherIsTpdfOfOneLsbAndTheSameEachRun)
{
    // MASTER 0 silences the plug-in: what the file holds is the dither alone.
    Sound silence = testTone(44100, 88200);
    // Zeroing the samples in place keeps the tone's rate, channels and length.
    std::fill(silence.samples.begin(), silence.samples.end(), 0.0f);
    ASSERT_TRUE(writeSound(scratch / "silence.wav", silence));
    render(scratch / "silence.wav", "a.wav", {"--bits", "16", "--master", "0"});
    render(scratch / "silence.wav", "b.wav", {"--bits", "16", "--master", "0"});
    // Compares whole files byte for byte, headers included, so the dither has to repeat exactly
    // from run to run.
    EXPECT_TRUE(readWholeFile(scratch / "a.wav") == readWholeFile(scratch / "b.wav"));

    std::vector<int> samples = pcm16(scratch / "a.wav");
    ASSERT_EQ(samples.size(), 2u * 88200);
    long long nonZero = 0;
    double energy = 0.0;
    for (int sample : samples) {
        // Triangular noise within one step either side of zero rounds to -1, 0 or 1. The part
        // beyond +0.5 has probability 0.5 * 0.5 / 2 = 0.125, and both sides together give the 0.25
        // expected below.
        ASSERT_LE(std::abs(sample), 1);
        nonZero += sample != 0;
        energy += static_cast<double>(sample) * sample;
    }
    double rms = std::sqrt(energy / static_cast<double>(samples.size()));
    // A quarter of the samples at +-1 LSB: 0.5 LSB RMS, -96.3 dBFS.
    EXPECT_NEAR(static_cast<double>(nonZero) / static_cast<double>(samples.size()), 0.25, 0.01);
    EXPECT_NEAR(20.0 * std::log10(rms / 32768.0), -96.33, 0.2);

    render(scratch / "silence.wav", "plain.wav", {"--bits", "16", "--master", "0", "--no-dither"});
    for (int sample : pcm16(scratch / "plain.wav"))
        ASSERT_EQ(sample, 0);
    // 24-bit PCM gets no dither.
    render(scratch / "silence.wav", "deep.wav", {"--bits", "24", "--master", "0"});
    EXPECT_EQ(readSound(scratch / "deep.wav").peak(), 0.0f);
}

TEST_F(Headroom, ClippingIsCountedOncePerSampleAndAGainSuggested)
{
    // +12 dB is a factor of about 3.98. A float file keeps values beyond 1.0, so the samples that
    // 16-bit PCM would clip can be counted here.
    Sound floats = readSound((render(input, "float.wav", {"--gain", "12"}), scratch / "float.wav"));
    long long over = 0;
    // Index 2 * frame is the first of two interleaved channels, so a frame adds at most one.
    // Rounding comes before the comparison: 0.99999 scales to 32767.67, rounds to 32768 and
    // counts, while -1.0 gives -32768, which still fits.
    for (long long frame = 0; frame < floats.frames(); ++frame)
        over += std::nearbyint(static_cast<double>(floats.samples[static_cast<std::size_t>(2 * frame)]) * 32768.0) >
                    32767.0 ||
                std::nearbyint(static_cast<double>(floats.samples[static_cast<std::size_t>(2 * frame)]) * 32768.0) <
                    -32768.0;
    ASSERT_GT(over, 100);

    // Dither is off because it could push samples near the limit across it and change the count.
    ToolResult clipped = render(input, "pcm.wav", {"--gain", "12", "--bits", "16", "--no-dither"});
    std::string count = std::to_string(over);
    EXPECT_NE(clipped.out.find(count + " samples over full scale (clipped in the file)"), std::string::npos)
        << clipped.out;
    // The matches point into clipped.err, so that string has to outlive advice.
    std::smatch advice;
    ASSERT_TRUE(std::regex_search(clipped.err, advice,
                                  std::regex(count + " samples clipped at full scale; --gain (-?[0-9.]+)")))
        << clipped.err;
    // The suggested gain brings the peak under full scale.
    Sound fixed = readSound((render(input, "fixed.wav", {"--gain", advice[1].str(), "--bits", "16"}), scratch / "fixed.wav"));
    EXPECT_LT(fixed.peak(), 1.0f);
    // The lower bound, about -0.45 dB, rejects a suggestion that turns the level down further than
    // needed.
    EXPECT_GT(fixed.peak(), 0.95f);

    ToolResult fine = render(input, "fine.wav", {"--bits", "16", "--gain", "-6"});
    EXPECT_EQ(fine.err.find("clipped"), std::string::npos) << fine.err;
}

TEST_F(Headroom, NormalizeSetsThePeakWithoutASecondRun)
{
    Sound plain = readSound((render(input, "plain.wav", {}), scratch / "plain.wav"));
    for (const char* level : {"-1", "-20.5", "0"}) {
        SCOPED_TRACE(level);
        Sound normal = readSound((render(input, "normal.wav", {"--normalize", level}), scratch / "normal.wav"));
        // Target level over the measured peak: for -20.5 dB and a peak of 0.5 that is 0.0944 /
        // 0.5, or about 0.189.
        double factor = std::pow(10.0, std::stod(level) / 20.0) / static_cast<double>(plain.peak());
        ASSERT_EQ(normal.samples.size(), plain.samples.size());
        for (std::size_t i = 0; i < plain.samples.size(); ++i)
            ASSERT_EQ(normal.samples[i], static_cast<float>(static_cast<double>(plain.samples[i]) * factor)) << i;
        EXPECT_NEAR(20.0 * std::log10(normal.peak()), std::stod(level), 1e-5);
    }
    // Into 16-bit PCM: dithered after the scaling, within a step of the level asked.
    Sound pcm = readSound((render(input, "pcm.wav", {"--normalize", "-3", "--bits", "16"}), scratch / "pcm.wav"));
    // At -3 dB the peak is near step 23198, where one step is about 0.0004 dB, well inside the
    // tolerance.
    EXPECT_NEAR(20.0 * std::log10(pcm.peak()), -3.0, 0.01);
}

}  // namespace
