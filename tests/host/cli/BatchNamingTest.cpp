// SPDX-License-Identifier: GPL-3.0-or-later
// Several outputs: --out-name's fields, folders made with their parents, several presets (given
// one by one or as a folder) each equal to its single render, and the usage errors around them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ScratchFolder.h"
#include "SoundFile.h"
#include "ToolRun.h"

namespace {

namespace fs = std::filesystem;

// Runs the tool on small sound files and presets, then checks its exit code, its messages and the
// files it leaves. The fixture first writes two inputs and a preset folder; render() puts the
// subcommand and module in front of a test's arguments, and single() makes the one-file render
// that batch outputs are compared with. One test covers names that work, the other combinations
// that must stop with exit code 2 before anything is written. Both rely on every path lying under
// the fixture's scratch folder.
class BatchNaming : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(scratch / "takes");
        fs::create_directories(scratch / "tones");
        ASSERT_TRUE(writeSound(scratch / "takes/b-riff.wav", testTone(44100, 6000)));
        ASSERT_TRUE(writeSound(scratch / "takes/a-lead.flac", testTone(48000, 5000, 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16)));
        std::ofstream(scratch / "tones/crunch.preset") << "DRIVE=0.8\nBASS=0.3\n";
        std::ofstream(scratch / "tones/clean.preset") << "DRIVE=0.1\nMASTER=0.7\n";
        // Lies beside the presets to show that a folder given to --preset yields only its two
        // .preset files. Were it counted, two inputs would make six outputs, not four.
        std::ofstream(scratch / "tones/README.txt") << "not a preset\n";
    }

    ToolResult render(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"render", "--module", DROVASK_MODULE_PATH});
        return runTool(args);
    }

    // The bytes of a single render of input with preset (and --drive 0.6 after it).
    std::string single(const std::string& input, const std::string& preset, const std::string& extension)
    {
        // Each extension has one fixed file that the next call overwrites, so the bytes are read
        // back before returning. The AIFF check below also opens single.wav by this name.
        std::string out = scratch / ("single." + extension);
        ToolResult result = render({input, out, "--preset", preset, "--mid", "0.6"});
        // EXPECT, since gtest's ASSERT macros return without a value and so cannot be used in a
        // function that returns a string.
        EXPECT_EQ(result.exitCode, 0) << describe(result);
        return readWholeFile(out);
    }

    ScratchFolder scratch;
};

TEST_F(BatchNaming, EveryInputTimesEveryPresetUnderItsTemplateName)
{
    std::string folder = scratch / "made/deep/er";  // none of it exists yet
    // Both spellings of the same two presets must give the same files, names and bytes.
    for (const std::vector<std::string>& presets :
         {std::vector<std::string>{"--preset", scratch / "tones/clean.preset", "--preset", scratch / "tones/crunch.preset"},
          {"--preset", scratch / "tones"}}) {
        // Clears the previous pass's outputs, so that the folder has to be made again and old
        // files cannot satisfy the checks.
        fs::remove_all(scratch / "made");
        // The inputs are given as b-riff, a-lead, the reverse of their sorted order, so numbering
        // by argument position would produce 1-b-riff and fail below.
        std::vector<std::string> args = {scratch / "takes/b-riff.wav", scratch / "takes/a-lead.flac", "-o", folder,
                                         "--out-name", "{preset}/{n}-{stem}.{ext}", "--mid", "0.6", "-j", "2"};
        args.insert(args.end(), presets.begin(), presets.end());
        ToolResult batch = render(args);
        ASSERT_EQ(batch.exitCode, 0) << describe(batch);
        EXPECT_NE(batch.err.find("made the output folder '" + folder + "'"), std::string::npos) << batch.err;
        // Two inputs times two presets is 4 files.
        EXPECT_NE(batch.out.find("4 files into " + folder + ": 4 rendered, 0 failed"), std::string::npos) << batch.out;
        // {n} counts the inputs sorted by path: a-lead before b-riff.
        for (const char* preset : {"clean", "crunch"}) {
            SCOPED_TRACE(preset);
            std::string presetFile = scratch / ("tones/" + std::string(preset) + ".preset");
            // Compared with == inside EXPECT_TRUE, because EXPECT_EQ would print both files'
            // binary contents on a mismatch.
            EXPECT_TRUE(readWholeFile(folder + "/" + preset + "/1-a-lead.flac") ==
                        single(scratch / "takes/a-lead.flac", presetFile, "flac"));
            EXPECT_TRUE(readWholeFile(folder + "/" + preset + "/2-b-riff.wav") ==
                        single(scratch / "takes/b-riff.wav", presetFile, "wav"));
        }
        // deep, er, er/clean, er/crunch and the four outputs: nothing else.
        EXPECT_EQ(std::distance(fs::recursive_directory_iterator(scratch / "made"), {}), 8);
    }

    // One input, OUT with {preset}; --format over the template's own extension.
    ToolResult one = render({scratch / "takes/b-riff.wav", scratch / "riff-{preset}.aiff", "--preset",
                             scratch / "tones", "--mid", "0.6"});
    ASSERT_EQ(one.exitCode, 0) << describe(one);
    EXPECT_EQ(readSound(scratch / "riff-crunch.aiff").format, SF_FORMAT_AIFF | SF_FORMAT_FLOAT);
    // The comma operator runs single() first for its side effect, writing single.wav, then passes
    // that path to readSound. Samples are compared instead of bytes because the containers differ,
    // AIFF against WAV.
    EXPECT_EQ(readSound(scratch / "riff-clean.aiff").samples,
              readSound((single(scratch / "takes/b-riff.wav", scratch / "tones/clean.preset", "wav"), scratch / "single.wav"))
                  .samples);
    // {preset} is also filled in when only one preset is given.
    ToolResult named = render({scratch / "takes/b-riff.wav", scratch / "solo-{preset}.wav", "--preset",
                               scratch / "tones/crunch.preset"});
    ASSERT_EQ(named.exitCode, 0) << describe(named);
    EXPECT_TRUE(fileExists(scratch / "solo-crunch.wav"));
    ToolResult converted = render({scratch / "takes/b-riff.wav", scratch / "takes/a-lead.flac", "-o", scratch / "conv",
                                   "--out-name", "{stem}-amped.{ext}", "--format", "caf"});
    ASSERT_EQ(converted.exitCode, 0) << describe(converted);
    // The mask keeps just the container type, so the sample encoding is left unchecked here.
    EXPECT_EQ(readSound(scratch / "conv/a-lead-amped.caf").format & SF_FORMAT_TYPEMASK, SF_FORMAT_CAF);
}

TEST_F(BatchNaming, NamesThatCannotWorkAreUsageErrors)
{
    std::string in = scratch / "takes/b-riff.wav";
    std::string tones = scratch / "tones";
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Each message is a fragment looked for in stderr. The same.wav case has a fixed name for two
    // inputs, so both outputs would land on one path; the plain {stem} case has neither an
    // extension nor --format to choose a format from.
    const Case cases[] = {
        {{in, scratch / "out.wav", "--preset", tones}, "put {preset} into OUT's name"},
        {{in, "-o", scratch / "dir", "--preset", tones}, "put {preset} into --out-name"},
        {{in, "-o", scratch / "dir", "--out-name", "{stem}-{take}.wav"}, "unknown field {take}"},
        {{in, "-o", scratch / "dir", "--out-name", "{preset}.wav"}, "{preset} in an output name needs --preset"},
        {{in, "-o", scratch / "dir", "--out-name", "{stem}"}, "cannot tell the output format"},
        {{in, "-o", scratch / "dir", "--out-name", "same.wav", scratch / "takes/a-lead.flac"}, "would both be written"},
        {{in, scratch / "out.wav", "--out-name", "{stem}.wav"}, "--out-name names the outputs of -o DIR"},
        {{in, "-", "--format", "au", "--preset", tones}, "several presets need a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ToolResult result = render(c.args);
        EXPECT_EQ(result.exitCode, 2) << describe(result);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // Checked after every case, as all share one scratch folder: a usage error must come
        // before the output folder is made.
        EXPECT_FALSE(fileExists(scratch / "dir"));
        EXPECT_FALSE(fileExists(scratch / "out.wav"));
    }
    for (const char* command : {"demo", "preset"}) {
        // Calls runTool directly, since render() would put its own subcommand first.
        ToolResult several = runTool({command, "--module", DROVASK_MODULE_PATH, "--preset", tones});
        EXPECT_EQ(several.exitCode, 2) << describe(several);
        EXPECT_NE(several.err.find("takes one preset"), std::string::npos) << several.err;
    }
}

}  // namespace
