// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs the drovask executable (or a copy of it) as a child process and collects what it said.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

struct ToolResult {
    int exitCode = -1;  // -1 when the process ended through a signal
    int signal = 0;
    std::string out;
    std::string err;
};

struct ToolCall {
    explicit ToolCall(std::vector<std::string> arguments, std::string executable = DROVASK_TOOL_PATH)
        : args(std::move(arguments)), program(std::move(executable))
    {
    }

    std::vector<std::string> args;
    std::string program;
    std::string workingFolder;                                // empty: the test's own
    std::string standardInput = "/dev/null";                  // the file the tool reads as stdin
    std::vector<std::pair<std::string, std::string>> environment;  // added to the test's own
};

inline std::string readWholeFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Starts the call; stdout and stderr go to files named after captureBase.
inline pid_t startTool(const ToolCall& call, const std::string& captureBase)
{
    std::string outPath = captureBase + ".stdout";
    std::string errPath = captureBase + ".stderr";
    pid_t child = fork();
    if (child == 0) {
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        int in = open(call.standardInput.c_str(), O_RDONLY);
        dup2(in, STDIN_FILENO);
        if (!call.workingFolder.empty() && chdir(call.workingFolder.c_str()) != 0)
            _exit(126);
        for (const auto& [name, value] : call.environment)
            setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(call.program.c_str()));
        for (const std::string& arg : call.args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(call.program.c_str(), argv.data());
        _exit(127);
    }
    return child;
}

inline ToolResult finishTool(pid_t child, const std::string& captureBase)
{
    ToolResult result;
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    result.out = readWholeFile(captureBase + ".stdout");
    result.err = readWholeFile(captureBase + ".stderr");
    std::remove((captureBase + ".stdout").c_str());
    std::remove((captureBase + ".stderr").c_str());
    return result;
}

// Runs the call to its end. The captures live in /tmp, beside nothing the test inspects.
inline ToolResult runTool(const ToolCall& call)
{
    char base[] = "/tmp/drovask-capture-XXXXXX";
    int fd = mkstemp(base);
    close(fd);
    ToolResult result = finishTool(startTool(call, base), base);
    std::remove(base);
    return result;
}

inline ToolResult runTool(std::vector<std::string> args) { return runTool(ToolCall{std::move(args)}); }

// What a failed call printed, for assertion messages.
inline std::string describe(const ToolResult& result)
{
    return "exit " + std::to_string(result.exitCode) + ", signal " + std::to_string(result.signal) +
           "\nstdout:\n" + result.out + "\nstderr:\n" + result.err;
}
