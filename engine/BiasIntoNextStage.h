// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// From the last ring of preamp stage s into the first ring of stage s + 1 (s = 1..3): stage s's
// bias step (on StageFir of its last ring), StageFir of the result, the drive gain (stage 2 only),
// stage s + 1's low shelf, its high shelf and shaper A, in this order:
// b[28 + i] = bias(StageFir(s at i)); then a[28 + i] = shaperA(driveGain × high(low(StageFir(b at i)))).
// Part of a kernel unit: include inside its unnamed namespace, after the shared helpers
// (engine/BlockKernelTable.h).

#include "amp/Shapers.h"

// Step t computes in vectors the bias step's FIR of chunk t and its input terms, then runs in one
// serial loop the bias step's recursions on chunk t, the low shelf on chunk t − kLowLag and the
// high shelf on chunk t − kHighLag; then in vectors, on what the serial loop of the step before
// wrote, the FIR of the bias output into the low shelf's feed-forward terms, the high shelf's terms
// and shaper A of chunk t − kShapeLag. Reading only what an earlier step wrote keeps a vector load
// from waiting for the scalar stores it spans to reach the cache. The feed-forward terms and the
// shelves' outputs alternate between two buffers by chunk parity.
void biasIntoNextStage(const double* __restrict s, double* __restrict b, double* __restrict a, int n,
                       KernelBiasIntoNextStage& step)
{
    // Lags behind the bias step's chunk t. A shelf's terms are fed one step before its recursion
    // runs, from the output of the phase before it, which that phase's loop wrote a step earlier.
    constexpr int kLowLag = 2;
    constexpr int kHighLag = kLowLag + 2;
    constexpr int kShapeLag = kHighLag + 1;
    static_assert(kLowLag >= 1, "the low shelf is fed bias output already written");
    static_assert(kHighLag - kLowLag >= 1 && kHighLag - kLowLag <= 2,
                  "the high shelf is fed low-shelf output that its two buffers still hold");
    static_assert(kShapeLag - kHighLag >= 0 && kShapeLag - kHighLag <= 1,
                  "shaper A reads high-shelf output that its two buffers still hold");
    static_assert(kLowLag % 2 == 0 && kHighLag % 2 == 0 && kShapeLag % 2 == 1,
                  "the recursions run on the chunks at even lags, their feeds and shaper A on those at odd lags");
    static_assert(kShapeLag <= kMaxSkew, "the chunk table covers every lag");

    KernelBiasStep bias = step.bias;
    KernelBiquad low = step.low;
    KernelBiquad high = step.high;
    const double driveGain = step.driveGain;
    BiquadFeed lowFeed[2], highFeed[2];
    startFeed(low, lowFeed[kBufferBeforeFirstChunk]);
    startFeed(high, highFeed[kBufferBeforeFirstChunk]);
    double* __restrict biased = b + kBlockKernelHistory;
    double* __restrict out = a + kBlockKernelHistory;
    double lowOut[2][kChunk], highOut[2][kChunk];
    const ChunkCounts counts(n);
    for (int t = 0; t < counts.steps(kShapeLag); ++t) {
        const int i = t * kChunk;
        const int evenLag = evenLagBuffer(t), oddLag = evenLag ^ 1;
        BiasChunk prepared;
        const int mBias = counts(t);
        if (mBias > 0)
            prepareBias(bias, [&](int v) { return stageFirAt(s + i + v); }, prepared);
        interleave(
            counts.allWhole(t, kHighLag), {mBias, counts(t - kLowLag), counts(t - kHighLag)},
            [&](int j) { biased[i + j] = stepBias(bias, prepared, j); },
            [&](int j) { lowOut[evenLag][j] = stepBiquad(low, lowFeed[evenLag], j); },
            [&](int j) { highOut[evenLag][j] = stepBiquad(high, highFeed[evenLag], j); });
        if (mBias > 0)
            finishBias(bias, prepared, mBias);
        // The chunks the shelves run on at the next step.
        const int lowNext = t + 1 - kLowLag, highNext = t + 1 - kHighLag;
        if (counts(lowNext) > 0)
            feedAfter(low, lowFeed[evenLag], lowFeed[oddLag],
                      [&](int v) { return stageFirAt(b + lowNext * kChunk + v); });
        if (counts(highNext) > 0)
            feedAfter(high, highFeed[evenLag], highFeed[oddLag],
                      [&](int v) { return load(lowOut[oddLag] + v); });
        const int shapeChunk = t - kShapeLag;
        if (counts(shapeChunk) > 0) {
            double* shaped = out + shapeChunk * kChunk;
            const double* h = highOut[oddLag];
#pragma GCC unroll 8
            for (int v = 0; v < kChunk; v += kLanes)
                store(shaped + v, shaperA(driveGain * load(h + v)));
        }
    }
    if (counts.chunks > 0) {
        const int last = counts.chunks - 1;
        finishFeed(low, lowFeed[evenLagBuffer(last)], counts(last));
        finishFeed(high, highFeed[evenLagBuffer(last)], counts(last));
    }
    step.bias = bias;
    step.low = low;
    step.high = high;
}
