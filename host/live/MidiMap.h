// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which parameter each MIDI controller number sets, on any channel; a controller's value v sets
// its parameter to v / 127. The default map gives each knob its default controller
// (product/Parameters.h: 20 to 25, numbers that General MIDI leaves undefined), for the modules
// whose parameters have those names; each --cc N=NAME replaces the entry for N.

#include <array>
#include <string>
#include <vector>

#include "host/vsthost/ModuleParameters.h"

class MidiMap {
public:
    static constexpr int kControllers = 128;

    // The default map for the module: the entries whose names the module has.
    explicit MidiMap(const ModuleParameters& parameters);

    // Sets the entry that "N=NAME" (or "N=INDEX") gives. On a bad word returns false, sets error
    // and changes nothing.
    bool assign(const std::string& text, const ModuleParameters& parameters, std::string& error);

    // The parameter index for controller (0..127), or -1.
    int parameter(int controller) const { return entries_[static_cast<std::size_t>(controller & 127)]; }

    // "CC 20 DRIVE, CC 21 BASS, ..." for the start-up message ("none" when empty).
    std::string describe(const ModuleParameters& parameters) const;

private:
    std::array<int, kControllers> entries_;
};
