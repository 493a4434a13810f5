#pragma once

#include "amp/PowerAmp.h"
#include "amp/Preamp.h"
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
