// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The delay by which a host lines a plug-in's output up with its input, in host frames, and
// where the figure came from. Our module (known by its unique ID) delays by the chain's delay,
// the figure LV2 hosts and JACK are told (ChainLatency.h); another plug-in by its initialDelay
// when it reports one, else by the delay measured on a separate instance (LatencyProbe.h), or 0
// when its response is silent or has no clear peak.

#include <string>
#include <vector>

#include "host/vsthost/ParameterSettings.h"
#include "vst/AEffect.h"

struct PluginDelay {
    long long frames = 0;
    std::string how;  // for messages: "measured: the peak of the response ...", ...
};

// effect is an instance of the module at modulePath; a measurement runs a new one at rate and
// blockSize with the settings.
PluginDelay choosePluginDelay(const AEffect* effect, const std::string& modulePath, double rate, int blockSize,
                              const std::vector<ResolvedParameter>& settings);
