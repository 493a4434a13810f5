// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dsp/AntiDenormal.h"

// The sums of the recursive sections, split at their feedback and written once: the sections'
// own tick adds the two parts at once, the block engine forms the input terms of many samples in
// vectors and adds the feedback serially. Either way each output is the same sum in the same order.
// Includes only constants, so that a kernel unit can take it inside its unnamed namespace.

// Biquad: y = ((b2·x2 + b1·x1) + b0·xa) − a1·y1 − a2·y2, the input terms first.
template <typename T, typename Section>
inline T biquadInputTerms(const Section& q, T x2, T x1, T xa)
{
    return (q.b2 * x2 + q.b1 * x1) + q.b0 * xa;
}
template <typename Section>
inline double biquadOutput(const Section& q, double inputTerms)
{
    return inputTerms - q.a1 * q.y1 - q.a2 * q.y2;
}

// OnePoleHighPass: y = ((x + 1e-24) − x1)·gain + pole·y1, x1 the previous raw input.
template <typename T>
inline T highPassInputTerm(T x, T x1, double gain)
{
    return ((x + kAntiDenormal) - x1) * gain;
}

// OnePoleLowPass: y = (x + 1e-24)·gain + pole·y1.
template <typename T>
inline T lowPassInputTerm(T x, double gain)
{
    return (x + kAntiDenormal) * gain;
}

// Both one-poles: the input term, then + pole·y1.
template <typename Section>
inline double onePoleOutput(const Section& q, double inputTerm)
{
    return inputTerm + q.pole * q.y1;
}
