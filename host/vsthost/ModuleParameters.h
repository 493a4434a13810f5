// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The parameter names of a loaded module, and the lookup of a parameter the way a user writes it:
// by name (case aside, white space trimmed at the ends and runs of it taken as one space) or by
// its index as decimal digits.

#include <string>
#include <vector>

#include "host/vsthost/ModuleLoader.h"

struct ModuleParameters {
    std::vector<std::string> names;  // effGetParamName of each index

    static ModuleParameters read(const ModuleLoader& loader);

    // The index that key names, or -1. A key of digits only is an index (valid below
    // names.size()); anything else is matched against the names.
    int find(const std::string& key) const;

    // The names quoted and joined for a message: "DRIVE", "BASS", ... ("none" when empty).
    std::string listText() const;
};

// Upper case, white space trimmed at the ends and runs of it as one space.
std::string normalisedParameterName(const std::string& name);
