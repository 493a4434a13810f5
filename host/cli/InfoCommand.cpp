// SPDX-License-Identifier: GPL-3.0-or-later
// drovask info: the module's identity, channels, flags, delays, program and parameters.

#include <string>
#include <vector>

#include "host/cli/CommandOptions.h"
#include "host/cli/Commands.h"
#include "host/cli/Console.h"
#include "host/vsthost/ChainLatency.h"
#include "host/vsthost/EffectInfo.h"
#include "host/vsthost/LatencyProbe.h"
#include "host/vsthost/ModuleLoader.h"
#include "host/vsthost/ModuleLocator.h"

namespace {

// The delay measured on a new instance at each rate, with the module's defaults.
std::string measuredDelaysText(const std::string& modulePath)
{
    std::string text;
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        DelayMeasurement measured = measureDelay(modulePath, rate, 512, {});
        // Only kFound carries a frame count. The other outcomes become words, so a rate that gives
        // no figure still has its entry, as in "silent at 44100 Hz, 64 at 48000 Hz".
        std::string value = measured.outcome == DelayMeasurement::kFound         ? std::to_string(measured.frames)
                            : measured.outcome == DelayMeasurement::kSilent       ? "silent"
                            : measured.outcome == DelayMeasurement::kNoClearPeak ? "no clear peak"
                                                                                  : "not measurable";
        text += (text.empty() ? "" : ", ") + value + " at " + std::to_string(static_cast<int>(rate)) + " Hz";
    }
    return text;
}

// Our module's delay at the same rates, as LV2 hosts and JACK are told and render uses.
std::string chainDelayText()
{
    std::string text;
    for (double rate : {44100.0, 48000.0, 96000.0})
        text += (text.empty() ? "" : ", ") + std::to_string(chainDelayFrames(rate)) + " at " +
                std::to_string(static_cast<int>(rate)) + " Hz";
    return text + " (what LV2 hosts and JACK are told; render uses it)";
}

}  // namespace

// Returns 0 once the rows are printed or the help is answered, else the code of the error report.
// The module is opened only to be read, and the delays are added to info after it is closed.
int runInfo(const std::vector<std::string>& args)
{
    CommandOptions options;
    std::string error;
    if (!options.parse(args, kInfoCommand, error))
        return reportUsageError("info", error);
    // Asked before the check for stray arguments, so 'info --help extra' shows the help and is no
    // usage error.
    if (answeredHelp(options, "info"))
        return 0;
    // Set before the module is loaded, so that the sayDetail below already follows the chosen
    // verbosity.
    setVerbosity(options.verbosity);
    if (!options.positional.empty())
        return reportUsageError("info", "unexpected argument '" + options.positional[0] + "'");

    ModuleLoader loader;
    std::string modulePath;
    if (!loadChosenModule(options.modulePath, loader, modulePath, error))
        return reportError(error);
    sayDetail("plug-in " + modulePath);
    loader.open(48000.0f, 512);
    EffectInfo info = EffectInfo::read(loader);
    // Asked while the module is still open and kept in a bool, because the answer is needed after
    // the close.
    bool ours = isChainModule(loader.effect());
    loader.close();
    // Without outputs there is no signal to find a delay in, so measuredDelay stays as read left
    // it.
    if (info.numOutputs > 0)
        info.measuredDelay = measuredDelaysText(modulePath);
    // chainDelayFrames knows only the rate, not the module, so its figures would be wrong for
    // another plug-in.
    if (ours)
        info.chainDelay = chainDelayText();

    printInfoRow("Module:", modulePath);
    info.print();
    return 0;
}
