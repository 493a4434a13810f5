// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/CarriedFrom.h"
#include "engine/KernelBiquad.h"

// What the head stage carries (BlockKernels::headStage): the preamp's input gain and stage 1's
// shelves.
struct KernelHeadStage {
    double inputGain;
    KernelBiquad low;
    KernelBiquad high;

    // s is 1, the stage the step runs into.
    template <typename Chain, typename Carry>
    static constexpr void visitCarried(int s, Carry&& carry)
    {
        using Preamp = typename Chain::Preamp;
        carry(&KernelHeadStage::inputGain, carriedFrom(&Preamp::inputGain));
        carry(&KernelHeadStage::low, carriedFrom(&Preamp::lowShelves, s));
        carry(&KernelHeadStage::high, carriedFrom(&Preamp::highShelves, s));
    }
};
