// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/vsthost/PluginDelay.h"

#include "host/vsthost/ChainLatency.h"
#include "host/vsthost/LatencyProbe.h"
#include "product/Identity.h"

// Tries the sources in order and returns at the first that gives a figure, so that measureDelay
// runs only when effect reports no positive delay of its own. Each return pairs the frames with a
// phrase for messages; where the measurement finds no peak the frames are 0 and the phrase points
// to --latency.
PluginDelay choosePluginDelay(const AEffect* effect, const std::string& modulePath, double rate, int blockSize,
                              const std::vector<ResolvedParameter>& settings)
{
    if (isChainModule(effect))
        return {chainLatencyFrames(effect, rate), std::string(kEffectName) + "'s chain delay, as LV2 hosts and JACK are told"};
    // Zero and negative values both count as not reported.
    if (effect->initialDelay > 0)
        return {effect->initialDelay, "reported by the plug-in"};
    DelayMeasurement measured = measureDelay(modulePath, rate, blockSize, settings);
    switch (measured.outcome) {
    case DelayMeasurement::kFound:
        return {measured.frames, "measured: the peak of the response to an impulse, the plug-in reports none"};
    case DelayMeasurement::kSilent:
        return {0, "the plug-in reports none and its impulse response is silent; --latency N sets it"};
    case DelayMeasurement::kNoClearPeak:
        return {0, "the plug-in reports none and its impulse response has no clear peak; --latency N sets it"};
    // Leaves the switch for the return below, the one that adds the measurement's error text.
    case DelayMeasurement::kFailed:
        break;
    }
    return {0, "the plug-in reports none and its impulse response could not be measured (" + measured.error +
                   "); --latency N sets it"};
}
