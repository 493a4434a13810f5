// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A biquad split at its feedback, for the fused steps. Biquad::tick forms
// (((b2·x2 + b1·x1) + b0·xa) − a1·y1) − a2·y2; the feed-forward part needs only the inputs, so it
// is computed a chunk at a time in vectors (feed); the serial part (stepBiquad) subtracts a1·y1,
// then a2·y2, as the tick does. Part of a kernel unit: include inside its unnamed namespace, after
// engine/KernelVector.h.

#include "dsp/AntiDenormal.h"
#include "dsp/SectionTerms.h"

struct BiquadFeed {
    double xa[kChunk + 2];  // xa[0], xa[1]: x2 and x1 before the chunk; xa[2 + j]: sample j's x + 1e-24
    double ff[kChunk];      // (b2·x2 + b1·x1) + b0·xa of sample j
};

// Before the first chunk: the history the first feed starts from.
inline void startFeed(const KernelBiquad& q, BiquadFeed& f)
{
    for (double& v : f.xa)
        v = 0;
    f.xa[kChunk] = q.x2;
    f.xa[kChunk + 1] = q.x1;
}

// The next chunk's inputs after the chunk held in before (a whole chunk; it may be f itself),
// vector by vector: startFeedAfter gives the inputs of the vector before the first, then
// feedVector takes the inputs x of samples v, v + 1, ... in order.
inline Vec startFeedAfter(const BiquadFeed& before, BiquadFeed& f)
{
    f.xa[0] = before.xa[kChunk];
    f.xa[1] = before.xa[kChunk + 1];
    return load(before.xa + kChunk + 2 - kLanes);
}

inline void feedVector(const KernelBiquad& q, int v, Vec x, Vec& previous, BiquadFeed& f)
{
    const Vec xa = x + kAntiDenormal;
    store(f.xa + 2 + v, xa);
    store(f.ff + v, biquadInputTerms(q, twoBefore(previous, xa), oneBefore(previous, xa), xa));
    previous = xa;
}

// The whole chunk, in(v) being the vector of samples v, v + 1, ...
template <typename In>
inline void feedAfter(const KernelBiquad& q, const BiquadFeed& before, BiquadFeed& f, In in)
{
    Vec previous = startFeedAfter(before, f);
#pragma GCC unroll 8
    for (int v = 0; v < kChunk; v += kLanes)
        feedVector(q, v, in(v), previous, f);
}

// The next chunk's inputs, in(v) being the vector of samples v, v + 1, ... The previous chunk was
// a whole one (only a sub-block's last chunk is short).
template <typename In>
inline void feed(const KernelBiquad& q, BiquadFeed& f, In in)
{
    feedAfter(q, f, f, in);
}

inline double stepBiquad(KernelBiquad& q, const BiquadFeed& f, int j)
{
    const double y = biquadOutput(q, f.ff[j]);
    q.y2 = q.y1;
    q.y1 = y;
    return y;
}

// After the last chunk, of m samples: the input history as the ticks leave it.
inline void finishFeed(KernelBiquad& q, const BiquadFeed& f, int m)
{
    q.x2 = f.xa[m];
    q.x1 = f.xa[m + 1];
}
