#include "plugin/AmpChain.h"

AmpChain::AmpChain()
{
    inputFir.reset(new InputFir);
    preamp.reset(new Preamp);
    toneStack.reset(new ToneStack);
    powerAmp.reset(new PowerAmp);
    masterGain = 1.0;
}

AmpChain::~AmpChain()
{
    preamp.reset();
    toneStack.reset();
    powerAmp.reset();
    inputFir.reset();
}
