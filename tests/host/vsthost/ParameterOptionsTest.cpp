// SPDX-License-Identifier: GPL-3.0-or-later
// Setting any parameter of any plug-in: --param by name or index, presets written by
// `drovask preset` and read by --preset, and the refusals of malformed settings.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ScratchFolder.h"
#include "SoundFile.h"
#include "ToolRun.h"

namespace {

// Checks that the different ways of setting a parameter agree, and that bad settings are refused
// before anything is written. The fixture gives each test its own scratch folder with a short
// input tone, and its helpers run the tool's render command on it. Equivalent settings are
// compared by the bytes of the rendered files, refusals by exit code 2 and a piece of the message.
// Presets take the output of the preset command, edit it and feed it back.
constexpr int kRate = 44100;

class ParameterOptions : public ::testing::Test {
protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so no test runs without its input.
    // The tone is 4410 frames, a tenth of a second.
    void SetUp() override { ASSERT_TRUE(writeSound(input, testTone(kRate, 4410))); }

    // Leaves the exit code to the caller, because the refusal tests expect a failure. The options
    // go last on the command line, which lets a case end with an option that lacks its value.
    ToolResult render(const std::string& name, std::vector<std::string> options,
                      const std::string& module = DROVASK_MODULE_PATH)
    {
        std::vector<std::string> args = {"render", input, scratch / name, "--module", module};
        args.insert(args.end(), options.begin(), options.end());
        return runTool(args);
    }

    // Renders and returns the output's bytes; fails the test when the render fails.
    std::string renderBytes(const std::string& name, std::vector<std::string> options)
    {
        ToolResult result = render(name, options);
        EXPECT_EQ(result.exitCode, 0) << describe(result);
        return readWholeFile(scratch / name);
    }

    // Must stay declared before input, whose initializer uses it; members are initialized in
    // declaration order.
    ScratchFolder scratch;
    std::string input = scratch / "in.wav";
};

TEST_F(ParameterOptions, ParamByNameOrIndexEqualsTheNamedFlag)
{
    std::string flagged = renderBytes("flag.wav", {"--drive", "0.8", "--power", "0.3"});
    // Without this check the comparisons below would also pass if the tool ignored every setting.
    EXPECT_NE(flagged, renderBytes("default.wav", {})) << "the settings changed nothing";
    // Indexes count from 0 in the plug-in's order, so 0 is DRIVE and 4 is POWER AMP. Names match
    // whatever their case and extra spaces, and in --param=drive=0.8 the first equals sign ends
    // the option and the second ends the name.
    const std::vector<std::string> spellings[] = {
        {"--param", "DRIVE=0.8", "--param", "POWER AMP=0.3"},
        {"--param", "drive=0.8", "--param", "  Power   amp =0.3"},
        {"--param", "0=0.8", "--param", "4=0.3"},
        {"--param=drive=0.8", "--param=4=0.3"},
        // The last setting of a parameter wins.
        {"--drive", "0.1", "--param", "0=0.8", "--power", "0.3"},
    };
    int n = 0;
    for (const auto& spelling : spellings) {
        SCOPED_TRACE(spelling[1]);
        EXPECT_EQ(renderBytes("param" + std::to_string(n++) + ".wav", spelling), flagged);
    }
}

TEST_F(ParameterOptions, ParamReachesAThirdPartyPlugin)
{
    // LSP's mono delay compensator in its default "Samples" mode: parameter 3, "samp", is the
    // delay, 0 to 10000 samples; 0.01 delays an impulse by 100 samples.
    std::string module = "/usr/lib/vst/lsp-plugins/comp-delay-mono.so";
    ASSERT_TRUE(fileExists(module)) << module << " is missing: install the Debian package lsp-plugins-vst "
                                    << "(scripts/setup.sh test does)";
    // The tone only supplies the sample rate, format and length; its samples are cleared to leave
    // a single impulse at frame 100.
    Sound impulse = testTone(kRate, 2000);
    std::fill(impulse.samples.begin(), impulse.samples.end(), 0.0f);
    impulse.samples[100] = 0.5f;
    ASSERT_TRUE(writeSound(input, impulse));

    std::string bytes;
    for (const char* setting : {"samp=0.01", " SAMP =0.01", "3=0.01"}) {
        SCOPED_TRACE(setting);
        // With --mono the file has one channel, so an index into the samples is also a frame
        // number.
        ToolResult result = render("lsp.wav", {"--param", setting, "--mono"}, module);
        ASSERT_EQ(result.exitCode, 0) << describe(result);
        std::vector<float> out = readSound(scratch / "lsp.wav").samples;
        ASSERT_GE(out.size(), 300u);
        // 0.01 of the 10000-sample range is 100 samples, which moves the impulse from frame 100 to
        // frame 200 and leaves silence where it was.
        EXPECT_EQ(out[200], 0.5f);
        EXPECT_EQ(out[100], 0.0f);
        // The first spelling sets the reference that the later two must match byte for byte.
        if (bytes.empty())
            bytes = readWholeFile(scratch / "lsp.wav");
        EXPECT_EQ(readWholeFile(scratch / "lsp.wav"), bytes);
    }
    // An unknown name is a usage error here too, and the message lists the names this plug-in
    // itself reports.
    ToolResult unknown = render("lsp.wav", {"--param", "delay=0.5"}, module);
    EXPECT_EQ(unknown.exitCode, 2) << describe(unknown);
    EXPECT_NE(unknown.err.find("\"samp\""), std::string::npos) << unknown.err;
}

TEST_F(ParameterOptions, PresetRoundTrip)
{
    // Mixes flags with --param, and gives TREBLE more digits than a float holds, so it comes back
    // as 0.12345679.
    ToolResult preset = runTool({"preset", "--module", DROVASK_MODULE_PATH, "--drive", "0.7", "--param",
                                 "power amp=0.3", "--treble", "0.123456789"});
    ASSERT_EQ(preset.exitCode, 0) << describe(preset);
    // Every parameter, the given ones as given (as floats), the defaults for the rest.
    EXPECT_NE(preset.out.find("\nDRIVE=0.7\nBASS=0.5\nMID=0.5\nTREBLE=0.12345679\nPOWER AMP=0.3\nMASTER=0.5\n"),
              std::string::npos)
        << preset.out;
    std::string presetPath = scratch / "crunch.preset";
    // The appended MID follows the MID=0.5 already in the text and must win, which also tests
    // spaces around the equals sign and a trailing comment.
    std::ofstream(presetPath) << preset.out << "\n  # a comment line\nMID = 0.25   # and one after a value\n";

    // BASS and MASTER are not given because the preset holds their defaults.
    std::string direct =
        renderBytes("direct.wav", {"--drive", "0.7", "--power", "0.3", "--treble", "0.123456789", "--mid", "0.25"});
    // Equal bytes also show that the shortened 0.12345679 reads back as the same float as
    // 0.123456789.
    EXPECT_EQ(renderBytes("preset.wav", {"--preset", presetPath}), direct);
    // Flags change a preset wherever they stand on the line.
    EXPECT_EQ(renderBytes("override.wav", {"--master", "0.9", "--preset", presetPath}),
              renderBytes("direct2.wav",
                          {"--drive", "0.7", "--power", "0.3", "--treble", "0.123456789", "--mid", "0.25", "--master",
                           "0.9"}));

    // A preset read and written again is the same text.
    ToolResult again = runTool({"preset", "--module", DROVASK_MODULE_PATH, "--preset", presetPath, "--mid", "0.5"});
    // The --mid 0.5 flag undoes the appended MID=0.25, so the text should match the first preset
    // again.
    ASSERT_EQ(again.exitCode, 0) << describe(again);
    EXPECT_EQ(again.out, preset.out);
}

TEST_F(ParameterOptions, MalformedSettingsAreUsageErrors)
{
    auto writePreset = [&](const std::string& name, const std::string& text) {
        std::ofstream(scratch / name) << text;
        return scratch / name;
    };
    std::string noEquals = writePreset("a.preset", "# fine\nDRIVE=0.5\nBASS 0.5\n");
    std::string outOfRange = writePreset("b.preset", "MASTER=2\n");
    std::string unknownName = writePreset("c.preset", "VOLUME=0.5\n");
    // The folder exists but its only file has another extension, so the refusal is about missing
    // presets and not a missing path.
    std::string noPresets = scratch / "no-presets";
    std::filesystem::create_directory(noPresets);
    std::ofstream(noPresets + "/notes.txt") << "DRIVE=0.5\n";
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Lifting the range check with --allow-any-value still leaves inf refused, and 1e39 too, being
    // beyond the largest float of about 3.4e38. Index 6 is the first one past the end, as the six
    // parameters run from 0 to 5.
    const Case cases[] = {
        {{"--param", "DRIVE"}, "--param needs NAME=VALUE or INDEX=VALUE, not 'DRIVE'"},
        {{"--param", "=0.5"}, "needs NAME=VALUE"},
        {{"--param", "DRIVE="}, "needs NAME=VALUE"},
        {{"--param", "DRIVE=loud"}, "--param DRIVE needs a number, not 'loud'"},
        {{"--param", "DRIVE=nan"}, "needs a finite number"},
        {{"--param", "DRIVE=inf", "--allow-any-value"}, "needs a finite number"},
        {{"--param", "DRIVE=1e39", "--allow-any-value"}, "needs a number"},
        {{"--param", "DRIVE=1.5"}, "--param DRIVE 1.5 is outside the host range 0 to 1"},
        {{"--param", "VOLUME=0.5"}, "no parameter 'VOLUME'; its parameters are \"DRIVE\", \"BASS\", \"MID\", "
                                    "\"TREBLE\", \"POWER AMP\", \"MASTER\" (or an index from 0 to 5)"},
        {{"--param", "6=0.5"}, "no parameter '6'"},
        {{"--preset", noEquals}, "a.preset line 3: needs NAME=VALUE, not 'BASS 0.5'"},
        {{"--preset", outOfRange}, "b.preset line 1: MASTER 2 is outside the host range"},
        {{"--preset", unknownName}, "c.preset line 1: VOLUME: the plug-in has no parameter 'VOLUME'"},
        {{"--preset", scratch / "absent.preset"}, "cannot read the preset"},
        {{"--preset", noPresets}, "the folder holds no *.preset file"},
        {{"--preset"}, "needs a value"},
    };
    for (const Case& c : cases) {
        // The last case has a single argument, so args[1] may only be read after the size check.
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        ToolResult result = render("out.wav", c.args);
        EXPECT_EQ(result.exitCode, 2) << describe(result);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_FALSE(fileExists(scratch / "out.wav"));

        // The preset command must refuse the same settings in the same way as render.
        std::vector<std::string> presetArgs = {"preset", "--module", DROVASK_MODULE_PATH};
        presetArgs.insert(presetArgs.end(), c.args.begin(), c.args.end());
        ToolResult preset = runTool(presetArgs);
        EXPECT_EQ(preset.exitCode, 2) << describe(preset);
        // Nothing may reach standard output on a refusal, or a redirected preset file would hold
        // partial text.
        EXPECT_EQ(preset.out, "");
    }
    // With --allow-any-value a preset may hold any finite value.
    EXPECT_EQ(render("out.wav", {"--preset", outOfRange, "--allow-any-value"}).exitCode, 0);
}

}  // namespace
