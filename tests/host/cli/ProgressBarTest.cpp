// SPDX-License-Identifier: GPL-3.0-or-later
// The progress bar appears on a terminal for inputs longer than a few seconds, and never in a
// pipe or a file.

#include <gtest/gtest.h>

#include <pty.h>
#include <regex>
#include <sys/wait.h>
#include <unistd.h>

#include "ScratchFolder.h"
#include "SoundFile.h"
#include "ToolRun.h"

namespace {

// Runs the tool with stdout and stderr on a new terminal; returns all it wrote there.
std::string runOnTerminal(const std::vector<std::string>& args, int& exitCode)
{
    int terminal = -1;
    // forkpty gives the child a new pseudo-terminal as its stdin, stdout and stderr, so the tool
    // sees a terminal on its output. The parent gets the other end in terminal and reads there
    // whatever the child writes.
    pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
        // The pointers alias the tool path and the strings of args, which stay alive until execv
        // replaces the process. The casts are needed only because execv takes non-const pointers.
        std::vector<char*> argv = {const_cast<char*>(DROVASK_TOOL_PATH)};
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(DROVASK_TOOL_PATH, argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and the stdio buffers
        // copied from the test process, which exit would run and flush a second time; the parent
        // then sees exit code 127.
        _exit(127);
    }
    std::string text;
    char buffer[4096];
    // The terminal must be drained before waitpid: a child that fills the terminal's buffer blocks
    // in write and would never exit. On Linux the read fails with EIO once the child's side is
    // closed, so a negative result is the normal end here as well as 0.
    for (ssize_t got; (got = read(terminal, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    close(terminal);
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal has no exit status; -1 keeps it from passing as success.
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return text;
}

TEST(ProgressBar, ShownOnATerminalForLongInputsOnly)
{
    ScratchFolder scratch;
    // 8000 * 8 frames at 8000 Hz last 8 s, and the short input lasts 2 s, so the two lie on either
    // side of the length at which the bar appears.
    ASSERT_TRUE(writeSound(scratch / "long.wav", testTone(8000, 8000 * 8)));
    ASSERT_TRUE(writeSound(scratch / "short.wav", testTone(8000, 8000 * 2)));

    int exitCode = -1;
    std::string shown = runOnTerminal({"render", scratch / "long.wav", scratch / "a.wav", "--module", DROVASK_MODULE_PATH},
                                      exitCode);
    EXPECT_EQ(exitCode, 0) << shown;
    EXPECT_NE(shown.find("] 100%"), std::string::npos) << shown;
    // Elapsed, left and the speed beside the bar.
    EXPECT_TRUE(std::regex_search(shown, std::regex("\\] +[0-9]+%  [0-9]+:[0-9]{2} elapsed, [0-9]+:[0-9]{2} left, "
                                                    "[0-9.]+x realtime")))
        << shown;

    std::string quiet = runOnTerminal({"render", scratch / "short.wav", scratch / "b.wav", "--module", DROVASK_MODULE_PATH},
                                      exitCode);
    EXPECT_EQ(exitCode, 0) << quiet;
    EXPECT_EQ(quiet.find('%'), std::string::npos) << quiet;

    ToolResult piped = runTool({"render", scratch / "long.wav", scratch / "c.wav", "--module", DROVASK_MODULE_PATH});
    EXPECT_EQ(piped.exitCode, 0) << describe(piped);
    EXPECT_EQ(piped.err.find('%'), std::string::npos) << piped.err;
}

TEST(ProgressBar, ABatchShowsOneLineForAllItsFiles)
{
    ScratchFolder scratch;
    std::vector<std::string> args = {"render"};
    for (int i = 0; i < 4; ++i) {
        std::string name = scratch / ("take" + std::to_string(i) + ".wav");
        ASSERT_TRUE(writeSound(name, testTone(48000, 48000 * 4)));
        args.push_back(name);
    }
    args.insert(args.end(), {"-o", scratch / "out", "-j", "2", "--module", DROVASK_MODULE_PATH});
    int exitCode = -1;
    std::string shown = runOnTerminal(args, exitCode);
    EXPECT_EQ(exitCode, 0) << shown;
    // Four takes of 4 s make the total of 16.0 s. The time left may also read -:--, and the count
    // may be any from 0 to 4, since the line is matched at whatever moment it was drawn.
    EXPECT_TRUE(std::regex_search(shown, std::regex("[0-4]/4 files, [0-9.]+ of 16\\.0 s of audio, [0-9.]+x realtime, "
                                                    "([0-9]+:[0-9]{2}|-:--) left")))
        << shown;
    // The results stay whole lines; the per-file bar does not show in a batch.
    EXPECT_EQ(shown.find("] "), std::string::npos) << shown;
    EXPECT_NE(shown.find("4 files into " + scratch / "out" + ": 4 rendered"), std::string::npos) << shown;

    ToolResult piped = runTool(args);
    EXPECT_EQ(piped.exitCode, 0) << describe(piped);
    EXPECT_EQ(piped.err.find("files,"), std::string::npos) << piped.err;
    // A carriage return would mean that a line is being redrawn in place, which has no use in a
    // pipe.
    EXPECT_EQ(piped.err.find('\r'), std::string::npos) << piped.err;
}

}  // namespace
