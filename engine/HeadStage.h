// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The head of the chain into the preamp's first ring: the input FIR, the input gain and the clip
// (Preamp::tick's first steps), stage 1's low shelf, its high shelf and shaper A, in this order:
// a[28 + i] = shaperA(high(low(clip(InputFir(e at i) × inputGain + 1e-24)))). Part of a kernel
// unit: include inside its unnamed namespace, after the shared helpers (engine/BlockKernelTable.h).

#include "amp/ClipLevel.h"
#include "amp/Shapers.h"
#include "dsp/AntiDenormal.h"

// Two phases skewed by a chunk: step t runs the low shelf's recursion on chunk t and the high
// shelf's on chunk t − kHighLag in one serial loop. In vectors: before it, the input FIR and clip
// of chunk t into the low shelf's feed-forward terms; after it, from what the loop just wrote, the
// high shelf's terms of chunk t and shaper A of chunk t − kHighLag.
void headStage(const double* __restrict e, double* __restrict a, int n, KernelHeadStage& step)
{
    // The high shelf, and shaper A after it. One feed buffer per shelf: what a step feeds, the
    // next step's loop runs on.
    constexpr int kHighLag = 1;
    static_assert(kHighLag == 1, "the high shelf's terms of chunk t are read by the next step");
    static_assert(kHighLag <= kMaxSkew, "the chunk table covers every lag");

    const double inputGain = step.inputGain;
    KernelBiquad low = step.low;
    KernelBiquad high = step.high;
    BiquadFeed lowFeed, highFeed;
    startFeed(low, lowFeed);
    startFeed(high, highFeed);
    double* __restrict out = a + kBlockKernelHistory;
    double lowOut[kChunk], highOut[kChunk];
    const ChunkCounts counts(n);
    for (int t = 0; t < counts.steps(kHighLag); ++t) {
        const int mLow = counts(t);
        const int mHigh = counts(t - kHighLag);
        if (mLow > 0)
            feed(low, lowFeed,
                 [&](int v) { return clipToLevel(inputFirAt(e + t * kChunk + v) * inputGain + kAntiDenormal); });
        interleave(
            counts.allWhole(t, kHighLag), {mLow, mHigh}, [&](int j) { lowOut[j] = stepBiquad(low, lowFeed, j); },
            [&](int j) { highOut[j] = stepBiquad(high, highFeed, j); });
        if (mLow > 0)
            feed(high, highFeed, [&](int v) { return load(lowOut + v); });
        if (mHigh > 0) {
            double* shaped = out + (t - kHighLag) * kChunk;
#pragma GCC unroll 8
            for (int v = 0; v < kChunk; v += kLanes)
                store(shaped + v, shaperA(load(highOut + v)));
        }
    }
    if (counts.chunks > 0) {
        const int last = counts(counts.chunks - 1);
        finishFeed(low, lowFeed, last);
        finishFeed(high, highFeed, last);
    }
    step.low = low;
    step.high = high;
}
