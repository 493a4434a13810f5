// SPDX-License-Identifier: GPL-3.0-or-later
// drovask info on the built plug-in, and finding that plug-in beside the executable.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "ScratchFolder.h"
#include "ToolRun.h"

namespace {

// Checks what the info command reports about a plug-in, how the tool finds one without --module,
// and the help texts. The info table is compared line by line with regular expressions, while help
// and error texts are searched for as plain substrings. The install test builds a small prefix
// tree in a scratch folder and runs the copied tool from there, first with the plug-in and then
// without it.
bool hasLine(const std::string& text, const std::string& pattern)
{
    // The line breaks are spelled out so that the pattern has to fill a whole line: "Inputs: +2"
    // accepts any number of spaces but not "Inputs: 20". The text is a regular expression, so
    // brackets and dots meant literally need a backslash.
    return std::regex_search(text, std::regex("(^|\n)" + pattern + "(\n|$)"));
}

TEST(InfoCommand, ShowsIdentityChannelsProgramAndParameterTable)
{
    ToolResult result = runTool({"info", "--module", DROVASK_MODULE_PATH});
    ASSERT_EQ(result.exitCode, 0) << describe(result);
    const std::string& out = result.out;
    EXPECT_TRUE(hasLine(out, "Effect name: +Drovask_fixed")) << out;
    EXPECT_TRUE(hasLine(out, "Vendor: +Quenmoor")) << out;
    EXPECT_TRUE(hasLine(out, "Product: +Drovask_fixed")) << out;
    EXPECT_TRUE(hasLine(out, "Vendor version: +1000")) << out;
    EXPECT_TRUE(hasLine(out, "Unique ID: +Dv4k")) << out;
    EXPECT_TRUE(hasLine(out, "Inputs: +2")) << out;
    EXPECT_TRUE(hasLine(out, "Outputs: +2")) << out;
    EXPECT_TRUE(hasLine(out, "Flags: +0x10 \\(canReplacing\\)")) << out;
    // The measured delays are left open as any digits; only the three rates and the initial delay
    // of 0 are fixed.
    EXPECT_TRUE(hasLine(out, "Initial delay: +0 samples \\(measured: [0-9]+ at 44100 Hz, [0-9]+ at 48000 Hz, [0-9]+ at "
                             "96000 Hz\\)"))
        << out;
    EXPECT_TRUE(hasLine(out, "Program name: +by Quenmoor")) << out;
    EXPECT_TRUE(hasLine(out, "Parameters: +6")) << out;
    // Every parameter starts at 0.5 and displays as ten times its value.
    const char* names[] = {"DRIVE", "BASS", "MID", "TREBLE", "POWER AMP", "MASTER"};
    // For index 0 this matches a line such as "  0  DRIVE  5.0000", with two spaces before the
    // name and any number after it.
    for (int index = 0; index < 6; ++index)
        EXPECT_TRUE(hasLine(out, " +" + std::to_string(index) + "  " + names[index] + " +5\\.0+ *")) << out;
}

TEST(InfoCommand, FindsThePluginOfTheBuildTreeByDefault)
{
    ToolResult result = runTool({"info"});
    ASSERT_EQ(result.exitCode, 0) << describe(result);
    EXPECT_TRUE(hasLine(result.out, "Effect name: +Drovask_fixed")) << result.out;
}

TEST(InfoCommand, FindsThePluginOfAnInstallTreeAndSaysWhenThereIsNone)
{
    namespace fs = std::filesystem;
    ScratchFolder scratch;
    std::string prefix = scratch / "prefix";
    fs::create_directories(prefix + "/" DROVASK_INSTALL_BINDIR);
    fs::create_directories(prefix + "/" DROVASK_INSTALL_VSTDIR);
    // The macros are string literals that the compiler joins to their neighbours, so only the
    // prefix is added at run time.
    std::string tool = prefix + "/" DROVASK_INSTALL_BINDIR "/drovask";
    fs::copy_file(DROVASK_TOOL_PATH, tool);
    fs::copy_file(DROVASK_MODULE_PATH, prefix + "/" DROVASK_INSTALL_VSTDIR "/Drovask_fixed.so");

    ToolCall call{{"info"}, tool};
    ToolResult found = runTool(call);
    ASSERT_EQ(found.exitCode, 0) << describe(found);
    // The prefix in the output proves that the copy was loaded and not the build tree's plug-in.
    EXPECT_NE(found.out.find(prefix), std::string::npos) << found.out;

    // The same call is repeated with just the module removed, so the different result comes from
    // that alone.
    fs::remove(prefix + "/" DROVASK_INSTALL_VSTDIR "/Drovask_fixed.so");
    ToolResult missing = runTool(call);
    EXPECT_EQ(missing.exitCode, 1) << describe(missing);
    EXPECT_NE(missing.err.find("cannot find the plug-in"), std::string::npos) << missing.err;
    EXPECT_NE(missing.err.find("--module"), std::string::npos) << missing.err;
}

TEST(InfoCommand, HelpForTheToolAndEachCommand)
{
    struct Case {
        std::vector<std::string> args;
        const char* expected;
    };
    // The delay row ties two numbers together: 378 ticks are 189 frames at two ticks a frame,
    // below 65000 Hz, and 378 frames at one tick a frame. Rows that begin with a line break also
    // require the option to start its line.
    const Case cases[] = {
        {{"--help"}, "usage: drovask COMMAND"},
        {{"info", "--help"}, "usage: drovask info"},
        {{"render", "--help"}, "usage: drovask render IN OUT"},
        {{"demo", "--help"}, "usage: drovask demo [OUT]"},
        {{"preset", "--help"}, "usage: drovask preset"},
        {{"live", "--help"}, "usage: drovask live"},
        // The delay the help states is the product's.
        {{"render", "--help"}, "by 378 ticks of its internal\nrate, 189 frames below 65000 Hz and 378 at or above"},
        // Each command lists the options it takes, the conventions of every command among them.
        {{"live", "--help"}, "\n  -q, --quiet     say nothing but errors\n"},
        {{"info", "--help"}, "\n  --version       print drovask's version\n"},
        {{"preset", "--help"}, "\n  --drive X, --bass X, --mid X, --treble X, --power X, --master X\n"},
    };
    for (const Case& c : cases) {
        ToolResult result = runTool(c.args);
        EXPECT_EQ(result.exitCode, 0) << describe(result);
        EXPECT_NE(result.out.find(c.expected), std::string::npos) << result.out;
    }
    ToolResult unknown = runTool({"frobnicate"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.err.find("unknown command"), std::string::npos) << unknown.err;
    // render takes --drive but info does not, so a command must refuse options that belong to
    // another.
    ToolResult badOption = runTool({"info", "--drive", "0.5"});
    EXPECT_EQ(badOption.exitCode, 2);
    EXPECT_NE(badOption.err.find("unknown option '--drive'"), std::string::npos) << badOption.err;
}

}  // namespace
