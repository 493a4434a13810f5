// SPDX-License-Identifier: GPL-3.0-or-later
// drovask preset: every parameter as a preset on standard output.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/cli/CommandOptions.h"
#include "host/cli/Commands.h"
#include "host/cli/Console.h"
#include "host/vsthost/EffectInfo.h"
#include "host/vsthost/ModuleLoader.h"
#include "host/vsthost/ModuleLocator.h"
#include "host/vsthost/ModuleParameters.h"
#include "host/vsthost/ParameterSettings.h"
#include "vst/Opcodes.h"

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
    for (std::size_t index = 0; index < parameters.names.size(); ++index)
        values.push_back(effect->getParameter != nullptr ? effect->getParameter(effect, static_cast<VstInt32>(index))
                                                         : 0.0f);
    for (const ResolvedParameter& setting : settings)
        values[static_cast<std::size_t>(setting.index)] = setting.value;
    std::string name = effectText(loader, effGetEffectName);
    loader.close();

    std::string text = presetText(parameters, values, name);
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
        if (errno == EPIPE)
            noteStandardOutputClosed();
        return reportError(std::string("cannot write the preset to standard output: ") + std::strerror(errno));
    }
    return 0;
}
