// The bundle as LV2 tools see it: its Turtle files pass Debian's validator with no error or
// warning, lilv lists the plug-in and its ports as hosts will show them, and cmake --install puts
// a bundle there that lilv finds.

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/ScratchFolder.h"
#include "host/ToolRun.h"
#include "lv2/Lv2Host.h"
#include "lv2/ProgramPath.h"

namespace {

using lv2_test::findProgram;
using lv2_test::missingProgram;

const std::string kBundle = DROVASK_LV2_BUNDLE;

TEST(Lv2Bundle, TurtleFilesValidateWithoutErrorOrWarning)
{
    const std::string validate = findProgram("lv2_validate");
    ASSERT_FALSE(validate.empty()) << missingProgram("lv2_validate", "lv2-dev");
    ASSERT_FALSE(findProgram("sord_validate").empty()) << missingProgram("sord_validate", "sordi");

    const ToolResult result = runTool(ToolCall{{kBundle + "/manifest.ttl", kBundle + "/Drovask_fixed.ttl"}, validate});
    EXPECT_EQ(result.exitCode, 0) << describe(result);
    const std::string said = result.out + result.err;
    EXPECT_NE(said.find("Found 0 errors"), std::string::npos) << said;
    EXPECT_EQ(said.find("error:"), std::string::npos) << said;
    EXPECT_EQ(said.find("warning"), std::string::npos) << said;
}

// The port blocks of lv2info's listing, by index: each field's lines joined.
std::map<int, std::map<std::string, std::string>> portsListed(const std::string& listing)
{
    std::map<int, std::map<std::string, std::string>> ports;
    std::istringstream lines(listing);
    std::string line, field;
    int port = -1;
    while (std::getline(lines, line)) {
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos)
            continue;
        line = line.substr(start);
        if (line.rfind("Port ", 0) == 0) {
            port = std::stoi(line.substr(5));
            continue;
        }
        if (port < 0)
            continue;
        const std::size_t colon = line.find(':');
        std::string value = line;
        if (colon != std::string::npos && line.find("://") != colon) {
            field = line.substr(0, colon);
            value = line.substr(line.find_first_not_of(' ', colon + 1));
        }
        std::string& entry = ports[port][field];
        entry += (entry.empty() ? "" : " ") + value;
    }
    return ports;
}

ToolResult lv2info(const std::string& lv2Path)
{
    const std::string program = findProgram("lv2info");
    if (program.empty())
        return ToolResult{-1, 0, "", missingProgram("lv2info", "lilv-utils")};
    ToolCall call{{lv2_test::kPluginUri}, program};
    call.environment = {{"LV2_PATH", lv2Path}};
    return runTool(call);
}

TEST(Lv2Bundle, Lv2infoListsThePluginAndItsPorts)
{
    // With Debian's LV2 vocabulary bundles on the path too, so that the class shows by its label.
    const ToolResult info = lv2info(std::string(DROVASK_LV2_PATH) + ":/usr/lib/lv2");
    ASSERT_EQ(info.exitCode, 0) << describe(info);
    const std::string& out = info.out;
    for (const char* line : {"Name:              Drovask_fixed", "Class:             Amplifier",
                             "Author:            Quenmoor", "Has latency:       yes, reported by port 10",
                             "Optional Features: http://lv2plug.in/ns/lv2core#hardRTCapable"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    EXPECT_EQ(out.find("reportsLatency"), std::string::npos);

    const std::string lv2 = "http://lv2plug.in/ns/lv2core#";
    struct ExpectedPort {
        const char* symbol;
        const char* name;
        const char* direction;  // InputPort or OutputPort
        const char* type;       // AudioPort or ControlPort
    };
    const ExpectedPort expected[] = {
        {"in_1", "Input 1", "InputPort", "AudioPort"},      {"in_2", "Input 2", "InputPort", "AudioPort"},
        {"out_1", "Output 1", "OutputPort", "AudioPort"},   {"out_2", "Output 2", "OutputPort", "AudioPort"},
        {"drive", "DRIVE", "InputPort", "ControlPort"},     {"bass", "BASS", "InputPort", "ControlPort"},
        {"mid", "MID", "InputPort", "ControlPort"},         {"treble", "TREBLE", "InputPort", "ControlPort"},
        {"power_amp", "POWER AMP", "InputPort", "ControlPort"}, {"master", "MASTER", "InputPort", "ControlPort"},
        {"latency", "Latency", "OutputPort", "ControlPort"},
    };
    const auto ports = portsListed(out);
    ASSERT_EQ(ports.size(), std::size(expected)) << out;
    for (int index = 0; index < static_cast<int>(std::size(expected)); ++index) {
        SCOPED_TRACE("port " + std::to_string(index));
        ASSERT_EQ(ports.count(index), 1u);
        const auto& port = ports.at(index);
        const ExpectedPort& want = expected[index];
        EXPECT_EQ(port.at("Symbol"), want.symbol);
        EXPECT_EQ(port.at("Name"), want.name);
        EXPECT_NE(port.at("Type").find(lv2 + want.direction), std::string::npos) << port.at("Type");
        EXPECT_NE(port.at("Type").find(lv2 + want.type), std::string::npos) << port.at("Type");
        if (index >= 4 && index < 10) {
            EXPECT_EQ(port.at("Minimum"), "0.000000");
            EXPECT_EQ(port.at("Maximum"), "1.000000");
            EXPECT_EQ(port.at("Default"), "0.500000");
        }
    }
    EXPECT_EQ(ports.at(10).at("Designation"), lv2 + "latency");
    EXPECT_EQ(ports.at(10).count("Default"), 0u);
}

TEST(Lv2Bundle, InstallPutsTheBundleUnderLibLv2WhereLilvFindsIt)
{
    ScratchFolder scratch;
    const std::string prefix = "/opt/drovask-lv2-test";
    ToolCall install{{"--install", DROVASK_BUILD_DIR, "--prefix", prefix}, DROVASK_CMAKE_COMMAND};
    install.environment = {{"DESTDIR", scratch.path()}};
    const ToolResult installed = runTool(install);
    ASSERT_EQ(installed.exitCode, 0) << describe(installed);

    const std::string lv2Dir = scratch.path() + prefix + "/" DROVASK_INSTALL_LV2DIR;
    EXPECT_EQ(std::string(DROVASK_INSTALL_LV2DIR), "lib/lv2");
    for (const char* file : {"manifest.ttl", "Drovask_fixed.ttl", "Drovask_fixed.so"})
        EXPECT_TRUE(fileExists(lv2Dir + "/Drovask_fixed.lv2/" + file)) << file << "\n" << installed.out;

    const ToolResult info = lv2info(lv2Dir);
    ASSERT_EQ(info.exitCode, 0) << describe(info);
    EXPECT_NE(info.out.find("Binary:            file://" + lv2Dir + "/Drovask_fixed.lv2/Drovask_fixed.so"),
              std::string::npos) << info.out;
}

}  // namespace
