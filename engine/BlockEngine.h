// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>

#include "engine/BlockKernels.h"
#include "engine/FusedSteps.h"
#include "engine/Stages.h"

// The instruction sets the engine's vector steps are built for.
enum class BlockKernelSet { kBaseline, kAvx2, kAvx512 };

// Runs the chain over a host block one processing step at a time, in sub-blocks of up to
// kSubBlock samples at the effective rate. The FIR kernels and the shapers have no feedback and
// run with the samples in SIMD lanes; of the biquads and one-poles only the feedback terms run as
// scalar recursions with their state in locals, the terms that need only the inputs come from
// vectors. Each recursive section is fused with the vector steps next to it into a loop over
// chunks of 16 samples, 8 in the baseline set (bias step → FIR → next stage's shelves → shaper A; the
// last bias step → tone stack → power amp → DC blocker), with the sections chunks apart sharing
// one serial loop, so that neighbouring recursions overlap. Every sample gets exactly the
// operations of the per-sample chain in the same order, so the output is the same bits.
//
// While it renders, the engine holds the signal state itself: every ring as a linear buffer (its
// newest entries, then each sub-block's samples after them, sliding along the buffer), the ring
// counters and the filter histories. The settings stay with the stages: the engine reads them,
// with the output's, once each time they change (settingsChanged) and renders every block from that
// copy. The engine takes the state from the stages when it renders without holding it, and
// writes it back, exactly as the per-sample chain would have left it, when asked (syncStages,
// release). The per-sample chain can therefore take over after any block, and the other way round.
class BlockEngine {
public:
    // Long enough that a 512-frame block at 2× is one sub-block.
    static constexpr int kSubBlock = 1024;
    static_assert(kSubBlock % kBlockKernelChunk == 0, "the vector steps write whole chunks");
    static_assert(kSubBlock <= kBlockKernelMaxSamples, "the vector steps' chunk tables cover a sub-block");

    // Every kernel set, the preferred first.
    static constexpr BlockKernelSet kKernelSets[] = {BlockKernelSet::kAvx512, BlockKernelSet::kAvx2,
                                                     BlockKernelSet::kBaseline};

    // Picks the first of kKernelSets that this build has and this CPU can run; a build with one set
    // alone (DROVASK_KERNELS) takes that one without asking the CPU. Allocates the buffers (about
    // 250 KB); throws std::bad_alloc when that fails.
    BlockEngine();
    ~BlockEngine();

    BlockEngine(const BlockEngine&) = delete;
    BlockEngine& operator=(const BlockEngine&) = delete;

    // Forces one instruction set; false (and no change) when this build or this CPU lacks it.
    bool useKernels(BlockKernelSet set);
    static bool isAvailable(BlockKernelSet set);
    // "baseline", "avx2" or "avx512": the set's name in DROVASK_KERNELS and in its table.
    static const char* nameOf(BlockKernelSet set);
    const BlockKernels& kernels() const { return *kernels_; }

    // The settings have been recomputed: reads the stages' (coefficients and gains) and takes the
    // oversampling factor (1 or 2) and the master gain of the output. Before the first render.
    void settingsChanged(const Stages& stages, std::uint32_t oversampling, double masterGain);

    // Renders frames host samples from in to out0 and out1 (y × masterGain rounded to float) with
    // the settings of the last settingsChanged, taking the signal state from the stages first if
    // the engine does not hold it. True when a tone-stack output was not finite.
    bool render(const Stages& stages, const float* in, float* out0, float* out1, std::int32_t frames);

    // Writes the signal state the engine holds into the stages: rings, ring positions and
    // counters, filter histories. The engine goes on holding it and rendering from its own copy:
    // changes made to the stages' signal state afterwards are not seen (release for that).
    void syncStages(const Stages& stages) const;
    // As syncStages, then the stages hold the state again: whatever changes it next (the
    // per-sample chain, a reset) is what the engine takes when it renders again.
    void release(const Stages& stages);
    bool holdsState() const { return holding_; }

private:
    struct Buffers;

    void adopt(const Stages& stages);
    bool renderSubBlock(const float* in, float* out0, float* out1, int frames);

    const BlockKernels* kernels_;
    std::unique_ptr<Buffers> buffers_;
    bool holding_ = false;
    bool advanced_ = false;     // a sample has run since the state was taken
    int at_ = 0;                // where the next sub-block's samples go in every ring buffer
    std::uint32_t preampCounter_ = 0;
    std::uint32_t powerCounter_ = 0;
    std::uint32_t inputNewest_ = 0;
    // The settings as settingsChanged took them: the oversampling factor and the master gain, and
    // in the fused steps' records the sections' coefficients and the stages' gains. The records
    // hold the sections' history while the engine holds the state.
    std::uint32_t oversampling_ = 2;
    double masterGain_ = 0.0;
    FusedSteps steps_ = {};
};
