// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// --json FILE: one JSON object per output and line, written as each output is done, so that a
// script needs not parse the human text (which stays on stderr and stdout). FILE '-' is standard
// output. Numbers that have no value (the loudness of silence, the peak of an empty file) are
// null. Thread-safe: the jobs of a batch add their lines as they finish.

#include <cstdio>
#include <mutex>
#include <string>

#include "host/cli/RenderJob.h"

class JsonReport {
public:
    JsonReport() = default;
    ~JsonReport();
    JsonReport(const JsonReport&) = delete;
    JsonReport& operator=(const JsonReport&) = delete;

    // Opens path ("-": standard output) for writing; false with error on failure.
    bool open(const std::string& path, std::string& error);

    // One line for a render of input into output (preset: its name or empty), from the job's
    // outcome; failure is the error when it failed.
    void add(const std::string& input, const std::string& output, const std::string& preset, const RenderOutcome& outcome,
             const std::string& failure);

    // False when a line could not be written (said once on stderr).
    bool ok() const { return ok_; }

private:
    std::FILE* file_ = nullptr;
    bool ownsFile_ = false;
    bool ok_ = true;
    std::mutex mutex_;
};

// text as a JSON string, quotes included.
std::string jsonString(const std::string& text);

// Opens options.jsonPath into report when given; --json - beside audio on standard output is a
// usage error, else the human results go to stderr. Returns 0 or the exit code.
int openJsonReport(const CommandOptions& options, bool audioOnStandardOutput, const std::string& command,
                   JsonReport& report);
