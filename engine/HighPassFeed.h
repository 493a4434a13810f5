// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A one-pole high-pass split at its feedback, for the fused steps: OnePoleHighPass::tick forms
// ((x + 1e-24) − x1) × gain + pole × y1, x1 being the previous raw input, so the input term comes
// from vectors (feed) and the serial part (stepHighPass) adds pole × y1. Part of a kernel unit:
// include inside its unnamed namespace, after engine/KernelVector.h.

#include "dsp/SectionTerms.h"

struct HighPassFeed {
    double x[kChunk + 1];  // x[0]: x1 before the chunk; x[1 + j]: sample j's raw input
    double in[kChunk];     // ((x + 1e-24) − x1) × gain of sample j
};

inline void startFeed(const KernelHighPass& q, HighPassFeed& f)
{
    for (double& v : f.x)
        v = 0;
    f.x[kChunk] = q.x1;
}

// The next chunk's inputs into f after the chunk held in before (a whole one), vector by vector:
// startFeedAfter gives the inputs of the vector before the first, then feedVector takes the inputs
// x of samples v, v + 1, ... in order.
inline Vec startFeedAfter(const HighPassFeed& before, HighPassFeed& f)
{
    f.x[0] = before.x[kChunk];
    return load(before.x + kChunk + 1 - kLanes);
}

inline void feedVector(const KernelHighPass& q, int v, Vec x, Vec& previous, HighPassFeed& f)
{
    store(f.x + 1 + v, x);
    store(f.in + v, highPassInputTerm(x, oneBefore(previous, x), q.gain));
    previous = x;
}

// The whole chunk, in(v) being the vector of samples v, v + 1, ...
template <typename In>
inline void feedAfter(const KernelHighPass& q, const HighPassFeed& before, HighPassFeed& f, In in)
{
    Vec previous = startFeedAfter(before, f);
#pragma GCC unroll 8
    for (int v = 0; v < kChunk; v += kLanes)
        feedVector(q, v, in(v), previous, f);
}

inline double stepHighPass(KernelHighPass& q, const HighPassFeed& f, int j)
{
    const double y = onePoleOutput(q, f.in[j]);
    q.y1 = y;
    return y;
}

inline void finishFeed(KernelHighPass& q, const HighPassFeed& f, int m) { q.x1 = f.x[m]; }
