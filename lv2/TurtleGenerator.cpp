// Writes the bundle's two Turtle files from the port table, so that the URI, the symbols and the
// ranges are written once, in the code the binary is built from:
//   drovask-lv2-turtle BUNDLE_FOLDER BINARY_FILE_NAME
// writes BUNDLE_FOLDER/manifest.ttl and BUNDLE_FOLDER/Drovask_fixed.ttl.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "product/Parameters.h"
#include "product/ChainDelay.h"
#include "product/Identity.h"
#include "lv2/PortTable.h"

namespace {

constexpr const char* kDescriptionFile = "Drovask_fixed.ttl";

const char* const kPrefixes =
    "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n\n";

// A Turtle decimal: the shortest exact form, always with a point ("0.5", "1.0").
std::string decimal(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    std::string s = text;
    if (s.find_first_of(".e") == std::string::npos)
        s += ".0";
    return s;
}

// A Turtle string literal; the table holds no quote, backslash or line break, which is checked.
std::string quoted(const char* text)
{
    for (const char* c = text; *c != 0; ++c)
        if (*c == '"' || *c == '\\' || *c == '\n' || *c == '\r')
            throw std::invalid_argument(std::string("text cannot be written plainly: ") + text);
    return std::string("\"") + text + "\"";
}

void writeManifest(std::ostream& out, const std::string& binary)
{
    out << kPrefixes;
    out << "<" << kPluginUri << ">\n"
        << "    a lv2:Plugin ;\n"
        << "    lv2:binary <" << binary << "> ;\n"
        << "    rdfs:seeAlso <" << kDescriptionFile << "> .\n";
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
        << "        lv2:name " << quoted(port.name);
    if (port.kind == PortKind::kControlInput) {
        out << " ;\n"
            << "        lv2:default " << decimal(kParameterDefault) << " ;\n"
            << "        lv2:minimum " << decimal(kParameterMinimum) << " ;\n"
            << "        lv2:maximum " << decimal(kParameterMaximum);
    } else if (port.kind == PortKind::kLatencyOutput) {
        // chainDelayFrames: half the ticks when oversampling, all of them otherwise.
        out << " ;\n"
            << "        lv2:designation lv2:latency ;\n"
            << "        lv2:portProperty lv2:integer ;\n"
            << "        lv2:minimum 0 ;\n"
            << "        lv2:maximum " << kChainDelayTicks << " ;\n"
            << "        units:unit units:frame";
    }
    out << "\n    ]" << (index + 1 < kNumPorts ? " ,\n" : " .\n");
}

void writeDescription(std::ostream& out)
{
    out << kPrefixes;
    out << "<" << kPluginUri << ">\n"
        << "    a lv2:Plugin , lv2:AmplifierPlugin , doap:Project ;\n"
        << "    doap:name " << quoted(kProductName) << " ;\n"
        << "    doap:maintainer [\n"
        << "        a foaf:Person ;\n"
        << "        foaf:name " << quoted(kVendorName) << "\n"
        << "    ] ;\n"
        << "    lv2:minorVersion " << kLv2MinorVersion << " ;\n"
        << "    lv2:microVersion " << kLv2MicroVersion << " ;\n"
        << "    lv2:optionalFeature lv2:hardRTCapable ;\n"
        << "    lv2:port\n";
    for (std::uint32_t index = 0; index < kNumPorts; ++index)
        writePort(out, index);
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
        std::ostringstream manifest, description;
        writeManifest(manifest, argv[2]);
        writeDescription(description);
        if (!writeFile(folder + "/manifest.ttl", manifest.str()) ||
            !writeFile(folder + "/" + kDescriptionFile, description.str()))
            return 1;
    } catch (const std::exception& e) {
        std::cerr << "drovask-lv2-turtle: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
