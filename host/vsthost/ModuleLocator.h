// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Finds the Drovask_fixed module when the user names none, as a host would: first the plug-in
// built or installed alongside the tool, relative to the running executable (the build tree's
// build/host/drovask -> build/Drovask_fixed.so, the install tree's PREFIX/bin/drovask ->
// PREFIX/lib/vst/Drovask_fixed.so), then each folder of $VST_PATH (colon-separated), ~/.vst,
// ~/.lxvst, /usr/local/lib/vst and /usr/lib/vst.

#include <string>
#include <vector>

class ModuleLoader;

// The files looked for, in order.
std::vector<std::string> moduleCandidates();

// The first candidate that is a file and loads as a VST 2.4 plug-in, made absolute. A file that
// does not load is passed over with a notice (see setModuleSearchNotice). On failure returns ""
// and sets error to say where it looked (each folder once, normalised) and how to point at it.
std::string locateDefaultModule(std::string& error);

// Where the search says that it passed over a module (the tool's "note:" lines); none by default.
using ModuleSearchNotice = void (*)(const std::string& message);
void setModuleSearchNotice(ModuleSearchNotice notice);

// given when it is not empty (a --module PATH), else locateDefaultModule.
std::string chooseModule(const std::string& given, std::string& error);

// chooseModule, then loads that module into loader with the tool's host callback. On failure
// returns false with error saying why (where it looked, or what loading found).
bool loadChosenModule(const std::string& given, ModuleLoader& loader, std::string& path, std::string& error);
