// SPDX-License-Identifier: GPL-3.0-or-later
// drovask: an offline VST 2.4 host for the Drovask_fixed amplifier.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/cli/Commands.h"
#include "host/cli/Console.h"
#include "host/cli/HelpText.h"
#include "host/vsthost/ModuleLocator.h"

namespace {

int runCommand(int argc, char** argv);

}  // namespace

int main(int argc, char** argv)
{
    // A reader that closes the pipe early (| head) makes writes fail with EPIPE instead of
    // killing the tool: it ends with kExitOutputClosed, which scripts can tell apart.
    std::signal(SIGPIPE, SIG_IGN);
    int code = runCommand(argc, argv);
    if (std::fflush(stdout) != 0 && errno == EPIPE)
        noteStandardOutputClosed();
    return standardOutputClosed() ? kExitOutputClosed : code;
}

namespace {

int runCommand(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs(toolHelp().c_str(), stderr);
        return 2;
    }
    setModuleSearchNotice([](const std::string& message) { sayNote(message); });
    std::string command = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(toolHelp().c_str(), stdout);
        return 0;
    }
    if (command == "--version") {
        printVersion();
        return 0;
    }
    if (command == "info")
        return runInfo(args);
    if (command == "render")
        return runRender(args);
    if (command == "demo")
        return runDemo(args);
    if (command == "live")
        return runLive(args);
    if (command == "preset")
        return runPreset(args);
    std::fprintf(stderr, "drovask: unknown command '%s'\nTry 'drovask --help'.\n", command.c_str());
    return 2;
}

}  // namespace
