// SPDX-License-Identifier: GPL-3.0-or-later
// The input is never written over, and a failed or interrupted render leaves OUT as it was and no
// temporary file behind.

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/stat.h>

#include "ScratchFolder.h"
#include "SoundFile.h"
#include "ToolRun.h"

namespace {

// Checks what the render command does to the file system: which outputs it refuses, which it
// replaces, and what remains after success, failure or a signal. Each test starts with a fresh
// folder holding a short input whose bytes SetUp keeps for later comparison. Most tests call the
// tool and wait for it; the interruption test starts the child, watches its open files through
// /proc and signals it before collecting the result. The last tests turn to content: identical
// bytes from repeated renders, and inputs that were cut off.
class FileSafety : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(writeSound(input, testTone(44100, 4410)));
        inputBytes = readWholeFile(input);
    }

    ToolResult render(const std::string& in, const std::string& out)
    {
        return runTool({"render", in, out, "--module", DROVASK_MODULE_PATH});
    }

    ScratchFolder scratch;
    std::string input = scratch / "in.wav";
    std::string inputBytes;
};

TEST_F(FileSafety, UnreadableInputsFailClearly)
{
    std::ofstream(scratch / "empty.wav").flush();
    std::ofstream(scratch / "text.wav") << "not a sound file at all, just some words\n";
    Sound header = testTone(44100, 0);
    ASSERT_TRUE(writeSound(scratch / "noframes.wav", header));
    std::filesystem::create_directory(scratch / "folder.wav");

    struct Case {
        const char* name;
        const char* message;
    };
    const Case cases[] = {
        {"absent.wav", "No such file or directory"},
        {"empty.wav", "is empty"},
        {"text.wav", "cannot read input"},
        {"noframes.wav", "holds no audio frames"},
        {"folder.wav", "is a folder"},
    };
    // absent.wav is never created; the other four names were made above. No case may leave an
    // out.wav, so the check at the end holds in each round.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolResult result = render(scratch / c.name, scratch / "out.wav");
        EXPECT_EQ(result.exitCode, 1) << describe(result);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_FALSE(fileExists(scratch / "out.wav"));
    }
}

TEST_F(FileSafety, NeverWritesOverTheInput)
{
    std::filesystem::create_hard_link(input, scratch / "hardlink.wav");
    std::filesystem::create_symlink(input, scratch / "symlink.wav");
    std::filesystem::create_directory(scratch / "sub");
    // The hard link shares the input's inode but not its path, so resolving paths alone would miss
    // it; the symlink and the dotted paths do resolve to the input.
    for (const std::string& output :
         {input, scratch / "hardlink.wav", scratch / "symlink.wav", scratch / "sub/../in.wav", scratch / "./in.wav"}) {
        SCOPED_TRACE(output);
        ToolResult result = render(input, output);
        EXPECT_EQ(result.exitCode, 1) << describe(result);
        EXPECT_NE(result.err.find("is the input file"), std::string::npos) << result.err;
        EXPECT_EQ(readWholeFile(input), inputBytes);
    }
    EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"hardlink.wav", "in.wav", "sub", "symlink.wav"}));
}

TEST_F(FileSafety, UnwritableOrMissingFolderFailsClearly)
{
    ToolResult missing = render(input, scratch / "no/such/folder/out.wav");
    EXPECT_EQ(missing.exitCode, 1) << describe(missing);
    EXPECT_NE(missing.err.find("does not exist"), std::string::npos) << missing.err;

    // Root writes into any folder whatever its mode; sysfs refuses new files even to root.
    std::string folder = "/sys";
    if (geteuid() != 0) {
        folder = scratch / "locked";
        std::filesystem::create_directory(folder);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    }
    ToolResult locked = render(input, folder + "/drovask-out.wav");
    EXPECT_EQ(locked.exitCode, 1) << describe(locked);
    EXPECT_NE(locked.err.find("cannot write to the folder '" + folder + "'"), std::string::npos) << locked.err;
    EXPECT_FALSE(fileExists(folder + "/drovask-out.wav"));
}

TEST_F(FileSafety, SuccessReplacesOutAndLeavesNoTemporaryFile)
{
    std::string output = scratch / "out.wav";
    std::ofstream(output) << "old contents";
    ToolResult result = runTool({"render", input, output, "--module", DROVASK_MODULE_PATH, "--align"});
    ASSERT_EQ(result.exitCode, 0) << describe(result);
    // Leftover text would not open as sound and would count 0 frames. With --align the output is
    // as long as the input; the table test below, without that option, expects more than 4410.
    EXPECT_EQ(readSound(output).frames(), 4410);
    EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"in.wav", "out.wav"}));
    // The new file gets the usual mode of a new file.
    auto perms = std::filesystem::status(output).permissions();
    EXPECT_NE(perms & std::filesystem::perms::group_read, std::filesystem::perms::none);
}

// The size of the file that the process has open for writing in folder and that has no name
// there yet (an O_TMPFILE shows as "folder/#inode (deleted)"); -1 when there is none.
long long unnamedFileSize(pid_t process, const std::string& folder)
{
    std::string fds = "/proc/" + std::to_string(process) + "/fd";
    std::error_code error;
    // With an error code the constructor does not throw when the process is gone; the loop then
    // runs zero times and the result is -1.
    for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
        std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        // rfind with position 0 is a prefix test. The first form takes a target such as
        // folder/#123, the second a file that had a name and lost it. An input open in the same
        // folder, such as long.wav, matches neither.
        if (target.rfind(folder + "/#", 0) == 0 || (target.rfind(folder + "/", 0) == 0 &&
                                                    target.find("(deleted)") != std::string::npos)) {
            struct stat status {};
            // stat through the descriptor's link reaches the open file itself, though the link's
            // text is no usable path.
            if (stat(entry.path().c_str(), &status) == 0)
                return status.st_size;
        }
    }
    return -1;
}

TEST_F(FileSafety, InterruptedOrKilledRenderLeavesNothingBehind)
{
    // One frame per block makes a 20 s render take long enough to interrupt.
    std::string longInput = scratch / "long.wav";
    ASSERT_TRUE(writeSound(longInput, testTone(44100, 44100 * 20)));
    std::string output = scratch / "out.wav";
    // SIGKILL cannot be caught, so no handler in the tool can clean up after it; the kernel frees
    // an unnamed file by itself once it is closed.
    for (int signalNumber : {SIGINT, SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signalNumber);
        std::ofstream(output) << "old contents";
        ToolCall call{{"render", longInput, output, "--module", DROVASK_MODULE_PATH, "--block", "1"}};
        std::string capture = scratch.path() + "-capture";
        pid_t child = startTool(call, capture);
        // Wait until the unnamed output file has grown.
        bool started = false;
        // Up to 1000 waits of 10 ms, about 10 s. While there is no such file the size is -1, which
        // also keeps the loop going.
        for (int tries = 0; tries < 1000 && !started; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            started = unnamedFileSize(child, scratch.path()) > 4096;
        }
        kill(child, signalNumber);
        ToolResult result = finishTool(child, capture);
        ASSERT_TRUE(started) << describe(result);
        EXPECT_EQ(result.signal, signalNumber) << describe(result);
        EXPECT_EQ(readWholeFile(output), "old contents");
        EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"in.wav", "long.wav", "out.wav"}));
    }
}

TEST_F(FileSafety, ExistingOutputsAreReplacedOnlyWhereAllowed)
{
    namespace fs = std::filesystem;
    fs::create_directory(scratch / "targets");
    struct Case {
        // Picks the kind of OUT to set up and is also its file name without the extension.
        const char* name;
        std::vector<std::string> options;
        int exitCode;
        const char* message;  // on stderr, for a refusal
    };
    // Each case starts from an OUT holding "old" with mode 0644, unless its name says otherwise.
    const Case cases[] = {
        {"plain", {}, 0, ""},
        {"plain", {"-n"}, 1, "exists (--no-clobber keeps it)"},
        {"plain", {"--no-clobber", "--force"}, 1, "exists (--no-clobber keeps it)"},
        {"readonly", {}, 1, "is read-only (mode 0444); --force replaces it"},
        {"readonly", {"--force"}, 0, ""},
        {"link", {}, 0, ""},
        {"link", {"-n"}, 1, "exists (--no-clobber keeps it)"},
        {"dangling", {}, 0, ""},
        {"fifo", {}, 1, "is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + (c.options.empty() ? "" : c.options[0]));
        std::string output = scratch / (std::string(c.name) + ".wav");
        std::string target = scratch / (std::string("targets/") + c.name + ".wav");
        std::error_code ignored;
        // Rows share names, so whatever the previous row left goes first. Removing a link does not
        // touch its target, which is why both are removed.
        fs::remove(output, ignored);
        fs::remove(target, ignored);
        std::string written = output;  // where the render lands
        if (std::string(c.name) == "fifo") {
            // Nothing reads this pipe, so an ordinary blocking open for writing would hang; the
            // refusal has to come before that.
            ASSERT_EQ(mkfifo(output.c_str(), 0644), 0);
        } else if (std::string(c.name) == "link" || std::string(c.name) == "dangling") {
            if (std::string(c.name) == "link")
                std::ofstream(target) << "old";
            // A relative link is resolved from the folder that holds it, so this points into
            // targets wherever the test runs. For dangling, the target is absent until the render
            // creates it.
            fs::create_symlink("targets/" + std::string(c.name) + ".wav", output);
            written = target;
        } else {
            std::ofstream(output) << "old";
            if (std::string(c.name) == "readonly")
                fs::permissions(output, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        }
        std::vector<std::string> args = {"render", input, output, "--module", DROVASK_MODULE_PATH};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ToolResult result = runTool(args);
        EXPECT_EQ(result.exitCode, c.exitCode) << describe(result);
        if (c.exitCode == 0) {
            EXPECT_GT(readSound(written).frames(), 4410);
        } else {
            EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
            // Reading the fifo would block for want of a writer.
            if (std::string(c.name) != "fifo") {
                EXPECT_EQ(readWholeFile(written), "old");
            }
        }
        // True for link and dangling: the render must write through the link and leave the link in
        // place.
        if (written != output) {
            EXPECT_TRUE(fs::is_symlink(output)) << "the link became a file";
        }
        // Adds owner rights and keeps the rest, so a refused 0444 becomes 0744.
        fs::permissions(output, fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    // Nothing but the outputs and their targets is left.
    EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"dangling.wav", "fifo.wav", "in.wav", "link.wav",
                                                           "plain.wav", "readonly.wav", "targets"}));
    std::vector<std::string> targets;
    for (const auto& entry : fs::directory_iterator(scratch / "targets"))
        targets.push_back(entry.path().filename().string());
    std::sort(targets.begin(), targets.end());
    EXPECT_EQ(targets, (std::vector<std::string>{"dangling.wav", "link.wav"}));
}

TEST_F(FileSafety, SameRenderGivesTheSameBytes)
{
    // No timestamp (libsndfile's PEAK chunk) and a dither that starts from the same seed: two
    // renders a second apart give the same file.
    std::vector<std::string> names;
    // Seven extensions by three sample types, less FLAC with float, since FLAC stores integers: 20
    // names such as 16.wav and float.caf.
    for (const char* extension : {"wav", "w64", "rf64", "aiff", "caf", "au", "flac"})
        for (const char* bits : {"16", "24", "float"})
            if (std::string(extension) != "flac" || std::string(bits) != "float")
                names.push_back(std::string(bits) + "." + extension);
    for (const char* run : {"first-", "second-"}) {
        for (const std::string& name : names) {
            std::vector<std::string> args = {"render", input, scratch / (run + name), "--module", DROVASK_MODULE_PATH};
            // The first two characters are the bit depth: 24.aiff gives --bits 24. Float names
            // pass no such option.
            if (name.rfind("float", 0) != 0)
                args.insert(args.end(), {"--bits", name.substr(0, 2)});
            ASSERT_EQ(runTool(args).exitCode, 0) << name;
        }
        // Longer than a second, so a stored time in whole seconds would differ between the runs.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    }
    // Compared inside EXPECT_TRUE, so a mismatch prints the name and not two binary files.
    for (const std::string& name : names)
        EXPECT_TRUE(readWholeFile(scratch / ("first-" + name)) == readWholeFile(scratch / ("second-" + name))) << name;
}

TEST_F(FileSafety, TruncatedInputIsRenderedAsFarAsItGoesWithAWarning)
{
    Sound tone = testTone(44100, 44100);
    struct Case {
        const char* name;
        int format;
    };
    const Case cases[] = {
        {"cut.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"cut.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        {"cut.au", SF_FORMAT_AU | SF_FORMAT_PCM_24},
        {"cut.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tone.format = c.format;
        std::string path = scratch / c.name;
        ASSERT_TRUE(writeSound(path, tone));
        // The header still promises 44100 frames. In cut.wav, at 4 bytes a frame, half the file
        // holds about 22050; FLAC's compressed frames vary in size, so the bounds below are wide.
        std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
        // Hides the fixture's member of the same name: here the cut file is the one that must stay
        // unchanged.
        std::string inputBytes = readWholeFile(path);
        ToolResult result = runTool({"render", path, scratch / "out.wav", "--module", DROVASK_MODULE_PATH, "--align"});
        ASSERT_EQ(result.exitCode, 0) << describe(result);
        // With --align the output's length stands for the number of frames the tool could read,
        // and the warning must name the same number.
        long long held = readSound(scratch / "out.wav").frames();
        EXPECT_GT(held, 10000);
        EXPECT_LT(held, 44100);
        EXPECT_NE(result.err.find("promises 44100 frames and holds " + std::to_string(held)), std::string::npos)
            << result.err;
        EXPECT_EQ(readWholeFile(path), inputBytes);
    }
}

}  // namespace
