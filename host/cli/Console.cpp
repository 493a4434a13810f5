// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/cli/Console.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>

namespace {

// Guards statusLine and keeps a message whole among those of other threads. It is not recursive,
// so wipeStatus() and drawStatus() leave the locking to their callers.
std::mutex lineMutex;
Verbosity level = Verbosity::kNormal;
bool resultsOnStandardError = false;
// Atomic because standardOutputClosed() reads it without taking lineMutex.
std::atomic<bool> outputClosed{false};

std::string statusLine;  // shown on stderr when not empty

void wipeStatus()
{
    // Erases only the terminal's line; the text stays in statusLine, so that drawStatus() can
    // bring it back.
    if (!statusLine.empty())
        std::fputs("\r\033[K", stderr);
}

void drawStatus()
{
    if (!statusLine.empty()) {
        std::fputs(("\r" + statusLine + "\033[K").c_str(), stderr);
        std::fflush(stderr);
    }
}

void line(std::FILE* stream, const std::string& text)
{
    std::lock_guard<std::mutex> lock(lineMutex);
    wipeStatus();
    // stream may be stdout on the same terminal, so the wipe has to get there before the message
    // does.
    std::fflush(stderr);
    // Declared after lock, so it is destroyed first: the status line is redrawn after the message
    // and while the mutex is still held.
    struct Redraw {
        ~Redraw() { drawStatus(); }
    } redraw;
    std::fputs(text.c_str(), stream);
    std::fputc('\n', stream);
    // The flush brings a closed pipe to light now, while errno still tells why it failed.
    if (std::fflush(stream) != 0 && stream == stdout && errno == EPIPE)
        outputClosed = true;
}

}  // namespace

void setVerbosity(Verbosity verbosity) { level = verbosity; }
Verbosity verbosity() { return level; }

void sayError(const std::string& message) { line(stderr, "drovask: error: " + message); }

void sayWarning(const std::string& message)
{
    if (level != Verbosity::kQuiet)
        line(stderr, "drovask: warning: " + message);
}

void sayNote(const std::string& message)
{
    if (level != Verbosity::kQuiet)
        line(stderr, "drovask: note: " + message);
}

void sayDetail(const std::string& message)
{
    if (level == Verbosity::kVerbose)
        line(stderr, "drovask: " + message);
}

void sayResult(const std::string& text)
{
    if (level != Verbosity::kQuiet)
        line(resultsOnStandardError ? stderr : stdout, text);
}

void resultsToStandardError() { resultsOnStandardError = true; }

void showStatusLine(const std::string& text)
{
    std::lock_guard<std::mutex> lock(lineMutex);
    statusLine = text;
    drawStatus();
}

void clearStatusLine()
{
    std::lock_guard<std::mutex> lock(lineMutex);
    wipeStatus();
    std::fflush(stderr);
    // Cleared last, because wipeStatus() does nothing once the text is empty.
    statusLine.clear();
}

void noteStandardOutputClosed() { outputClosed = true; }
bool standardOutputClosed() { return outputClosed; }

int reportError(const std::string& message)
{
    sayError(message);
    return 1;
}

int reportUsageError(const std::string& command, const std::string& message)
{
    // Goes straight to stderr whatever the verbosity, without wiping a status line.
    std::fprintf(stderr, "drovask %s: %s\nTry 'drovask %s --help'.\n", command.c_str(), message.c_str(),
                 command.c_str());
    return 2;
}
