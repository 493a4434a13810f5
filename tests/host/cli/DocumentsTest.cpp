// SPDX-License-Identifier: GPL-3.0-or-later
// The man page and the bash completion made at build time: every option that a command's help
// lists is in both, the man page renders without a warning and carries the licence, and the
// completion offers each command's own options.

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "ScratchFolder.h"
#include "ToolRun.h"

namespace {

const std::string kManPage = DROVASK_BUILD_DIR "/host/drovask.1";
const std::string kCompletion = DROVASK_BUILD_DIR "/host/completion/drovask";
const char* const kCommands[] = {"info", "render", "demo", "preset", "live"};

// The option words (--name, -x) of the options list in a command's --help.
std::set<std::string> helpOptions(const std::string& command)
{
    ToolResult help = runTool({command, "--help"});
    EXPECT_EQ(help.exitCode, 0) << describe(help);
    std::set<std::string> options;
    std::regex label("^  (-[^ ].*?)(  |$)");
    std::regex word("(^|[ ,])(--?[a-z][a-z0-9-]*)");
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) {
        std::smatch found;
        if (!std::regex_search(line, found, label))
            continue;
        std::string text = found[1];
        for (std::sregex_iterator it(text.begin(), text.end(), word), end; it != end; ++it)
            options.insert((*it)[2]);
    }
    return options;
}

// What bash's completion offers for the words typed (the last one being completed).
std::string completed(const std::vector<std::string>& typed)
{
    std::string words;
    for (const std::string& word : typed)
        words += " '" + word + "'";
    ToolCall call{{"-c", "source '" + kCompletion + "'; COMP_WORDS=(drovask" + words + "); COMP_CWORD=" +
                             std::to_string(typed.size()) + "; _drovask; for word in \"${COMPREPLY[@]}\"; do printf '%s\\n' \"$word\"; done"},
                  "/bin/bash"};
    ToolResult result = runTool(call);
    EXPECT_EQ(result.exitCode, 0) << describe(result);
    return result.out;
}

TEST(Documents, ManPageHoldsEveryOptionAndTheLicence)
{
    std::string page = readWholeFile(kManPage);
    ASSERT_FALSE(page.empty()) << kManPage;
    std::string plain = std::regex_replace(std::regex_replace(page, std::regex("\\\\-"), "-"),
                                           std::regex("\\\\f[BIR]"), "");
    for (const char* command : kCommands) {
        SCOPED_TRACE(command);
        std::set<std::string> options = helpOptions(command);
        EXPECT_GT(options.size(), 4u);
        for (const std::string& option : options)
            EXPECT_NE(plain.find(option), std::string::npos) << option;
        EXPECT_NE(plain.find(".SS \"drovask " + std::string(command) + "\""), std::string::npos);
    }
    for (const char* said : {"GNU General Public License", "either version 3", "GPL-3.0-or-later", "WITHOUT ANY WARRANTY",
                             ".SH EXIT STATUS", "SIGPIPE", "VST_PATH"})
        EXPECT_NE(plain.find(said), std::string::npos) << said;

    // groff renders it without a warning (-ww: all of them).
    ToolCall render{{"-c", "groff -man -Tutf8 -ww -z '" + kManPage + "'"}, "/bin/sh"};
    ToolResult rendered = runTool(render);
    EXPECT_EQ(rendered.exitCode, 0) << describe(rendered);
    EXPECT_EQ(rendered.err, "");
}

TEST(Documents, CompletionOffersEachCommandsOwnOptions)
{
    EXPECT_EQ(completed({"re"}), "render\n");
    for (const char* command : kCommands) {
        SCOPED_TRACE(command);
        std::string offered = completed({command, "-"});
        for (const std::string& option : helpOptions(command))
            EXPECT_NE(offered.find(option + "\n"), std::string::npos) << option;
    }
    EXPECT_EQ(completed({"render", "--lou"}), "--loudness\n");
    EXPECT_EQ(completed({"info", "--lou"}), "");
    EXPECT_EQ(completed({"render", "in.wav", "--format", "fl"}), "flac\n");
    // A value that is no file: nothing offered (not the folder's files).
    EXPECT_EQ(completed({"render", "--drive", ""}), "");
}

}  // namespace
