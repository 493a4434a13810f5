// SPDX-License-Identifier: GPL-3.0-or-later
#include "chain/ChainSettings.h"

#include <cmath>

#include "dsp/CorrectlyRounded.h"
#include "dsp/UnitClamped.h"
#include "product/Parameters.h"

namespace {

constexpr double kMinus2PiTimes3Hz = -18.84955592153876;  // −2π · 3 Hz, the DC blocker's cutoff
constexpr double kMasterScale = 1.4142;                    // exactly, not √2

}  // namespace

bool isUsableRate(double hostRate) { return hostRate > 0.0 && std::isfinite(hostRate); }

ChainSettings ChainSettings::of(const double* params, double hostRate)
{
    const double drive = params[kParamDrive];
    const double power = params[kParamPowerAmp];
    const double master = params[kParamMaster];

    ChainSettings s;
    s.oversampling = oversamplingAt(hostRate);
    s.effectiveRate = s.oversampling * hostRate;
    s.drive = (drive * drive) * drive;
    s.bass = params[kParamBass];
    s.mid = params[kParamMid];
    s.treble = params[kParamTreble];

    const double p = unitClamped(power);
    s.powerGain = p * 0.6;
    s.powerSaturation = p * 0.8;

    s.dcBlockerPole = crExp(kMinus2PiTimes3Hz / s.effectiveRate);
    s.dcBlockerGain = (s.dcBlockerPole + 1) * 0.5;

    s.masterGain = std::sqrt(master) * kMasterScale;
    // A negative, infinite or undefined MASTER has no usable gain: mute rather than send
    // non-finite samples to the host.
    if (!std::isfinite(s.masterGain))
        s.masterGain = 0.0;
    return s;
}
