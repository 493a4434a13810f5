#pragma once
// Finds the plug-in built alongside the tool, relative to the running executable: in the build
// tree (build/host/drovask -> build/Drovask_fixed.so) and in the install tree
// (PREFIX/bin/drovask -> PREFIX/lib/vst/Drovask_fixed.so).

#include <string>

// The module's path; on failure returns "" and sets error to say where it looked.
std::string locateDefaultModule(std::string& error);
