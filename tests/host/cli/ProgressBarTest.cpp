// The progress bar appears on a terminal for inputs longer than a few seconds, and never in a
// pipe or a file.

#include <gtest/gtest.h>

#include <pty.h>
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
    pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
        std::vector<char*> argv = {const_cast<char*>(DROVASK_TOOL_PATH)};
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(DROVASK_TOOL_PATH, argv.data());
        _exit(127);
    }
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = read(terminal, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    close(terminal);
    int status = 0;
    waitpid(child, &status, 0);
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return text;
}

TEST(ProgressBar, ShownOnATerminalForLongInputsOnly)
{
    ScratchFolder scratch;
    ASSERT_TRUE(writeSound(scratch / "long.wav", testTone(8000, 8000 * 8)));
    ASSERT_TRUE(writeSound(scratch / "short.wav", testTone(8000, 8000 * 2)));

    int exitCode = -1;
    std::string shown = runOnTerminal({"render", scratch / "long.wav", scratch / "a.wav", "--module", DROVASK_MODULE_PATH},
                                      exitCode);
    EXPECT_EQ(exitCode, 0) << shown;
    EXPECT_NE(shown.find("] 100%"), std::string::npos) << shown;

    std::string quiet = runOnTerminal({"render", scratch / "short.wav", scratch / "b.wav", "--module", DROVASK_MODULE_PATH},
                                      exitCode);
    EXPECT_EQ(exitCode, 0) << quiet;
    EXPECT_EQ(quiet.find('%'), std::string::npos) << quiet;

    ToolResult piped = runTool({"render", scratch / "long.wav", scratch / "c.wav", "--module", DROVASK_MODULE_PATH});
    EXPECT_EQ(piped.exitCode, 0) << describe(piped);
    EXPECT_EQ(piped.err.find('%'), std::string::npos) << piped.err;
}

}  // namespace
