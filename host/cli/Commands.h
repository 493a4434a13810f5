// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The drovask commands. Each takes the words after its name and returns the exit code:
// 0 done, 1 failed (said on stderr), 2 a usage error.

#include <string>
#include <vector>

int runInfo(const std::vector<std::string>& args);
int runRender(const std::vector<std::string>& args);
int runDemo(const std::vector<std::string>& args);
int runPreset(const std::vector<std::string>& args);
int runLive(const std::vector<std::string>& args);

struct CommandOptions;

// "drovask VERSION" on stdout.
void printVersion();

// Prints the command's help for --help, the version for --version; true when it did.
bool answeredHelp(const CommandOptions& options, const char* command);
