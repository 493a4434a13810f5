// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Finds the Debian tools the LV2 tests run, and says which package brings a missing one.

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

namespace lv2_test {

// The full path of an executable on PATH, or empty.
inline std::string findProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

inline std::string missingProgram(const std::string& name, const std::string& package)
{
    return name + " is missing (Debian package " + package + "): run scripts/setup.sh test";
}

}  // namespace lv2_test
