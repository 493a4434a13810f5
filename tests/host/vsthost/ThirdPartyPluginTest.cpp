// SPDX-License-Identifier: GPL-3.0-or-later
// The host against plug-ins nobody here wrote: LSP's delay compensators from Debian's
// lsp-plugins-vst, which load without a display. With their default settings (no delay, wet
// signal at 0 dB, dry muted) they pass their input through.

#include <gtest/gtest.h>

#include "ScratchFolder.h"
#include "SoundFile.h"
#include "ToolRun.h"

namespace {

// Loads real plug-ins from an installed package and checks both what info reports and what render
// writes. Each table entry gives a module file with the name and output count expected for it. The
// same tone goes through every module, and both output channels must match it closely. A missing
// package fails the test instead of skipping it.
const char* const kLspFolder = "/usr/lib/vst/lsp-plugins";

// The channel count is text because it is matched inside the printed output of info.
struct LspCase {
    const char* module;
    const char* name;
    const char* channels;
};

TEST(ThirdPartyPlugin, LspDelayCompensatorsLoadAndPassTheSignal)
{
    const LspCase cases[] = {
        {"comp-delay-mono.so", "Delay Compensator Mono", "1"},
        {"comp-delay-stereo.so", "Delay Compensator Stereo", "2"},
    };
    ScratchFolder scratch;
    Sound tone = testTone(48000, 24000);
    ASSERT_TRUE(writeSound(scratch / "in.wav", tone));
    for (const LspCase& lsp : cases) {
        SCOPED_TRACE(lsp.module);
        std::string module = std::string(kLspFolder) + "/" + lsp.module;
        ASSERT_TRUE(fileExists(module)) << module << " is missing: install the Debian package lsp-plugins-vst "
                                        << "(scripts/setup.sh test does)";

        ToolResult info = runTool({"info", "--module", module});
        ASSERT_EQ(info.exitCode, 0) << describe(info);
        EXPECT_NE(info.out.find(std::string("Effect name:    ") + lsp.name), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("Vendor:         LSP"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find(std::string("Outputs:        ") + lsp.channels), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("canReplacing"), std::string::npos) << info.out;

        std::string output = scratch / (std::string(lsp.module) + ".wav");
        // 24000 frames in blocks of 256 make 93 full blocks and a last one of 192, so a short
        // final block is covered too.
        ToolResult render = runTool({"render", scratch / "in.wav", output, "--module", module, "--block", "256"});
        ASSERT_EQ(render.exitCode, 0) << describe(render);
        Sound result = readSound(output);
        // The output has two channels even for the mono module, so the loop can check channel 1 in
        // both cases.
        ASSERT_EQ(result.channels, 2);
        ASSERT_EQ(result.frames(), tone.frames());
        // A small tolerance, not equal bits, leaves room for rounding in the plug-in's own
        // arithmetic.
        EXPECT_LE(maxDifference(result.channel(0), tone.samples), 1e-6);
        EXPECT_LE(maxDifference(result.channel(1), tone.samples), 1e-6);
    }
}

}  // namespace
