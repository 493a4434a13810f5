// SPDX-License-Identifier: GPL-3.0-or-later
// drovask preset: every parameter as a preset on standard output, or (--lv2 NAME) as an LV2
// preset bundle of the amplifier's LV2 plug-in.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/cli/CommandOptions.h"
#include "host/cli/Commands.h"
#include "host/cli/Console.h"
#include "host/vsthost/ChainLatency.h"
#include "host/vsthost/EffectInfo.h"
#include "host/vsthost/Lv2PresetBundle.h"
#include "host/vsthost/ModuleLoader.h"
#include "host/vsthost/ModuleLocator.h"
#include "host/vsthost/ModuleParameters.h"
#include "host/vsthost/ParameterSettings.h"
#include "product/Identity.h"
#include "product/Parameters.h"
#include "vst/Opcodes.h"

// Prints a plug-in's parameter values as a preset, or stores them as an LV2 bundle. The module is
// loaded and the settings are resolved against its parameter list before the plug-in is opened, so
// an unknown setting ends as a usage error first. The plug-in's current values are then read, the
// settings laid over them, and the effect's name and kind taken while it is still open; everything
// after close() works on those copies.
int runPreset(const std::vector<std::string>& args)
{
    CommandOptions options;
    std::string error;
    if (!options.parse(args, kPresetCommand, error))
        return reportUsageError("preset", error);
    if (answeredHelp(options, "preset"))
        return 0;
    setVerbosity(options.verbosity);
    if (!options.positional.empty())
        return reportUsageError("preset", "unexpected argument '" + options.positional[0] +
                                        "' (the preset goes to standard output: drovask preset ... > FILE)");

    ModuleLoader loader;
    std::string modulePath;
    if (!loadChosenModule(options.modulePath, loader, modulePath, error))
        return reportError(error);
    sayDetail("plug-in " + modulePath);
    ModuleParameters parameters = ModuleParameters::read(loader);
    std::vector<ResolvedParameter> settings;
    if (!options.settings.resolve(parameters, settings, error))
        return reportUsageError("preset", error);
    loader.open(48000.0f, 512);
    AEffect* effect = loader.effect();
    std::vector<float> values;
    // values runs parallel to parameters.names, so a parameter's index addresses both. A plug-in
    // without getParameter gives 0.0 for each entry.
    for (std::size_t index = 0; index < parameters.names.size(); ++index)
        values.push_back(effect->getParameter != nullptr ? effect->getParameter(effect, static_cast<VstInt32>(index))
                                                         : 0.0f);
    // The settings change only this copy and are not sent to the plug-in. If two settings carry
    // the same index, the later one wins.
    for (const ResolvedParameter& setting : settings)
        values[static_cast<std::size_t>(setting.index)] = setting.value;
    std::string name = effectText(loader, effGetEffectName);
    bool ours = isChainModule(effect);
    loader.close();

    if (!options.lv2Preset.empty()) {
        // The bundle holds the values by the LV2 plug-in's port symbols, which are our parameters'.
        float byParameter[kNumParams];
        // The loop ends at the first of our parameter names that the module lacks, and does not
        // start for a foreign module. byParameter is then only partly filled, which is why ours is
        // tested before the bundle is written.
        for (int i = 0; i < kNumParams && ours; ++i) {
            int index = parameters.find(kParameters[i].name);
            ours = index >= 0;
            byParameter[i] = ours ? values[static_cast<std::size_t>(index)] : 0.0f;
        }
        if (!ours)
            return reportError("--lv2 writes presets of " + std::string(kEffectName) + "'s LV2 plug-in; '" +
                               modulePath + "' is another plug-in");
        std::string folder;
        if (!writeLv2PresetBundle(options.lv2Preset, byParameter, folder, error))
            return reportError(error);
        sayResult("wrote " + folder + "/ : copy it into ~/.lv2 (or a folder of $LV2_PATH)");
        return 0;
    }

    std::string text = presetText(parameters, values, name);
    // Output to a pipe or file may wait in stdio's buffer, so an error such as a full disk can
    // show up only at fflush; both results count.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
        if (errno == EPIPE)
            noteStandardOutputClosed();
        return reportError(std::string("cannot write the preset to standard output: ") + std::strerror(errno));
    }
    return 0;
}
