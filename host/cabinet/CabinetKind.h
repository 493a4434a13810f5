// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a cabinet name stands for: the two built-in names, or a file. A file whose name is one of the
// built-in names is given with a path (./speaker).

#include <string>

enum class CabinetKind { kNone, kSpeaker, kFile };

inline CabinetKind cabinetKind(const std::string& name)
{
    if (name == "none")
        return CabinetKind::kNone;
    if (name == "speaker")
        return CabinetKind::kSpeaker;
    return CabinetKind::kFile;
}
