// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/cli/ModuleDetails.h"

#include <cstdio>

#include "host/cli/Console.h"
#include "host/vsthost/EffectInfo.h"
#include "vst/Opcodes.h"

// Values are asked from the plug-in itself, so settings show up only if they were applied before
// this call, as live does. The loader must hold a loaded module.
void sayModuleDetails(const ModuleLoader& loader, const std::string& modulePath, const ModuleParameters& parameters)
{
    AEffect* effect = loader.effect();
    sayDetail("module " + modulePath + ": \"" + effectText(loader, effGetEffectName) + "\" by \"" +
              effectText(loader, effGetVendorString) + "\", version " +
              std::to_string(loader.dispatch(effGetVendorVersion)) + ", ID " + uniqueIdText(effect->uniqueID));
    std::string values;
    for (std::size_t index = 0; index < parameters.names.size(); ++index) {
        char value[32];
        // A plug-in without getParameter is listed with 0 for each parameter.
        float current =
            effect->getParameter != nullptr ? effect->getParameter(effect, static_cast<VstInt32>(index)) : 0.0f;
        std::snprintf(value, sizeof value, "%g", static_cast<double>(current));
        // Builds a list such as "DRIVE=0.5, BASS=0.25"; the names come from parameters, whose
        // order must be the plug-in's index order.
        values += (values.empty() ? "" : ", ") + parameters.names[index] + "=" + value;
    }
    sayDetail("settings: " + (values.empty() ? std::string("none") : values));
}
