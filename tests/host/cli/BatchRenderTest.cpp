// SPDX-License-Identifier: GPL-3.0-or-later
// drovask render IN... -o DIR: every input into DIR under its own name, in parallel, with the
// same bits as single renders; a broken input fails alone.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ScratchFolder.h"
#include "SoundFile.h"
#include "ToolRun.h"

namespace {

// Renders two good inputs singly, then again in a batch with a broken one among them, and requires
// the good outputs to match byte for byte. The batch runs with one job and with three, so the
// result must not depend on the job count. A last batch of good files alone checks the success
// exit code and format conversion.
TEST(BatchRender, BrokenInputFailsAloneAndTheRestEqualSingleRenders)
{
    ScratchFolder scratch;
    std::filesystem::create_directory(scratch / "takes");
    ASSERT_TRUE(writeSound(scratch / "takes/one.wav", testTone(44100, 8000)));
    ASSERT_TRUE(writeSound(scratch / "takes/two.flac", testTone(48000, 6000, 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16)));
    // The name ends in .wav but the contents are text, so the failure comes from reading the file,
    // not from a missing path.
    std::ofstream(scratch / "takes/broken.wav") << "not a sound file";
    // Shared by the single and batch runs; the byte comparison holds only if both use the same
    // settings.
    const std::vector<std::string> settings = {"--module", DROVASK_MODULE_PATH, "--drive", "0.7", "--align"};

    std::vector<std::string> singles;
    for (const char* name : {"one.wav", "two.flac"}) {
        std::vector<std::string> args = {"render", scratch / (std::string("takes/") + name), scratch / (std::string("single-") + name)};
        args.insert(args.end(), settings.begin(), settings.end());
        ToolResult single = runTool(args);
        ASSERT_EQ(single.exitCode, 0) << describe(single);
        singles.push_back(readWholeFile(scratch / (std::string("single-") + name)));
    }

    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(jobs);
        std::string folder = scratch / (std::string("out-") + jobs);
        // The broken file stands between the good ones, so two.flac shows that work goes on after
        // a failure.
        std::vector<std::string> args = {"render", scratch / "takes/one.wav", scratch / "takes/broken.wav",
                                         scratch / "takes/two.flac", "-o", folder, "-j", jobs};
        args.insert(args.end(), settings.begin(), settings.end());
        ToolResult batch = runTool(args);
        // A partly failed batch exits with 1, even though two files were rendered.
        EXPECT_EQ(batch.exitCode, 1) << describe(batch);
        // One line per rendered file, a total that names the broken one, its error on stderr.
        EXPECT_NE(batch.out.find(folder + "/one.wav: 0.181 s"), std::string::npos) << batch.out;
        // Durations are frames over rate: 6000 / 48000 = 0.125 s here, and 8000 / 44100 = 0.181 s
        // for one.wav.
        EXPECT_NE(batch.out.find(folder + "/two.flac: 0.125 s"), std::string::npos) << batch.out;
        EXPECT_NE(batch.out.find("3 files into " + folder + ": 2 rendered, 1 failed"), std::string::npos) << batch.out;
        EXPECT_NE(batch.out.find("failed: " + scratch / "takes/broken.wav (cannot read input"), std::string::npos)
            << batch.out;
        EXPECT_NE(batch.err.find("cannot read input '" + scratch / "takes/broken.wav'"), std::string::npos)
            << batch.err;
        std::vector<std::string> made;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            made.push_back(entry.path().filename().string());
        // Directory iteration has no specified order, so the names are sorted before comparing.
        // The exact list also shows that the broken input left no output file behind.
        std::sort(made.begin(), made.end());
        EXPECT_EQ(made, (std::vector<std::string>{"one.wav", "two.flac"}));
        EXPECT_TRUE(readWholeFile(folder + "/one.wav") == singles[0]);
        EXPECT_TRUE(readWholeFile(folder + "/two.flac") == singles[1]);
    }

    // --format chooses the outputs' format; a batch of good files exits 0.
    ToolResult converted = runTool({"render", scratch / "takes/one.wav", scratch / "takes/two.flac", "--output-dir",
                                    scratch / "aiff", "--format", "AIFF", "--module", DROVASK_MODULE_PATH});
    EXPECT_EQ(converted.exitCode, 0) << describe(converted);
    // The format name is accepted in capitals, and the outputs take .aiff in place of their
    // inputs' extensions.
    EXPECT_EQ(readSound(scratch / "aiff/one.aiff").format, SF_FORMAT_AIFF | SF_FORMAT_FLOAT);
    // Conversion changes the container but keeps the input's own sample rate.
    EXPECT_EQ(readSound(scratch / "aiff/two.aiff").sampleRate, 48000);
}

}  // namespace
