// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/CarriedFrom.h"
#include "engine/KernelBiasStep.h"
#include "engine/KernelBiquad.h"

// What the step from preamp stage s's bias step into stage s + 1 carries
// (BlockKernels::biasIntoNextStage): the bias step, stage s + 1's shelves and the gain after them.
struct KernelBiasIntoNextStage {
    KernelBiasStep bias;
    KernelBiquad low;
    KernelBiquad high;
    // The drive gain in the stage DRIVE acts on; 1 leaves the other stages' shelf output bit for bit.
    double driveGain;

    template <typename Chain, typename Carry>
    static constexpr void visitCarried(int s, Carry&& carry)
    {
        using Preamp = typename Chain::Preamp;
        carry(&KernelBiasIntoNextStage::bias, carriedPart<KernelBiasStep>(s));
        carry(&KernelBiasIntoNextStage::low, carriedFrom(&Preamp::lowShelves, s + 1));
        carry(&KernelBiasIntoNextStage::high, carriedFrom(&Preamp::highShelves, s + 1));
        carry(&KernelBiasIntoNextStage::driveGain,
              carriedIf(s + 1 == Chain::Layout::kDriveStage, &Preamp::driveGain, 1.0));
    }
};
