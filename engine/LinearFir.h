// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The two 29-tap FIRs on a linear buffer (engine/BlockKernels.h): at s, the 29 inputs of one sample
// are s[0..28], oldest first, and a vector of kLanes consecutive samples reads them all at once.
// Part of a kernel unit: include inside its unnamed namespace, after engine/KernelVector.h.

#include "dsp/FirSums.h"

inline Vec inputFirAt(const double* s)
{
    return inputFirSum<Vec>([s](int k) { return load(s + 28 - k); });
}

inline Vec stageFirAt(const double* s)
{
    return stageFirSum<Vec>([s](int k) { return load(s + 28 - k); });
}

// How a kernel reads its FIR windows: UnalignedWindows loads each of the 29 windows at its own
// address. Such a load often spans two cache lines (with AVX-512 always, unless the address is a
// multiple of 64 bytes) and then takes two load slots: AlignedWindows<R> loads the aligned vectors
// the windows lie in and builds windows from two neighbours with a shuffle. Both give the same
// windows, so the same sums. Only the shape-B steps read their windows so (AVX2 4 %, AVX-512 7 %
// faster at 256 frames); in the fused steps, which hold more in registers, the shuffled windows
// measured no faster.
struct UnalignedWindows {
    static Vec stageFir(const double* s) { return stageFirAt(s); }
};

#if defined(__AVX2__)
// The kLanes samples Q samples after the start of the aligned vectors a.
template <int Q>
__attribute__((always_inline)) inline Vec windowAt(const Vec* a)
{
    constexpr int kShift = Q % kLanes;
    const Vec low = a[Q / kLanes];
    if constexpr (kShift == 0) {
        return low;
    } else {
        const Vec high = a[Q / kLanes + 1];
#if defined(__AVX512F__)
        // valignq; the generic shuffle becomes a vpermt2pd with an index vector to load.
        return reinterpret_cast<Vec>(_mm512_mask_alignr_epi64(reinterpret_cast<__m512i>(low), 0xff,
                                                              reinterpret_cast<__m512i>(high),
                                                              reinterpret_cast<__m512i>(low), kShift));
#else
        return __builtin_shufflevector(low, high, kShift, kShift + 1, kShift + 2, kShift + 3);
#endif
    }
}

// Every other window is shuffled and the rest loaded, which keeps both the load and the shuffle
// ports busy: with AVX-512 3 % faster than all shuffled, with AVX2 (chunks of four vectors) 2–3 %.
constexpr bool isShuffled(int k) { return k % 2 == 0; }

// The window Q samples after base: from the aligned vectors a if shuffled, else loaded.
template <int Q, bool kShuffled>
__attribute__((always_inline)) inline Vec windowOrLoad(const Vec* a, const double* base)
{
    if constexpr (kShuffled || Q % kLanes == 0)
        return windowAt<Q>(a);
    else
        return load(base + Q);
}

// StageFir at s = base + R, base aligned to a vector: the aligned vectors that hold s[0..27 + kLanes],
// then old(k) = s[28 − k..27 − k + kLanes].
template <int R, int... K>
__attribute__((always_inline)) inline Vec stageFirFromAligned(const double* base, std::integer_sequence<int, K...>)
{
    constexpr int kVectors = (R + 28 + kLanes - 1) / kLanes + 1;
    const double* p = static_cast<const double*>(__builtin_assume_aligned(base, kLanes * sizeof(double)));
    Vec a[kVectors];
#pragma GCC unroll 16
    for (int j = 0; j < kVectors; ++j)
        a[j] = load(p + kLanes * j);
    const Vec old[] = {windowOrLoad<R + 28 - K, isShuffled(K)>(a, base)...};
    return stageFirSum<Vec>([&](int k) { return old[k]; });
}

// The buffer read lies R doubles past a vector boundary (R = 0..kLanes − 1).
template <int R>
struct AlignedWindows {
    __attribute__((always_inline)) static Vec stageFir(const double* s)
    {
        return stageFirFromAligned<R>(s - R, std::make_integer_sequence<int, 29>{});
    }
};

// body(AlignedWindows<r>).
template <int R, typename Body>
inline void withAlignedWindows(int r, Body body)
{
    if constexpr (R + 1 < kLanes) {
        if (r != R)
            return withAlignedWindows<R + 1>(r, body);
    }
    body(AlignedWindows<R>{});
}
#endif

// Runs body(windows) with the windows that suit the buffer s: AlignedWindows<R> with AVX2 and
// AVX-512, R from the address of s, UnalignedWindows otherwise.
template <typename Body>
inline void withWindows(Body body, const double* s)
{
#if defined(__AVX2__)
    withAlignedWindows<0>(static_cast<int>(reinterpret_cast<std::uintptr_t>(s) / sizeof(double) % kLanes), body);
#else
    (void)s;
    body(UnalignedWindows{});
#endif
}
