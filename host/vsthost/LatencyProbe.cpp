// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/vsthost/LatencyProbe.h"

#include <algorithm>
#include <cmath>

#include "host/vsthost/BlockRunner.h"
#include "host/vsthost/HostCallback.h"
#include "host/vsthost/ModuleLoader.h"
#include "host/vsthost/PluginLock.h"
#include "vst/Opcodes.h"

namespace {

// Finds a plug-in's delay by loading an instance of its own, sending one impulse through it and
// looking for the largest sample in the answer. Loading and setup run under the plug-in lock, the
// processing outside it. The instance is closed before the response is searched, as the copied
// samples are enough from there on. The returns before that point leave the outcome at its initial
// kFailed and set error.
constexpr double kMaxProbeFrames = 1 << 20;

}  // namespace

DelayMeasurement measureDelay(const std::string& modulePath, double sampleRate, int blockSize,
                              const std::vector<ResolvedParameter>& settings)
{
    DelayMeasurement result;
    ModuleLoader loader;
    // Declared after loader so that it is destroyed first, while the loader still exists, on the
    // early returns too.
    LockedClose closer(loader);
    bool loaded = false;
    {
        std::lock_guard<std::mutex> lock(pluginLock());
        loaded = loader.load(modulePath, hostCallback);
    }
    if (!loaded) {
        result.error = loader.error();
        return result;
    }
    AEffect* effect = loader.effect();
    if (effect->processReplacing == nullptr || (effect->flags & effFlagsCanReplacing) == 0 ||
        effect->numOutputs < 1) {
        result.error = "the plug-in cannot process";
        return result;
    }
    {
        std::lock_guard<std::mutex> lock(pluginLock());
        loader.open(static_cast<float>(sampleRate), blockSize);
        for (const ResolvedParameter& setting : settings)
            effect->setParameter(effect, setting.index, setting.value);
    }

    // One second, within bounds whatever rate a file's header claims.
    std::size_t frames = static_cast<std::size_t>(std::min(kMaxProbeFrames, std::max(4096.0, std::ceil(sampleRate))));
    // frames is 44100 at 44100 Hz, 4096 at 2000 Hz and 1048576 at 2 MHz, so impulse[0] exists.
    std::vector<float> impulse(frames, 0.0f);
    impulse[0] = static_cast<float>(kProbeLevel);
    std::vector<float> left(frames);
    std::vector<float> right(frames);
    BlockRunner runner(effect, blockSize);
    runner.process(impulse.data(), left.data(), right.data(), frames);
    closer.close();

    std::vector<double> magnitude(frames);
    for (std::size_t n = 0; n < frames; ++n) {
        double l = std::fabs(static_cast<double>(left[n]));
        double r = std::fabs(static_cast<double>(right[n]));
        // A non-finite response has no meaningful peak.
        magnitude[n] = std::isfinite(l) && std::isfinite(r) ? std::max(l, r) : 0.0;
    }
    std::size_t peak = static_cast<std::size_t>(std::max_element(magnitude.begin(), magnitude.end()) - magnitude.begin());
    if (!(magnitude[peak] >= kSilentLevel)) {
        result.outcome = DelayMeasurement::kSilent;
        return result;
    }
    double rest = 0.0;
    // With the peak at frame 100, frames 92 to 108 are left out. The width is added to n and not
    // subtracted from peak, as an unsigned peak below 8 would wrap round.
    for (std::size_t n = 0; n < frames; ++n)
        if (n + kPeakWidth < peak || n > peak + kPeakWidth)
            rest = std::max(rest, magnitude[n]);
    // A peak of 0.001 passes with a rest of 0.0004 and fails with 0.0006.
    if (!(magnitude[peak] >= 2.0 * rest)) {
        result.outcome = DelayMeasurement::kNoClearPeak;
        return result;
    }
    result.outcome = DelayMeasurement::kFound;
    result.frames = static_cast<long long>(peak);
    return result;
}
