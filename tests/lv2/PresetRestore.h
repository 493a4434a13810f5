// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a host hands lilv to restore a preset's port values into an instance: the URID map and the
// callback that writes each control's value, counting them and saying what it could not set.

#include <lilv/lilv.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "lv2/Lv2Host.h"

namespace lv2_test {

// The URID map a host hands lilv for reading states.
class UridMap {
public:
    LV2_URID_Map* feature() { return &map_; }
    LV2_URID id(const std::string& uri) { return map(this, uri.c_str()); }

private:
    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& ids = static_cast<UridMap*>(handle)->ids_;
        return ids.emplace(uri, static_cast<LV2_URID>(ids.size() + 1)).first->second;
    }
    std::map<std::string, LV2_URID> ids_;
    LV2_URID_Map map_{this, map};
};

// The instance the values go to, the float type's URID, and what the restore did.
struct Restore {
    Lv2Instance* instance;
    LV2_URID floatType;
    int valuesSet = 0;
    std::string problem;
};

inline void setPortValue(const char* symbol, void* user, const void* value, std::uint32_t size, std::uint32_t type)
{
    Restore& restore = *static_cast<Restore*>(user);
    for (int i = 0; i < 6; ++i) {
        if (std::strcmp(symbol, kControlSymbols[i]) != 0)
            continue;
        if (type != restore.floatType || size != sizeof(float)) {
            restore.problem += std::string("the value of ") + symbol + " is no float; ";
            return;
        }
        std::memcpy(&restore.instance->controls[i], value, sizeof(float));
        ++restore.valuesSet;
        return;
    }
    restore.problem += std::string("a value for the unknown port ") + symbol + "; ";
}

}  // namespace lv2_test
