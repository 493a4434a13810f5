// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/CarriedFrom.h"
#include "engine/KernelHighPass.h"
#include "engine/KernelLowPass.h"

// What preamp stage s's bias step reads (Preamp::biasStep), a part of the records of the two
// steps that open with it: the curve's factor, its two branches, the 6 Hz high-pass and the stage
// gain.
struct KernelBiasStep {
    KernelHighPass high;
    KernelLowPass low;
    KernelHighPass stage;
    // The curve is t = x·(1 − (x·biasFactor)·0.5): stage 1 scales by the preamp's bias factor,
    // the other stages' t = x·(1 − x·0.5) is the same with 1, since x·1 is x, bit for bit.
    double biasFactor;
    double stageGain;

    template <typename Chain, typename Carry>
    static constexpr void visitCarried(int s, Carry&& carry)
    {
        using Preamp = typename Chain::Preamp;
        carry(&KernelBiasStep::high, carriedFrom(&Preamp::biasHighPass, s));
        carry(&KernelBiasStep::low, carriedFrom(&Preamp::biasLowPass, s));
        carry(&KernelBiasStep::stage, carriedFrom(&Preamp::stageHighPass, s));
        carry(&KernelBiasStep::biasFactor,
              carriedIf(s == Chain::Layout::kBiasFactorStage, &Preamp::biasFactor, 1.0));
        carry(&KernelBiasStep::stageGain, carriedFrom(&Preamp::stageGain, s));
    }
};
