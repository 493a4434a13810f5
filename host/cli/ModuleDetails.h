// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What -v says of the loaded module before a render or a live session: its path, identity
// (effect name, vendor, version, unique ID) and every parameter's current value.

#include <string>

#include "host/vsthost/ModuleLoader.h"
#include "host/vsthost/ModuleParameters.h"

void sayModuleDetails(const ModuleLoader& loader, const std::string& modulePath, const ModuleParameters& parameters);
