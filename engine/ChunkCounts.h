// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The chunk table of a sub-block, through which the phases of a fused step find their samples.
// A fused step runs its phases skewed: at step t, the phase of lag L works on chunk t − L, so a
// step whose phases lag by up to kMaxSkew chunks passes over up to kMaxSkew chunks before and after
// the sub-block, which hold 0 samples. Looked up once per phase and step, where working the counts
// out each time cost a few percent of the fused steps. Part of a kernel unit: include inside its
// unnamed namespace, after engine/KernelVector.h.

constexpr int kMaxSkew = 8;

struct ChunkCounts {
    int m[kBlockKernelMaxSamples / kChunk + 2 * kMaxSkew + 2];
    int whole;   // the chunks of kChunk samples
    int chunks;  // and with the short last one

    explicit ChunkCounts(int n) : whole(n / kChunk), chunks((n + kChunk - 1) / kChunk)
    {
        for (int c = 0; c < kMaxSkew; ++c)
            m[c] = 0;
        for (int c = 0; c < whole; ++c)
            m[kMaxSkew + c] = kChunk;
        m[kMaxSkew + whole] = n % kChunk;
        for (int c = whole + 1; c <= whole + 1 + kMaxSkew; ++c)
            m[kMaxSkew + c] = 0;
    }

    // The samples of chunk c, for −kMaxSkew <= c <= chunks + kMaxSkew.
    int operator()(int c) const { return m[kMaxSkew + c]; }

    // The steps of a fused step whose last phase lags by largestLag: the last chunk's turn comes in
    // that phase at step chunks − 1 + largestLag.
    int steps(int largestLag) const { return chunks + largestLag; }

    // At step t, every phase with a lag of 0..largestLag has a whole chunk.
    bool allWhole(int t, int largestLag) const { return t >= largestLag && t < whole; }
};

// Fused steps keep the chunks of a phase in two buffers, by chunk parity: what one step writes for
// chunk c, the next reads while its serial loop writes chunk c + 1's. At step t, this buffer holds
// the chunks at an even lag (t, t − 2, ...), the other one those at an odd lag. Before chunk 0 comes
// an odd one.
inline int evenLagBuffer(int t) { return t & 1; }
constexpr int kBufferBeforeFirstChunk = 1;
