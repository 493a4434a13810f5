// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>

#include "amp/PowerAmp.h"
#include "amp/Preamp.h"
#include "amp/ToneStack.h"
#include "chain/AmpRenderer.h"
#include "chain/ChainSettings.h"
#include "chain/SettingsKey.h"
#include "dsp/AntiDenormal.h"
#include "dsp/InputFir.h"
#include "engine/BlockEngine.h"

// The processing chain of one instance. It creates its four stages when constructed and releases
// them when destroyed; nothing replaces or resets a stage in between. A plug-in format hands it each
// host block with the six parameter values and the host rate (render); the chain does the rest.
struct AmpChain {
    AmpChain();
    ~AmpChain();

    AmpChain(const AmpChain&) = delete;
    AmpChain& operator=(const AmpChain&) = delete;

    // One host block: refreshes every setting from params (the six values by AmpParameter index,
    // read once) and hostRate, then runs the frames of in through the chain into out0 and out1,
    // which may be in itself. At a rate that is not usable (not positive, not finite) the outputs
    // are silent and every stage stays as it is. Returns the oversampling factor of the block (at an
    // unusable rate, the last one).
    std::uint32_t render(const double* params, double hostRate, const float* in, float* out0, float* out1,
                         std::int32_t frames);

    // One sample at the effective rate through InputFir, Preamp, the tone stack and PowerAmp.
    // Sets diverged when the tone stack's output is not finite.
    double tick(double x)
    {
        double v = inputFir->tick(x);
        v = preamp->tick(v);
        v = toneStack->trebleShelf->tick(v + kAntiDenormal);
        v = toneStack->midPeak->tick(v);
        v = toneStack->bassShelf->tick(v);
        diverged |= !std::isfinite(v);
        return powerAmp->tick(v);
    }

    // The stages as the block engine works on them.
    Stages stages() { return Stages{*inputFir, *preamp, *toneStack, *powerAmp}; }

    double masterGain = 1.0;
    std::unique_ptr<Preamp> preamp;
    std::unique_ptr<ToneStack> toneStack;
    std::unique_ptr<PowerAmp> powerAmp;
    std::unique_ptr<InputFir> inputFir;
    bool diverged = false;

    AmpRenderer renderer = AmpRenderer::kBlockEngine;
    ChainSettings settings{};
    SettingsKey lastRefresh;
    BlockEngine engine;

private:
    void refreshSettings(const double* params, double hostRate);
    void renderPerSample(const float* in, float* out0, float* out1, std::int32_t frames);
    void recoverIfDiverged();
};
