// SPDX-License-Identifier: GPL-3.0-or-later
// Modules that are not usable VST 2.4 plug-ins: a clear message, exit code 1, and no output file.

#include <gtest/gtest.h>

#include <fstream>

#include "ScratchFolder.h"
#include "SoundFile.h"
#include "ToolRun.h"

namespace {

// Drives the command-line tool with module paths that cannot give a working plug-in and checks how
// it refuses them. A table pairs each path with a piece of the expected message. One loop puts
// every path through info, a render to a new file and a render over an existing file, all sharing
// one scratch folder.
struct BadModule {
    const char* what;
    std::string path;  // empty: a text file written by the test
    const char* message;
};

TEST(ModuleErrors, EveryUnusableModuleFailsClearlyAndWritesNothing)
{
    ScratchFolder scratch;
    std::string text = scratch / "notes.so";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // tool runs.
    std::ofstream(text) << "this is a text file, not a module\n";
    std::string input = scratch / "in.wav";
    ASSERT_TRUE(writeSound(input, testTone(44100, 4410)));
    std::string existing = scratch / "existing.wav";
    std::ofstream(existing) << "keep me";

    const BadModule cases[] = {
        {"text file", text, "as a module"},
        {"missing file", scratch / "absent.so", "cannot load"},
        {"neither entry", DROVASK_FAKE_DIR "/NoEntryModule.so", "exports neither VSTPluginMain nor main"},
        {"null record", DROVASK_FAKE_DIR "/NullEntryModule.so", "returned no effect"},
        {"bad magic", DROVASK_FAKE_DIR "/BadMagicModule.so", "without the VST magic number"},
    };
    for (const BadModule& bad : cases) {
        SCOPED_TRACE(bad.what);
        ToolResult info = runTool({"info", "--module", bad.path});
        EXPECT_EQ(info.exitCode, 1) << describe(info);
        EXPECT_NE(info.err.find(bad.message), std::string::npos) << info.err;

        // No case may create this file, so the same name serves every pass of the loop.
        std::string output = scratch / "out.wav";
        ToolResult render = runTool({"render", input, output, "--module", bad.path});
        EXPECT_EQ(render.exitCode, 1) << describe(render);
        EXPECT_NE(render.err.find(bad.message), std::string::npos) << render.err;
        EXPECT_FALSE(fileExists(output));

        ToolResult over = runTool({"render", input, existing, "--module", bad.path});
        EXPECT_EQ(over.exitCode, 1) << describe(over);
        EXPECT_EQ(readWholeFile(existing), "keep me");
        // The exact listing also catches leftovers under other names, such as a partial or
        // temporary output.
        EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"existing.wav", "in.wav", "notes.so"}));
    }
}

}  // namespace
