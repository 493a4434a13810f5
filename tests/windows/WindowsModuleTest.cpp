// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows module of one architecture, cross-built with mingw-w64, loaded and driven under wine
// by the Windows build of drovask-probe, against the Linux module driven natively by the same
// probe: the same identity and texts, renders with the same bits as the Linux module's, whatever
// floating-point state the host thread runs in, and a DLL that exports the entry under its two
// names and needs no MinGW runtime DLL.
//
// Built once per architecture; DROVASK_WINDOWS_ARCH names it and DROVASK_WINDOWS_BUILD_DIR is its
// cross build folder. The wine prefix comes from the CTest fixture (DROVASK_WINE_PREFIX_FILE).

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/audio/DemoPhrase.h"

namespace {

const std::string kArch = DROVASK_WINDOWS_ARCH;
const std::string kWindowsDll = DROVASK_WINDOWS_BUILD_DIR "/Drovask_fixed.dll";
// The same module built without the AVX2 kernels: it runs the baseline (SSE2) ones on every CPU.
const std::string kWindowsSse2Dll = DROVASK_WINDOWS_SSE2_BUILD_DIR "/Drovask_fixed.dll";
const std::string kWindowsProbe = DROVASK_WINDOWS_BUILD_DIR "/host/probe/drovask-probe.exe";
const std::string kLinuxModule = DROVASK_MODULE_PATH;
const std::string kLinuxProbe = DROVASK_NATIVE_PROBE;
const std::string kObjdump = kArch + "-w64-mingw32-objdump";
const std::string kScratchDir = DROVASK_SCRATCH_DIR;

struct CommandResult {
    int exitCode = -1;
    std::string output;  // standard output; standard error goes to the test log
};

std::string quoted(const std::string& text)
{
    std::string result = "'";
    for (char c : text)
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

CommandResult run(const std::string& command)
{
    CommandResult result;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buffer[4096];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, count);
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool onPath(const std::string& program) { return run("command -v " + quoted(program) + " >/dev/null 2>&1").exitCode == 0; }

// A Unix path as the Windows side sees it: wine maps drive Z: to the root.
std::string windowsPath(const std::string& path) { return "Z:" + path; }

std::string readText(const std::string& path)
{
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<float> readFloats(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<float> values(bytes.size() / sizeof(float));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return values;
}

void writeFloats(const std::string& path, const std::vector<float>& values)
{
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(float)));
}

// The probe's output without its "fpstate" line (the host's floating-point state, which differs
// between the runs), and that line alone.
struct ProbeOutput {
    std::string report;
    std::string stateLine;
};

ProbeOutput splitProbeOutput(const std::string& output)
{
    ProbeOutput split;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("fpstate ", 0) == 0)
            split.stateLine = line;
        else
            split.report += line + "\n";
    }
    return split;
}

class WindowsModule : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const std::string prefix = readText(DROVASK_WINE_PREFIX_FILE);
        winePrefix = prefix.substr(0, prefix.find_last_not_of("\n") + 1);
        setenv("WINEDEBUG", "-all", 1);
        setenv("WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d", 1);
        if (!winePrefix.empty())
            setenv("WINEPREFIX", winePrefix.c_str(), 1);
    }

    void SetUp() override
    {
        ASSERT_TRUE(onPath("wine")) << "wine is not installed: the Windows modules can't be run. Install wine, "
                                       "wine32 and wine64 (scripts/setup.sh test does, as root).";
        ASSERT_FALSE(winePrefix.empty()) << "no wine prefix in " DROVASK_WINE_PREFIX_FILE
                                            ": run the tests through ctest (fixture windows_modules)";
        ASSERT_TRUE(std::ifstream(kWindowsDll).good()) << kWindowsDll << " is missing (test windows_build_" << kArch << ")";
        ASSERT_TRUE(std::ifstream(kWindowsSse2Dll).good())
            << kWindowsSse2Dll << " is missing (test windows_build_" << kArch << "_sse2)";
        ASSERT_TRUE(std::ifstream(kWindowsProbe).good()) << kWindowsProbe << " is missing";
    }

    // Runs the Windows probe under wine; arguments are passed as they are.
    static CommandResult runWindowsProbe(const std::string& arguments)
    {
        CommandResult result = run("wine " + quoted(kWindowsProbe) + " " + arguments + " </dev/null");
        if (result.exitCode != 0 && kArch == "i686")
            std::fprintf(stderr, "note: the 32-bit probe exited with %d under wine; if wine could not start it, "
                                 "install the wine32 package\n", result.exitCode);
        return result;
    }

    static CommandResult runLinuxProbe(const std::string& arguments)
    {
        return run(quoted(kLinuxProbe) + " " + arguments + " </dev/null");
    }

    static std::string winePrefix;
};

std::string WindowsModule::winePrefix;

TEST_F(WindowsModule, IdentityAndTextsEqualTheLinuxModule)
{
    const CommandResult onLinux = runLinuxProbe("info " + quoted(kLinuxModule));
    const CommandResult underWine = runWindowsProbe("info " + quoted(windowsPath(kWindowsDll)));
    ASSERT_EQ(onLinux.exitCode, 0);
    ASSERT_EQ(underWine.exitCode, 0) << underWine.output;
    const ProbeOutput linuxInfo = splitProbeOutput(onLinux.output);
    const ProbeOutput windowsInfo = splitProbeOutput(underWine.output);
    // The table must be the plug-in's, not an empty answer on both sides.
    EXPECT_NE(linuxInfo.report.find("Effect name:    Drovask_fixed\n"), std::string::npos) << onLinux.output;
    EXPECT_NE(linuxInfo.report.find("Unique ID:      Dv4k\n"), std::string::npos) << onLinux.output;
    EXPECT_NE(linuxInfo.report.find("      4  POWER AMP  5.000000  \n"), std::string::npos) << onLinux.output;
    EXPECT_EQ(windowsInfo.report, linuxInfo.report);
    EXPECT_NE(windowsInfo.stateLine.find(": unchanged after"), std::string::npos) << underWine.output;
    std::printf("%s (%s, under wine):\n%s", kWindowsDll.c_str(), kArch.c_str(), underWine.output.c_str());
}

// A host of one architecture cannot load the other's module; the loader says why.
TEST_F(WindowsModule, ProbeRefusesTheOtherArchitecturesDll)
{
    const CommandResult underWine = runWindowsProbe("info " + quoted(windowsPath(DROVASK_OTHER_WINDOWS_BUILD_DIR
                                                                                "/Drovask_fixed.dll")) + " 2>&1");
    EXPECT_EQ(underWine.exitCode, 1);
    EXPECT_NE(underWine.output.find("(error 193): it is not a DLL for this architecture"), std::string::npos)
        << underWine.output;
}

// The samples of two renders of both outputs (interleaved), compared bit for bit.
struct Comparison {
    std::size_t nonFinite = 0;
    std::size_t channelsDiffer = 0;
    std::size_t differing = 0;
    std::size_t firstDifference = 0;
    double maxAbs = 0.0;
    double peak = 0.0;
};

Comparison compare(const std::vector<float>& expected, const std::vector<float>& actual)
{
    Comparison result;
    for (std::size_t i = 0; i < actual.size() && i < expected.size(); ++i) {
        if (!std::isfinite(actual[i]) || !std::isfinite(expected[i])) {
            ++result.nonFinite;
            continue;
        }
        if (i % 2 == 1 && std::memcmp(&actual[i], &actual[i - 1], sizeof(float)) != 0)
            ++result.channelsDiffer;
        result.peak = std::fmax(result.peak, std::fabs(static_cast<double>(expected[i])));
        if (std::memcmp(&actual[i], &expected[i], sizeof(float)) != 0) {
            if (result.differing++ == 0)
                result.firstDifference = i;
            result.maxAbs = std::fmax(result.maxAbs,
                                      std::fabs(static_cast<double>(actual[i]) - static_cast<double>(expected[i])));
        }
    }
    return result;
}

// Renders with the Linux module in the probe's own state and with a Windows DLL under wine with
// the given probe options, and requires the same bits: the same text report (rate, block, frames,
// parameter bits and display texts as read back from each plug-in), the same samples on both
// outputs, and the host's floating-point state given back after every call. expectedStateLine,
// unless empty, is the state the Windows probe must report having loaded the module in.
// input is a file of raw float samples, or empty for the demo phrase.
void expectSameRender(const std::string& name, const std::string& dll, std::size_t frames, const std::string& input,
                      const std::string& settings, const std::string& windowsState, const std::string& expectedStateLine)
{
    const std::string stem = kScratchDir + "/" + kArch + "-" + name;
    const CommandResult onLinux =
        run(quoted(kLinuxProbe) + " render " + quoted(kLinuxModule) + " " + quoted(stem + "-linux.f32") + " " +
            settings + (input.empty() ? "" : " --input " + quoted(input)) + " </dev/null");
    const CommandResult underWine =
        run("wine " + quoted(kWindowsProbe) + " render " + quoted(windowsPath(dll)) + " " +
            quoted(windowsPath(stem + "-windows.f32")) + " " + settings +
            (input.empty() ? "" : " --input " + quoted(windowsPath(input))) + " " + windowsState + " </dev/null");
    ASSERT_EQ(onLinux.exitCode, 0) << onLinux.output;
    // A probe that found the state changed fails after writing the render: compare it all the same.
    EXPECT_EQ(underWine.exitCode, 0) << underWine.output
                                     << (kArch == "i686" ? "(if wine could not start the 32-bit probe, install wine32)" : "");
    const ProbeOutput linuxReport = splitProbeOutput(onLinux.output);
    const ProbeOutput windowsReport = splitProbeOutput(underWine.output);
    EXPECT_EQ(windowsReport.report, linuxReport.report);
    if (!expectedStateLine.empty()) {
        EXPECT_EQ(windowsReport.stateLine.substr(0, windowsReport.stateLine.find(':')), expectedStateLine)
            << underWine.output;
    }
    EXPECT_NE(windowsReport.stateLine.find(": unchanged after"), std::string::npos) << underWine.output;

    const std::vector<float> expected = readFloats(stem + "-linux.f32");
    const std::vector<float> actual = readFloats(stem + "-windows.f32");
    ASSERT_NE(linuxReport.report.find("frames  " + std::to_string(frames) + "\n"), std::string::npos)
        << onLinux.output;
    ASSERT_EQ(expected.size(), 2 * frames);
    ASSERT_EQ(actual.size(), expected.size());

    const Comparison c = compare(expected, actual);
    std::printf("%s %s: %zu samples compared (both outputs), %zu differ (max abs difference %.3g); peak %.4f\n",
                kArch.c_str(), name.c_str(), actual.size(), c.differing, c.maxAbs, c.peak);
    ::testing::Test::RecordProperty("samples", static_cast<int>(actual.size()));
    ::testing::Test::RecordProperty("differing", static_cast<int>(c.differing));
    EXPECT_EQ(c.nonFinite, 0u) << "non-finite or unwritten samples";
    EXPECT_EQ(c.channelsDiffer, 0u) << "the two outputs differ";
    EXPECT_GT(c.peak, 0.1) << "the render is too quiet to compare";
    EXPECT_EQ(c.differing, 0u) << "the first differing sample is " << c.firstDifference << " (frame "
                               << c.firstDifference / 2 << "): Linux " << expected[c.firstDifference] << ", Windows "
                               << actual[c.firstDifference];
}

struct RenderCase {
    const char* name;
    int rate;
    int block;
    const char* parameters;  // probe options
    bool sse2Only;           // the module built without the AVX2 kernels
};

class WindowsRender : public WindowsModule, public ::testing::WithParamInterface<RenderCase> {};

// The whole demo phrase, 10 s, in the probe's own state (mingw's: x87 0x37f, MXCSR 0x1f80).
TEST_P(WindowsRender, OutputEqualsTheLinuxModule)
{
    const RenderCase& c = GetParam();
    const std::string settings = "--rate " + std::to_string(c.rate) + " --block " + std::to_string(c.block) + " " +
                                 c.parameters;
    expectSameRender(c.name, c.sse2Only ? kWindowsSse2Dll : kWindowsDll, static_cast<std::size_t>(10 * c.rate), "",
                     settings, "", "");
}

// Defaults, and a hot setting with every parameter off its default and the input well beyond the
// clip level, at 2x (44100 Hz) and 1x (96000 Hz); odd block sizes put the block boundaries anywhere.
// The hot settings run once more through the module built without the AVX2 kernels.
const char* const kHot44100 = "--level 4 --param 0=1 --param 1=0.8 --param 2=0.25 --param 3=0.9 --param 4=1 --param 5=0.7";
const char* const kHot96000 = "--level 3 --param 0=0.95 --param 1=0.12 --param 2=0.75 --param 3=0.3 --param 4=0.8 --param 5=1";
const RenderCase kRenderCases[] = {
    {"Defaults44100", 44100, 512, "", false},  {"Hot44100", 44100, 333, kHot44100, false},
    {"Defaults96000", 96000, 1024, "", false}, {"Hot96000", 96000, 77, kHot96000, false},
    {"Sse2Hot44100", 44100, 333, kHot44100, true}, {"Sse2Hot96000", 96000, 77, kHot96000, true},
};

INSTANTIATE_TEST_SUITE_P(Rates, WindowsRender, ::testing::ValuesIn(kRenderCases),
                         [](const ::testing::TestParamInfo<RenderCase>& info) { return std::string(info.param.name); });

// The floating-point state a host may leave on its audio thread.
struct HostState {
    const char* name;
    unsigned x87Control;
    unsigned mxcsr;
};

const HostState kHostStates[] = {
    {"X87Double", 0x27f, 0x1f80},         // the Windows default, 53-bit x87 precision
    {"X87Single", 0x07f, 0x1f80},         // 24-bit precision, as some graphics libraries leave it
    {"X87Extended", 0x37f, 0x1f80},       // 64-bit precision, mingw's default
    {"X87Unmasked", 0x1372, 0x1f80},      // invalid, zero-divide and overflow unmasked: Delphi programs' 0x1332
                                          // as the processor reads it back (bit 6 reads as 1)
    {"FlushToZero", 0x37f, 0x9fc0},       // MXCSR flush-to-zero and denormals-are-zero
    {"RoundDown", 0x37f, 0x3f80},         // MXCSR rounding toward -infinity
    {"RoundUp", 0x37f, 0x5f80},           // toward +infinity
    {"RoundTowardZero", 0x37f, 0x7f80},
};

// 12 s at 48000 Hz: the demo phrase's plucked notes, an exponential sine sweep from 40 Hz to 12 kHz
// and white noise, made once here so that both probes read the same bits.
std::vector<float> stateTestSignal()
{
    constexpr double rate = 48000.0;
    std::vector<float> signal = renderDemoPhrase(rate);
    const double sweepSeconds = 1.0, low = 40.0, high = 12000.0;
    const double k = std::log(high / low);
    for (int i = 0; i < static_cast<int>(sweepSeconds * rate); ++i) {
        const double t = i / rate;
        const double phase = 2.0 * 3.141592653589793 * low * sweepSeconds / k * (std::exp(t / sweepSeconds * k) - 1.0);
        signal.push_back(static_cast<float>(0.5 * std::sin(phase)));
    }
    std::uint32_t state = 20261224u;
    for (int i = 0; i < static_cast<int>(rate); ++i) {
        state = state * 1664525u + 1013904223u;
        signal.push_back(0.3f * (static_cast<float>(state >> 8) / 8388608.0f - 1.0f));
    }
    return signal;
}

class WindowsHostState : public WindowsModule,
                         public ::testing::WithParamInterface<std::tuple<HostState, bool>> {};

// The same bits as the Linux module in every state, from both DLLs. The settings are the hot ones
// at 44100 Hz with TREBLE at the smallest positive float: a denormal, which flush-to-zero and
// denormals-are-zero turn into 0 when it is stored or read back. Without the module's own state,
// 53-bit x87 precision changes 171 frames of these, 24-bit precision and the other rounding modes
// half of them or more.
TEST_P(WindowsHostState, OutputEqualsTheLinuxModule)
{
    const HostState& state = std::get<0>(GetParam());
    const bool sse2Only = std::get<1>(GetParam());
    const std::string name = std::string(sse2Only ? "Sse2" : "") + state.name;
    const std::string input = kScratchDir + "/" + kArch + "-" + name + "-input.f32";
    const std::vector<float> signal = stateTestSignal();
    writeFloats(input, signal);
    const std::string settings = "--rate 48000 --block 256 --level 4 --param 0=1 --param 1=0.8 --param 2=0.25"
                                 " --param 3=0x00000001 --param 4=1 --param 5=0.7";
    char options[64], stateLine[64];
    std::snprintf(options, sizeof options, "--x87 0x%x --mxcsr 0x%x", state.x87Control, state.mxcsr);
    std::snprintf(stateLine, sizeof stateLine, "fpstate x87 0x%04x mxcsr 0x%04x", state.x87Control, state.mxcsr);
    expectSameRender(name, sse2Only ? kWindowsSse2Dll : kWindowsDll, signal.size(), input, settings, options, stateLine);
}

INSTANTIATE_TEST_SUITE_P(States, WindowsHostState,
                         ::testing::Combine(::testing::ValuesIn(kHostStates), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<HostState, bool>>& info) {
                             return std::string(std::get<1>(info.param) ? "Sse2" : "") + std::get<0>(info.param).name;
                         });

// Parses objdump -p: the file format, the export names with their addresses and the imported DLLs.
struct PeSummary {
    std::string format;
    std::vector<std::string> exportNames;
    std::set<std::string> exportAddresses;
    std::vector<std::string> importedDlls;
};

PeSummary summarise(const std::string& dump)
{
    PeSummary summary;
    std::istringstream lines(dump);
    std::string line;
    const std::regex formatLine(R"(file format (\S+))");
    const std::regex addressLine(R"(^\s*\[\s*\d+\] \+base\[\s*\d+\] ([0-9a-fA-F]+) Export RVA)");
    const std::regex nameLine(R"(^\s*\[\s*\d+\] (\S+)\s*$)");
    const std::regex dllLine(R"(^\s*DLL Name: (\S+))");
    bool inNameTable = false;
    std::smatch match;
    while (std::getline(lines, line)) {
        if (std::regex_search(line, match, formatLine) && summary.format.empty())
            summary.format = match[1];
        else if (std::regex_search(line, match, addressLine))
            summary.exportAddresses.insert(match[1]);
        else if (line.find("[Ordinal/Name Pointer] Table") != std::string::npos)
            inNameTable = true;
        else if (inNameTable && std::regex_search(line, match, nameLine))
            summary.exportNames.push_back(match[1]);
        else if (inNameTable)
            inNameTable = false;
        if (std::regex_search(line, match, dllLine))
            summary.importedDlls.push_back(match[1]);
    }
    return summary;
}

// DLLs that every Windows installation has; a MinGW runtime DLL (libgcc_s_*, libstdc++-6,
// libwinpthread-1) would have to be shipped beside the plug-in.
bool isSystemDll(std::string name)
{
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const std::set<std::string> system = {"kernel32.dll", "msvcrt.dll", "user32.dll", "advapi32.dll",
                                                 "ntdll.dll", "ucrtbase.dll"};
    return system.count(name) == 1 || name.rfind("api-ms-win-", 0) == 0;
}

TEST_F(WindowsModule, DllExportsOnlyTheEntryAndNeedsNoMingwRuntime)
{
    ASSERT_TRUE(onPath(kObjdump)) << kObjdump << " not found (binutils-mingw-w64)";
    for (const std::string& file : {kWindowsDll, kWindowsProbe}) {
        SCOPED_TRACE(file);
        const CommandResult dump = run(quoted(kObjdump) + " -p " + quoted(file));
        ASSERT_EQ(dump.exitCode, 0);
        const PeSummary pe = summarise(dump.output);
        EXPECT_EQ(pe.format, kArch == "i686" ? "pei-i386" : "pei-x86-64");
        EXPECT_FALSE(pe.importedDlls.empty());
        for (const std::string& dll : pe.importedDlls)
            EXPECT_TRUE(isSystemDll(dll)) << "imports " << dll;
        if (file == kWindowsDll) {
            std::vector<std::string> names = pe.exportNames;
            std::sort(names.begin(), names.end());
            EXPECT_EQ(names, (std::vector<std::string>{"VSTPluginMain", "main"}));
            EXPECT_EQ(pe.exportAddresses.size(), 1u) << "VSTPluginMain and main must be the same function";
        } else {
            EXPECT_TRUE(pe.exportNames.empty());
        }
        std::string imports;
        for (const std::string& dll : pe.importedDlls)
            imports += " " + dll;
        std::printf("%s: %s, imports%s\n", file.c_str(), pe.format.c_str(), imports.c_str());
    }
}

}  // namespace
