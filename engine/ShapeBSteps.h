// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Inside a preamp stage, after its first ring: the shape-B steps, each shaperB(StageFir(ring
// before)) into the next ring, in series. No recursion: all in vectors. Part of a kernel unit:
// include inside its unnamed namespace, after engine/LinearFir.h.

#include "amp/Shapers.h"

// A sub-block's short last chunk, in as few vectors as it needs: out of line, so that the loop
// over whole chunks stays as it is.
template <typename Windows>
__attribute__((noinline)) void shapeBTail(Windows, const double* __restrict s, double* __restrict d, int m)
{
    for (int v = 0; v < m; v += kLanes)
        store(d + v, shaperB(Windows::stageFir(s + v)));
}

// d[i] = shaperB(StageFir(s at i)).
template <typename Windows>
inline void shapeBStep(Windows windows, const double* __restrict s, double* __restrict d, int n)
{
    const int end = n / kChunk * kChunk;
    if (end < n)
        shapeBTail(windows, s + end, d + end, n - end);
    for (int i = 0; i < end; i += kChunk) {
#pragma GCC unroll 8
        for (int v = 0; v < kChunk; v += kLanes)
            store(d + i + v, shaperB(Windows::stageFir(s + i + v)));
    }
}

// Buffer k's linear view is s + k × stride, and step k writes buffer k + 1's sub-block. Buffers a
// whole number of vectors apart (the engine's ring buffers) all lie as far past a vector boundary
// as the first, so that the windows are chosen once for the series.
void shapeBSteps(double* s, std::ptrdiff_t stride, int steps, int n)
{
    const auto series = [&](auto windows) {
        for (int k = 0; k < steps; ++k) {
            double* from = s + k * stride;
            shapeBStep(windows, from, from + stride + kBlockKernelHistory, n);
        }
    };
    if (stride % kLanes == 0)
        withWindows(series, s);
    else
        series(UnalignedWindows{});
}
