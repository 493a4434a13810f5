// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "amp/PowerAmp.h"
#include "amp/Preamp.h"
#include "amp/PreampLayout.h"
#include "amp/ToneStack.h"
#include "dsp/InputFir.h"

// The four stages of the chain, in signal order, as the block engine runs them. Their owner keeps
// them alive for as long as an engine works on them.
struct Stages {
    InputFir& inputFir;
    Preamp& preamp;
    ToneStack& toneStack;
    PowerAmp& powerAmp;
};

// The stages' types and the preamp's layout, for the lists of what the fused steps carry
// (engine/CarriedFrom.h), which take them as a template parameter.
struct StageTypes {
    using InputFir = ::InputFir;
    using Preamp = ::Preamp;
    using ToneStack = ::ToneStack;
    using PowerAmp = ::PowerAmp;
    using Layout = ::PreampLayout;
};
