// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The commands 'drovask live' reads on standard input, one a line: the bytes as they arrive cut
// into lines, and each line told apart into a command and its argument.

#include <string>

struct LiveCommandLine {
    enum Kind { kNothing, kSet, kShow, kSave, kLoad, kCab, kQuit, kHelp, kMissingFile };
    Kind kind = kNothing;
    std::string argument;  // kSet: the whole line ("drive 0.7"); kSave, kLoad: the file; kCab: the
                           // cabinet (a file, speaker or none; empty when missing)
};

// "show", "save FILE", "load FILE", "cab FILE", "quit" (or "exit"), "help"; a blank line or a '#' comment is
// nothing; anything else is a setting, NAME VALUE.
LiveCommandLine parseLiveCommand(const std::string& line);

class CommandReader {
public:
    static constexpr std::size_t kMaxLineBytes = 4096;

    // Appends bytes read from the input.
    void feed(const char* bytes, std::size_t count);
    // At the end of the input: the last line, even without its line break, becomes complete.
    void finish();
    // Takes the next complete line, without its line break. tooLong is set for a line longer
    // than kMaxLineBytes, which comes back empty.
    bool nextLine(std::string& line, bool& tooLong);

private:
    std::string pending_;
    std::string complete_;  // lines ready, each ending in '\n'
    bool discarding_ = false;
};
