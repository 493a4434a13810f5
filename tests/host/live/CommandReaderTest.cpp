// SPDX-License-Identifier: GPL-3.0-or-later
// The stdin side of drovask live: bytes cut into lines however they arrive, and each line told
// apart into its command.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/live/CommandReader.h"

namespace {

// The lines (a too-long one as "<too long>") that the reader gives for the input fed in pieces.
std::vector<std::string> linesOf(const std::vector<std::string>& pieces, bool ended)
{
    CommandReader reader;
    std::vector<std::string> lines;
    auto take = [&] {
        std::string line;
        bool tooLong = false;
        while (reader.nextLine(line, tooLong))
            lines.push_back(tooLong ? "<too long>" : line);
    };
    for (const std::string& piece : pieces) {
        reader.feed(piece.data(), piece.size());
        take();
    }
    if (ended) {
        reader.finish();
        take();
    }
    return lines;
}

TEST(CommandReader, CutsLinesWhereverTheInputBreaks)
{
    const std::string tooLong(CommandReader::kMaxLineBytes + 1, 'x');
    const std::string longest(CommandReader::kMaxLineBytes, 'y');
    const struct {
        std::vector<std::string> pieces;
        bool ended;
        std::vector<std::string> lines;
    } cases[] = {
        {{"drive 0.7\nshow\n"}, false, {"drive 0.7", "show"}},
        {{"dri", "ve 0.", "7\nsh", "ow\n"}, false, {"drive 0.7", "show"}},
        {{"master 0.4\r\n"}, false, {"master 0.4"}},
        {{"quit"}, false, {}},
        {{"quit"}, true, {"quit"}},
        {{"\n\n"}, false, {"", ""}},
        {{tooLong + "\nshow\n"}, false, {"<too long>", "show"}},
        {{tooLong.substr(0, 3000), tooLong.substr(3000), "\nshow\n"}, false, {"<too long>", "show"}},
        {{tooLong}, true, {"<too long>"}},
        {{longest + "\n"}, false, {longest}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(linesOf(c.pieces, c.ended), c.lines) << c.pieces[0].substr(0, 20);
}

TEST(CommandReader, TellsTheCommandsApart)
{
    const struct {
        const char* line;
        LiveCommandLine::Kind kind;
        const char* argument;
    } cases[] = {
        {"", LiveCommandLine::kNothing, ""},
        {"   # a comment", LiveCommandLine::kNothing, ""},
        {"show", LiveCommandLine::kShow, ""},
        {"  SHOW  ", LiveCommandLine::kShow, ""},
        {"quit", LiveCommandLine::kQuit, ""},
        {"exit", LiveCommandLine::kQuit, ""},
        {"help", LiveCommandLine::kHelp, ""},
        {"save my preset.txt", LiveCommandLine::kSave, "my preset.txt"},
        {"load\t/tmp/p.txt ", LiveCommandLine::kLoad, "/tmp/p.txt"},
        {"save", LiveCommandLine::kMissingFile, "save"},
        {"load   ", LiveCommandLine::kMissingFile, "load"},
        {"cab my cabinet.wav", LiveCommandLine::kCab, "my cabinet.wav"},
        {"CAB speaker", LiveCommandLine::kCab, "speaker"},
        {"cab none ", LiveCommandLine::kCab, "none"},
        {"cab", LiveCommandLine::kCab, ""},  // refused there, with what it takes
        {"drive 0.7", LiveCommandLine::kSet, "drive 0.7"},
        {" POWER AMP 0.6 ", LiveCommandLine::kSet, "POWER AMP 0.6"},
        // A word that names a command but carries an argument is a setting, to be refused there.
        {"show 1", LiveCommandLine::kSet, "show 1"},
        {"foo", LiveCommandLine::kSet, "foo"},
    };
    for (const auto& c : cases) {
        LiveCommandLine command = parseLiveCommand(c.line);
        EXPECT_EQ(command.kind, c.kind) << c.line;
        EXPECT_EQ(command.argument, c.argument) << c.line;
    }
}

}  // namespace
