// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the bundle's Turtle files from the product description and the port table, so that the
// URI, the symbols, the ranges, the versions and the presets are written once, in the code the
// binary is built from:
//   drovask-lv2-turtle BUNDLE_FOLDER BINARY_FILE_NAME
// writes BUNDLE_FOLDER/manifest.ttl, BUNDLE_FOLDER/Drovask_fixed.ttl and BUNDLE_FOLDER/presets.ttl.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "lv2/PortTable.h"
#include "product/ChainDelay.h"
#include "product/FactoryPresets.h"
#include "product/Identity.h"
#include "product/Parameters.h"

namespace {

constexpr const char* kDescriptionFile = "Drovask_fixed.ttl";
constexpr const char* kPresetsFile = "presets.ttl";
constexpr const char* kLicense = "http://spdx.org/licenses/GPL-3.0-or-later";

const char* const kPrefixes =
    "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
    "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n\n";

// A Turtle decimal: the shortest form that reads back as the same double, always with a point
// ("0.5", "1.0", "0.1").
std::string decimal(double value)
{
    char text[32];
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value)
            break;
    }
    std::string s = text;
    if (s.find_first_of(".e") == std::string::npos)
        s += ".0";
    return s;
}

// A Turtle string literal; the tables hold no quote, backslash or line break, which is checked.
std::string quoted(const std::string& text)
{
    for (char c : text)
        if (c == '"' || c == '\\' || c == '\n' || c == '\r')
            throw std::invalid_argument("text cannot be written plainly: " + text);
    return "\"" + text + "\"";
}

std::string pluginUri() { return std::string("<") + kPluginUri + ">"; }
std::string outputGroupUri() { return std::string("<") + kPluginUri + "#" + kOutputGroupSymbol + ">"; }

// A preset's URI: the plug-in's, with "#preset-" and the name in lower case.
std::string presetUri(const FactoryPreset& preset)
{
    std::string uri = std::string("<") + kPluginUri + "#preset-";
    for (const char* c = preset.name; *c != 0; ++c)
        uri += static_cast<char>(*c | 0x20);  // letters only, checked where the table is
    return uri + ">";
}

// The text a parameter's value displays as, as the VST module shows a whole number: "0", "5", "10".
std::string displayText(double value, double scale)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value * scale);
    return text;
}

void writeVersions(std::ostream& out)
{
    out << "    lv2:minorVersion " << kLv2MinorVersion << " ;\n"
        << "    lv2:microVersion " << kLv2MicroVersion << " ;\n";
}

// The manifest names the plug-in with its versions (so that a host can choose the newer of two
// installed copies without loading either description) and lists the presets.
void writeManifest(std::ostream& out, const std::string& binary)
{
    out << kPrefixes;
    out << pluginUri() << "\n"
        << "    a lv2:Plugin ;\n";
    writeVersions(out);
    out << "    lv2:binary <" << binary << "> ;\n"
        << "    rdfs:seeAlso <" << kDescriptionFile << "> .\n";
    for (const FactoryPreset& preset : kFactoryPresets)
        out << "\n"
            << presetUri(preset) << "\n"
            << "    a pset:Preset ;\n"
            << "    lv2:appliesTo " << pluginUri() << " ;\n"
            << "    rdfs:label " << quoted(preset.name) << " ;\n"
            << "    rdfs:seeAlso <" << kPresetsFile << "> .\n";
}

void writePort(std::ostream& out, std::uint32_t index)
{
    const PortInfo& port = kPortTable[index];
    out << "    [\n";
    switch (port.kind) {
    case PortKind::kAudioInput: out << "        a lv2:InputPort , lv2:AudioPort ;\n"; break;
    case PortKind::kAudioOutput: out << "        a lv2:OutputPort , lv2:AudioPort ;\n"; break;
    case PortKind::kControlInput: out << "        a lv2:InputPort , lv2:ControlPort ;\n"; break;
    case PortKind::kLatencyOutput: out << "        a lv2:OutputPort , lv2:ControlPort ;\n"; break;
    }
    out << "        lv2:index " << index << " ;\n"
        << "        lv2:symbol " << quoted(port.symbol) << " ;\n"
        << "        lv2:name " << quoted(port.name) << " ;\n"
        << "        rdfs:comment " << quoted(port.comment);
    if (port.kind == PortKind::kAudioOutput) {
        out << " ;\n"
            << "        pg:group " << outputGroupUri() << " ;\n"
            << "        lv2:designation " << (index == kPortOutput1 ? "pg:left" : "pg:right");
    } else if (port.kind == PortKind::kControlInput) {
        const ParameterInfo& parameter = kParameters[index - kPortFirstControl];
        // The ends and the middle of the range, labelled as the VST module displays them.
        const double points[] = {parameter.minimum, (parameter.minimum + parameter.maximum) / 2, parameter.maximum};
        out << " ;\n"
            << "        lv2:default " << decimal(parameter.defaultValue) << " ;\n"
            << "        lv2:minimum " << decimal(parameter.minimum) << " ;\n"
            << "        lv2:maximum " << decimal(parameter.maximum) << " ;\n"
            << "        lv2:scalePoint";
        for (std::size_t i = 0; i < std::size(points); ++i)
            out << (i == 0 ? " " : " , ") << "[\n"
                << "            rdfs:label " << quoted(displayText(points[i], parameter.displayScale)) << " ;\n"
                << "            rdf:value " << decimal(points[i]) << "\n"
                << "        ]";
    } else if (port.kind == PortKind::kLatencyOutput) {
        // chainDelayFrames: half the ticks when oversampling, all of them otherwise. Hosts find the
        // port by its designation; jalv 1.6 and other older hosts by the port property.
        out << " ;\n"
            << "        lv2:designation lv2:latency ;\n"
            << "        lv2:portProperty lv2:reportsLatency , lv2:integer ;\n"
            << "        lv2:minimum 0 ;\n"
            << "        lv2:maximum " << kChainDelayTicks << " ;\n"
            << "        units:unit units:frame";
    }
    out << "\n    ]" << (index + 1 < kNumPorts ? " ,\n" : " .\n");
}

void writeDescription(std::ostream& out)
{
    out << kPrefixes;
    out << pluginUri() << "\n"
        << "    a lv2:Plugin , lv2:AmplifierPlugin , doap:Project ;\n"
        << "    doap:name " << quoted(kProductName) << " ;\n"
        << "    doap:license <" << kLicense << "> ;\n"
        << "    doap:maintainer [\n"
        << "        a foaf:Organization ;\n"
        << "        foaf:name " << quoted(kVendorName) << "\n"
        << "    ] ;\n"
        << "    rdfs:comment " << quoted(kPluginComment) << " ;\n";
    writeVersions(out);
    out << "    lv2:optionalFeature lv2:hardRTCapable ;\n"
        << "    pg:mainOutput " << outputGroupUri() << " ;\n"
        << "    lv2:port\n";
    for (std::uint32_t index = 0; index < kNumPorts; ++index)
        writePort(out, index);
    out << "\n"
        << outputGroupUri() << "\n"
        << "    a pg:StereoGroup , pg:OutputGroup ;\n"
        << "    lv2:symbol " << quoted(kOutputGroupSymbol) << " ;\n"
        << "    rdfs:label " << quoted(kOutputGroupLabel) << " .\n";
}

void writePresets(std::ostream& out)
{
    out << kPrefixes;
    for (const FactoryPreset& preset : kFactoryPresets) {
        out << presetUri(preset) << "\n"
            << "    a pset:Preset ;\n"
            << "    lv2:appliesTo " << pluginUri() << " ;\n"
            << "    rdfs:label " << quoted(preset.name) << " ;\n"
            << "    lv2:port";
        for (int i = 0; i < kNumParams; ++i)
            out << (i == 0 ? " " : " , ") << "[\n"
                << "        lv2:symbol " << quoted(kParameters[i].symbol) << " ;\n"
                << "        pset:value " << decimal(preset.values[i]) << "\n"
                << "    ]";
        out << " .\n" << (&preset + 1 < std::end(kFactoryPresets) ? "\n" : "");
    }
}

bool writeFile(const std::string& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file) {
        std::cerr << "drovask-lv2-turtle: cannot write " << path << "\n";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: drovask-lv2-turtle BUNDLE_FOLDER BINARY_FILE_NAME\n";
        return 2;
    }
    const std::string folder = argv[1];
    try {
        std::ostringstream manifest, description, presets;
        writeManifest(manifest, argv[2]);
        writeDescription(description);
        writePresets(presets);
        if (!writeFile(folder + "/manifest.ttl", manifest.str()) ||
            !writeFile(folder + "/" + kDescriptionFile, description.str()) ||
            !writeFile(folder + "/" + kPresetsFile, presets.str()))
            return 1;
    } catch (const std::exception& e) {
        std::cerr << "drovask-lv2-turtle: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
