// SPDX-License-Identifier: GPL-3.0-or-later
// --start and --duration write a part of the render that equals that span of the whole render
// bit for bit (the plug-in runs from the input's start); --quality sets the lossy encoders' size.

#include <gtest/gtest.h>

#include <sndfile.h>

#include <filesystem>

#include "ScratchFolder.h"
#include "SoundFile.h"
#include "ToolRun.h"

namespace {

// Renders a one-second tone whole and in part, and checks that the part holds exactly the samples
// found at that place in the whole. The expected samples are cut out of the whole render by span,
// which counts in frames and works on float and 16-bit data alike. Further tests compare the sizes
// of lossy files at both ends of the quality scale, and check that unusable times and qualities
// end with exit code 2 and no output. The helper returns the tool's result instead of the sound,
// since these tests also need failures and warnings.
class RenderPart : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(writeSound(input, testTone(44100, 44100))); }

    ToolResult render(const std::string& name, std::vector<std::string> options)
    {
        std::vector<std::string> args = {"render", input, scratch / name, "--module", DROVASK_MODULE_PATH};
        args.insert(args.end(), options.begin(), options.end());
        return runTool(args);
    }

    // The file's interleaved samples as 16-bit integers.
    static std::vector<short> shorts(const std::string& path)
    {
        // libsndfile expects the format field to be zero when a file is opened for reading, hence
        // the empty initialiser.
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        // A file that cannot be opened yields an empty vector. Otherwise there is one element per
        // channel and frame, because sf_read_short counts single items, not frames.
        std::vector<short> samples(file != nullptr ? static_cast<std::size_t>(info.frames * info.channels) : 0);
        if (file != nullptr) {
            sf_read_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
            sf_close(file);
        }
        return samples;
    }

    ScratchFolder scratch;
    std::string input = scratch / "in.wav";
};

// Cuts frames first to first + frames out of interleaved samples. With first 4410, frames 2205 and
// two channels it returns elements 8820 up to, but not including, 13230. Negative frames mean up
// to the end, and both bounds are clamped to the size, so a span past the end comes out shorter or
// empty.
template <typename T>
std::vector<T> span(const std::vector<T>& samples, long long first, long long frames, int channels = 2)
{
    long long begin = std::min<long long>(first * channels, static_cast<long long>(samples.size()));
    long long end = frames < 0 ? static_cast<long long>(samples.size())
                               : std::min<long long>((first + frames) * channels, static_cast<long long>(samples.size()));
    return std::vector<T>(samples.begin() + begin, samples.begin() + end);
}

TEST_F(RenderPart, APartEqualsThatSpanOfTheWholeRender)
{
    struct Case {
        std::vector<std::string> options;  // beside the part's
        std::vector<std::string> part;
        long long first;
        long long frames;  // -1: to the end
    };
    // At 44100 Hz, 0.1 s is frame 4410 and 0.05 s is 2205 frames, so the first three cases ask for
    // the same part in seconds, in frames (suffix f) and in clock form. The others start or end
    // off the block boundaries, run past the end, or reach into the tail.
    const Case cases[] = {
        {{}, {"--start", "0.1", "--duration", "0.05"}, 4410, 2205},
        {{}, {"--start", "4410f", "--duration", "2205f"}, 4410, 2205},
        {{}, {"--start", "0:00:00.1", "--duration", "0:0.05"}, 4410, 2205},
        {{"--align", "--block", "100"}, {"--start", "1001f", "--duration", "3000f"}, 1001, 3000},
        {{"--align"}, {"--start", "40000f", "--duration", "60"}, 40000, -1},  // past the end: to the end
        {{"--tail", "0.5"}, {"--start", "44000f"}, 44000, -1},
        {{}, {"--duration", "1f"}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part[0] + " " + c.part[1]);
        // The whole is rendered anew for each case with the same options apart from the part's
        // own, since --align and --tail change what the whole contains.
        ToolResult whole = render("whole.wav", c.options);
        ASSERT_EQ(whole.exitCode, 0) << describe(whole);
        std::vector<std::string> options = c.options;
        options.insert(options.end(), c.part.begin(), c.part.end());
        ToolResult part = render("part.wav", options);
        ASSERT_EQ(part.exitCode, 0) << describe(part);
        std::vector<float> expected = span(readSound(scratch / "whole.wav").samples, c.first, c.frames);
        // Two empty vectors would compare equal, so an empty expectation must fail here instead of
        // letting the case pass.
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(readSound(scratch / "part.wav").samples, expected);
    }

    // 16-bit with dither: the dither runs on over the frames before the part.
    ASSERT_EQ(render("whole16.wav", {"--bits", "16"}).exitCode, 0);
    ASSERT_EQ(render("part16.wav", {"--bits", "16", "--start", "12345f", "--duration", "1000f"}).exitCode, 0);
    // Dither depends on how many frames came before, so equality holds only if the part's dither
    // has advanced over the first 12345 frames. Comparing the stored integers avoids any
    // conversion to float.
    EXPECT_EQ(shorts(scratch / "part16.wav"), span(shorts(scratch / "whole16.wav"), 12345, 1000));

    // A start beyond the end: an empty file and a warning.
    ToolResult beyond = render("empty.wav", {"--start", "10"});
    // The input lasts 1 s, so a start at 10 s leaves nothing to write; that counts as success.
    ASSERT_EQ(beyond.exitCode, 0) << describe(beyond);
    EXPECT_NE(beyond.err.find("warning: --start is at or beyond the end"), std::string::npos) << beyond.err;
    EXPECT_EQ(readSound(scratch / "empty.wav").frames(), 0);
}

TEST_F(RenderPart, QualitySetsTheLossyEncodersSize)
{
    // Replaces the fixture's input with 3 s at 48 kHz, a rate that Opus accepts, unlike 44100 Hz.
    ASSERT_TRUE(writeSound(input, testTone(48000, 48000 * 3)));
    for (const char* extension : {"ogg", "opus", "mp3"}) {
        SCOPED_TRACE(extension);
        std::uintmax_t sizes[2] = {};
        for (int i = 0; i < 2; ++i) {
            std::string name = std::string("q") + (i == 0 ? "0." : "10.") + extension;
            ToolResult result = render(name, {"--quality", i == 0 ? "0" : "10"});
            ASSERT_EQ(result.exitCode, 0) << describe(result);
            Sound decoded = readSound(scratch / name);
            // Lossy codecs need not return the exact length, so up to 2000 of the 144000 frames
            // may be missing.
            EXPECT_GT(decoded.frames(), 48000 * 3 - 2000);
            sizes[i] = std::filesystem::file_size(scratch / name);
        }
        // The best quality must take more than twice the bytes of the lowest, a gap too wide for
        // small variations in encoding to produce.
        EXPECT_LT(sizes[0] * 2, sizes[1]) << sizes[0] << " " << sizes[1];
    }
}

TEST_F(RenderPart, TimesAndQualitiesThatCannotWorkAreUsageErrors)
{
    struct Case {
        std::string output;
        std::vector<std::string> options;
        const char* message;
    };
    // The refused times show the grammar: no negative values, seconds below 60 after a colon, a
    // fraction only in the last field, at most three fields, whole numbers of frames, and no
    // hexadecimal or unknown suffix. Quality is refused for WAV and FLAC even when its value is in
    // range.
    const Case cases[] = {
        {"out.wav", {"--start", "-1"}, "--start needs a time"},
        {"out.wav", {"--start", "1:75"}, "--start needs a time"},
        {"out.wav", {"--start", "1.5:10"}, "--start needs a time"},
        {"out.wav", {"--duration", "10x"}, "--duration needs a time"},
        {"out.wav", {"--duration", "0x10"}, "--duration needs a time"},
        {"out.wav", {"--duration", "1.5f"}, "--duration needs a time"},
        {"out.wav", {"--start", "1:2:3:4"}, "--start needs a time"},
        {"out.ogg", {"--quality", "11"}, "--quality needs a whole number from 0 to 10"},
        {"out.wav", {"--quality", "5"}, "--quality is for the lossy formats (ogg, opus, mp3), not WAV"},
        {"out.flac", {"--quality", "5"}, "not FLAC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options[0] + " " + c.options[1]);
        ToolResult result = render(c.output, c.options);
        EXPECT_EQ(result.exitCode, 2) << describe(result);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(scratch.entries(), std::vector<std::string>{"in.wav"});
    }
}

}  // namespace
