// SPDX-License-Identifier: GPL-3.0-or-later
// Without --module, drovask looks for the plug-in next to itself, then in $VST_PATH, ~/.vst,
// ~/.lxvst, /usr/local/lib/vst and /usr/lib/vst, in that order.

#include <gtest/gtest.h>

#include <filesystem>

#include "ScratchFolder.h"
#include "ToolRun.h"

namespace {

TEST(ModuleSearch, FoldersAreSearchedInOrder)
{
    ScratchFolder scratch;
    namespace fs = std::filesystem;
    // A copy of the tool with no plug-in beside it.
    fs::create_directories(scratch / "bin");
    fs::copy_file(DROVASK_TOOL_PATH, scratch / "bin/drovask");
    for (const char* folder : {"a", "b", "home/.vst", "home/.lxvst", "lib/vst"})
        fs::create_directories(scratch / folder);
    auto place = [&](const std::string& folder) { fs::copy_file(DROVASK_MODULE_PATH, scratch / (folder + "/Drovask_fixed.so")); };
    auto loaded = [&](const std::string& vstPath) {
        ToolCall call{{"info"}, scratch / "bin/drovask"};
        call.environment = {{"HOME", scratch / "home"}, {"VST_PATH", vstPath}};
        ToolResult result = runTool(call);
        EXPECT_EQ(result.exitCode, 0) << describe(result);
        std::size_t row = result.out.find("Module:");
        return row == std::string::npos ? std::string() : result.out.substr(row, result.out.find('\n', row) - row);
    };
    auto row = [&](const std::string& folder) { return "Module:         " + scratch.path() + "/" + folder + "/Drovask_fixed.so"; };

    place("home/.lxvst");
    EXPECT_EQ(loaded(""), row("home/.lxvst"));
    place("home/.vst");
    EXPECT_EQ(loaded(""), row("home/.vst"));
    place("b");
    EXPECT_EQ(loaded(scratch / "a" + ":" + scratch / "b/"), row("b"));
    place("a");
    EXPECT_EQ(loaded("::" + scratch / "a" + ":" + scratch / "b"), row("a"));
    // The install tree's PREFIX/lib/vst next to PREFIX/bin comes before every search folder.
    place("lib/vst");
    EXPECT_EQ(loaded(scratch / "a"), row("lib/vst"));
}

}  // namespace
