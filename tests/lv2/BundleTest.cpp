// SPDX-License-Identifier: GPL-3.0-or-later
// The bundle as LV2 tools see it: its Turtle files pass Debian's validator with no error or
// warning, lilv lists the plug-in, its presets and its ports as hosts will show them, the metadata
// a host's browser reads is there, and cmake --install puts a bundle there that lilv finds.

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/ScratchFolder.h"
#include "host/ToolRun.h"
#include "lv2/Lv2Host.h"
#include "lv2/ProgramPath.h"
#include "product/FactoryPresets.h"
#include "product/Identity.h"
#include "support/ModuleInstance.h"

namespace {

using lv2_test::findProgram;
using lv2_test::missingProgram;

// Path of the bundle under test, with no slash at its end, since the tests add "/manifest.ttl" and
// the like. It is a std::string rather than the bare macro so that + can join it.
const std::string kBundle = DROVASK_LV2_BUNDLE;

TEST(Lv2Bundle, TurtleFilesValidateWithoutErrorOrWarning)
{
    const std::string validate = findProgram("lv2_validate");
    ASSERT_FALSE(validate.empty()) << missingProgram("lv2_validate", "lv2-dev");
    // lv2_validate is a script that hands the work to sord_validate, so both are looked for first:
    // a missing one then fails with the package to install rather than with a puzzling script
    // error.
    ASSERT_FALSE(findProgram("sord_validate").empty()) << missingProgram("sord_validate", "sordi");

    const ToolResult result = runTool(
        ToolCall{{kBundle + "/manifest.ttl", kBundle + "/Drovask_fixed.ttl", kBundle + "/presets.ttl"}, validate});
    EXPECT_EQ(result.exitCode, 0) << describe(result);
    const std::string said = result.out + result.err;
    // The exit code alone does not show that anything was checked, so the summary must be there
    // too. The search for errors takes the colon along because the good summary, "Found 0 errors",
    // itself contains "error".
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
            // std::stoi stops at the first character that is no digit, so "Port 10:" gives 10.
            port = std::stoi(line.substr(5));
            continue;
        }
        // Everything before the first port header describes the plug-in itself. Without this test
        // its "Name" and the rest would be filed under port -1 and spoil the count of ports.
        if (port < 0)
            continue;
        const std::size_t colon = line.find(':');
        std::string value = line;
        if (colon != std::string::npos && line.find("://") != colon) {
            field = line.substr(0, colon);
            // A field with nothing after its colon gives npos here, which substr would answer with
            // an exception; it is kept as an empty value instead, so the field still counts as
            // present.
            const std::size_t start = line.find_first_not_of(' ', colon + 1);
            value = start != std::string::npos ? line.substr(start) : "";
        }
        std::string& entry = ports[port][field];
        entry += (entry.empty() ? "" : " ") + value;
    }
    return ports;
}

ToolResult lv2info(const std::string& lv2Path)
{
    const std::string program = findProgram("lv2info");
    // A missing program comes back as a failed result with the install hint in it, so callers need
    // only one check, that of the exit code, and describe() has something to show.
    if (program.empty())
        return ToolResult{-1, 0, "", missingProgram("lv2info", "lilv-utils")};
    ToolCall call{{lv2_test::kPluginUri}, program};
    // LV2_PATH takes the place of lilv's default search path, so a copy of the plug-in installed
    // elsewhere on the machine cannot answer for the one under test.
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
    // The factory presets, listed before the ports.
    const std::size_t presets = out.find("Presets:"), firstPort = out.find("Port 0:");
    ASSERT_NE(presets, std::string::npos) << out;
    for (const FactoryPreset& preset : kFactoryPresets) {
        // The name is matched with its indent and both line ends, so a preset whose name is only
        // the beginning of another's is not taken as found.
        const std::size_t at = out.find(std::string("\n\t         ") + preset.name + "\n", presets);
        EXPECT_TRUE(at != std::string::npos && at < firstPort) << preset.name << "\n" << out;
    }

    const std::string lv2 = "http://lv2plug.in/ns/lv2core#";
    struct ExpectedPort {
        const char* symbol;
        const char* name;
        const char* direction;  // InputPort or OutputPort
        const char* type;       // AudioPort or ControlPort
    };
    // A row's place is the port's index: 0 to 3 audio, 4 to 9 the controls, 10 the latency output.
    // Hosts connect ports by index, so a new order in the Turtle file must fail here even when
    // every port is still there.
    const ExpectedPort expected[] = {
        {"in_1", "Input 1", "InputPort", "AudioPort"},      {"in_2", "Input 2", "InputPort", "AudioPort"},
        {"out_1", "Output 1", "OutputPort", "AudioPort"},   {"out_2", "Output 2", "OutputPort", "AudioPort"},
        {"drive", "DRIVE", "InputPort", "ControlPort"},     {"bass", "BASS", "InputPort", "ControlPort"},
        {"mid", "MID", "InputPort", "ControlPort"},         {"treble", "TREBLE", "InputPort", "ControlPort"},
        {"power_amp", "POWER AMP", "InputPort", "ControlPort"}, {"master", "MASTER", "InputPort", "ControlPort"},
        {"latency", "Latency", "OutputPort", "ControlPort"},
    };
    const auto ports = portsListed(out);
    // With the count equal and each index from 0 up found below, no port can be missing or extra.
    ASSERT_EQ(ports.size(), std::size(expected)) << out;
    for (int index = 0; index < static_cast<int>(std::size(expected)); ++index) {
        SCOPED_TRACE("port " + std::to_string(index));
        ASSERT_EQ(ports.count(index), 1u);
        const auto& port = ports.at(index);
        const ExpectedPort& want = expected[index];
        EXPECT_EQ(port.at("Symbol"), want.symbol);
        EXPECT_EQ(port.at("Name"), want.name);
        // The entry holds all the port's types joined in the order listed, so each is searched for
        // rather than the whole compared.
        EXPECT_NE(port.at("Type").find(lv2 + want.direction), std::string::npos) << port.at("Type");
        EXPECT_NE(port.at("Type").find(lv2 + want.type), std::string::npos) << port.at("Type");
        if (index >= 4 && index < 10) {
            EXPECT_EQ(port.at("Minimum"), "0.000000");
            EXPECT_EQ(port.at("Maximum"), "1.000000");
            EXPECT_EQ(port.at("Default"), "0.500000");
        }
    }
    EXPECT_EQ(ports.at(10).at("Designation"), lv2 + "latency");
    EXPECT_NE(ports.at(10).at("Properties").find(lv2 + "reportsLatency"), std::string::npos);
    // Asked with count, because at() would throw for the very absence that is wanted.
    EXPECT_EQ(ports.at(10).count("Default"), 0u);
}

// The value of the plug-in's lv2:minorVersion or lv2:microVersion in one Turtle file, as sordi
// parses it; -1 when the file does not say, -2 when it says more than once.
int versionIn(const std::string& file, const std::string& which)
{
    // N-Triples puts one statement on each line with every URI written out, so a plain prefix
    // comparison finds it whatever prefixes or layout the Turtle file uses. The exit code is not
    // looked at: output with no matching line leaves -1, which the caller's range checks refuse.
    const ToolResult parsed = runTool(ToolCall{{"-o", "ntriples", file}, findProgram("sordi")});
    // The prefix runs up to and including the opening quote of the value, so for a line going on
    // with 4"^^<...> std::stoi reads 4 and stops at the closing quote.
    const std::string subject = std::string("<") + lv2_test::kPluginUri + "> <http://lv2plug.in/ns/lv2core#" + which + "> \"";
    int found = -1;
    std::istringstream lines(parsed.out);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind(subject, 0) == 0)
            found = found == -1 ? std::stoi(line.substr(subject.size())) : -2;
    return found;
}

// Owns a node made for a query.
struct Node {
    // Only for nodes the caller owns, such as those from lilv_new_uri. A node taken out of a
    // LilvNodes collection belongs to the collection and would be freed twice.
    explicit Node(LilvNode* made) : node(made) {}
    ~Node() { lilv_node_free(node); }
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    LilvNode* node;
};

// Copies the text, so the result may outlive the node; a missing node becomes "(none)" and fails a
// comparison readably.
std::string text(const LilvNode* node) { return node != nullptr ? lilv_node_as_string(node) : "(none)"; }

TEST(Lv2Bundle, VersionsAreReleaseVersionsInBothTurtleFiles)
{
    ASSERT_FALSE(findProgram("sordi").empty()) << missingProgram("sordi", "sordi");
    // A minor version of 0 or odd, or an odd micro version, marks a development version that
    // hosts hide; the manifest says the versions too, so that a host can take the newer copy.
    for (const char* file : {"manifest.ttl", "Drovask_fixed.ttl"}) {
        SCOPED_TRACE(file);
        const int minor = versionIn(kBundle + "/" + file, "minorVersion");
        const int micro = versionIn(kBundle + "/" + file, "microVersion");
        // Zero is even, so parity alone would let a minor version of 0 pass. These checks also
        // hold the two constants compared below to the same rule.
        EXPECT_GT(minor, 0);
        EXPECT_EQ(minor % 2, 0) << minor;
        EXPECT_GE(micro, 0);
        EXPECT_EQ(micro % 2, 0) << micro;
        EXPECT_EQ(minor, kLv2MinorVersion);
        EXPECT_EQ(micro, kLv2MicroVersion);
    }
}

// What a host's plug-in browser and generic editor read through lilv.
TEST(Lv2Bundle, HostsReadLicenceVendorDescriptionsGroupsAndDisplayedValues)
{
    lv2_test::Lv2World& lv2 = lv2_test::Lv2World::instance();
    LilvWorld* world = lv2.world();
    const LilvPlugin* plugin = lv2.plugin();
    auto uri = [world](const std::string& text) { return lilv_new_uri(world, text.c_str()); };
    const std::string lv2core = "http://lv2plug.in/ns/lv2core#", pg = "http://lv2plug.in/ns/ext/port-groups#";
    const Node rdfType(uri("http://www.w3.org/1999/02/22-rdf-syntax-ns#type"));
    const Node comment(uri("http://www.w3.org/2000/01/rdf-schema#comment"));
    const Node license(uri("http://usefulinc.com/ns/doap#license"));
    const Node maintainer(uri("http://usefulinc.com/ns/doap#maintainer"));
    const Node organization(uri("http://xmlns.com/foaf/0.1/Organization"));
    const Node person(uri("http://xmlns.com/foaf/0.1/Person"));
    const Node group(uri(pg + "group")), stereoGroup(uri(pg + "StereoGroup"));
    const Node designation(uri(lv2core + "designation")), symbol(uri(lv2core + "symbol"));
    const Node reportsLatency(uri(lv2core + "reportsLatency"));

    // The collection is the caller's to free, but the nodes in it are not, so each is read before
    // lilv_nodes_free. A size of exactly 1 refuses a second, contradicting value as well as none.
    LilvNodes* licenses = lilv_plugin_get_value(plugin, license.node);
    ASSERT_EQ(lilv_nodes_size(licenses), 1u);
    EXPECT_EQ(text(lilv_nodes_get_first(licenses)), "http://spdx.org/licenses/GPL-3.0-or-later");
    lilv_nodes_free(licenses);

    LilvNodes* maintainers = lilv_plugin_get_value(plugin, maintainer.node);
    ASSERT_EQ(lilv_nodes_size(maintainers), 1u);
    // vendor points into maintainers, which therefore stays until both questions are answered.
    const LilvNode* vendor = lilv_nodes_get_first(maintainers);
    EXPECT_TRUE(lilv_world_ask(world, vendor, rdfType.node, organization.node));
    EXPECT_FALSE(lilv_world_ask(world, vendor, rdfType.node, person.node));
    lilv_nodes_free(maintainers);
    LilvNode* author = lilv_plugin_get_author_name(plugin);
    EXPECT_EQ(text(author), "Quenmoor");
    lilv_node_free(author);

    LilvNodes* description = lilv_plugin_get_value(plugin, comment.node);
    ASSERT_EQ(lilv_nodes_size(description), 1u);
    EXPECT_NE(text(lilv_nodes_get_first(description)).find("only the first input is processed"), std::string::npos);
    lilv_nodes_free(description);

    // Every port says what it is; the second input that it is not processed.
    const std::uint32_t ports = lilv_plugin_get_num_ports(plugin);
    ASSERT_EQ(ports, 11u);
    for (std::uint32_t index = 0; index < ports; ++index) {
        LilvNodes* said = lilv_port_get_value(plugin, lilv_plugin_get_port_by_index(plugin, index), comment.node);
        EXPECT_EQ(lilv_nodes_size(said), 1u) << "port " << index;
        // The size is tested again because EXPECT_EQ lets the loop go on, so that every port at
        // fault is named in one run.
        if (index == lv2.portIndex("in_2") && lilv_nodes_size(said) == 1) {
            const std::string second = text(lilv_nodes_get_first(said));
            EXPECT_NE(second.find("Not processed"), std::string::npos) << second;
            EXPECT_NE(second.find("second channel"), std::string::npos) << second;
        }
        lilv_nodes_free(said);
    }

    // The outputs are one stereo pair, left and right; the inputs belong to no group.
    auto portOf = [&](const char* name) { return lilv_plugin_get_port_by_index(plugin, lv2.portIndex(name)); };
    LilvNode* leftGroup = lilv_port_get(plugin, portOf("out_1"), group.node);
    LilvNode* rightGroup = lilv_port_get(plugin, portOf("out_2"), group.node);
    ASSERT_NE(leftGroup, nullptr);
    // Two groups of the same type would not do: both ports must name the very same group node.
    EXPECT_TRUE(lilv_node_equals(leftGroup, rightGroup));
    EXPECT_TRUE(lilv_world_ask(world, leftGroup, rdfType.node, stereoGroup.node));
    // The null object is the wildcard: any symbol the group has.
    LilvNode* groupSymbol = lilv_world_get(world, leftGroup, symbol.node, nullptr);
    EXPECT_NE(groupSymbol, nullptr);
    if (groupSymbol != nullptr) {
        // portIndex throws for a symbol no port has, which is how the test learns that the group's
        // symbol clashes with none.
        EXPECT_THROW(lv2.portIndex(lilv_node_as_string(groupSymbol)), std::runtime_error)
            << "a group's symbol is no port's";
    }
    LilvNode* left = lilv_port_get(plugin, portOf("out_1"), designation.node);
    LilvNode* right = lilv_port_get(plugin, portOf("out_2"), designation.node);
    EXPECT_EQ(text(left), pg + "left");
    EXPECT_EQ(text(right), pg + "right");
    for (const char* input : {"in_1", "in_2"})
        EXPECT_EQ(lilv_port_get(plugin, portOf(input), group.node), nullptr) << input;
    for (LilvNode* node : {leftGroup, rightGroup, groupSymbol, left, right})
        lilv_node_free(node);

    // Hosts that look for the property (jalv 1.6) find the latency port as well as those that
    // look for the designation.
    EXPECT_TRUE(lilv_port_has_property(plugin, portOf("latency"), reportsLatency.node));
    EXPECT_EQ(lilv_plugin_get_latency_port_index(plugin), lv2.portIndex("latency"));

    // Each control's labelled values read as the VST module displays them: 0, 5 and 10.
    drovask_test::ModuleInstance vst;
    vst.start();
    // One number serves as the index into kControlSymbols and as the VST parameter, so this also
    // holds the two orders together.
    for (int parameter = 0; parameter < 6; ++parameter) {
        SCOPED_TRACE(lv2_test::kControlSymbols[parameter]);
        LilvScalePoints* points = lilv_port_get_scale_points(plugin, portOf(lv2_test::kControlSymbols[parameter]));
        std::map<float, std::string> labels;
        LILV_FOREACH (scale_points, i, points) {
            const LilvScalePoint* point = lilv_scale_points_get(points, i);
            // Keyed by value, so the order of the points in the Turtle file does not matter. 0,
            // 0.5 and 1 are exact as floats, which lets the maps be compared for equality.
            labels[lilv_node_as_float(lilv_scale_point_get_value(point))] = text(lilv_scale_point_get_label(point));
        }
        lilv_scale_points_free(points);
        EXPECT_EQ(labels, (std::map<float, std::string>{{0.0f, "0"}, {0.5f, "5"}, {1.0f, "10"}}));
        for (const auto& [value, label] : labels) {
            char shown[64] = {};
            vst.setParameter(parameter, value);
            vst.dispatch(effGetParamDisplay, parameter, 0, shown);
            // Compared as numbers, so that a display of "5.0" would agree with the label "5".
            EXPECT_EQ(std::stod(shown), std::stod(label)) << "the VST module shows " << shown;
        }
    }
}

TEST(Lv2Bundle, InstallPutsTheBundleUnderLibLv2WhereLilvFindsIt)
{
    ScratchFolder scratch;
    const std::string prefix = "/opt/drovask-lv2-test";
    ToolCall install{{"--install", DROVASK_BUILD_DIR, "--prefix", prefix}, DROVASK_CMAKE_COMMAND};
    // CMake puts DESTDIR in front of the absolute prefix, so nothing is written to the real /opt:
    // with a scratch folder /tmp/x the bundle lands under /tmp/x/opt/drovask-lv2-test/lib/lv2.
    install.environment = {{"DESTDIR", scratch.path()}};
    const ToolResult installed = runTool(install);
    ASSERT_EQ(installed.exitCode, 0) << describe(installed);

    const std::string lv2Dir = scratch.path() + prefix + "/" DROVASK_INSTALL_LV2DIR;
    EXPECT_EQ(std::string(DROVASK_INSTALL_LV2DIR), "lib/lv2");
    for (const char* file : {"manifest.ttl", "Drovask_fixed.ttl", "presets.ttl", "Drovask_fixed.so"})
        EXPECT_TRUE(fileExists(lv2Dir + "/Drovask_fixed.lv2/" + file)) << file << "\n" << installed.out;

    // The installed folder is the only one on the path, so the build tree's bundle, which has the
    // same URI, cannot be the one listed; the binary's path below confirms it.
    const ToolResult info = lv2info(lv2Dir);
    ASSERT_EQ(info.exitCode, 0) << describe(info);
    EXPECT_NE(info.out.find("Binary:            file://" + lv2Dir + "/Drovask_fixed.lv2/Drovask_fixed.so"),
              std::string::npos) << info.out;
}

}  // namespace
