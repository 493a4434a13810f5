// SPDX-License-Identifier: GPL-3.0-or-later
#include "amp/Preamp.h"

#include "amp/ClipLevel.h"
#include "amp/Shapers.h"
#include "dsp/AntiDenormal.h"
#include "dsp/CorrectlyRounded.h"
#include "dsp/UnitClamped.h"
#include "dsp/RingTaps.h"
#include "dsp/StageFir.h"

namespace {

// −2π·f for the cutoffs of the one-pole sections.
constexpr double kMinus2PiTimes6Hz = -37.69911184307752;
constexpr double kMinus2PiTimes1Hz = -6.283185307179586;
constexpr double kMinus2PiTimes201Hz = -1262.9202467430969;
constexpr double kMinus2PiTimes12000Hz = -75398.22368615503;
constexpr double kMinus2PiTimes306Hz = -1922.6547039969535;
constexpr double kMinus2PiTimes562Hz = -3531.1501426349273;
constexpr double kMinus2PiTimes20000Hz = -125663.70614359173;

}  // namespace

// The section arrays get kStages entries so that a stage number indexes them directly; entry 0 and
// those above 4 stay idle in tick.
Preamp::Preamp()
    : driveGain(1.0),
      inputGain(0.42),
      biasFactor(0.33),
      counter(0),
      stageHighPass(new OnePoleHighPass[kStages]),
      biasLowPass(new OnePoleLowPass[kStages]),
      biasHighPass(new OnePoleHighPass[kStages]),
      lowShelves(new Biquad[kStages]),
      highShelves(new Biquad[kStages])
{
    for (auto& stage : rings)
        for (auto& ring : stage)
            for (double& entry : ring)
                entry = kAntiDenormal;
    for (std::int32_t i = 0; i < 32; ++i)
        positions[i] = i;
    for (double& gain : stageGain)
        gain = 0.5;
}

Preamp::~Preamp()
{
    // Frees the arrays in declaration order, where implicit member destruction would go in
    // reverse.
    stageHighPass.reset();
    biasLowPass.reset();
    biasHighPass.reset();
    lowShelves.reset();
    highShelves.reset();
}

void Preamp::configure(double drive, double rate)
{
    const double d = unitClamped(drive);
    // Maps 0..1 to 0.002..1, so the signal is never fully muted: a drive of 0.5 gives 0.501.
    driveGain = d * 0.998 + 0.002;

    // A one-pole section's pole is exp(−2π·f / rate); 6 Hz at 48000 Hz gives exp(−0.000785), about
    // 0.9992.
    const double pole6 = crExp(kMinus2PiTimes6Hz / rate);
    for (int s = 1; s <= 4; ++s)
        stageHighPass[s].setPole(pole6);

    const double pole1 = crExp(kMinus2PiTimes1Hz / rate);
    const double pole201 = crExp(kMinus2PiTimes201Hz / rate);
    biasHighPass[1].setPole(pole1);
    biasHighPass[2].setPole(pole201);
    biasHighPass[3].setPole(pole201);
    biasHighPass[4].setPole(pole1);

    biasLowPass[1].setPole(crExp(kMinus2PiTimes12000Hz / rate));
    biasLowPass[2].setPole(crExp(kMinus2PiTimes306Hz / rate));
    biasLowPass[3].setPole(crExp(kMinus2PiTimes562Hz / rate));
    biasLowPass[4].setPole(crExp(kMinus2PiTimes20000Hz / rate));

    lowShelves[1].design(kBiquadLowShelf, 149, rate, 0.566, -12);
    highShelves[1].design(kBiquadHighShelf, 21000, rate, 0.55, -15.8);
    lowShelves[2].design(kBiquadLowShelf, 1332, rate, 0.54, -10.5);
    highShelves[2].design(kBiquadHighShelf, 21000, rate, 0.6, -24);
    lowShelves[3].design(kBiquadLowShelf, 431, rate, 0.57, -10.76);
    highShelves[3].design(kBiquadHighShelf, 5227, rate, 0.384, -24);
    lowShelves[4].design(kBiquadLowShelf, 821, rate, 0.68, -2.2);
    highShelves[4].design(kBiquadHighShelf, 9573, rate, 0.583, -19.3);
    // Comes after all the design calls because it judges the finished coefficients. At rates below
    // 42000 Hz the 21000 Hz shelves lie above half the rate.
    for (int s = 1; s <= 4; ++s) {
        lowShelves[s].passThroughIfUnstable();
        highShelves[s].passThroughIfUnstable();
    }

    // biasStep reads entries 1 to 4 only; the others just repeat the constructor's 0.5.
    stageGain[0] = 0.5;
    stageGain[1] = 0.66;
    stageGain[2] = 1.35;
    stageGain[3] = 0.877;
    stageGain[4] = 0.5;
    stageGain[5] = 0.5;
    stageGain[6] = 0.5;
    stageGain[7] = 0.5;
    inputGain = 0.42;
    biasFactor = 0.33;
}

void Preamp::firInto(int s, int k, double* destination)
{
    // Source and destination share the same positions, so the result lands at the current index.
    // The source's current entry must be final before this call.
    StageFir::apply(rings[s][k], destination, positions);
}

void Preamp::inputShelves(int s)
{
    // Both shelves carry state from sample to sample, so this may run only once per stage and
    // sample.
    double& entry = rings[s][1][positions[0]];
    double v = entry;
    v = lowShelves[s].tick(v);
    v = highShelves[s].tick(v);
    entry = v;
}

void Preamp::shapeA(int s, int k)
{
    // The shaped value replaces the input in the ring, so the filter's history consists of shaped
    // samples, and the next step finds its input in slot k + 1.
    double& entry = rings[s][k][positions[0]];
    entry = shaperA(entry);
    firInto(s, k, rings[s][k + 1]);
}

void Preamp::shapeB(int s, int k)
{
    double& entry = rings[s][k][positions[0]];
    entry = shaperB(entry);
    firInto(s, k, rings[s][k + 1]);
}

void Preamp::biasStep(int s, int k)
{
    double& entry = rings[s][k][positions[0]];
    const double o = entry;
    // Only one stage's curve scales by the bias factor.
    const double t = biasCurve(o, s == PreampLayout::kBiasFactorStage ? biasFactor : 1.0);
    // Both branches take the same t. Their product expands to l + h + l·h: l = 0.5 and h = 0.2
    // give 0.8.
    const double h = biasHighPass[s].tick(t);
    const double l = biasLowPass[s].tick(t);
    const double m = biasProduct(l, h);
    const double y = stageHighPass[s].tick(m);
    entry = y * stageGain[s];
    // Hands over to the next stage; from stage 4 this writes slot 1 of stage 5, the output ring.
    firInto(s, k, rings[s + 1][1]);
}

double Preamp::tick(double x)
{
    // Once per sample, before any ring is touched: every ring uses this one set of positions.
    advanceRingTaps(positions, counter);
    const std::int32_t t0 = positions[0];

    // The tiny offset keeps a silent input from being stored as exact zero.
    rings[1][1][t0] = x * inputGain + kAntiDenormal;
    rings[1][1][t0] = clipToLevel(rings[1][1][t0]);
    for (int s = 1; s <= PreampLayout::kStages; ++s) {
        inputShelves(s);
        // The only place DRIVE acts on the preamp.
        if (s == PreampLayout::kDriveStage)
            rings[s][1][t0] = driveGain * rings[s][1][t0];
        shapeA(s, 1);
        // Stage 1 has its bias step in slot 2, so the loop is skipped there; stage 4 has it in
        // slot 9 and shapes slots 2 to 8. Slots must go in ascending order, as each one's input is
        // the filter output of the one before.
        for (int k = 2; k < PreampLayout::biasSlot(s); ++k)
            shapeB(s, k);
        biasStep(s, PreampLayout::biasSlot(s));
    }
    return rings[PreampLayout::kOutputStage][1][t0];
}

void Preamp::clearHistory()
{
    // With every entry equal, the positions can stay where they are: any rotation of the ring
    // reads the same.
    for (auto& stage : rings)
        for (auto& ring : stage)
            for (double& entry : ring)
                entry = kAntiDenormal;
    for (int s = 0; s < kStages; ++s) {
        stageHighPass[s].clearHistory();
        biasLowPass[s].clearHistory();
        biasHighPass[s].clearHistory();
        lowShelves[s].clearHistory();
        highShelves[s].clearHistory();
    }
}
