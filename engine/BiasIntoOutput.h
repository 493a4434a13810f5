// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// From the last ring of preamp stage 4 to the chain's output at the effective rate: stage 4's bias
// step (on StageFir of its last ring), StageFir of the result into the preamp's output ring, the
// tone stack's treble, mid and bass sections, the power amp (clip, shaper, StageFir, saturation,
// StageFir) and its DC blocker, in this order. Part of a kernel unit: include inside its unnamed
// namespace, after the shared helpers (engine/BlockKernelTable.h).

#include "amp/ClipLevel.h"
#include "amp/Shapers.h"
#include "dsp/AntiDenormal.h"

// Step t computes in vectors the bias step's FIR of chunk t and its input terms, then runs in one
// serial loop the bias recursions on chunk t, the treble, mid and bass sections and the DC blocker
// on the chunks of their lags. Then in vectors, each on what the serial loop of the step before
// wrote (as in biasIntoNextStage): the preamp's output FIR into r and the treble section's
// feed-forward terms, the mid and bass sections' terms, and for chunk t − kPowerLag the power amp
// into p1, p2 and p3 and the DC blocker's input terms. True when a tone-stack output was not finite.
bool biasIntoOutput(const double* __restrict s, double* __restrict b, double* __restrict r, double* __restrict p1,
                    double* __restrict p2, double* __restrict p3, double* __restrict y, int n,
                    KernelBiasIntoOutput& step)
{
    // Lags behind the bias step's chunk t. Each section's terms are fed one step before its
    // recursion runs, from the output of the phase before it, which that phase's loop wrote a step
    // earlier; the power amp, all in vectors, runs on the bass section's output the step after it.
    constexpr int kTrebleLag = 2;
    constexpr int kMidLag = kTrebleLag + 2;
    constexpr int kBassLag = kMidLag + 2;
    constexpr int kPowerLag = kBassLag + 1;
    constexpr int kDcBlockerLag = kPowerLag + 1;
    static_assert(kTrebleLag >= 1, "the treble section is fed bias output already written");
    static_assert(kMidLag - kTrebleLag >= 1 && kMidLag - kTrebleLag <= 2 && kBassLag - kMidLag >= 1 &&
                      kBassLag - kMidLag <= 2,
                  "each section is fed output of the one before that its two buffers still hold");
    static_assert(kPowerLag - kBassLag >= 0 && kPowerLag - kBassLag <= 1,
                  "the power amp reads bass-section output that its two buffers still hold");
    static_assert(kDcBlockerLag - kPowerLag == 1, "the DC blocker runs on the power amp's feed of the step before");
    static_assert(kTrebleLag % 2 == 0 && kMidLag % 2 == 0 && kBassLag % 2 == 0 && kDcBlockerLag % 2 == 0 &&
                      kPowerLag % 2 == 1,
                  "the recursions run on the chunks at even lags, their feeds and the power amp on those at odd lags");
    static_assert(kDcBlockerLag <= kMaxSkew, "the chunk table covers every lag");

    KernelBiasStep bias = step.bias;
    KernelBiquad treble = step.treble;
    KernelBiquad mid = step.mid;
    KernelBiquad bass = step.bass;
    KernelHighPass dcBlocker = step.dcBlocker;
    const double powerGain = step.powerGain;
    const double powerSaturation = step.powerSaturation;
    BiquadFeed trebleFeed[2], midFeed[2], bassFeed[2];
    HighPassFeed dcFeed[2];
    startFeed(treble, trebleFeed[kBufferBeforeFirstChunk]);
    startFeed(mid, midFeed[kBufferBeforeFirstChunk]);
    startFeed(bass, bassFeed[kBufferBeforeFirstChunk]);
    startFeed(dcBlocker, dcFeed[kBufferBeforeFirstChunk]);
    double* __restrict biased = b + kBlockKernelHistory;
    double* __restrict preampOut = r + kBlockKernelHistory;
    double* __restrict shaped = p1 + kBlockKernelHistory;
    double* __restrict saturated = p2 + kBlockKernelHistory;
    double* __restrict smoothed = p3 + kBlockKernelHistory;
    double trebleOut[2][kChunk], midOut[2][kChunk], bassOut[2][kChunk];
    bool diverged = false;
    VecMask finite = VecMask{} - 1;  // lanes stay all ones while every tone-stack output is finite
    const ChunkCounts counts(n);
    // The bias step's input terms are prepared a step before its recursions run on them.
    BiasChunk preparedBias[2];
    if (counts(0) > 0)
        prepareBias(bias, bias.high.x1, [&](int v) { return stageFirAt(s + v); }, preparedBias[0]);
    for (int t = 0; t < counts.steps(kDcBlockerLag); ++t) {
        const int i = t * kChunk;
        const int evenLag = evenLagBuffer(t), oddLag = evenLag ^ 1;
        const int dcAt = (t - kDcBlockerLag) * kChunk;
        const BiasChunk& prepared = preparedBias[t & 1];
        const int mBias = counts(t);
        if (counts(t + 1) > 0)
            prepareBias(bias, lastCurve(prepared), [&](int v) { return stageFirAt(s + i + kChunk + v); },
                        preparedBias[(t + 1) & 1]);
        interleave(
            counts.allWhole(t, kDcBlockerLag),
            {mBias, counts(t - kTrebleLag), counts(t - kMidLag), counts(t - kBassLag), counts(t - kDcBlockerLag)},
            [&](int j) { biased[i + j] = stepBias(bias, prepared, j); },
            [&](int j) { trebleOut[evenLag][j] = stepBiquad(treble, trebleFeed[evenLag], j); },
            [&](int j) { midOut[evenLag][j] = stepBiquad(mid, midFeed[evenLag], j); },
            [&](int j) { bassOut[evenLag][j] = stepBiquad(bass, bassFeed[evenLag], j); },
            [&](int j) { y[dcAt + j] = stepHighPass(dcBlocker, dcFeed[evenLag], j); });
        if (mBias > 0)
            finishBias(bias, prepared, mBias);
        // The chunks the sections run on at the next step.
        const int trebleNext = t + 1 - kTrebleLag, midNext = t + 1 - kMidLag, bassNext = t + 1 - kBassLag;
        if (counts(trebleNext) > 0) {
            const int c = trebleNext * kChunk;
#pragma GCC unroll 8
            for (int v = 0; v < kChunk; v += kLanes)
                store(preampOut + c + v, stageFirAt(b + c + v));
            feedAfter(treble, trebleFeed[evenLag], trebleFeed[oddLag],
                      [&](int v) { return load(preampOut + c + v) + kAntiDenormal; });
        }
        if (counts(midNext) > 0)
            feedAfter(mid, midFeed[evenLag], midFeed[oddLag],
                      [&](int v) { return load(trebleOut[oddLag] + v); });
        if (counts(bassNext) > 0)
            feedAfter(bass, bassFeed[evenLag], bassFeed[oddLag],
                      [&](int v) { return load(midOut[oddLag] + v); });
        const int powerChunk = t - kPowerLag;
        const int mPower = counts(powerChunk);
        if (mPower > 0) {
            const int c = powerChunk * kChunk;
            const double* tone = bassOut[oddLag];
            // v − v == 0 is false for infinities and NaN; a short chunk's lanes past it hold
            // nothing to check.
            if (mPower == kChunk) {
#pragma GCC unroll 8
                for (int v = 0; v < kChunk; v += kLanes) {
                    const Vec x = load(tone + v);
                    finite &= (x - x == 0);
                }
            } else {
                for (int j = 0; j < mPower; ++j)
                    diverged |= !(tone[j] - tone[j] == 0);
            }
#pragma GCC unroll 8
            for (int v = 0; v < kChunk; v += kLanes)
                store(shaped + c + v, powerShaper(clipToLevel(load(tone + v) + kAntiDenormal)));
#pragma GCC unroll 8
            for (int v = 0; v < kChunk; v += kLanes)
                store(saturated + c + v, powerSaturate(stageFirAt(p1 + c + v), powerGain, powerSaturation));
#pragma GCC unroll 8
            for (int v = 0; v < kChunk; v += kLanes)
                store(smoothed + c + v, stageFirAt(p2 + c + v));
            feedAfter(dcBlocker, dcFeed[evenLag], dcFeed[oddLag],
                      [&](int v) { return load(smoothed + c + v); });
        }
    }
    if (counts.chunks > 0) {
        const int last = counts.chunks - 1;
        finishFeed(treble, trebleFeed[evenLagBuffer(last)], counts(last));
        finishFeed(mid, midFeed[evenLagBuffer(last)], counts(last));
        finishFeed(bass, bassFeed[evenLagBuffer(last)], counts(last));
        finishFeed(dcBlocker, dcFeed[evenLagBuffer(last)], counts(last));
    }
    for (int k = 0; k < kLanes; ++k)
        diverged |= finite[k] == 0;
    step.bias = bias;
    step.treble = treble;
    step.mid = mid;
    step.bass = bass;
    step.dcBlocker = dcBlocker;
    return diverged;
}
