// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The serial loop of a fused step: the recursions of its phases, each on its own chunk. Part of a
// kernel unit: include inside its unnamed namespace, after engine/KernelVector.h.

// Runs the serial body of one phase over a chunk of m samples, a full chunk in a loop of fixed count.
template <typename A>
inline void overChunk(int m, A a)
{
    if (m == kChunk) {
#pragma GCC unroll 16
        for (int j = 0; j < kChunk; ++j)
            a(j);
    } else {
        for (int j = 0; j < m; ++j)
            a(j);
    }
}

// Runs the serial bodies of the phases of a fused step, phase k on its own chunk of m[k] samples.
// When every phase has a full chunk (full, which the caller knows from the step's position), they
// run in one loop of fixed count, so that the phases' recursions, which do not depend on each other
// within the loop, overlap.
template <typename... Phases>
inline void interleave(bool full, const int (&m)[sizeof...(Phases)], Phases... phases)
{
    if (full) {
#pragma GCC unroll 16
        for (int j = 0; j < kChunk; ++j)
            (phases(j), ...);
    } else {
        // Filling or draining the skew: each phase that has samples runs on its own, a full chunk
        // unrolled; the out-of-order core still overlaps these independent recursions.
        int k = 0;
        (
            [&] {
                if (m[k] > 0)
                    overChunk(m[k], phases);
                ++k;
            }(),
            ...);
    }
}
