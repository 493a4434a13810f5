// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Parameter settings as a user gives them (command-line flags, NAME=VALUE or INDEX=VALUE words,
// preset files, "NAME VALUE" lines typed at a prompt) and their resolution against a loaded
// module's parameters. Values are host values: 0 to 1, or any finite number with allowAnyValue.
//
// A preset is a small text file of NAME=VALUE lines (an index may stand for the name); '#'
// starts a comment, blank lines are ignored. Later settings win over earlier ones.

#include <string>
#include <vector>

#include "host/vsthost/ModuleParameters.h"

struct ParameterSetting {
    std::string key;    // the parameter's name or index as given, trimmed
    double value = 0.0;
    std::string label;  // where it came from, for messages: "--drive", "--param DRIVE", "p.txt line 3: DRIVE"
};

struct ResolvedParameter {
    int index = 0;
    float value = 0.0f;
};

class ParameterSettings {
public:
    bool allowAnyValue = false;  // set before adding: it decides the value check
    std::vector<ParameterSetting> settings;  // in the order given

    // Checks valueText (a decimal number in 0..1, or any finite one with allowAnyValue) and adds
    // the setting. On failure returns false and sets error, starting with label.
    bool add(const std::string& key, const std::string& valueText, const std::string& label, std::string& error);
    // "NAME=VALUE" or "INDEX=VALUE" (split at the last '='), e.g. the word after --param.
    bool addAssignment(const std::string& text, const std::string& label, std::string& error);
    // "NAME VALUE" (split at the last white space), e.g. "POWER AMP 0.7".
    bool addSpaced(const std::string& text, const std::string& label, std::string& error);

    // Adds every line of a preset; origin names it in messages (a path). Nothing is added when
    // any line is wrong.
    bool addPresetText(const std::string& text, const std::string& origin, std::string& error);
    // Reads the preset file at path ("-": standard input), at most kMaxPresetBytes.
    bool readPreset(const std::string& path, std::string& error);
    static constexpr std::size_t kMaxPresetBytes = 1 << 20;  // a preset is a few lines; anything large is not one

    // The settings as the module's parameter indices, in order. Fails on a key the module does not
    // know, with a message that lists the module's parameter names.
    bool resolve(const ModuleParameters& parameters, std::vector<ResolvedParameter>& resolved,
                 std::string& error) const;

private:
    // shown names the source in messages ('PATH', standard input); origin starts the line labels.
    bool readPresetFrom(int fd, const std::string& shown, std::string& error, const std::string& origin = "");
};

// A preset holding every parameter's value (values[i] for names[i]), after a comment line
// naming the plug-in. A parameter whose name would not read back as itself (empty, digits only,
// a duplicate, or holding '#', '=' or a line break) is written by its index. Each value is written
// as the shortest decimal that reads back as the same float.
std::string presetText(const ModuleParameters& parameters, const std::vector<float>& values,
                       const std::string& pluginName);

// Writes text to path through a temporary file in the same folder, renamed into place once it is
// complete and synced.
bool writePresetFile(const std::string& path, const std::string& text, std::string& error);
