// SPDX-License-Identifier: GPL-3.0-or-later
#include "chain/AmpChain.h"

#include <cmath>

AmpChain::AmpChain()
{
    inputFir.reset(new InputFir);
    preamp.reset(new Preamp);
    toneStack.reset(new ToneStack);
    powerAmp.reset(new PowerAmp);
    masterGain = 1.0;
    settings.oversampling = 2;
}

AmpChain::~AmpChain()
{
    preamp.reset();
    toneStack.reset();
    powerAmp.reset();
    inputFir.reset();
}

void AmpChain::refreshSettings(const double* params, double hostRate)
{
    // The block engine skips a refresh that would compute what the chain holds already; the
    // per-sample reference recomputes every block.
    if (renderer == AmpRenderer::kBlockEngine && lastRefresh.matches(hostRate, params))
        return;

    settings = ChainSettings::of(params, hostRate);
    preamp->configure(settings.drive, settings.effectiveRate);
    toneStack->configure(settings.bass, settings.mid, settings.treble, settings.effectiveRate);
    powerAmp->powerGain = settings.powerGain;
    powerAmp->powerSaturation = settings.powerSaturation;
    powerAmp->dcBlocker->pole = settings.dcBlockerPole;
    powerAmp->dcBlocker->gain = settings.dcBlockerGain;
    masterGain = settings.masterGain;

    lastRefresh.store(hostRate, params);
    engine.settingsChanged(stages(), settings.oversampling, settings.masterGain);
}

std::uint32_t AmpChain::render(const double* params, double hostRate, const float* in, float* out0, float* out1,
                               std::int32_t frames)
{
    if (!isUsableRate(hostRate)) {
        // No chain setting can be computed from this rate: output silence and leave every
        // stage as it is until the host sets a usable rate.
        for (std::int32_t i = 0; i < frames; ++i) {
            out0[i] = 0.0f;
            out1[i] = 0.0f;
        }
        return settings.oversampling;
    }

    refreshSettings(params, hostRate);
    if (frames <= 0)
        return settings.oversampling;

    if (renderer == AmpRenderer::kPerSample) {
        // The stages must hold the signal state the engine may have run on with.
        engine.release(stages());
        renderPerSample(in, out0, out1, frames);
    } else {
        diverged |= engine.render(stages(), in, out0, out1, frames);
    }
    recoverIfDiverged();
    return settings.oversampling;
}

// The reference path: every sample through the stages' own tick.
void AmpChain::renderPerSample(const float* in, float* out0, float* out1, std::int32_t frames)
{
    const double factor = settings.oversampling;
    const double gain = masterGain;
    if (settings.oversampling == 2) {
        for (std::int32_t i = 0; i < frames; ++i) {
            const double x = static_cast<double>(in[i]) * factor;
            const double y = tick(x);
            tick(0.0);
            const float out = static_cast<float>(y * gain);
            out0[i] = out;
            out1[i] = out;
        }
    } else {
        for (std::int32_t i = 0; i < frames; ++i) {
            const double x = static_cast<double>(in[i]) * factor;
            const float out = static_cast<float>(tick(x) * gain);
            out0[i] = out;
            out1[i] = out;
        }
    }
}

// Clears the preamp's and tone stack's signal state once it holds a value that is not finite,
// which nothing would ever clear otherwise. The power amp's clip stops such a value, so only
// these two stages can hold one.
void AmpChain::recoverIfDiverged()
{
    if (!diverged)
        return;
    engine.release(stages());
    preamp->clearHistory();
    toneStack->clearHistory();
    diverged = false;
}
