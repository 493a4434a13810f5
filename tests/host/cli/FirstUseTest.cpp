// SPDX-License-Identifier: GPL-3.0-or-later
// What a new user runs into first: the wording of the summary and of the errors, the option
// ranges in the help, presets from an editor or a pipe, odd headers, the module search, the
// end of a pipe and the setup script's wait for the package lock.

#include <gtest/gtest.h>

#include <sndfile.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "ScratchFolder.h"
#include "SoundFile.h"
#include "ToolRun.h"

namespace {

namespace fs = std::filesystem;

// Runs the built tool as a new user would, mostly through render(), and checks three things: the
// exit code, the wording on stdout or stderr, and the files left behind. The fixture gives each
// test its own scratch folder with a half-second tone in it, so no test depends on another. Where
// a shell pipeline or changed surroundings matter, the tests use bash() or fill in a ToolCall with
// its own input, environment or working folder. In these tests exit code 1 goes with input or a
// plug-in that cannot be used, 2 with a refused command line or preset, and 3 with a closed pipe.
class FirstUse : public ::testing::Test {
protected:
    // 22050 frames at 44100 Hz; later tests expect that count in warnings. A failed ASSERT here
    // keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(writeSound(input, testTone(44100, 22050))); }

    // Takes the arguments by value because it puts the command and the module in front of them:
    // {input, out, "--gain", "20"} runs as render --module PATH input out --gain 20.
    ToolResult render(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"render", "--module", DROVASK_MODULE_PATH});
        return runTool(args);
    }

    // For lines that need a real shell. The two paths go in as environment variables, so a line
    // can quote them as "$DROVASK" and "$MODULE", and relative names resolve in the scratch
    // folder.
    ToolResult bash(const std::string& line)
    {
        ToolCall call{{"-c", line}, "/bin/bash"};
        call.environment = {{"DROVASK", DROVASK_TOOL_PATH}, {"MODULE", DROVASK_MODULE_PATH}};
        call.workingFolder = scratch.path();
        return runTool(call);
    }

    // Must stay declared before input: members are initialised in order of declaration, and
    // input's path is built from this folder.
    ScratchFolder scratch;
    std::string input = scratch / "in.wav";
};

TEST_F(FirstUse, MessagesSayWhatIsMeant)
{
    struct Case {
        std::vector<std::string> args;  // after "render IN OUT"
        int exitCode;
        const char* said;     // in stderr
        const char* notSaid;  // nor this, or nullptr
    };
    std::string out = scratch / "out.wav";
    // The last row reads as -5 dB of gain, a drive of 1 and a tail of 0.1 s. Its empty text is
    // found in any stderr, so the exit code and the absence of "error" are what test it.
    const Case cases[] = {
        // strtod alone reads hex: "0x10" would be 16 dB.
        {{"--gain", "0x10"}, 2, "--gain needs a number of decibels from -100 to 100, not '0x10'", nullptr},
        {{"--drive", "0x0.8p0"}, 2, "--drive needs a number, not '0x0.8p0'", nullptr},
        {{"--tail", "0x1"}, 2, "--tail needs a number of seconds", nullptr},
        {{"--gain", " 1"}, 2, "--gain needs a number of decibels", nullptr},
        {{"--drive", "inf"}, 2, "--drive needs a finite number, not 'inf'", nullptr},
        {{"--param", "MID=-nan", "--allow-any-value"}, 2, "--param MID needs a finite number", nullptr},
        // The decimal forms stay accepted.
        {{"--gain", "-.5e1", "--drive", "+1.", "--tail", "1E-1"}, 0, "", "error"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {input, out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The trace names the first two arguments, so a row needs at least two.
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        ToolResult result = render(args);
        EXPECT_EQ(result.exitCode, c.exitCode) << describe(result);
        EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
        if (c.notSaid != nullptr) {
            EXPECT_EQ(result.err.find(c.notSaid), std::string::npos) << result.err;
        }
    }

    // Standard input that is no sound: what to send instead, not libsndfile's internals.
    ToolCall garbage{{"render", "--module", DROVASK_MODULE_PATH, "-", out}};
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the tool reads it. The other files written this way rely on the same thing.
    std::ofstream(scratch / "noise.txt") << "not a sound file at all, just some text long enough to be looked at\n";
    garbage.standardInput = scratch / "noise.txt";
    ToolResult piped = runTool(garbage);
    EXPECT_EQ(piped.exitCode, 1) << describe(piped);
    EXPECT_NE(piped.err.find("WAV, W64, RF64, AIFF, CAF or AU"), std::string::npos) << piped.err;
    // A plain substring search: "raw" is refused inside a longer word as well.
    for (const char* internal : {"libsndfile", "raw", "Format not recognised"})
        EXPECT_EQ(piped.err.find(internal), std::string::npos) << internal << "\n" << piped.err;
}

TEST_F(FirstUse, HelpGivesTheRangesAndDemoSpeaksOfItsOwnFiles)
{
    ToolResult help = runTool({"render", "--help"});
    ASSERT_EQ(help.exitCode, 0);
    // Runs of white space become one space, so a range that the help wraps over two lines is still
    // found.
    std::string text = std::regex_replace(help.out, std::regex("\\s+"), " ");
    for (const char* range : {"-100 to 100", "1 to 256", "0 to 10000000", "1 to 65536", "0 to 3600", "at most 1 MB"})
        EXPECT_NE(text.find(range), std::string::npos) << range << "\n" << help.out;
    // demo has no IN: its options list speaks of the input and the output, not of render's IN.
    ToolResult demo = runTool({"demo", "--help"});
    ASSERT_EQ(demo.exitCode, 0);
    // Cuts at the first line that begins with two spaces and a dash, which leaves the usage text
    // out of the search. With no such line substr throws and the test fails.
    std::string options = demo.out.substr(demo.out.find("\n  -"));
    EXPECT_FALSE(std::regex_search(options, std::regex("\\bIN\\b"))) << demo.out;
}

TEST_F(FirstUse, SummaryTellsFloatOverFullScaleFromClipping)
{
    // 20 dB is a factor of ten, enough to take the tone past 1.0. A float file can hold such
    // values, so they are counted but not called clipped.
    ToolResult loud = render({input, scratch / "float.wav", "--gain", "20"});
    ASSERT_EQ(loud.exitCode, 0) << describe(loud);
    EXPECT_TRUE(std::regex_search(loud.out, std::regex("[1-9][0-9]* samples? over full scale \\(not clipped: the file "
                                                       "holds floats\\)")))
        << loud.out;
    EXPECT_EQ(loud.err.find("clipped at full scale"), std::string::npos) << loud.err;

    // --normalize 0 into 16-bit PCM: the largest code less the dither's reach, nothing clipped.
    for (const std::vector<std::string>& dither : {std::vector<std::string>{}, {"--no-dither"}}) {
        std::vector<std::string> args = {input, scratch / "pcm.wav", "--normalize", "0", "--bits", "16"};
        args.insert(args.end(), dither.begin(), dither.end());
        ToolResult normal = render(args);
        ASSERT_EQ(normal.exitCode, 0) << describe(normal);
        // The leading space matters: without it "10 samples over full scale" would match too.
        EXPECT_NE(normal.out.find(" 0 samples over full scale"), std::string::npos) << normal.out;
        EXPECT_EQ(normal.err.find("clipped"), std::string::npos) << normal.err;
        SF_INFO info{};
        // Opened with libsndfile directly to get the stored 16-bit codes as integers and compare
        // them exactly.
        SNDFILE* file = sf_open((scratch / "pcm.wav").c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr);
        std::vector<short> samples(static_cast<std::size_t>(info.frames * info.channels));
        sf_read_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
        sf_close(file);
        int highest = 0;
        // Widened to int before taking the magnitude: -32768 becomes 32768, which a short cannot
        // hold and which the upper bound below then refuses.
        for (short sample : samples)
            highest = std::max(highest, std::abs(static_cast<int>(sample)));
        // With dither the peak may lie one code lower, at 32765, than without it.
        EXPECT_GE(highest, dither.empty() ? 32765 : 32766);
        EXPECT_LE(highest, 32767);
    }
}

TEST_F(FirstUse, PresetsFromAnEditorOrAPipe)
{
    // The reference: the presets below hold the same two values, so their renders must match this
    // file byte for byte.
    ToolResult plain = render({input, scratch / "plain.wav", "--drive", "0.8", "--mid", "0.3"});
    ASSERT_EQ(plain.exitCode, 0) << describe(plain);
    std::string bytes = readWholeFile(scratch / "plain.wav");

    // The literal is split after the byte order mark because a hex escape takes in every hex digit
    // that follows, and the D of DRIVE is one.
    std::ofstream(scratch / "bom.preset") << "\xEF\xBB\xBF" "DRIVE=0.8\nMID=0.3\n";
    ToolResult bom = render({input, scratch / "bom.wav", "--preset", scratch / "bom.preset"});
    ASSERT_EQ(bom.exitCode, 0) << describe(bom);
    // Compared inside EXPECT_TRUE so that a failure does not print two whole sound files.
    EXPECT_TRUE(readWholeFile(scratch / "bom.wav") == bytes);

    ToolCall piped{{"render", "--module", DROVASK_MODULE_PATH, input, scratch / "piped.wav", "--preset", "-"}};
    // The same file again, so the byte order mark has to be skipped on standard input as well.
    piped.standardInput = scratch / "bom.preset";
    ToolResult fromPipe = runTool(piped);
    ASSERT_EQ(fromPipe.exitCode, 0) << describe(fromPipe);
    EXPECT_TRUE(readWholeFile(scratch / "piped.wav") == bytes);

    std::ofstream(scratch / "bad.preset") << "DRIVE=loud\n";
    // Only the input changes. The message must name standard input and the line, as there is no
    // file name to give.
    piped.standardInput = scratch / "bad.preset";
    ToolResult bad = runTool(piped);
    EXPECT_EQ(bad.exitCode, 2) << describe(bad);
    EXPECT_NE(bad.err.find("standard input line 1: DRIVE needs a number"), std::string::npos) << bad.err;
}

TEST_F(FirstUse, AnAuHeaderClaimingTwoGigabytesIsReadToTheEnd)
{
    // The same lie in a WAV and an AU header: both render what the file holds, with a warning.
    Sound tone = testTone(44100, 22050);
    // Two sample sizes, 2 and 4 bytes, so the frame count has to be worked out from the bytes
    // present for either encoding.
    for (int format : {SF_FORMAT_AU | SF_FORMAT_PCM_16, SF_FORMAT_AU | SF_FORMAT_FLOAT}) {
        tone.format = format;
        ASSERT_TRUE(writeSound(scratch / "take.au", tone));
        ToolResult honest = render({scratch / "take.au", scratch / "honest.wav", "--align"});
        ASSERT_EQ(honest.exitCode, 0) << describe(honest);
        // The first value is one more than a signed 32-bit integer holds. The second is close to
        // the top of the unsigned range but is not 0xFFFFFFFF, which in AU means that the size is
        // unknown.
        for (unsigned long claimed : {0x80000000ul, 0xFFFFFFF0ul}) {
            std::string bytes = readWholeFile(scratch / "take.au");
            // Bytes 8 to 11 of an AU header are the data size, highest byte first. The shifts are
            // 24, 16, 8 and 0, so 0x80000000 is written as 80 00 00 00.
            for (int i = 0; i < 4; ++i)
                bytes[8 + i] = static_cast<char>(claimed >> (24 - 8 * i));
            std::ofstream(scratch / "lie.au", std::ios::binary) << bytes;
            ToolResult lie = render({scratch / "lie.au", scratch / "lie.wav", "--align"});
            ASSERT_EQ(lie.exitCode, 0) << describe(lie);
            EXPECT_NE(lie.err.find("shorter than its header says"), std::string::npos) << lie.err;
            EXPECT_NE(lie.err.find("holds 22050"), std::string::npos) << lie.err;
            // The false size may change the warning but not one sample of the result.
            EXPECT_EQ(readSound(scratch / "lie.wav").samples, readSound(scratch / "honest.wav").samples);
        }
    }
}

TEST_F(FirstUse, DemoRefusesOneFileForBothAndLatencyBeyondTheInputWarns)
{
    // Both names lead to out.wav once the path is resolved, though they differ as text. The folder
    // sub is created first so that the second path exists on disk.
    ToolCall same{{"demo", "--module", DROVASK_MODULE_PATH, "out.wav", "--dry", "./sub/../out.wav"}};
    fs::create_directories(scratch / "sub");
    same.workingFolder = scratch.path();
    ToolResult refused = runTool(same);
    EXPECT_EQ(refused.exitCode, 2) << describe(refused);
    EXPECT_NE(refused.err.find("are one file"), std::string::npos) << refused.err;
    // The refusal has to come before the output is created.
    EXPECT_FALSE(fileExists(scratch / "out.wav"));

    ToolResult beyond = render({input, scratch / "late.wav", "--align", "--latency", "30000"});
    ASSERT_EQ(beyond.exitCode, 0) << describe(beyond);
    EXPECT_NE(beyond.err.find("warning: --latency 30000 with --align drops more frames than the input holds (22050)"),
              std::string::npos)
        << beyond.err;
    // 189 frames is the delay the help states for rates below 65000 Hz, and this input is at 44100
    // Hz.
    ToolResult within = render({input, scratch / "fine.wav", "--align", "--latency", "189"});
    EXPECT_EQ(within.err.find("warning"), std::string::npos) << within.err;
}

TEST_F(FirstUse, ModuleSearchPassesOverABrokenModuleAndSaysWhereToPutOne)
{
    fs::create_directories(scratch / "bin");
    // The tool runs from a copy, so that it does not find the build tree's plug-in by its own
    // location.
    fs::copy_file(DROVASK_TOOL_PATH, scratch / "bin/drovask");
    fs::create_directories(scratch / "broken");
    fs::create_directories(scratch / "good");
    fs::copy_file(DROVASK_FAKE_DIR "/BadMagicModule.so", scratch / "broken/Drovask_fixed.so");
    fs::copy_file(DROVASK_MODULE_PATH, scratch / "good/Drovask_fixed.so");
    ToolCall call{{"info"}, scratch / "bin/drovask"};
    // The / binds tighter than the +, so this joins two full paths with a colon. The broken folder
    // comes first, so the search has to go past it. HOME is a folder that was not created, which
    // keeps the user's own ~/.vst out.
    call.environment = {{"HOME", scratch / "home"}, {"VST_PATH", scratch / "broken" + ":" + scratch / "good"}};
    ToolResult found = runTool(call);
    ASSERT_EQ(found.exitCode, 0) << describe(found);
    EXPECT_NE(found.out.find(scratch / "good/Drovask_fixed.so"), std::string::npos) << found.out;
    EXPECT_NE(found.err.find("note: passed over '" + scratch / "broken/Drovask_fixed.so" + "'"), std::string::npos)
        << found.err;

    // Thousands of folders (one of them far too long a name): a short message, each folder once,
    // normalised, and where to put the plug-in.
    std::string vstPath = scratch / "a//b/../c/";
    // 3000 entries but only ten different folders, x0 to x9, each named 300 times.
    for (int i = 0; i < 3000; ++i)
        vstPath += ":" + scratch / ("x" + std::to_string(i % 10));
    vstPath += ":/" + std::string(5000, 'y');
    call.environment = {{"HOME", scratch / "home"}, {"VST_PATH", vstPath}};
    ToolResult missing = runTool(call);
    EXPECT_EQ(missing.exitCode, 1) << describe(missing);
    // Less than the 5000 letters of the long folder name, so that name cannot be printed in full.
    EXPECT_LT(missing.err.size(), 3000u) << missing.err;
    std::istringstream lines(missing.err);
    for (std::string line; std::getline(lines, line);)
        EXPECT_LT(line.size(), 200u) << line;
    // The first folder was given as a//b/../c/. The line break after a/c shows that the closing
    // slash is gone too.
    for (const std::string& said : {std::string("cannot find the plug-in Drovask_fixed.so"), scratch / "a/c\n",
                                    std::string("VST_PATH"), std::string("~/.vst"), std::string("--module PATH")})
        EXPECT_NE(missing.err.find(said), std::string::npos) << said << "\n" << missing.err;
    EXPECT_EQ(missing.err.find("//"), std::string::npos) << missing.err;
    // x3 stands for the ten repeated folders: found once, then not again from the next character
    // on.
    std::size_t first = missing.err.find(scratch / "x3\n");
    ASSERT_NE(first, std::string::npos) << missing.err;
    EXPECT_EQ(missing.err.find(scratch / "x3\n", first + 1), std::string::npos) << missing.err;
}

TEST_F(FirstUse, AClosedPipeEndsWithItsOwnExitCode)
{
    // Replaces the fixture's tone with ten seconds. The raw output is then far larger than a
    // pipe's buffer, so the tool is still writing when head leaves.
    ASSERT_TRUE(writeSound(input, testTone(44100, 441000)));
    // PIPESTATUS[0] is the tool's exit code, where $? would be that of head. What head prints is
    // thrown away, so stdout holds the echoed line alone.
    ToolResult raw = bash("\"$DROVASK\" render in.wav - --format raw --module \"$MODULE\" | head -c 100 > /dev/null; "
                          "echo \"exit ${PIPESTATUS[0]}\"");
    EXPECT_EQ(raw.out, "exit 3\n") << describe(raw);
    EXPECT_NE(raw.err.find("standard output was closed by its reader"), std::string::npos) << raw.err;
}

TEST_F(FirstUse, SetupScriptWaitsForThePackageLock)
{
    // Stand-ins for root's tools: dpkg-query finds nothing installed, apt-get is held by another
    // package manager for its first two calls.
    std::string bin = scratch / "bin";
    fs::create_directories(bin);
    // Writes an executable shell script under a command's name. Calling it again for the same name
    // replaces the script, as is done for apt-get further down.
    auto script = [&](const std::string& name, const std::string& body) {
        std::ofstream(bin + "/" + name) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(bin + "/" + name, fs::perms::owner_all);
    };
    script("id", "echo 0");
    script("dpkg-query", "exit 1");
    script("dpkg", "exit 0");
    script("debconf-set-selections", "cat > /dev/null");
    // The file "calls" counts the runs: n is 0, then 1, and both fail with the lock message; from
    // n = 2 on it succeeds. Arguments are noted before that check, so refused calls are recorded
    // as well.
    script("apt-get", "n=$(cat " + scratch / "calls" + " 2>/dev/null || echo 0); echo $((n + 1)) > " +
                          scratch / "calls" + "\necho \"$@\" >> " + scratch / "args" +
                          "\nif [ $n -lt 2 ]; then echo 'E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by "
                          "process 1 (apt-get)' >&2; exit 100; fi\nexit 0");
    ToolCall call{{DROVASK_SOURCE_DIR "/scripts/setup.sh", "demo"}, "/bin/bash"};
    call.environment = {{"PATH", bin + ":/usr/bin:/bin"}, {"APT_LOCK_TIMEOUT", "30"}};
    ToolResult setup = runTool(call);
    EXPECT_EQ(setup.exitCode, 0) << describe(setup);
    EXPECT_NE(setup.err.find("another package manager holds the lock"), std::string::npos) << setup.err;
    std::string args = readWholeFile(scratch / "args");
    EXPECT_NE(args.find("update"), std::string::npos) << args;
    EXPECT_NE(args.find("install -y -q --no-install-recommends cmake"), std::string::npos) << args;

    // Any other failure is not waited for.
    script("apt-get", "echo 'E: Unable to locate package cmake' >&2; exit 100");
    ToolResult failed = runTool(call);
    EXPECT_EQ(failed.exitCode, 100) << describe(failed);
    EXPECT_EQ(failed.err.find("waiting"), std::string::npos) << failed.err;
}

}  // namespace
