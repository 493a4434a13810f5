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
// address. With AVX-512 a window at an address that is not a multiple of 64 bytes spans two cache
// lines and takes two load slots: AlignedWindows<R> loads the aligned vectors the windows lie in
// and builds every other window from two of them with valignq, loading the rest. Both give the same
// windows, so the same sums. Only the shape-B steps read their windows so (7 % faster at 256
// frames); in the fused steps, which hold more in registers, windows built from aligned vectors
// measured slower.
struct UnalignedWindows {
    static Vec stageFir(const double* s) { return stageFirAt(s); }
};

#if defined(__AVX512F__)
// The 8 samples Q samples after the start of the aligned vectors a.
template <int Q>
__attribute__((always_inline)) inline Vec windowAt(const Vec* a)
{
    if constexpr (Q % 8 == 0)
        return a[Q / 8];
    else
        return reinterpret_cast<Vec>(_mm512_mask_alignr_epi64(reinterpret_cast<__m512i>(a[Q / 8]), 0xff,
                                                              reinterpret_cast<__m512i>(a[Q / 8 + 1]),
                                                              reinterpret_cast<__m512i>(a[Q / 8]), Q % 8));
}

// The window Q samples after base: from the aligned vectors a where shuffled, else loaded.
template <int Q, bool kShuffled>
__attribute__((always_inline)) inline Vec windowOrLoad(const Vec* a, const double* base)
{
    if constexpr (kShuffled || Q % 8 == 0)
        return windowAt<Q>(a);
    else
        return load(base + Q);
}

// StageFir at s = base + R, base 64-byte aligned: the vectors base[8j..8j + 7] that hold s[0..35],
// then old(k) = s[28 − k..35 − k].
template <int R, int... K>
__attribute__((always_inline)) inline Vec stageFirFromAligned(const double* base, std::integer_sequence<int, K...>)
{
    constexpr int kVectors = (R + 35) / 8 + 1;
    const double* p = static_cast<const double*>(__builtin_assume_aligned(base, 64));
    Vec a[kVectors];
#pragma GCC unroll 8
    for (int j = 0; j < kVectors; ++j)
        a[j] = load(p + 8 * j);
    // Half the windows shuffled, half loaded, which keeps both the load and the shuffle ports busy:
    // 3 % faster than all shuffled, 7 % than all loaded.
    const Vec old[] = {windowOrLoad<R + 28 - K, K % 2 == 0>(a, base)...};
    return stageFirSum<Vec>([&](int k) { return old[k]; });
}

// The buffer read lies R doubles past a 64-byte boundary (R = 0..7).
template <int R>
struct AlignedWindows {
    __attribute__((always_inline)) static Vec stageFir(const double* s)
    {
        return stageFirFromAligned<R>(s - R, std::make_integer_sequence<int, 29>{});
    }
};
#endif

// Runs body(windows) with the windows that suit the buffer s: AlignedWindows<R> with AVX-512, R
// from the address of s, UnalignedWindows otherwise.
template <typename Body>
inline void withWindows(Body body, const double* s)
{
#if defined(__AVX512F__)
    switch (reinterpret_cast<std::uintptr_t>(s) / sizeof(double) % kLanes) {
    case 0: return body(AlignedWindows<0>{});
    case 1: return body(AlignedWindows<1>{});
    case 2: return body(AlignedWindows<2>{});
    case 3: return body(AlignedWindows<3>{});
    case 4: return body(AlignedWindows<4>{});
    case 5: return body(AlignedWindows<5>{});
    case 6: return body(AlignedWindows<6>{});
    default: return body(AlignedWindows<7>{});
    }
#else
    (void)s;
    body(UnalignedWindows{});
#endif
}
