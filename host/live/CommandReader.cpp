// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/live/CommandReader.h"

#include <cctype>

#include "host/vsthost/Trimmed.h"

namespace {

// Stands in the queue of complete lines for one that was too long (a typed line holds no NUL).
const std::string kTooLongMark(std::string(1, '\0') + '\n');

}  // namespace

// Only the first word is lowercased, so "SAVE My.txt" gives kSave with the argument "My.txt", its
// case kept.
LiveCommandLine parseLiveCommand(const std::string& line)
{
    LiveCommandLine command;
    std::string text = trimmed(line);
    if (text.empty() || text[0] == '#')
        return command;
    std::size_t space = text.find_first_of(" \t");
    std::string word = text.substr(0, space);
    std::string rest = space == std::string::npos ? "" : trimmed(text.substr(space));
    for (char& c : word)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // With text after them these words are no commands: "show x" falls through to the end and
    // becomes a kSet holding "show x".
    if ((word == "show" || word == "quit" || word == "exit" || word == "help") && rest.empty()) {
        command.kind = word == "show" ? LiveCommandLine::kShow
                     : word == "help" ? LiveCommandLine::kHelp
                                      : LiveCommandLine::kQuit;
        return command;
    }
    if (word == "save" || word == "load") {
        command.kind = rest.empty() ? LiveCommandLine::kMissingFile
                     : word == "save" ? LiveCommandLine::kSave
                                      : LiveCommandLine::kLoad;
        // A missing file leaves the command word as the argument, so a lone "save" can be told
        // from a lone "load".
        command.argument = rest.empty() ? word : rest;
        return command;
    }
    if (word == "cab") {
        command.kind = LiveCommandLine::kCab;
        command.argument = rest;
        return command;
    }
    command.kind = LiveCommandLine::kSet;
    command.argument = text;
    return command;
}

// The input may be cut anywhere: pending_ carries an unfinished line over to the next call, and
// complete_ queues finished ones until nextLine takes them.
void CommandReader::feed(const char* bytes, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        char c = bytes[i];
        if (c == '\n') {
            if (discarding_) {
                // The mark keeps the long line's place among its neighbours, so nextLine reports
                // it in order.
                complete_ += kTooLongMark;
                discarding_ = false;
            } else {
                complete_ += pending_;
                complete_ += '\n';
            }
            pending_.clear();
        } else if (!discarding_) {
            pending_ += c;
            // A line of 4096 bytes passes; the 4097th drops what was held, and the rest is skipped
            // up to the line break, which bounds pending_.
            if (pending_.size() > kMaxLineBytes) {
                pending_.clear();
                discarding_ = true;
            }
        }
    }
}

void CommandReader::finish()
{
    // With nothing under way no break is fed, so no blank line appears at the end.
    if (!pending_.empty() || discarding_)
        feed("\n", 1);
}

bool CommandReader::nextLine(std::string& line, bool& tooLong)
{
    std::size_t end = complete_.find('\n');
    if (end == std::string::npos)
        return false;
    line = complete_.substr(0, end);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    complete_.erase(0, end + 1);
    tooLong = line == std::string(1, '\0');
    if (tooLong)
        line.clear();
    return true;
}
