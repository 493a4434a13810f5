// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/vsthost/ModuleParameters.h"

#include <cctype>

#include "host/vsthost/EffectInfo.h"
#include "vst/Opcodes.h"

// Turns what a user typed into a parameter index. ModuleParameters::read takes the names from the
// loaded module once, and find passes both the key and each name through normalisedParameterName
// before comparing them, so " power  amp" matches "POWER AMP".
std::string normalisedParameterName(const std::string& name)
{
    std::string result;
    for (char c : name) {
        // The character functions are undefined for negative values, which a plain char may hold
        // for non-ASCII bytes.
        unsigned char u = static_cast<unsigned char>(c);
        if (!std::isspace(u))
            result += static_cast<char>(std::toupper(u));
        else if (!result.empty() && result.back() != ' ')
            result += ' ';
    }
    while (!result.empty() && result.back() == ' ')
        result.pop_back();
    return result;
}

ModuleParameters ModuleParameters::read(const ModuleLoader& loader)
{
    ModuleParameters parameters;
    // Needs a loaded module, since effect() is dereferenced without a null check.
    for (VstInt32 index = 0; index < loader.effect()->numParams; ++index)
        parameters.names.push_back(effectText(loader, effGetParamName, index));
    return parameters;
}

int ModuleParameters::find(const std::string& key) const
{
    std::string wanted = normalisedParameterName(key);
    if (wanted.empty())
        return -1;
    bool digits = true;
    for (char c : wanted)
        digits = digits && std::isdigit(static_cast<unsigned char>(c)) != 0;
    if (digits) {
        // Nine digits fit std::stoul on every platform, so it cannot throw for overflow.
        if (wanted.size() > 9)
            return -1;
        std::size_t index = std::stoul(wanted);
        return index < names.size() ? static_cast<int>(index) : -1;
    }
    // The first of several equal names wins; presetText relies on this to detect duplicates.
    for (std::size_t index = 0; index < names.size(); ++index)
        if (normalisedParameterName(names[index]) == wanted)
            return static_cast<int>(index);
    return -1;
}

std::string ModuleParameters::listText() const
{
    if (names.empty())
        return "none";
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "\"" : ", \"") + name + "\"";
    return text;
}
