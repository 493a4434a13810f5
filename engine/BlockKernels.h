// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/KernelBiasIntoNextStage.h"
#include "engine/KernelBiasIntoOutput.h"
#include "engine/KernelHeadStage.h"

// The vector steps of the block engine. Each runs one step of the chain over a whole sub-block
// with one sample per SIMD lane; every lane performs exactly the operations of the per-sample
// objects in their order, so the results are the same bits.
//
// A linear buffer holds a ring's history followed by the sub-block: s[0..27] are the 28 samples
// before the sub-block (oldest first) and s[28 + i] is sample i, so the 29 taps of sample i read
// s[i..i + 28]. Destinations d point at the sub-block part of their buffer (d[i] is sample i).
// The vector steps work in whole chunks (of up to kBlockKernelChunk samples): after a sub-block
// whose length is not a whole number of chunks, the entries up to the next chunk boundary hold
// values that nothing reads. A buffer's sub-block part is therefore a whole number of chunks long.
//
// The same loops are compiled once per instruction set; BlockEngine picks one table per instance.
// Each fused step takes the record of what it carries of the chain, its recursive sections and
// the settings around them (engine/FusedSteps.h), and leaves the sections' history in it.
// The longest chunk of any kernel set (16 samples; 8 in the baseline set, engine/KernelVector.h).
constexpr int kBlockKernelChunk = 16;
// The longest sub-block a vector step is called for.
constexpr int kBlockKernelMaxSamples = 1024;
// The entries of a ring's history in front of a sub-block: what a 29-tap FIR reads before a sample.
constexpr int kBlockKernelHistory = 28;
// Sub-blocks of fewer samples run a set's table for short sub-blocks, where it has one.
constexpr int kBlockKernelShortSubBlock = 256;

struct BlockKernels {
    const char* name;
    // Null, or the same set's table with shorter chunks, for sub-blocks of fewer than
    // kBlockKernelShortSubBlock samples (the fused steps' fill and drain then cost less).
    const BlockKernels* shortSubBlocks;

    // e[i] = x × oversampling + 1e-24 for the host samples x, at 2× each followed by 0 + 1e-24.
    void (*loadInput)(const float* in, double* e, int frames, std::uint32_t oversampling);

    // The fused steps run chunks of a few samples through a recursive section and the vector
    // steps around it, so that one section's recursion overlaps the next one's and the FIR work.

    // a[28 + i] = shaperA(high(low(clip(InputFir(e at i) × inputGain + 1e-24)))).
    void (*headStage)(const double* e, double* a, int n, KernelHeadStage& step);
    // b[28 + i] = bias(StageFir(s at i)); then a[28 + i] = shaperA(driveGain × high(low(StageFir(b at i)))).
    // Only stage 2 has the drive gain; for the others it is 1, which leaves the product bit for bit.
    void (*biasIntoNextStage)(const double* s, double* b, double* a, int n, KernelBiasIntoNextStage& step);
    // The last bias step (b[28 + i] = bias(StageFir(s at i))), its FIR into r (the preamp's output
    // ring), the tone stack, the power amp's rings p1, p2, p3 and the DC blocker into y[i]. True
    // when a tone-stack output was not finite.
    bool (*biasIntoOutput)(const double* s, double* b, double* r, double* p1, double* p2, double* p3, double* y,
                           int n, KernelBiasIntoOutput& step);

    // Shape-B steps in series: with s + k × stride the linear view of buffer k (k = 0..steps),
    // buffer k + 1's sub-block gets shaperB(StageFir(buffer k at i)).
    void (*shapeBSteps)(double* s, std::ptrdiff_t stride, int steps, int n);

    // out0[f] = out1[f] = y[f × oversampling] × gain, rounded to float. The outputs may be the
    // host's input buffer.
    void (*writeOutput)(const double* y, float* out0, float* out1, int frames, double gain,
                        std::uint32_t oversampling);
};

// The baseline build (SSE2 on x86), the AVX2 build (with its table for short sub-blocks) and the
// AVX-512 build; each exists only where the build has it (DROVASK_KERNELS in CMakeLists.txt).
extern const BlockKernels kBlockKernelsBaseline;
extern const BlockKernels kBlockKernelsAvx2;
extern const BlockKernels kBlockKernelsAvx2Short;
extern const BlockKernels kBlockKernelsAvx512;
