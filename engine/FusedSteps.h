// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "amp/PreampLayout.h"
#include "engine/KernelBiasIntoNextStage.h"
#include "engine/KernelBiasIntoOutput.h"
#include "engine/KernelHeadStage.h"

// The kernel records of a sub-block's fused steps, in signal order: the head stage into preamp
// stage 1, from each stage's bias step into the next stage, from the last stage's bias step to the
// output. Each record lists what it carries of the stages (engine/CarriedFrom.h).
struct FusedSteps {
    static constexpr int kStages = PreampLayout::kStages;

    KernelHeadStage head;
    KernelBiasIntoNextStage next[kStages - 1];  // next[s − 1]: from stage s into stage s + 1
    KernelBiasIntoOutput output;

    KernelBiasIntoNextStage& fromStage(int s) { return next[s - 1]; }

    // visit(record, s) for every step, s being the preamp stage its list is for.
    template <typename Visit>
    constexpr void forEach(Visit&& visit) { forEachOf(*this, visit); }
    template <typename Visit>
    constexpr void forEach(Visit&& visit) const { forEachOf(*this, visit); }

private:
    template <typename Steps, typename Visit>
    static constexpr void forEachOf(Steps& steps, Visit& visit)
    {
        visit(steps.head, 1);
        for (int s = 1; s < kStages; ++s)
            visit(steps.next[s - 1], s);
        visit(steps.output, kStages);
    }
};
