// The Windows module of one architecture, cross-built with mingw-w64, loaded and driven under wine
// by the Windows build of drovask-probe, against the Linux module driven natively by the same
// probe: the same identity and texts, finite renders that match the Linux module's sample for
// sample, and a DLL that exports the entry under its two names and needs no MinGW runtime DLL.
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

// The float's position on the number line in units of the float spacing, so that the difference of
// two positions is their distance in ulps (+0 and -0 are the same position).
std::int64_t orderedBits(float value)
{
    std::int32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits < 0 ? -static_cast<std::int64_t>(bits & 0x7fffffff) : bits;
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
    // The table must be the plug-in's, not an empty answer on both sides.
    EXPECT_NE(onLinux.output.find("Effect name:    Drovask_fixed\n"), std::string::npos) << onLinux.output;
    EXPECT_NE(onLinux.output.find("Unique ID:      Dv4k\n"), std::string::npos) << onLinux.output;
    EXPECT_NE(onLinux.output.find("      4  POWER AMP  5.000000  \n"), std::string::npos) << onLinux.output;
    EXPECT_EQ(underWine.output, onLinux.output);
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

struct RenderCase {
    const char* name;
    int rate;
    int block;
    const char* parameters;  // probe options
    bool sse2Only;           // the module built without the AVX2 kernels
};

class WindowsRender : public WindowsModule, public ::testing::WithParamInterface<RenderCase> {};

// At least 99 % of the samples equal bit for bit, and no sample further than 16 float ulps and 1e-6
// from the Linux module's.
TEST_P(WindowsRender, OutputEqualsTheLinuxModule)
{
    const RenderCase& c = GetParam();
    const std::string stem = kScratchDir + "/" + kArch + "-" + c.name;
    const std::string settings = "--rate " + std::to_string(c.rate) + " --block " + std::to_string(c.block) + " " +
                                 c.parameters;
    const CommandResult onLinux = runLinuxProbe("render " + quoted(kLinuxModule) + " " + quoted(stem + "-linux.f32") +
                                              " " + settings);
    const std::string& dll = c.sse2Only ? kWindowsSse2Dll : kWindowsDll;
    const CommandResult underWine = runWindowsProbe("render " + quoted(windowsPath(dll)) + " " +
                                                  quoted(windowsPath(stem + "-windows.f32")) + " " + settings);
    ASSERT_EQ(onLinux.exitCode, 0) << onLinux.output;
    ASSERT_EQ(underWine.exitCode, 0) << underWine.output;
    // Same rate, block size, frame count, and parameter bits and display texts as read back from each
    // plug-in.
    EXPECT_EQ(underWine.output, onLinux.output);

    const std::vector<float> expected = readFloats(stem + "-linux.f32");
    const std::vector<float> actual = readFloats(stem + "-windows.f32");
    // The whole demo phrase, 10 s.
    const std::size_t frames = static_cast<std::size_t>(10 * c.rate);
    ASSERT_NE(onLinux.output.find("frames  " + std::to_string(frames) + "\n"), std::string::npos) << onLinux.output;
    ASSERT_EQ(expected.size(), 2 * frames);
    ASSERT_EQ(actual.size(), expected.size());

    std::size_t nonFinite = 0, channelsDiffer = 0, differing = 0;
    std::int64_t maxUlps = 0;
    double maxAbs = 0.0, peak = 0.0;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (!std::isfinite(actual[i]) || !std::isfinite(expected[i])) {
            ++nonFinite;
            continue;
        }
        if (i % 2 == 1 && orderedBits(actual[i]) != orderedBits(actual[i - 1]))
            ++channelsDiffer;
        peak = std::fmax(peak, std::fabs(static_cast<double>(expected[i])));
        const std::int64_t ulps = std::llabs(orderedBits(actual[i]) - orderedBits(expected[i]));
        if (ulps != 0) {
            ++differing;
            maxUlps = std::max(maxUlps, ulps);
            maxAbs = std::fmax(maxAbs, std::fabs(static_cast<double>(actual[i]) - static_cast<double>(expected[i])));
        }
    }
    const double identical = 100.0 * static_cast<double>(actual.size() - differing) / static_cast<double>(actual.size());
    std::printf("%s %s at %d Hz, block %d: %zu samples compared (both outputs), %zu differ (%.4f %% identical), "
                "max %lld ulps, max abs difference %.3g; peak %.4f\n",
                kArch.c_str(), c.name, c.rate, c.block, actual.size(), differing, identical,
                static_cast<long long>(maxUlps), maxAbs, peak);
    RecordProperty("samples", static_cast<int>(actual.size()));
    RecordProperty("differing", static_cast<int>(differing));
    RecordProperty("maxUlps", static_cast<int>(maxUlps));

    EXPECT_EQ(nonFinite, 0u) << "non-finite or unwritten samples";
    EXPECT_EQ(channelsDiffer, 0u) << "the two outputs differ";
    EXPECT_GT(peak, 0.1) << "the render is too quiet to compare";
    EXPECT_GE(identical, 99.0);
    EXPECT_LE(maxUlps, 16);
    EXPECT_LE(maxAbs, 1e-6);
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
