#pragma once

#include <cstdint>

#include "plugin/BlockKernels.h"

struct AmpChain;

// The instruction sets the engine's vector steps are built for.
enum class BlockKernelSet { kBaseline, kAvx2 };

// Runs the chain over a host block one processing step at a time, in sub-blocks of up to
// kSubBlock samples at the effective rate. The FIR kernels and the shapers have no feedback and
// run with the samples in SIMD lanes; of the biquads and one-poles only the feedback terms run as
// scalar recursions with their state in locals, the terms that need only the inputs come from
// vectors. Each recursive section is fused with the vector steps next to it into a loop over
// chunks of 8 samples (bias step → FIR → next stage's shelves → shaper A; the last bias step →
// tone stack → power amp → DC blocker), with the sections chunks apart sharing one serial loop,
// so that neighbouring recursions overlap. Every
// sample gets exactly the operations of the per-sample chain in the same order, so the output is
// the same bits.
//
// The per-sample objects stay the owners of the settings and the state: each ring is copied into
// a linear buffer (its newest 28 entries, then the sub-block), and the sub-block's values are
// written back at the positions the per-sample chain would have used, with the counters, ring
// positions and filter histories advanced to match. The per-sample chain can therefore take over
// after any block, and the other way round.
class BlockEngine {
public:
    // Long enough that a 512-frame block at 2× is one sub-block; the buffers stay within L2.
    static constexpr int kSubBlock = 1024;
    static constexpr int kHistory = 28;
    static constexpr int kLinear = kHistory + kSubBlock;
    static_assert(kSubBlock % kBlockKernelChunk == 0, "the vector steps write whole chunks");
    static_assert(kSubBlock <= kBlockKernelMaxSamples, "the vector steps' chunk tables cover a sub-block");

    // Picks AVX2 when the CPU has it, the baseline otherwise.
    BlockEngine();

    // Forces one instruction set; false (and no change) when this build or this CPU lacks it.
    bool useKernels(BlockKernelSet set);
    static bool isAvailable(BlockKernelSet set);
    const BlockKernels& kernels() const { return *kernels_; }

    // Renders frames host samples from in to out0 and out1 (y × masterGain rounded to float) at
    // the given oversampling factor (1 or 2). The chain's settings must be refreshed already.
    void render(AmpChain& chain, const float* in, float* out0, float* out1, std::int32_t frames,
                std::uint32_t oversampling);

private:
    void renderSubBlock(AmpChain& chain, const float* in, float* out0, float* out1, int frames,
                        std::uint32_t oversampling);

    const BlockKernels* kernels_;
    double input_[kLinear];
    double ping_[kLinear];
    double pong_[kLinear];
    double power1_[kLinear];
    double power2_[kLinear];
    double power3_[kLinear];
    double output_[kSubBlock];
};
