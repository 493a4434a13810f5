// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A second, deliberately plain implementation of the whole renderer, written separately from the
// plug-in's chain: one record per section, one function per step, no blocks, no locals cached
// across samples. Tests run it next to the loaded module and demand identical output bits, so a
// wrong constant, a swapped operand order or a missed step on either side shows up at once. Its
// exp, 10^y, sin and cos come from MPFR (MpfrMath.h), correctly rounded, so that they share no code
// with the module's own.
//
// It reproduces the documented behaviour only. The module's guards against hostile hosts (rates
// below 21000 Hz or not positive, BASS at or below -1/6, a MASTER without a finite gain, the
// divergence recovery) are not modelled; unstableSections() tells a test whether a setting would
// have tripped the section guard, so that it compares bits only where the behaviour is defined.

#include <array>
#include <cstdint>

namespace reference {

// The layout the steps below follow. Per sub-sample the chain runs 29-tap symmetric (linear-phase)
// low-passes: the input interpolator, one after every shaper and every bias step of the preamp's
// four stages, and two in the power amp.
constexpr int kFirTaps = 29;
constexpr int kShapeBSteps[5] = {0, 0, 4, 5, 7};  // by preamp stage 1..4; entry 0 unused
constexpr int kInputFirs = 1;
constexpr int kPowerAmpFirs = 2;
constexpr int preampFirs()
{
    int firs = 0;
    for (int s = 1; s <= 4; ++s)
        firs += 1 + kShapeBSteps[s] + 1;  // shape A, the shape-B steps, the bias step
    return firs;
}
constexpr int kReferenceLinearPhaseFirs = kInputFirs + preampFirs() + kPowerAmpFirs;
// A symmetric FIR of N taps delays by (N - 1) / 2 ticks.
constexpr int kReferenceFirDelayTicks = (kFirTaps - 1) / 2;

struct Section {
    double b0 = 1e-24, b1 = 1e-24, b2 = 1e-24, a1 = 1e-24, a2 = 1e-24;
    double y1 = 1e-24, y2 = 1e-24, x1 = 1e-24, x2 = 1e-24;
};

struct HighPass {
    double x1 = 0.0, y1 = 0.0, gain = 0.93, pole = 0.86;
};

struct LowPass {
    double y1 = 0.0, gain = 0.15, pole = 0.85;
};

// Ring positions shared by every 32-entry ring of one owner.
struct Taps {
    std::uint32_t counter = 0;
    int p[29] = {};
};

struct Input {
    double ring[64] = {};
    int writeIndex = 0;
};

struct Pre {
    // ring(s, k) for stage s = 1..5 and slot k = 1..9; row 0 and column 0 stay unused.
    double rings[6][10][32];
    Taps taps;
    double stageGain[5] = {};
    double driveGain = 0.0, inputGain = 0.0, biasFactor = 0.0;
    HighPass stageHighPass[5];
    LowPass biasLowPass[5];
    HighPass biasHighPass[5];
    Section lowShelf[5];
    Section highShelf[5];
    Pre();
};

struct Tone {
    Section trebleShelf, midPeak, bassShelf;
};

struct Power {
    double rings[4][32];
    Taps taps;
    double powerGain = 0.0, powerSaturation = 0.0;
    HighPass dcBlocker;
    Power();
};

class ReferenceChain {
public:
    // The host's rate as the SDK stores it (a float); 44100 until set.
    void setSampleRate(float rate) { hostRate = rate; }
    // The value as the host passes it; indices outside 0..5 are ignored.
    void setParameter(int index, float value);

    // One processReplacing call: refresh every setting, then run the frames.
    void processBlock(const float* input, float* output, int frames);

    // Number of preamp and tone-stack sections whose coefficients of the last refresh are not
    // finite or have a pole on or outside the unit circle.
    int unstableSections() const;

    // True when the tone stack's output was not finite at some sub-sample of the last block: the
    // documented chain has overflowed there, where the module instead clears its histories.
    bool divergedInLastBlock() const { return diverged; }

private:
    void refresh();
    double subSample(double x);

    float hostRate = 44100.0f;
    double params[6] = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
    unsigned oversampling = 1;
    double masterGain = 1.0;
    bool diverged = false;
    Input input;
    Pre pre;
    Tone tone;
    Power power;
};

}  // namespace reference
