// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tool's messages on stderr, one whole line at a time even when several render jobs run in
// parallel: errors always, notes and warnings unless -q, details only with -v.

#include <string>

enum class Verbosity { kQuiet, kNormal, kVerbose };

void setVerbosity(Verbosity verbosity);
Verbosity verbosity();

// "drovask: error: message"
void sayError(const std::string& message);
// "drovask: warning: message" unless quiet.
void sayWarning(const std::string& message);
// "drovask: note: message" unless quiet.
void sayNote(const std::string& message);
// "drovask: message" with -v only.
void sayDetail(const std::string& message);
// A line on stdout (or on stderr when stdout carries audio), unless quiet.
void sayResult(const std::string& line);
// Sends sayResult's lines to stderr: standard output carries the rendered audio.
void resultsToStandardError();

// A status line at the bottom of a terminal (the batch's progress): drawn on stderr with '\r',
// wiped before every other message and drawn again after it. The caller checks for a terminal.
void showStatusLine(const std::string& text);
void clearStatusLine();

// The exit code when standard output was closed by its reader before drovask finished writing
// it (a pipe into 'head'): SIGPIPE is ignored, so that the tool ends with this code instead of
// dying by the signal (see ExitCodes.h).
constexpr int kExitOutputClosed = 3;
// Records that a write to standard output failed with EPIPE; main then exits kExitOutputClosed.
void noteStandardOutputClosed();
bool standardOutputClosed();

// Says "drovask: error: message" on stderr and returns 1.
int reportError(const std::string& message);
// Says "drovask COMMAND: message" and where to find help on stderr and returns 2.
int reportUsageError(const std::string& command, const std::string& message);
