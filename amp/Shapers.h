// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dsp/AntiDenormal.h"

// The amplifier's per-sample curves, written once for a double and for a vector of doubles alike:
// the per-sample stages instantiate them with double, the block engine's kernels with their vector
// type, lane by lane the same operations in the same order. Includes only constants, so that a kernel
// unit can take it inside its unnamed namespace.

// Preamp, first ring of each stage: f = (−o)·((−o)·0.33333333 + 0.66666666); (2 − f)·f.
// Inverts: about −1.333·o near zero; shaperA(0) = shaperA(2) = 0.
template <typename T>
inline T shaperA(T o)
{
    const T f = (-o) * ((-o) * 0.33333333 + 0.66666666);
    return (2 - f) * f;
}

// Preamp, the rings between a stage's first and its bias step: d = o·(1 − o·0.5); (d·0.8 + 1.6)·d.
// About 1.6·o near zero; shaperB(1) = 1, shaperB(2) = 0.
template <typename T>
inline T shaperB(T o)
{
    const T d = o * (1 - o * 0.5);
    return (d * 0.8 + 1.6) * d;
}

// The bias step's curve t = o·(1 − (o·factor)·0.5): the preamp's biasFactor in stage 1, 1 in the
// others, where o·1 is o bit for bit and the curve is o·(1 − o·0.5).
template <typename T>
inline T biasCurve(T o, double factor)
{
    return o * (1 - (o * factor) * 0.5);
}

// The bias step's two branches combined multiplicatively: (low + 1)·(high + 1) − 1.
template <typename T>
inline T biasProduct(T low, T high)
{
    return (low + 1) * (high + 1) - 1;
}

// The power amp's waveshaper on the clipped value v: d = v·(v·0.33333333 + 0.66666666); (2 − d)·d.
template <typename T>
inline T powerShaper(T v)
{
    const T d = v * (v * 0.33333333 + 0.66666666);
    return (2 - d) * d;
}

// The power amp's saturation of a: a·(((gain + 1) − s) + 1e-24) with s = ((1 − a·0.25)·saturation)·a·a,
// gain and saturation being POWER AMP's powerGain and powerSaturation.
template <typename T>
inline T powerSaturate(T a, double gain, double saturation)
{
    const T s = ((1 - a * 0.25) * saturation) * a * a;
    const T g = ((gain + 1) - s) + kAntiDenormal;
    return g * a;
}
