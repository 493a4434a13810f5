#pragma once

// The two 29-tap FIRs on a linear buffer (engine/BlockKernels.h): at s, the 29 inputs of one sample
// are s[0..28], oldest first, and a vector of kLanes consecutive samples reads them all at once.
// Part of a kernel unit: include inside its unnamed namespace, after engine/KernelVector.h.

#include "dsp/FirSums.h"

inline Vec inputFirAt(const double* s)
{
    return inputFirSum<Vec>([s](int k) { return load(s + 28 - k); });
}

inline Vec stageFirAt(const double* s)
{
    return stageFirSum<Vec>([s](int k) { return load(s + 28 - k); });
}
