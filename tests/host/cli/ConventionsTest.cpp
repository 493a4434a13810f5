// SPDX-License-Identifier: GPL-3.0-or-later
// The command line's conventions: --version, -q, -v, "--", "-" for standard input and output,
// demo --dry, and exit code 2 for every usage error, with nothing written.

#include <gtest/gtest.h>

#include <filesystem>

#include "ScratchFolder.h"
#include "SoundFile.h"
#include "ToolRun.h"

namespace {

class Conventions : public ::testing::Test {
protected:
    // The tone lasts 4410 / 44100 = 0.1 s; the duration and byte count expected from the pipes
    // below follow from it. A failed assertion here keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(writeSound(input, testTone(44100, 4410))); }

    // Runs a shell command line with $DROVASK set to the tool, in the scratch folder.
    ToolResult shell(const std::string& line)
    {
        // The call runs /bin/sh instead of the tool, so pipes and redirections work as they would
        // for a user.
        ToolCall call{{"-c", line}, "/bin/sh"};
        // The paths travel as variables, which the lines expand inside double quotes, so a space
        // in a path does not split it.
        call.environment = {{"DROVASK", DROVASK_TOOL_PATH}, {"MODULE", DROVASK_MODULE_PATH}};
        // This lets the lines use bare names such as in.wav and piped.au.
        call.workingFolder = scratch.path();
        return runTool(call);
    }

    // Must stay declared before input: members are initialised in declaration order, and input is
    // built from this folder.
    ScratchFolder scratch;
    std::string input = scratch / "in.wav";
};

TEST_F(Conventions, VersionQuietAndVerbose)
{
    // Every command takes --version (before anything else: live needs no JACK server for it).
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--version"}, {"render", "--version"}, {"info", "--version"}, {"demo", "--version"},
          {"preset", "--version"}, {"live", "--version"}, {"live", "--server", "nobody", "--version"}}) {
        // In the last row --version follows another option with its value and still wins over
        // starting the command.
        ToolResult version = runTool(args);
        EXPECT_EQ(version.exitCode, 0) << describe(version);
        EXPECT_EQ(version.out, "drovask 1.0.0\n");
    }
    // info and preset take -q and -v too: their listing is their output, -v adds the module.
    ToolResult verboseInfo = runTool({"info", "-v", "--module", DROVASK_MODULE_PATH});
    EXPECT_EQ(verboseInfo.exitCode, 0) << describe(verboseInfo);
    EXPECT_NE(verboseInfo.err.find(std::string("drovask: plug-in ") + DROVASK_MODULE_PATH), std::string::npos)
        << verboseInfo.err;
    // The closing "--" with nothing after it must be accepted as an empty list of arguments.
    ToolResult quietPreset = runTool({"preset", "-q", "--module", DROVASK_MODULE_PATH, "--", });
    EXPECT_EQ(quietPreset.exitCode, 0) << describe(quietPreset);
    // The line breaks on both sides make this match a whole line, so a value such as 0.55 would
    // not pass.
    EXPECT_NE(quietPreset.out.find("\nDRIVE=0.5\n"), std::string::npos) << quietPreset.out;
    EXPECT_EQ(quietPreset.err, "");

    // -q: nothing at all on success, though there is a note (two input channels) and a clip.
    ASSERT_TRUE(writeSound(input, testTone(44100, 4410, 2)));
    // A gain of 20 dB multiplies by 10^(20 / 20) = 10, which drives the tone past full scale in
    // the 16-bit output.
    ToolResult quiet = runTool({"render", input, scratch / "q.wav", "--module", DROVASK_MODULE_PATH, "-q", "--align",
                                "--gain", "20", "--bits", "16"});
    EXPECT_EQ(quiet.exitCode, 0) << describe(quiet);
    // Joining the two streams checks with one comparison that both are empty.
    EXPECT_EQ(quiet.out + quiet.err, "");
    // -q silences notes, not errors: a failed render still says why, and exits with 1.
    ToolResult quietFailure = runTool({"render", scratch / "absent.wav", scratch / "q.wav", "-q"});
    EXPECT_EQ(quietFailure.exitCode, 1);
    EXPECT_NE(quietFailure.err.find("error: cannot read input"), std::string::npos) << quietFailure.err;

    ToolResult verbose = runTool({"render", input, scratch / "v.wav", "--module", DROVASK_MODULE_PATH, "-v", "--bass",
                                  "0.25"});
    EXPECT_EQ(verbose.exitCode, 0) << describe(verbose);
    // Only BASS was given, so the settings line must show 0.25 for it and the defaults for DRIVE
    // and MID.
    for (const std::string& said : {std::string("plug-in ") + DROVASK_MODULE_PATH,
                                    std::string("\"Drovask_fixed\" by \"Quenmoor\", version 1000, ID Dv4k"),
                                    std::string("settings: DRIVE=0.5, BASS=0.25, MID=0.5"), std::string("delay 189 frames (Drovask_fixed's chain delay")})
        EXPECT_NE(verbose.err.find(said), std::string::npos) << said << "\n" << verbose.err;
}

TEST_F(Conventions, StandardInputAndOutputAndEndOfOptions)
{
    // The reference for the piped render, made with the same --align and the same format, which
    // here comes from the .au extension. Standard output has no extension, so the piped call names
    // it with --format.
    ToolResult file = runTool({"render", input, scratch / "file.au", "--module", DROVASK_MODULE_PATH, "--align"});
    ASSERT_EQ(file.exitCode, 0) << describe(file);
    Sound expected = readSound(scratch / "file.au");

    // Through pipes both ways: the same samples as a file render.
    ToolResult piped = shell("cat in.wav | \"$DROVASK\" render - - --format au --module \"$MODULE\" --align > piped.au");
    // A pipeline's exit code is that of its last command, here the tool.
    ASSERT_EQ(piped.exitCode, 0) << describe(piped);
    // The audio occupies standard output, so the report has to go to standard error. With --align
    // the output is as long as the input: 4410 frames, or 0.100 s.
    EXPECT_NE(piped.err.find("standard output: 0.100 s"), std::string::npos) << piped.err;
    Sound streamed = readSound(scratch / "piped.au");
    // Samples are compared and not whole files, so the two headers are free to differ.
    EXPECT_EQ(streamed.samples, expected.samples);

    // Raw floats to a pipe: the samples and nothing else.
    ToolResult raw = shell("\"$DROVASK\" render in.wav - --format raw --mono --module \"$MODULE\" --align > out.raw");
    ASSERT_EQ(raw.exitCode, 0) << describe(raw);
    // One channel of 4410 frames at 4 bytes each is 17640 bytes; a header, or a report mixed into
    // the stream, would make the file longer.
    EXPECT_EQ(readWholeFile(scratch / "out.raw").size(), 4410 * sizeof(float));

    // After "--", a word that starts with '-' is a file.
    std::filesystem::copy_file(input, scratch / "-dash.wav");
    // The names must be relative to start with '-' at all: with the scratch folder in front they
    // would be ordinary paths. That is why the call sets its working folder.
    ToolCall dashed{{"render", "--module", DROVASK_MODULE_PATH, "--", "-dash.wav", "-out.wav"}};
    dashed.workingFolder = scratch.path();
    ToolResult dash = runTool(dashed);
    EXPECT_EQ(dash.exitCode, 0) << describe(dash);
    EXPECT_TRUE(fileExists(scratch / "-out.wav"));
}

TEST_F(Conventions, DemoDryRiffRendersLikeTheDemo)
{
    ToolResult demo = runTool({"demo", scratch / "amped.wav", "--dry", scratch / "dry.wav", "--module",
                               DROVASK_MODULE_PATH});
    ASSERT_EQ(demo.exitCode, 0) << describe(demo);
    Sound dry = readSound(scratch / "dry.wav");
    EXPECT_EQ(dry.channels, 1);
    // The render below repeats the demo only if the dry file holds the whole riff, so its length
    // and channel count are checked first.
    EXPECT_EQ(dry.frames(), 480000);
    // The demo goes through the built-in speaker cabinet.
    ToolResult again = runTool(
        {"render", scratch / "dry.wav", scratch / "again.wav", "--cab", "speaker", "--module", DROVASK_MODULE_PATH});
    ASSERT_EQ(again.exitCode, 0) << describe(again);
    // Exact equality also requires that writing the riff to dry.wav and reading it back loses
    // nothing that would alter the output.
    EXPECT_EQ(readSound(scratch / "again.wav").samples, readSound(scratch / "amped.wav").samples);
}

TEST_F(Conventions, EveryUsageErrorExitsTwoAndWritesNothing)
{
    struct Case {
        std::vector<std::string> args;
        // A part of the expected message, searched for in standard error.
        const char* message;
    };
    std::string in = input;
    std::string out = scratch / "out.wav";
    // Several rows name inputs that do not exist, such as sub/in.wav, so these errors must come
    // from the words alone. With -o, in.wav and sub/in.wav would both become dir/in.wav, which is
    // refused before either is read.
    const Case cases[] = {
        {{"render", in, out, "--volume", "1"}, "unknown option '--volume'"},
        {{"render", in, out, "--tail"}, "option --tail needs a value"},
        {{"render", in, out, "--align=yes"}, "option --align takes no value"},
        {{"render", in, out, "-x"}, "unknown option '-x'"},
        {{"render", in}, "needs an input file and an output file"},
        {{"render", in, out, scratch / "third.wav"}, "for several inputs, -o DIR"},
        {{"render", "-o", scratch / "dir"}, "needs at least one input file"},
        {{"render", in, out, "--latency", "-1"}, "--latency needs a whole number of frames"},
        {{"render", in, out, "--latency", "1.5"}, "--latency needs a whole number of frames"},
        {{"render", in, out, "--gain", "loud"}, "--gain needs a number of decibels from -100 to 100"},
        {{"render", in, out, "--gain", "200"}, "--gain needs a number of decibels"},
        {{"render", in, out, "--normalize", "1"}, "--normalize needs a number of decibels from -100 to 0"},
        {{"render", in, out, "--normalize", "-1", "--gain", "-1"}, "--gain and --normalize both set the output level"},
        {{"render", in, out, "-j", "0"}, "-j needs a whole number of jobs from 1 to 256"},
        {{"render", in, "-o", scratch / "dir", "-jmany"}, "-j needs a whole number of jobs"},
        {{"render", in, out, "--format", "xyz"}, "--format xyz is no format drovask writes"},
        {{"render", in, out, "--format", ""}, "--format needs a file extension"},
        {{"render", in, scratch / "noextension"}, "cannot tell the output format"},
        {{"render", in, scratch / "out.ogg", "--bits", "16"}, "lossy format without a bit depth"},
        {{"render", in, scratch / "out.opus"}, "cannot hold a sample rate of 44100 Hz"},
        {{"render", in, scratch / "out.mp3", "--param", "TONE=1"}, "no parameter 'TONE'"},
        {{"render", in, "-"}, "standard output needs the format named"},
        {{"render", in, "-", "--format", "flac"}, "FLAC cannot be written to a pipe"},
        {{"render", in, "-", "-o", scratch / "dir"}, "standard input cannot be one of several inputs"},
        {{"render", in, scratch / "sub/in.wav", "-o", scratch / "dir"}, "would both be written to"},
        {{"render", scratch / "noextension", "-o", scratch / "dir"}, "give --format EXT"},
        {{"demo", out, "--dry"}, "option --dry needs a value"},
        {{"demo", out, "--dry", scratch / "dry.xyz"}, "cannot tell the output format"},
        {{"demo", out, out}, "takes at most one output file"},
        {{"info", "--align"}, "unknown option '--align'"},
        {{"preset", "--mono"}, "unknown option '--mono'"},
        {{"preset", out}, "unexpected argument"},
        {{"live", "--", "now"}, "unexpected argument 'now'"},
        {{"live", "--no-connect=yes"}, "option --no-connect takes no value"},
        {{"live", "--mono"}, "unknown option '--mono'"},
        {{"live", "-q", "--name"}, "option --name needs a value"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& arg : c.args)
            line += arg + " ";
        SCOPED_TRACE(line);
        std::vector<std::string> args = c.args;
        // The module goes right after the command, not at the end: there it would become the value
        // of a trailing --tail or --dry that is meant to lack one, or a plain argument after "--".
        // The unknown command is run without it.
        if (args[0] != "frobnicate")
            args.insert(args.begin() + 1, {"--module", DROVASK_MODULE_PATH});
        ToolResult result = runTool(args);
        EXPECT_EQ(result.exitCode, 2) << describe(result);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
        // Checked after each case, so a leftover output, temporary file or folder is reported with
        // the command line that made it and not with a later one.
        EXPECT_EQ(scratch.entries(), std::vector<std::string>{"in.wav"});
    }
}

}  // namespace
