// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/vsthost/Lv2PresetBundle.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "host/vsthost/TurtleReader.h"
#include "product/Identity.h"

namespace {

// Reads control values from an LV2 preset and writes a bundle that holds one preset. For reading,
// readLv2Preset settles which file is meant, PresetGraph gathers its triples and those of the
// files it leads to, and addPresetValues turns the chosen preset's ports into settings. For
// writing, writeLv2PresetBundle builds the Turtle text of both files first, writes them into a
// temporary folder and renames that into place. The two entry points return false on failure, with
// the message in error.
const std::string kLv2 = "http://lv2plug.in/ns/lv2core#";
const std::string kPset = "http://lv2plug.in/ns/ext/presets#";
const std::string kRdfs = "http://www.w3.org/2000/01/rdf-schema#";
const std::string kRdfType = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type";
const std::string kXsd = "http://www.w3.org/2001/XMLSchema#";
const std::string kManifest = "manifest.ttl";
const std::string kBundleSuffix = ".preset.lv2";
// The limit holds for each file by itself, not for a preset and its seeAlso files together.
constexpr std::size_t kMaxTurtleBytes = 1 << 20;

bool endsWith(const std::string& text, const std::string& end)
{
    // The size is tested first, as the unsigned subtraction would wrap for a text shorter than end
    // and compare would throw.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string withoutTrailingSlashes(std::string path)
{
    // A lone "/" is kept, so the root folder does not become an empty path.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string lowerCase(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The file a file: IRI names, %XX escapes decoded; empty for any other IRI.
std::string pathOfIri(const std::string& iri)
{
    if (iri.compare(0, 7, "file://") != 0)
        return "";
    std::string path;
    std::string rest = iri.substr(7, iri.find('#') == std::string::npos ? std::string::npos : iri.find('#') - 7);
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // A % without two hexadecimal digits after it is kept as it stands.
        if (rest[i] == '%' && i + 2 < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
            path += static_cast<char>(std::strtol(rest.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            path += rest[i];
        }
    }
    return path;
}

bool readSmallFile(const std::string& path, std::string& text, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot read '" + path + "': " + std::strerror(errno);
        return false;
    }
    // One byte more than the limit is asked for, so that a file that is too large shows by its
    // size without being read whole.
    text.assign(kMaxTurtleBytes + 1, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Must come before the search for a zero byte, which would otherwise find the filling of the
    // unread part.
    text.resize(static_cast<std::size_t>(file.gcount()));
    if (text.size() > kMaxTurtleBytes || text.find('\0') != std::string::npos) {
        error = "'" + path + "' is not an LV2 preset (not a small Turtle text file)";
        return false;
    }
    return true;
}

// The triples of a preset file and of the files its presets' rdfs:seeAlso name in the same
// folder, each read once.
class PresetGraph {
public:
    std::vector<TurtleTriple> triples;

    bool load(const std::string& path, std::string& error)
    {
        // The absolute path serves as the file's base IRI in loadFile, so relative references
        // resolve to absolute paths that can be opened and compared with those in loaded_.
        char absolute[PATH_MAX];
        if (realpath(path.c_str(), absolute) == nullptr) {
            error = "cannot read the preset '" + path + "': " + std::strerror(errno);
            return false;
        }
        if (!loadFile(absolute, error))
            return false;
        // Follow the presets' seeAlso files, as a host loads a preset's description.
        for (bool more = true; more;) {
            more = false;
            // Both lists are copies, so loadFile may grow triples while they are walked. Another
            // pass follows whenever a file was loaded, as it may name further presets or files;
            // the loop ends when a pass finds nothing new.
            for (const std::string& preset : subjectsOfType(kPset + "Preset"))
                for (const std::string& also : iriObjects(preset, kRdfs + "seeAlso")) {
                    std::string file = pathOfIri(also);
                    // References that are not file: IRIs give an empty path and are passed over,
                    // not treated as errors.
                    if (file.empty() || loaded_.count(file) != 0)
                        continue;
                    if (!loadFile(file, error))
                        return false;
                    more = true;
                }
        }
        return true;
    }

    // Gives each subject once, in order of first appearance, although a manifest and the preset's
    // own file both state the type. Blank nodes are left out, as a preset is handled by its IRI.
    std::vector<std::string> subjectsOfType(const std::string& type) const
    {
        std::vector<std::string> found;
        for (const TurtleTriple& t : triples)
            if (t.predicate == kRdfType && t.object.kind == TurtleTerm::kIri && t.object.text == type &&
                t.subject.kind == TurtleTerm::kIri && !contains(found, t.subject.text))
                found.push_back(t.subject.text);
        return found;
    }

    // Takes a whole term as subject, not just an IRI, because ports are usually blank nodes.
    // Duplicates are kept, unlike in iriObjects.
    std::vector<TurtleTerm> objects(const TurtleTerm& subject, const std::string& predicate) const
    {
        std::vector<TurtleTerm> found;
        for (const TurtleTriple& t : triples)
            if (t.subject == subject && t.predicate == predicate)
                found.push_back(t.object);
        return found;
    }

    std::vector<std::string> iriObjects(const std::string& subject, const std::string& predicate) const
    {
        std::vector<std::string> found;
        for (const TurtleTerm& term : objects({TurtleTerm::kIri, subject, ""}, predicate))
            if (term.kind == TurtleTerm::kIri && !contains(found, term.text))
                found.push_back(term.text);
        return found;
    }

    // The label of a preset, or its IRI when it has none.
    std::string label(const std::string& preset) const
    {
        for (const TurtleTerm& term : objects({TurtleTerm::kIri, preset, ""}, kRdfs + "label"))
            if (term.kind == TurtleTerm::kLiteral)
                return term.text;
        return "<" + preset + ">";
    }

private:
    static bool contains(const std::vector<std::string>& list, const std::string& item)
    {
        for (const std::string& entry : list)
            if (entry == item)
                return true;
        return false;
    }

    bool loadFile(const std::string& path, std::string& error)
    {
        // Entered before reading, so that a file whose preset names that same file in seeAlso is
        // not loaded again.
        loaded_.insert(path);
        std::string text;
        if (!readSmallFile(path, text, error))
            return false;
        // The base IRI is the file's own address, which is what "<>" and relative names in the
        // text are resolved against.
        TurtleReader reader("file://" + path, path);
        if (reader.read(text, triples, error))
            return true;
        error = "not an LV2 preset: " + error;
        return false;
    }

    std::set<std::string> loaded_;
};

// Adds one preset's control values to settings, labelled by origin.
bool addPresetValues(const PresetGraph& graph, const std::string& preset, const std::string& origin,
                     ParameterSettings& settings, std::string& error)
{
    // Values gather here first, so that a preset refused halfway leaves the caller's settings
    // unchanged.
    ParameterSettings parsed;
    parsed.allowAnyValue = settings.allowAnyValue;
    for (const TurtleTerm& port : graph.objects({TurtleTerm::kIri, preset, ""}, kLv2 + "port")) {
        std::vector<TurtleTerm> symbols = graph.objects(port, kLv2 + "symbol");
        std::vector<TurtleTerm> values = graph.objects(port, kPset + "value");
        // Two values for one port are refused even when they are equal, since objects() keeps
        // duplicates and there is no rule for choosing.
        if (symbols.size() != 1 || values.size() != 1 || symbols[0].kind != TurtleTerm::kLiteral) {
            error = origin + ": a port entry without one lv2:symbol and one pset:value";
            return false;
        }
        const std::string& symbol = symbols[0].text;
        // Stays -1 when no control has exactly this symbol; the case of letters counts.
        int index = -1;
        for (int i = 0; i < kNumParams; ++i)
            if (symbol == kParameters[i].symbol)
                index = i;
        if (index < 0) {
            error = origin + ": a value for '" + symbol + "', which is no control of " + kEffectName;
            return false;
        }
        const TurtleTerm& value = values[0];
        // A bare Turtle number carries one of these datatypes: 5 is an integer, 0.5 a decimal and
        // 5e-1 a double. A plain quoted "0.5" is a string and is refused.
        const std::string& type = value.datatype;
        if (value.kind != TurtleTerm::kLiteral ||
            !(type == kXsd + "decimal" || type == kXsd + "double" || type == kXsd + "float" ||
              type == kXsd + "integer" || type == kXsd + "int")) {
            error = origin + ": the value of '" + symbol + "' is not a number";
            return false;
        }
        // The preset knows the control by its symbol, while the settings are kept by name, so the
        // table translates here.
        if (!parsed.add(kParameters[index].name, value.text, origin + ": " + symbol, error))
            return false;
    }
    if (parsed.settings.empty()) {
        error = origin + ": the preset '" + graph.label(preset) + "' holds no control values";
        return false;
    }
    settings.settings.insert(settings.settings.end(), parsed.settings.begin(), parsed.settings.end());
    return true;
}

// A Turtle decimal for a float: the shortest that reads back as the same float, with a point or
// an exponent so that it is a number of its own (not an integer).
std::string turtleNumber(float value)
{
    char text[32];
    // Nine significant digits are enough to tell any two floats apart, so the loop needs no more.
    // For 440 one digit gives "4e+02", which reads back as 400, and two give "4.4e+02", which
    // matches.
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
        if (static_cast<float>(std::strtod(text, nullptr)) == value)
            break;
    }
    std::string number = text;
    // A value of 1 prints as "1" and becomes "1.0"; "4.4e+02" is left alone.
    if (number.find_first_of(".e") == std::string::npos)
        number += ".0";
    return number;
}

// Writes text as a Turtle string in double quotes. Quotes and backslashes get a backslash, and
// line breaks must be escaped because this short form may not span lines.
std::string turtleString(const std::string& text)
{
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        if (c == '\n')
            quoted += "\\n";
        else if (c == '\r')
            quoted += "\\r";
        else if (c == '\t')
            quoted += "\\t";
        else
            quoted += c;
    }
    return quoted + "\"";
}

const char* const kPrefixes =
    "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n";

bool removeFolder(const std::string& folder, const std::vector<std::string>& files)
{
    // Failures of unlink are passed over, as a file may not have been written yet. rmdir removes
    // an empty folder only, so a folder with other content stays and the result is false.
    for (const std::string& file : files)
        unlink((folder + "/" + file).c_str());
    return rmdir(folder.c_str()) == 0;
}

}  // namespace

// Judges by the name alone, so a true result does not mean that the preset exists or can be read.
// The file system is asked just to settle what a '#' means.
bool isLv2PresetPath(const std::string& path)
{
    std::string plain = withoutTrailingSlashes(path);
    if (endsWith(plain, kBundleSuffix))
        return true;
    std::size_t hash = path.find('#');
    struct stat status {};
    // "Warm.ttl#Soft" is judged as "Warm.ttl", unless something of the full name exists; then the
    // '#' belongs to the name.
    if (hash != std::string::npos && stat(path.c_str(), &status) != 0)
        plain = path.substr(0, hash);
    return endsWith(plain, ".ttl");
}

// Accepts a bundle folder, a Turtle file, or a Turtle file with "#LABEL" after it. The preset must
// apply to kLv2Uri, and exactly one must remain after the choice by label; settings are extended
// only then.
bool readLv2Preset(const std::string& path, ParameterSettings& settings, std::string& error)
{
    std::string file = withoutTrailingSlashes(path);
    std::string wanted;  // a label after '#'
    struct stat status {};
    // Follows the same rule for '#' as isLv2PresetPath: an existing path wins over a label.
    if (!endsWith(file, kBundleSuffix) && stat(file.c_str(), &status) != 0 && file.find('#') != std::string::npos) {
        wanted = file.substr(file.find('#') + 1);
        file = file.substr(0, file.find('#'));
    }
    if (stat(file.c_str(), &status) != 0) {
        error = "cannot read the preset '" + file + "': " + std::strerror(errno);
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        if (!endsWith(file, kBundleSuffix)) {
            error = "the folder '" + file + "' is not an LV2 preset bundle (NAME" + kBundleSuffix + ")";
            return false;
        }
        // From here on a bundle is handled as its manifest, whose seeAlso links lead the graph to
        // the preset's own file.
        file += "/" + kManifest;
    }
    PresetGraph graph;
    if (!graph.load(file, error))
        return false;

    std::vector<std::string> ours;
    // Keeps the target of the first foreign preset, for the message when none of ours is found.
    std::string others;
    for (const std::string& preset : graph.subjectsOfType(kPset + "Preset")) {
        std::vector<std::string> plugins = graph.iriObjects(preset, kLv2 + "appliesTo");
        bool applies = false;
        for (const std::string& plugin : plugins)
            applies = applies || plugin == kLv2Uri;
        if (applies)
            ours.push_back(preset);
        else if (others.empty())
            others = plugins.empty() ? "no plug-in" : "<" + plugins[0] + ">";
    }
    std::string what = std::string(kEffectName) + " (" + kLv2Uri + ")";
    if (ours.empty()) {
        error = "'" + path + "' holds no LV2 preset of " + what +
                (others.empty() ? std::string() : ": its preset applies to " + others);
        return false;
    }
    // An empty label, as in "Warm.ttl#", counts as no choice. Labels are compared without regard
    // to case, so two that differ in case alone both match and are refused.
    if (!wanted.empty()) {
        std::vector<std::string> chosen;
        for (const std::string& preset : ours)
            if (lowerCase(graph.label(preset)) == lowerCase(wanted))
                chosen.push_back(preset);
        if (chosen.size() != 1) {
            std::string labels;
            for (const std::string& preset : ours)
                labels += (labels.empty() ? "" : ", ") + graph.label(preset);
            error = "'" + file + "' holds " + (chosen.empty() ? "no" : "more than one") + " preset labelled '" +
                    wanted + "'; its presets are " + labels;
            return false;
        }
        ours = chosen;
    }
    if (ours.size() > 1) {
        std::string labels;
        for (const std::string& preset : ours)
            labels += (labels.empty() ? "" : ", ") + graph.label(preset);
        error = "'" + path + "' holds " + std::to_string(ours.size()) + " presets (" + labels +
                "): choose one as '" + file + "#LABEL'";
        return false;
    }
    return addPresetValues(graph, ours[0], path, settings, error);
}

// The stem "/tmp/Warm Pad" gives the folder "/tmp/Warm Pad.preset.lv2", the label "Warm Pad" and
// the preset file "Warm_Pad.ttl". An existing folder is not overwritten. folder is set before that
// test, so a caller may find it filled after a failure too.
bool writeLv2PresetBundle(const std::string& stem, const float (&values)[kNumParams], std::string& folder,
                          std::string& error)
{
    std::string base = withoutTrailingSlashes(stem);
    // A stem that already ends in the suffix gives the same bundle as one without it.
    if (endsWith(base, kBundleSuffix))
        base.resize(base.size() - kBundleSuffix.size());
    std::size_t slash = base.find_last_of('/');
    std::string label = slash == std::string::npos ? base : base.substr(slash + 1);
    if (label.empty()) {
        error = "--lv2 needs a preset name, not '" + stem + "'";
        return false;
    }
    folder = base + kBundleSuffix;
    // "Warm" has the parent ".", "/Warm" has "/" and "/tmp/Warm" has "/tmp".
    std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : base.substr(0, slash);
    struct stat status {};
    // lstat also sees a symbolic link whose target is gone, which stat would report as absent.
    if (lstat(folder.c_str(), &status) == 0) {
        error = "'" + folder + "' exists; remove it or choose another name";
        return false;
    }

    // The preset's file is named after the label, in characters that need no escape in an IRI.
    std::string fileName;
    for (char c : label)
        fileName += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '_';
    fileName += ".ttl";

    std::string manifest = kPrefixes;
    // The IRIs are relative, so the bundle can be moved or renamed without changing its text.
    manifest += "<" + fileName + ">\n    a pset:Preset ;\n    lv2:appliesTo <" + std::string(kLv2Uri) +
                "> ;\n    rdfs:label " + turtleString(label) + " ;\n    rdfs:seeAlso <" + fileName + "> .\n";
    std::string preset = kPrefixes;
    // "<>" is the file itself, the same IRI that the manifest's name for it resolves to, so both
    // files describe one preset.
    preset += "<>\n    a pset:Preset ;\n    lv2:appliesTo <" + std::string(kLv2Uri) + "> ;\n    rdfs:label " +
              turtleString(label) + " ;\n    lv2:port";
    // Each control is written, those at their default too, so the preset does not depend on what
    // was set before it is loaded.
    for (int i = 0; i < kNumParams; ++i)
        preset += std::string(i == 0 ? " " : " , ") + "[\n        lv2:symbol \"" + kParameters[i].symbol +
                  "\" ;\n        pset:value " + turtleNumber(values[i]) + "\n    ]";
    preset += " .\n";

    // Written in a folder of its own and renamed into place once complete, so that a host never
    // finds half a bundle.
    std::string temporary = parent + "/." + label + kBundleSuffix + ".drovask-XXXXXX";
    // mkdtemp replaces the six X in place, so temporary holds the real folder name afterwards. The
    // folder lies in the target's parent, as rename cannot move it to another file system.
    if (mkdtemp(temporary.data()) == nullptr) {
        error = "cannot write the preset '" + folder + "': " + std::strerror(errno);
        return false;
    }
    // The mask can be read only by setting it, hence the second call. mkdtemp creates the folder
    // with mode 0700; with a mask of 022 the chmod makes it 0755, as a plain mkdir would.
    mode_t mask = umask(0);
    umask(mask);
    chmod(temporary.c_str(), 0777 & ~mask);
    if (!writePresetFile(temporary + "/" + kManifest, manifest, error) ||
        !writePresetFile(temporary + "/" + fileName, preset, error)) {
        removeFolder(temporary, {kManifest, fileName});
        return false;
    }
    // Cleared so that a zero afterwards means the folder was found by lstat, which sets no error,
    // and the message says "it exists".
    errno = 0;
    // Looks again because the target may have appeared since the first test, and rename would
    // replace an empty folder without an error.
    if (lstat(folder.c_str(), &status) == 0 || std::rename(temporary.c_str(), folder.c_str()) != 0) {
        // Saved before removeFolder, whose own calls can change errno.
        int saved = errno;
        removeFolder(temporary, {kManifest, fileName});
        error = "cannot write the preset '" + folder + "': " + (saved != 0 ? std::strerror(saved) : "it exists");
        return false;
    }
    return true;
}
