// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/CarriedFrom.h"
#include "engine/KernelBiasStep.h"
#include "engine/KernelBiquad.h"
#include "engine/KernelHighPass.h"

// What the last fused step carries (BlockKernels::biasIntoOutput): the last preamp stage's bias
// step, the tone stack's sections, the power amp's settings and its DC blocker.
struct KernelBiasIntoOutput {
    KernelBiasStep bias;
    KernelBiquad treble;
    KernelBiquad mid;
    KernelBiquad bass;
    double powerGain;
    double powerSaturation;
    KernelHighPass dcBlocker;

    // s is the last preamp stage.
    template <typename Chain, typename Carry>
    static constexpr void visitCarried(int s, Carry&& carry)
    {
        using ToneStack = typename Chain::ToneStack;
        using PowerAmp = typename Chain::PowerAmp;
        carry(&KernelBiasIntoOutput::bias, carriedPart<KernelBiasStep>(s));
        carry(&KernelBiasIntoOutput::treble, carriedFrom(&ToneStack::trebleShelf));
        carry(&KernelBiasIntoOutput::mid, carriedFrom(&ToneStack::midPeak));
        carry(&KernelBiasIntoOutput::bass, carriedFrom(&ToneStack::bassShelf));
        carry(&KernelBiasIntoOutput::powerGain, carriedFrom(&PowerAmp::powerGain));
        carry(&KernelBiasIntoOutput::powerSaturation, carriedFrom(&PowerAmp::powerSaturation));
        carry(&KernelBiasIntoOutput::dcBlocker, carriedFrom(&PowerAmp::dcBlocker));
    }
};
