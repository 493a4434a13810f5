// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/live/MidiMap.h"

#include <cctype>

#include "product/Parameters.h"

// Every entry starts at -1, so a controller without a default sets nothing until assign gives it a
// parameter.
MidiMap::MidiMap(const ModuleParameters& parameters)
{
    entries_.fill(-1);
    for (const ParameterInfo& info : kParameters)
        entries_[static_cast<std::size_t>(info.defaultController)] = parameters.find(info.name);
}

bool MidiMap::assign(const std::string& text, const ModuleParameters& parameters, std::string& error)
{
    std::size_t equals = text.find('=');
    std::string number = text.substr(0, equals);
    // At most three digits, so stoi below can neither throw nor overflow; 007 passes as 7, and 999
    // is left to the range check.
    bool digits = !number.empty() && number.size() <= 3;
    for (char c : number)
        digits = digits && std::isdigit(static_cast<unsigned char>(c)) != 0;
    if (equals == std::string::npos || !digits) {
        error = "--cc needs N=NAME with a controller number N from 0 to 127, not '" + text + "'";
        return false;
    }
    int controller = std::stoi(number);
    if (controller >= kControllers) {
        error = "--cc " + text + ": controller numbers go from 0 to 127";
        return false;
    }
    std::string name = text.substr(equals + 1);
    int index = parameters.find(name);
    if (index < 0) {
        error = "--cc " + text + ": the plug-in has no parameter '" + name + "'; its parameters are " +
                parameters.listText();
        return false;
    }
    // Reached only after every check, so a refused word leaves the map as it was. Other
    // controllers keep their entries: 30=DRIVE adds a second controller for DRIVE beside its
    // default one.
    entries_[static_cast<std::size_t>(controller)] = index;
    return true;
}

// The parameters must be those of the module the map was made for, since the stored indexes pick
// the names. Entries come out in rising controller order.
std::string MidiMap::describe(const ModuleParameters& parameters) const
{
    std::string text;
    for (int controller = 0; controller < kControllers; ++controller) {
        int index = entries_[static_cast<std::size_t>(controller)];
        if (index < 0)
            continue;
        text += (text.empty() ? "CC " : ", CC ") + std::to_string(controller) + " " +
                parameters.names[static_cast<std::size_t>(index)];
    }
    return text.empty() ? "none" : text;
}
