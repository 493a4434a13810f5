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
    // The bias step's input terms are prepared a step before its recursions run on them.
    BiasChunk preparedBias[2];
    if (counts(0) > 0)
        prepareBias(bias, bias.high.x1, [&](int v) { return stageFirAt(s + v); }, preparedBias[0]);
    for (int t = 0; t < counts.steps(kShapeLag); ++t) {
        const int i = t * kChunk;
        const int evenLag = evenLagBuffer(t), oddLag = evenLag ^ 1;
        const BiasChunk& prepared = preparedBias[t & 1];
        BiasChunk& preparing = preparedBias[(t + 1) & 1];
        const int mBias = counts(t);
        // The vector work of the step, for the chunks the phases run on at the next step: the
        // bias step's input terms of chunk t + 1, the shelves' feeds; and shaper A.
        const int lowNext = t + 1 - kLowLag, highNext = t + 1 - kHighLag, shapeChunk = t - kShapeLag;
        // Whole chunks for every phase, and for every vector unit too.
        const bool whole = counts.allWhole(t, kHighLag);
        const bool unitsWhole = t >= kShapeLag && t + 1 < counts.whole;
        const bool full = kSpreadVectorWork && whole && unitsWhole;
        const bool toPrepare = full || counts(t + 1) > 0, toFeedLow = full || counts(lowNext) > 0,
                   toFeedHigh = full || counts(highNext) > 0, toShape = full || counts(shapeChunk) > 0;
        using Units = VectorUnits<4>;
        Vec preparePrevious{}, lowPrevious{}, highPrevious{};  // set by each kind's first unit
        const auto unit = [&](auto u) {
            constexpr int kKind = Units::kind<decltype(u)::value>, v = Units::sample<decltype(u)::value>;
            if constexpr (kKind == 0) {
                if (toPrepare) {
                    if (v == 0)
                        preparePrevious = startBias(lastCurve(prepared), preparing);
                    prepareBiasVector(bias, v, stageFirAt(s + i + kChunk + v), preparePrevious, preparing);
                }
            } else if constexpr (kKind == 1) {
                if (toFeedLow) {
                    if (v == 0)
                        lowPrevious = startFeedAfter(lowFeed[evenLag], lowFeed[oddLag]);
                    feedVector(low, v, stageFirAt(b + lowNext * kChunk + v), lowPrevious, lowFeed[oddLag]);
                }
            } else if constexpr (kKind == 2) {
                if (toFeedHigh) {
                    if (v == 0)
                        highPrevious = startFeedAfter(highFeed[evenLag], highFeed[oddLag]);
                    feedVector(high, v, load(lowOut[oddLag] + v), highPrevious, highFeed[oddLag]);
                }
            } else {
                if (toShape)
                    store(out + shapeChunk * kChunk + v, shaperA(driveGain * load(highOut[oddLag] + v)));
            }
        };
        interleaveWithUnits<Units>(
            whole, unitsWhole, {mBias, counts(t - kLowLag), counts(t - kHighLag)}, unit,
            [&](int j) { biased[i + j] = stepBias(bias, prepared, j); },
            [&](int j) { lowOut[evenLag][j] = stepBiquad(low, lowFeed[evenLag], j); },
            [&](int j) { highOut[evenLag][j] = stepBiquad(high, highFeed[evenLag], j); });
        if (mBias > 0)
            finishBias(bias, prepared, mBias);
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
