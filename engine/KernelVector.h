// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The vector type of the block engine's kernels: GCC vector types of one register's width (eight
// doubles with AVX-512, four with AVX, two otherwise), on which every lane performs the scalar
// operations in the scalar order. Part of a kernel unit: include inside its unnamed namespace,
// after engine/BlockKernels.h.

#if defined(__AVX512F__)
constexpr int kLanes = 8;
#elif defined(__AVX__)
constexpr int kLanes = 4;
#else
constexpr int kLanes = 2;
#endif
typedef double Vec __attribute__((vector_size(kLanes * sizeof(double))));
typedef float Floats __attribute__((vector_size(kLanes * sizeof(float))));
// What a comparison of two Vec gives: all ones in a lane where it holds, 0 elsewhere.
typedef long long VecMask __attribute__((vector_size(kLanes * sizeof(long long))));

// The samples a fused step's serial loop runs per phase and step. With AVX-512, chunks of two
// vectors measured 7–9 % faster at 256 and 1024 frames than chunks of one, and 3–5 % at 64;
// chunks of four were another 2–3 % faster at 256 and 1024 frames but 3 % slower at 64. With AVX2,
// chunks of four vectors take fewer instructions than chunks of two (1391 against 1501 per frame
// at 1024 frames) and measured 3–4 % faster at 256 and 1024 frames, but 3–4 % slower at 32 and
// 1.5–2.5 % at 64, where the skew's fill and drain span twice the samples: the AVX2 set has a
// second unit with chunks of two vectors (DROVASK_SHORT_CHUNKS, BlockKernelsAvx2Short.cpp) for
// sub-blocks shorter than kBlockKernelShortSubBlock.
#if defined(DROVASK_SHORT_CHUNKS)
constexpr int kChunk = 2 * kLanes;
#else
constexpr int kChunk = kLanes == 2 ? 8 : 16;
#endif
static_assert(kChunk % kLanes == 0, "a chunk is whole vectors");
constexpr int kChunkVectors = kChunk / kLanes;
static_assert(kBlockKernelChunk % kChunk == 0, "whole chunks of the longest are whole chunks of this one");

inline Vec load(const double* p)
{
    Vec v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

inline void store(double* p, Vec v) { __builtin_memcpy(p, &v, sizeof v); }

// The lanes of the pair (previous vector, current vector) one and two samples before the current
// vector's: lane k holds the value of sample k − 1 (k − 2). interleaveLow and interleaveHigh give
// the lanes of the first and of the second half of a and b alternately, (a0, b0, a1, b1, ...) and
// (a[kLanes / 2], b[kLanes / 2], ...); evenLanes the even lanes of the pair (a, b).
#if defined(__AVX512F__)
inline Vec oneBefore(Vec previous, Vec current)
{
    return __builtin_shufflevector(previous, current, 7, 8, 9, 10, 11, 12, 13, 14);
}
inline Vec twoBefore(Vec previous, Vec current)
{
    return __builtin_shufflevector(previous, current, 6, 7, 8, 9, 10, 11, 12, 13);
}
inline Vec interleaveLow(Vec a, Vec b) { return __builtin_shufflevector(a, b, 0, 8, 1, 9, 2, 10, 3, 11); }
inline Vec interleaveHigh(Vec a, Vec b) { return __builtin_shufflevector(a, b, 4, 12, 5, 13, 6, 14, 7, 15); }
inline Vec evenLanes(Vec a, Vec b) { return __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14); }
#elif defined(__AVX__)
inline Vec oneBefore(Vec previous, Vec current) { return __builtin_shufflevector(previous, current, 3, 4, 5, 6); }
inline Vec twoBefore(Vec previous, Vec current) { return __builtin_shufflevector(previous, current, 2, 3, 4, 5); }
inline Vec interleaveLow(Vec a, Vec b) { return __builtin_shufflevector(a, b, 0, 4, 1, 5); }
inline Vec interleaveHigh(Vec a, Vec b) { return __builtin_shufflevector(a, b, 2, 6, 3, 7); }
inline Vec evenLanes(Vec a, Vec b) { return __builtin_shufflevector(a, b, 0, 2, 4, 6); }
#else
inline Vec oneBefore(Vec previous, Vec current) { return __builtin_shufflevector(previous, current, 1, 2); }
inline Vec twoBefore(Vec previous, Vec /*current*/) { return previous; }
inline Vec interleaveLow(Vec a, Vec b) { return __builtin_shufflevector(a, b, 0, 2); }
inline Vec interleaveHigh(Vec a, Vec b) { return __builtin_shufflevector(a, b, 1, 3); }
inline Vec evenLanes(Vec a, Vec b) { return __builtin_shufflevector(a, b, 0, 2); }
#endif
