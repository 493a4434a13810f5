/*
 * Creates and frees the chain's four stages, and remembers the rate and parameters of the last
 * refresh so that a block with unchanged inputs can be recognised.
 */
#include "plugin/AmpChain.h"

#include <cstring>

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

bool SettingsKey::matches(double rate, const double* values) const
{
    // Compared as bytes, 0.0 and -0.0 differ and a NaN matches its own copy, the reverse of ==.
    return valid && std::memcmp(&hostRate, &rate, sizeof rate) == 0 &&
           std::memcmp(params, values, sizeof params) == 0;
}

void SettingsKey::store(double rate, const double* values)
{
    hostRate = rate;
    std::memcpy(params, values, sizeof params);
    valid = true;
}
