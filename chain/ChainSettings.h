#pragma once

#include <cstdint>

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

// The oversampling factor at a host rate: 2 below 65000 Hz, else 1.
std::uint32_t oversamplingAt(double hostRate);

// The delay of the chain's 27 symmetric 29-tap filters: 378 samples at the effective rate, which is
// 189 host frames at 2× and 378 at 1×. The other filters add a few samples more.
constexpr std::uint32_t kChainDelayTicks = 378;
inline std::uint32_t chainDelayFrames(double hostRate) { return kChainDelayTicks / oversamplingAt(hostRate); }
