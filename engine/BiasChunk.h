// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A preamp stage's bias step, for the fused steps: the curve, its two branches, their product, the
// 6 Hz high-pass and the stage gain (Preamp::biasStep). The input terms of both branches,
// ((t + 1e-24) − x1) × gain and (t + 1e-24) × gain, need no feedback and are computed a chunk at a
// time in vectors (prepareBias); the serial part (stepBias) then adds pole × y1, exactly the sum
// the per-sample tick forms last, forms the branches' product and runs the high-pass and the gain.
// Part of a kernel unit: include inside its unnamed namespace, after engine/KernelVector.h.

#include "amp/Shapers.h"
#include "dsp/SectionTerms.h"

struct BiasChunk {
    double curve[kChunk + 1];  // curve[0] is the high branch's x1, curve[1 + j] is t of sample j
    double high[kChunk];       // ((t + 1e-24) − x1) × gain of the high branch
    double low[kChunk];        // (t + 1e-24) × gain of the low branch
};

// A chunk's preparation vector by vector: startBias before the first, with x1 the raw t before
// the chunk's first sample, then prepareBiasVector for samples v, v + 1, ... in order, previous
// carrying the curve of the vector before.
inline Vec startBias(double x1, BiasChunk& c)
{
    c.curve[0] = x1;
    return Vec{} + x1;  // its last lane is the x1 of the chunk's first sample
}

inline void prepareBiasVector(const KernelBiasStep& q, int v, Vec in, Vec& previous, BiasChunk& c)
{
    const Vec t = biasCurve(in, q.biasFactor);
    store(c.curve + 1 + v, t);
    store(c.high + v, highPassInputTerm(t, oneBefore(previous, t), q.high.gain));
    store(c.low + v, lowPassInputTerm(t, q.low.gain));
    previous = t;
}

// in(v) is the vector of the step's inputs for samples v, v + 1, ... of the chunk.
template <typename In>
inline void prepareBias(const KernelBiasStep& q, double x1, In in, BiasChunk& c)
{
    Vec previous = startBias(x1, c);
#pragma GCC unroll 8
    for (int v = 0; v < kChunk; v += kLanes)
        prepareBiasVector(q, v, in(v), previous, c);
}

// The closing high-pass, as OnePoleHighPass::tick.
inline double tick(KernelHighPass& q, double x)
{
    const double y = onePoleOutput(q, highPassInputTerm(x, q.x1, q.gain));
    q.y1 = y;
    q.x1 = x;
    return y;
}

inline double stepBias(KernelBiasStep& q, const BiasChunk& c, int j)
{
    const double h = onePoleOutput(q.high, c.high[j]);
    q.high.y1 = h;
    const double l = onePoleOutput(q.low, c.low[j]);
    q.low.y1 = l;
    return tick(q.stage, biasProduct(l, h)) * q.stageGain;
}

// The raw t before the chunk after c, a whole one.
inline double lastCurve(const BiasChunk& c) { return c.curve[kChunk]; }

// After the chunk's m samples: the high branch's x1 is the last raw t.
inline void finishBias(KernelBiasStep& q, const BiasChunk& c, int m) { q.high.x1 = c.curve[m]; }
