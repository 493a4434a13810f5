// The input is never written over, and a failed or interrupted render leaves OUT as it was and no
// temporary file behind.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ScratchFolder.h"
#include "SoundFile.h"
#include "ToolRun.h"

namespace {

// Runs the command-line tool as a child process on sound files in a throwaway folder and judges it
// by exit code, stderr text and what is left on disk. GoogleTest builds a new fixture for each
// test, so SetUp writes a fresh input and keeps its bytes before the body runs. Most bodies go
// through render, which waits for the tool to end; the interruption test starts and finishes the
// child itself so that it can signal in between.
class FileSafety : public ::testing::Test {
protected:
    void SetUp() override
    {
        // 4410 frames at 44100 Hz is 0.1 s of sound. A fatal failure here makes GoogleTest skip
        // the test body.
        ASSERT_TRUE(writeSound(input, testTone(44100, 4410)));
        inputBytes = readWholeFile(input);
    }

    ToolResult render(const std::string& in, const std::string& out)
    {
        return runTool({"render", in, out, "--module", DROVASK_MODULE_PATH});
    }

    // Declared before input, whose initialiser uses it: members are built in declaration order.
    ScratchFolder scratch;
    std::string input = scratch / "in.wav";
    std::string inputBytes;
};

TEST_F(FileSafety, UnreadableInputsFailClearly)
{
    std::ofstream(scratch / "empty.wav").flush();
    std::ofstream(scratch / "text.wav") << "not a sound file at all, just some words\n";
    // A sound without samples still gets a header, and writeSound reports success because 0 frames
    // written equals 0 asked for.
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
    // The hard link has a path of its own, so recognising it takes a comparison of file identity,
    // not of path text.
    for (const std::string& output :
         {input, scratch / "hardlink.wav", scratch / "symlink.wav", scratch / "sub/../in.wav", scratch / "./in.wav"}) {
        SCOPED_TRACE(output);
        ToolResult result = render(input, output);
        EXPECT_EQ(result.exitCode, 1) << describe(result);
        EXPECT_NE(result.err.find("is the input file"), std::string::npos) << result.err;
        EXPECT_EQ(readWholeFile(input), inputBytes);
    }
    // Entries come back sorted, so this list must be in that order too; a leftover temporary file
    // would show as an extra name.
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
        // Read and execute without write lets the tool look into the folder but not create a file
        // there.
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
    ToolResult result = render(input, output);
    ASSERT_EQ(result.exitCode, 0) << describe(result);
    EXPECT_EQ(readSound(output).frames(), 4410);
    EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"in.wav", "out.wav"}));
    // The new file gets the usual mode of a new file, not the private mode of a temporary one.
    auto perms = std::filesystem::status(output).permissions();
    EXPECT_NE(perms & std::filesystem::perms::group_read, std::filesystem::perms::none);
}

TEST_F(FileSafety, InterruptedRenderLeavesOutAsItWas)
{
    // One frame per block makes a 20 s render take long enough to interrupt.
    std::string longInput = scratch / "long.wav";
    ASSERT_TRUE(writeSound(longInput, testTone(44100, 44100 * 20)));
    std::string output = scratch / "out.wav";
    for (int signalNumber : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signalNumber);
        std::ofstream(output) << "old contents";
        ToolCall call{{"render", longInput, output, "--module", DROVASK_MODULE_PATH, "--block", "1"}};
        // The captures lie beside the scratch folder, not in it, so entries() does not count them.
        std::string capture = scratch.path() + "-capture";
        pid_t child = startTool(call, capture);
        // Wait until the temporary file exists and has grown.
        bool started = false;
        // Gives up after 500 waits of 10 ms, about 5 s. A file over 4096 bytes shows that writing
        // is under way.
        for (int tries = 0; tries < 500 && !started; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
                started = started || (entry.path().filename().string().find(".drovask-") != std::string::npos &&
                                      entry.file_size() > 4096);
        }
        kill(child, signalNumber);
        // Finishing comes before the check of started, so the child is reaped and its captures are
        // removed even when that check ends the test.
        ToolResult result = finishTool(child, capture);
        ASSERT_TRUE(started) << describe(result);
        // The signal is set when the process died from it; a tool that caught it and exited
        // normally would leave 0 here.
        EXPECT_EQ(result.signal, signalNumber) << describe(result);
        EXPECT_EQ(readWholeFile(output), "old contents");
        EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"in.wav", "long.wav", "out.wav"}));
    }
}

}  // namespace
