// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/cli/JsonReport.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include "host/cli/Console.h"

namespace {

// JSON has no infinity or NaN, so these become null. Nine significant digits tell any two floats
// apart: 44100 stays 44100, and 1234567890 becomes 1.23456789e+09.
std::string number(double value)
{
    if (!std::isfinite(value))
        return "null";
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

}  // namespace

std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    // Unsigned, so that bytes from 0x80 up are not negative and taken for control characters
    // below; they pass unchanged, which keeps UTF-8 text intact.
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

JsonReport::~JsonReport()
{
    if (file_ != nullptr && ownsFile_)
        std::fclose(file_);
}

bool JsonReport::open(const std::string& path, std::string& error)
{
    if (path == "-") {
        // ownsFile_ stays false here, so the destructor leaves stdout open for the rest of the
        // process.
        file_ = stdout;
        return true;
    }
    file_ = std::fopen(path.c_str(), "w");
    if (file_ == nullptr) {
        error = "cannot write the JSON report '" + path + "': " + std::strerror(errno);
        return false;
    }
    ownsFile_ = true;
    return true;
}

void JsonReport::add(const std::string& input, const std::string& output, const std::string& preset,
                     const RenderOutcome& outcome, const std::string& failure)
{
    // Without an opened report this does nothing, so callers need not ask whether --json was
    // given. file_ is read outside the lock: open must be over before jobs add lines.
    if (file_ == nullptr)
        return;
    // A render can finish and still carry a failure. It is then "failed" with its error, yet keeps
    // its figures, which depend on outcome.done alone.
    bool done = outcome.done && failure.empty();
    std::string line = "{\"input\":" + jsonString(input) + ",\"output\":" + jsonString(output);
    if (!preset.empty())
        line += ",\"preset\":" + jsonString(preset);
    line += ",\"result\":" + std::string(done ? "\"done\"" : "\"failed\"");
    if (!done)
        line += ",\"error\":" + jsonString(failure);
    if (outcome.done) {
        // With 12 samples over full scale, "clipped" is 12 if the outcome says they were clipped,
        // else 0.
        line += ",\"frames\":" + std::to_string(outcome.frames) + ",\"rate\":" + number(outcome.sampleRate) +
                ",\"channels\":" + std::to_string(outcome.channels) + ",\"delay\":" + std::to_string(outcome.delay) +
                ",\"peak_dbfs\":" + number(outcome.peakDb) + ",\"true_peak_dbtp\":" + number(outcome.truePeakDb) +
                ",\"loudness_lufs\":" + number(outcome.loudnessLufs) +
                ",\"over_full_scale\":" + std::to_string(outcome.overFullScale) +
                ",\"clipped\":" + std::to_string(outcome.clipped ? outcome.overFullScale : 0) +
                ",\"seconds\":" + number(outcome.seconds);
    }
    line += "}\n";
    // The line is complete before the lock is taken, so jobs wait only for the write and their
    // lines never mix.
    std::lock_guard<std::mutex> lock(mutex_);
    // Flushed per line, so a reader sees each result at once and a failed write shows here.
    if (std::fputs(line.c_str(), file_) < 0 || std::fflush(file_) != 0) {
        if (file_ == stdout && errno == EPIPE)
            noteStandardOutputClosed();
        // ok_ is still true only at the first failure, which keeps later ones from repeating the
        // message.
        if (ok_)
            sayError("cannot write the JSON report: " + std::string(std::strerror(errno)));
        ok_ = false;
    }
}

int openJsonReport(const CommandOptions& options, bool audioOnStandardOutput, const std::string& command,
                   JsonReport& report)
{
    if (options.jsonPath.empty())
        return 0;
    if (options.jsonPath == "-") {
        if (audioOnStandardOutput)
            return reportUsageError(command, "--json - and the audio cannot share standard output: give --json a file");
        // Done before anything is printed to the report, so that standard output carries JSON
        // lines alone.
        resultsToStandardError();
    }
    std::string error;
    if (!report.open(options.jsonPath, error))
        return reportError(error);
    return 0;
}
