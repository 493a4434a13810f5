// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/cli/Commands.h"

#include <cstdio>

#include "host/cli/CommandOptions.h"
#include "host/cli/CommandTable.h"
#include "host/cli/HelpText.h"

#ifndef DROVASK_VERSION
#define DROVASK_VERSION "1.0.0"
#endif

// Answers --help or --version before a command does its own work; help wins when both are given.
// command must name a row of kCommandTable, because the lookup's result is dereferenced at once.
bool answeredHelp(const CommandOptions& options, const char* command)
{
    if (options.help)
        std::fputs(commandHelp(*findCommand(command)).c_str(), stdout);
    else if (options.version)
        printVersion();
    return options.help || options.version;
}

void printVersion() { std::puts("drovask " DROVASK_VERSION); }
