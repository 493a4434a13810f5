// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Measures a plug-in's delay as a host would when the plug-in reports none: a new instance of
// the module at the render's rate and block size, given the render's settings, is fed a
// low-level impulse (kProbeLevel at frame 0, then silence for one second), and the delay is the
// frame of the response's peak. A response that stays below kSilentLevel is silent; one whose
// peak is not at least twice every sample more than kPeakWidth frames away from it has no clear
// peak (a delay line with its dry signal, a reverb).

#include <string>
#include <vector>

#include "host/vsthost/ParameterSettings.h"

constexpr double kProbeLevel = 0.001;   // -60 dBFS: small enough to keep a drive stage nearly linear
constexpr double kSilentLevel = 1e-7;  // -140 dBFS
constexpr int kPeakWidth = 8;

struct DelayMeasurement {
    enum Outcome { kFound, kSilent, kNoClearPeak, kFailed } outcome = kFailed;
    long long frames = 0;  // the delay when found, else 0
    std::string error;     // kFailed: why the instance could not run
};

DelayMeasurement measureDelay(const std::string& modulePath, double sampleRate, int blockSize,
                              const std::vector<ResolvedParameter>& settings);
