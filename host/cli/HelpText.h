// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The help texts, made from the command table and the option table: a command's usage, its
// description, the options it takes in the table's order and its notes; the tool's own help with
// the list of commands. Paragraphs are wrapped to kHelpWidth columns, the options' help beside
// their names from column kHelpColumn.

#include <cstddef>
#include <string>
#include <vector>

#include "host/cli/CommandTable.h"

constexpr std::size_t kHelpWidth = 96;
constexpr std::size_t kHelpColumn = 18;

// 'drovask COMMAND --help'.
std::string commandHelp(const CommandRow& command);
// 'drovask --help', and what 'drovask' alone prints on stderr.
std::string toolHelp();
// text with each {field} of the product's figures filled in (see CommandTable.h).
std::string withProductFigures(const std::string& text);
// The paragraphs of a table text (separated by blank lines), its figures filled in: what the help
// and the man page each lay out their own way.
std::vector<std::string> paragraphsOf(const char* text);
