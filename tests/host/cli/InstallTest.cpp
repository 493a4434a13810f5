// SPDX-License-Identifier: GPL-3.0-or-later
// cmake --install with a prefix and DESTDIR puts the tool in bin/ and the plug-in in lib/vst/, and
// the installed tool finds the installed plug-in.

#include <gtest/gtest.h>

#include "ScratchFolder.h"
#include "ToolRun.h"

namespace {

TEST(Install, InstalledToolFindsInstalledPlugin)
{
    ScratchFolder scratch;
    std::string prefix = "/opt/drovask-test";
    ToolCall install{{"--install", DROVASK_BUILD_DIR, "--prefix", prefix}, DROVASK_CMAKE_COMMAND};
    install.environment = {{"DESTDIR", scratch.path()}};
    ToolResult installed = runTool(install);
    ASSERT_EQ(installed.exitCode, 0) << describe(installed);

    std::string root = scratch.path() + prefix;
    std::string tool = root + "/" DROVASK_INSTALL_BINDIR "/drovask";
    ASSERT_TRUE(fileExists(tool)) << installed.out;
    // PREFIX/lib/vst, where hosts look, whatever the multiarch library folder is.
    ASSERT_TRUE(fileExists(root + "/lib/vst/Drovask_fixed.so")) << installed.out;
    EXPECT_FALSE(fileExists(prefix)) << "DESTDIR was ignored";
    // The man page and the bash completion where man and bash-completion look.
    EXPECT_TRUE(fileExists(root + "/" DROVASK_INSTALL_MANDIR "/man1/drovask.1")) << installed.out;
    EXPECT_TRUE(fileExists(root + "/" DROVASK_INSTALL_DATADIR "/bash-completion/completions/drovask")) << installed.out;

    ToolResult info = runTool(ToolCall{{"info"}, tool});
    ASSERT_EQ(info.exitCode, 0) << describe(info);
    EXPECT_NE(info.out.find("Module:         " + root + "/"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Effect name:    Drovask_fixed"), std::string::npos) << info.out;
}

}  // namespace
