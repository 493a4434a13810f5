#pragma once

#include <cmath>
#include <memory>

#include "amp/PowerAmp.h"
#include "amp/Preamp.h"
#include "amp/ToneStack.h"
#include "dsp/AntiDenormal.h"
#include "dsp/InputFir.h"
#include "plugin/BlockEngine.h"

// How processReplacing runs the chain: through the block engine, or one sample at a time through
// the stages' own tick (the reference the engine must match bit for bit).
enum class AmpRenderer { kBlockEngine, kPerSample };

// The inputs of the last settings refresh: the host rate and the six parameters, compared bit for
// bit. The refresh is a pure function of them and nothing else writes the settings it computes, so
// a block with the same inputs may skip it and still run with the same bits.
struct SettingsKey {
    double hostRate = 0.0;
    double params[6] = {};
    bool valid = false;

    bool matches(double rate, const double* values) const;
    void store(double rate, const double* values);
};

// The processing chain of one instance. It creates its four stages when constructed and releases
// them when destroyed; nothing replaces or resets a stage in between.
struct AmpChain {
    AmpChain();
    ~AmpChain();

    AmpChain(const AmpChain&) = delete;
    AmpChain& operator=(const AmpChain&) = delete;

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

    // Clears the preamp's and tone stack's signal state once it holds a value that is not finite,
    // which nothing would ever clear otherwise. The power amp's clip stops such a value, so only
    // these two stages can hold one.
    void recoverIfDiverged()
    {
        if (!diverged)
            return;
        engine.release(*this);
        preamp->clearHistory();
        toneStack->clearHistory();
        diverged = false;
    }

    double masterGain = 1.0;
    std::unique_ptr<Preamp> preamp;
    std::unique_ptr<ToneStack> toneStack;
    std::unique_ptr<PowerAmp> powerAmp;
    std::unique_ptr<InputFir> inputFir;
    bool diverged = false;

    AmpRenderer renderer = AmpRenderer::kBlockEngine;
    SettingsKey lastRefresh;
    BlockEngine engine;
};
