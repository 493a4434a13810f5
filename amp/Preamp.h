// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>

#include "amp/PreampLayout.h"
#include "dsp/Biquad.h"
#include "dsp/FieldList.h"
#include "dsp/OnePoleHighPass.h"
#include "dsp/OnePoleLowPass.h"

// The four-stage preamp. Each stage: two input shelves, a chain of polynomial waveshapers each
// followed by the 29-tap StageFir, and a bias step (curve, two one-pole branches combined
// multiplicatively, a 6 Hz high-pass, the stage gain). The signal history of every point of the
// network lives in 32-entry rings that share one set of positions, laid out as PreampLayout says.
class Preamp {
public:
    static constexpr int kStages = 8;
    static constexpr int kSlots = 16;
    static constexpr int kRingSize = 32;
    static_assert(PreampLayout::kOutputStage < kStages, "the ring bank holds every stage");
    static_assert(PreampLayout::mostSlots() < kSlots, "and every slot of a stage");

    Preamp();
    ~Preamp();

    Preamp(const Preamp&) = delete;
    Preamp& operator=(const Preamp&) = delete;

    // drive in 0..1 (clamped; not a number acts as 0); rate is the effective rate in Hz.
    void configure(double drive, double rate);
    double tick(double x);

    // Back to the signal state of a new preamp; settings and positions stay.
    void clearHistory();

    double rings[kStages][kSlots][kRingSize];
    std::int32_t positions[32];
    double stageGain[kStages];
    double driveGain;
    double inputGain;
    double biasFactor;
    std::uint32_t counter;
    std::unique_ptr<OnePoleHighPass[]> stageHighPass;
    std::unique_ptr<OnePoleLowPass[]> biasLowPass;
    std::unique_ptr<OnePoleHighPass[]> biasHighPass;
    std::unique_ptr<Biquad[]> lowShelves;
    std::unique_ptr<Biquad[]> highShelves;

    template <typename Visit>
    static constexpr void visitFields(Visit&& visit)
    {
        visit("rings", &Preamp::rings);
        visit("positions", &Preamp::positions);
        visit("stageGain", &Preamp::stageGain);
        visit("driveGain", &Preamp::driveGain);
        visit("inputGain", &Preamp::inputGain);
        visit("biasFactor", &Preamp::biasFactor);
        visit("counter", &Preamp::counter);
        visit("stageHighPass", &Preamp::stageHighPass, kStages);
        visit("biasLowPass", &Preamp::biasLowPass, kStages);
        visit("biasHighPass", &Preamp::biasHighPass, kStages);
        visit("lowShelves", &Preamp::lowShelves, kStages);
        visit("highShelves", &Preamp::highShelves, kStages);
    }

private:
    void inputShelves(int s);
    void shapeA(int s, int k);
    void shapeB(int s, int k);
    void biasStep(int s, int k);
    void firInto(int s, int k, double* destination);
};
static_assert(fieldListSize<Preamp>() == sizeof(Preamp), "Preamp::visitFields lists every field");
