// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "amp/PowerAmp.h"
#include "amp/PreampLayout.h"
#include "dsp/FirCoefficients.h"
#include "product/ChainDelay.h"
#include "product/Oversampling.h"

// Every setting of the chain for one block, as a function of the six parameters and the host rate
// alone. Both renderers run the block with the settings of this record.
struct ChainSettings {
    std::uint32_t oversampling;  // 2 below 65000 Hz, else 1
    double effectiveRate;        // oversampling × host rate
    double drive;                // (DRIVE × DRIVE) × DRIVE, for Preamp::configure
    double bass;                 // BASS, MID and TREBLE as they are, for ToneStack::configure
    double mid;
    double treble;
    double powerGain;            // POWER AMP clamped to 0..1 (not a number: 0), × 0.6
    double powerSaturation;      // the same, × 0.8
    double dcBlockerPole;        // exp(−2π · 3 Hz / effectiveRate)
    double dcBlockerGain;        // (pole + 1) × 0.5
    double masterGain;           // √MASTER × 1.4142; 0 (muted) where that is not finite

    // params holds the six values by AmpParameter index; hostRate must be usable (isUsableRate).
    static ChainSettings of(const double* params, double hostRate);
};

// A host rate from which settings can be computed: positive and finite.
bool isUsableRate(double hostRate);

// The chain's linear-phase filters, taken from its stage layout: the input filter, every
// filter of the preamp's stages and the power amp's. The delay the shells and the tool report is
// theirs; a layout change that moves it fails to build until the product's figure follows.
constexpr int kChainLinearPhaseFirs = 1 + PreampLayout::firs() + PowerAmp::kFirs;
static_assert(static_cast<std::uint32_t>(kChainLinearPhaseFirs * kFirDelayTicks) == kChainDelayTicks,
              "the chain's delay (product/ChainDelay.h) follows from its 29-tap filters");
