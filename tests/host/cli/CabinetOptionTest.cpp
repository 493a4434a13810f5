// SPDX-License-Identifier: GPL-3.0-or-later
// drovask render, demo and batches with --cab, through the built tool and plug-in: the cabinet's
// output against a plain convolution of the bare render computed here, the same bits for every
// block size, where it sits among --align, --normalize and --mono, each batch job with its own
// cabinet, and the impulse responses it refuses before writing anything.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "SoundFile.h"
#include "ToolRun.h"

namespace {

constexpr int kRate = 44100;
constexpr long long kFrames = 11025;  // 0.25 s

// An impulse response file: channels of equal length at rate, 32-bit float.
bool writeImpulseResponse(const std::string& path, const std::vector<std::vector<float>>& channels, int rate = kRate)
{
    Sound ir;
    ir.sampleRate = rate;
    ir.channels = static_cast<int>(channels.size());
    ir.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    for (std::size_t n = 0; n < channels[0].size(); ++n)
        for (const std::vector<float>& channel : channels)
            ir.samples.push_back(channel[n]);
    return writeSound(path, ir);
}

// A cabinet-like IR: seeded noise under an exponential decay from 1 to 0.01 over frames taps
// (well above the -90 dB trim, so every tap is kept).
std::vector<float> decayingNoise(std::uint64_t seed, std::size_t frames)
{
    std::mt19937_64 generator(seed);
    std::vector<float> h(frames);
    for (std::size_t k = 0; k < frames; ++k) {
        double uniform = static_cast<double>(generator() >> 11) * 0x1.0p-53 * 2.0 - 1.0;
        h[k] = static_cast<float>(uniform * std::pow(0.01, static_cast<double>(k) / static_cast<double>(frames)));
    }
    h[0] = 1.0f;
    return h;
}

// y[n] = Σ h[k]·x[n − k] in long double, rounded to float at the end.
std::vector<float> convolve(const std::vector<float>& x, const std::vector<float>& h)
{
    std::vector<float> y(x.size());
    for (std::size_t n = 0; n < x.size(); ++n) {
        long double sum = 0.0L;
        for (std::size_t k = 0; k < h.size() && k <= n; ++k)
            sum += static_cast<long double>(h[k]) * x[n - k];
        y[n] = static_cast<float>(sum);
    }
    return y;
}

class CabinetOption : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(writeSound(input, testTone(kRate, kFrames))); }

    ToolResult run(const std::string& name, std::vector<std::string> options, const std::string& from = "")
    {
        std::vector<std::string> args = {"render", from.empty() ? input : from, scratch / name, "--module",
                                          DROVASK_MODULE_PATH};
        args.insert(args.end(), options.begin(), options.end());
        return runTool(args);
    }

    // Renders into name and reads it back.
    Sound render(const std::string& name, std::vector<std::string> options = {})
    {
        ToolResult result = run(name, options);
        EXPECT_EQ(result.exitCode, 0) << describe(result);
        return readSound(scratch / name);
    }

    ScratchFolder scratch;
    std::string input = scratch / "in.wav";
};

// Each output is the bare render convolved with its channel of the IR (a stereo IR's channels go
// to the two outputs, a mono one to both), within 1e-6 of the peak: head and FFT tail alike.
TEST_F(CabinetOption, EachOutputIsTheBareRenderConvolvedWithItsChannel)
{
    const std::vector<float> left = decayingNoise(1, 700);  // head, and a tail of five partitions
    const std::vector<float> right = decayingNoise(2, 700);
    ASSERT_TRUE(writeImpulseResponse(scratch / "mono.wav", {left}));
    ASSERT_TRUE(writeImpulseResponse(scratch / "stereo.wav", {left, right}));
    const std::vector<float> bare = render("bare.wav").channel(0);
    ASSERT_FALSE(bare.empty());

    const Sound mono = render("mono-out.wav", {"--cab", scratch / "mono.wav"});
    const Sound stereo = render("stereo-out.wav", {"--cab", scratch / "stereo.wav"});
    const std::vector<float> expectedLeft = convolve(bare, left);
    const std::vector<float> expectedRight = convolve(bare, right);
    float peak = 0.0f;
    for (float v : expectedLeft)
        peak = std::fmax(peak, std::fabs(v));
    ASSERT_GT(peak, 0.1f);
    EXPECT_LE(maxDifference(mono.channel(0), expectedLeft), 1e-6 * peak);
    EXPECT_EQ(mono.channel(0), mono.channel(1));
    EXPECT_LE(maxDifference(stereo.channel(0), expectedLeft), 1e-6 * peak);
    EXPECT_LE(maxDifference(stereo.channel(1), expectedRight), 1e-6 * peak);
    EXPECT_EQ(stereo.channel(0), mono.channel(0));
    // The cabinet adds no frames: OUT is as long as without it.
    EXPECT_EQ(mono.frames(), static_cast<long long>(bare.size()));
}

// The bits do not depend on how the render cuts the stream into blocks, for a file's FFT
// convolution (mono and stereo) and for the speaker filter.
TEST_F(CabinetOption, EveryBlockSizeGivesTheSameFile)
{
    ASSERT_TRUE(writeImpulseResponse(scratch / "mono.wav", {decayingNoise(3, 4410)}));
    ASSERT_TRUE(writeImpulseResponse(scratch / "stereo.wav", {decayingNoise(4, 1000), decayingNoise(5, 1000)}));
    for (const std::string& cabinet : {scratch / "mono.wav", scratch / "stereo.wav", std::string("speaker")}) {
        SCOPED_TRACE(cabinet);
        render("block32.wav", {"--cab", cabinet, "--block", "32"});
        const std::string reference = readWholeFile(scratch / "block32.wav");
        ASSERT_GT(reference.size(), 1000u);
        for (const char* block : {"4096", "1000", "1"}) {
            render("other.wav", {"--cab", cabinet, "--block", block});
            EXPECT_EQ(readWholeFile(scratch / "other.wav"), reference) << "--block " << block;
        }
    }
}

// An IR that is one impulse of gain 1 gives the bare render's bits; one delayed by 5 frames gives
// them 5 frames late, also with --align: the cabinet adds no latency that --align would remove,
// and its stream starts at the plug-in's first frame, before --align drops the plug-in's delay.
TEST_F(CabinetOption, AnImpulseGivesTheBareBitsAndADelayedOneTheSameLater)
{
    std::vector<float> impulse(1, 1.0f);
    std::vector<float> delayed(6, 0.0f);
    delayed[5] = 1.0f;
    ASSERT_TRUE(writeImpulseResponse(scratch / "impulse.wav", {impulse}));
    ASSERT_TRUE(writeImpulseResponse(scratch / "delayed.wav", {delayed}));
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, {"--align"}, {"--mono", "--block", "100"}, {"--bits", "16"}}) {
        std::string shown;
        for (const std::string& word : options)
            shown += word + " ";
        SCOPED_TRACE(shown);
        std::vector<std::string> withImpulse = options;
        withImpulse.insert(withImpulse.end(), {"--cab", scratch / "impulse.wav"});
        render("bare.wav", options);
        render("impulse-out.wav", withImpulse);
        EXPECT_EQ(readWholeFile(scratch / "impulse-out.wav"), readWholeFile(scratch / "bare.wav"));
    }
    // Without --align OUT is the plug-in's whole output, with it the same from the plug-in's delay
    // on; through the delayed impulse, both are that output 5 frames late.
    const std::vector<float> whole = render("whole.wav").channel(0);
    const std::vector<float> late = render("late.wav", {"--cab", scratch / "delayed.wav"}).channel(0);
    const std::vector<float> alignedLate =
        render("aligned-late.wav", {"--align", "--cab", scratch / "delayed.wav"}).channel(0);
    const std::size_t delay = whole.size() - static_cast<std::size_t>(kFrames);
    ASSERT_EQ(delay, 189u);
    std::vector<float> expected(5, 0.0f);
    expected.insert(expected.end(), whole.begin(), whole.end() - 5);
    EXPECT_EQ(late, expected);
    EXPECT_EQ(alignedLate, std::vector<float>(expected.begin() + static_cast<std::ptrdiff_t>(delay), expected.end()));
}

// --normalize measures what the cabinet gave: the cabinet runs before it (and before --gain,
// dither and quantisation), so the peak lands where it was asked.
TEST_F(CabinetOption, NormalizeScalesTheCabinetsOutput)
{
    const Sound normalised = render("loud.wav", {"--cab", "speaker", "--cab-level", "12", "--normalize", "-3"});
    EXPECT_NEAR(20.0 * std::log10(normalised.peak()), -3.0, 0.001);
    // --cab-level scales the speaker filter's output: 12 dB is 3.98 times as loud.
    const Sound plain = render("plain.wav", {"--cab", "speaker"});
    const Sound louder = render("louder.wav", {"--cab", "speaker", "--cab-level", "12"});
    EXPECT_NEAR(louder.peak() / plain.peak(), std::pow(10.0, 12.0 / 20.0), 1e-5);
}

// Batch jobs plan their FFTs at the same time, each for its input's rate: every file comes out as
// its own render does.
TEST_F(CabinetOption, EachBatchJobMakesItsOwnCabinet)
{
    ASSERT_TRUE(writeImpulseResponse(scratch / "ir.wav", {decayingNoise(6, 2000)}, 48000));
    const int rates[] = {44100, 48000, 96000, 22050, 44100, 48000};
    std::vector<std::string> args = {"render"};
    for (std::size_t i = 0; i < std::size(rates); ++i) {
        const std::string name = scratch / ("take" + std::to_string(i) + ".wav");
        ASSERT_TRUE(writeSound(name, testTone(rates[i], rates[i] / 4)));
        args.push_back(name);
    }
    args.insert(args.end(), {"-o", scratch / "out", "-j", "6", "--module", DROVASK_MODULE_PATH, "--cab", scratch / "ir.wav"});
    ToolResult batch = runTool(args);
    ASSERT_EQ(batch.exitCode, 0) << describe(batch);
    for (std::size_t i = 0; i < std::size(rates); ++i) {
        const std::string name = "take" + std::to_string(i) + ".wav";
        ToolResult single = run("single.wav", {"--cab", scratch / "ir.wav"}, scratch / name);
        ASSERT_EQ(single.exitCode, 0) << describe(single);
        EXPECT_EQ(readWholeFile(scratch / ("out/" + name)), readWholeFile(scratch / "single.wav")) << name;
    }
}

// The demo goes through the speaker by default; --cab none is the bare amp head, which is what
// a render of the dry riff gives without a cabinet.
TEST_F(CabinetOption, DemoUsesTheSpeakerUnlessToldOtherwise)
{
    ToolResult bare = runTool({"demo", scratch / "bare.wav", "--cab", "none", "--dry", scratch / "dry.wav", "--module",
                               DROVASK_MODULE_PATH});
    ASSERT_EQ(bare.exitCode, 0) << describe(bare);
    ToolResult render = run("again.wav", {}, scratch / "dry.wav");
    ASSERT_EQ(render.exitCode, 0) << describe(render);
    EXPECT_EQ(readSound(scratch / "again.wav").samples, readSound(scratch / "bare.wav").samples);
    ToolResult speaker = runTool({"demo", scratch / "speaker.wav", "--module", DROVASK_MODULE_PATH});
    ASSERT_EQ(speaker.exitCode, 0) << describe(speaker);
    EXPECT_GT(maxDifference(readSound(scratch / "speaker.wav").samples, readSound(scratch / "bare.wav").samples), 0.01);
}

// A refused impulse response is a usage error said before anything is written: no OUT, no
// temporary file, no --dry riff, no batch folder.
TEST_F(CabinetOption, BadImpulseResponsesAreRefusedBeforeAnythingIsWritten)
{
    std::vector<float> nan = decayingNoise(7, 300);
    nan[123] = NAN;
    ASSERT_TRUE(writeImpulseResponse(scratch / "empty.wav", {std::vector<float>{}}));
    ASSERT_TRUE(writeImpulseResponse(scratch / "nan.wav", {nan}));
    ASSERT_TRUE(writeImpulseResponse(scratch / "eight.wav", std::vector<std::vector<float>>(8, decayingNoise(8, 100))));
    {
        Sound tenMinutes;
        tenMinutes.sampleRate = 8000;
        tenMinutes.channels = 1;
        tenMinutes.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        tenMinutes.samples.assign(600 * 8000, 0.0f);
        tenMinutes.samples[0] = 0.5f;
        ASSERT_TRUE(writeSound(scratch / "long.wav", tenMinutes));
    }
    std::ofstream(scratch / "notes.wav") << "not a sound file\n";
    const std::vector<std::string> before = scratch.entries();

    const std::pair<std::string, std::string> cases[] = {
        {scratch / "missing.wav", "missing.wav: No such file or directory"},
        {scratch / "empty.wav", "empty.wav: it has no frames"},
        {scratch / "nan.wav", "nan.wav: frame 123 of channel 1 is not a finite number"},
        {scratch / "eight.wav", "eight.wav: it has 8 channels; an impulse response has 1 or 2"},
        {scratch / "long.wav", "long.wav: it is 600.0 s long; an impulse response may be at most 60 s"},
        {scratch / "notes.wav", "notes.wav: not a sound file libsndfile can read"},
    };
    for (const auto& [file, message] : cases) {
        SCOPED_TRACE(file);
        const std::vector<std::vector<std::string>> calls = {
            {"render", input, scratch / "out.wav", "--cab", file},
            {"render", input, "-o", scratch / "batch", "--cab", file},
            {"demo", scratch / "demo.wav", "--dry", scratch / "dry.wav", "--cab", file},
        };
        for (std::vector<std::string> args : calls) {
            args.insert(args.end(), {"--module", DROVASK_MODULE_PATH});
            ToolResult result = runTool(args);
            EXPECT_EQ(result.exitCode, 2) << args[0] << "\n" << describe(result);
            EXPECT_NE(result.err.find("impulse response " + file + ":"), std::string::npos) << result.err;
            EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
            EXPECT_EQ(scratch.entries(), before) << args[0];
        }
    }
}

TEST_F(CabinetOption, BadCabinetOptionsAreUsageErrors)
{
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--cab", ""}, "--cab needs an impulse response file, 'speaker' or 'none'"},
        {{"--cab-length", "0"}, "--cab-length needs a number of milliseconds above 0"},
        {{"--cab-length", "70000"}, "at most 60000"},
        {{"--cab-level", "loud"}, "--cab-level needs a number of decibels from -100 to 100"},
        {{"--cab", "speaker", "--cab-level", "nan"}, "--cab-level needs a number of decibels"},
    };
    for (const auto& [words, message] : cases) {
        ToolResult result = run("out.wav", words);
        EXPECT_EQ(result.exitCode, 2) << words[0] << "\n" << describe(result);
        EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
        EXPECT_FALSE(fileExists(scratch / "out.wav"));
    }
}

}  // namespace
