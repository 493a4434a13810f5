// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/BlockEngine.h"

#include <cstring>

#include "amp/PreampLayout.h"
#include "dsp/RingTaps.h"
#include "engine/CarriedTransfer.h"
#include "engine/CpuFeatures.h"

namespace {

constexpr int kStageKept = Preamp::kRingSize;  // a stage ring's entries, kept so that it can be written back whole
constexpr int kInputKept = 64;  // the input FIR's ring
constexpr std::uint32_t kStageMask = kStageKept - 1;
constexpr std::uint32_t kInputMask = kInputKept - 1;

// A ring buffer holds the kept entries before the position of the next sub-block, the
// sub-block, and one chunk that the vector steps may write past its end. The position slides on
// by every sub-block, so that the kept entries need no copying, and goes back to the start, the
// kept entries with it, when the next sub-block would not fit.
constexpr int kCapacity = kStageKept + BlockEngine::kSubBlock + kBlockKernelChunk;

// The ring buffers: the preamp's used rings stage by stage, slot by slot (PreampLayout), the
// preamp's output ring last of them, then the power amp's rings 1..3.
constexpr int kOutputStage = PreampLayout::kOutputStage;
struct FirstRings {
    int of[kOutputStage + 1];  // the ring buffer of stage s's slot 1
    constexpr FirstRings() : of()
    {
        for (int s = 2; s <= kOutputStage; ++s)
            of[s] = of[s - 1] + PreampLayout::lastSlot(s - 1);
    }
};
constexpr FirstRings kFirstRings;
constexpr int ringOf(int s, int slot) { return kFirstRings.of[s] + slot - 1; }
constexpr int kPreampOutputRing = ringOf(kOutputStage, 1);
constexpr int kPowerAmpRings = 3;
constexpr int powerAmpRing(int r) { return kPreampOutputRing + r; }
constexpr int kRings = powerAmpRing(kPowerAmpRings) + 1;
static_assert(PreampLayout::lastSlot(kOutputStage) == 1, "the output stage has one ring, the last of the preamp's");

// A ring's entries, oldest first (newest is the position of the last write), into kept, or the
// other way round.
template <std::uint32_t kMask>
void takeRing(const double* ring, std::uint32_t newest, double* kept)
{
    for (std::uint32_t i = 0; i <= kMask; ++i)
        kept[i] = ring[(newest + 1u + i) & kMask];
}
template <std::uint32_t kMask>
void giveRing(double* ring, std::uint32_t newest, const double* kept)
{
    for (std::uint32_t i = 0; i <= kMask; ++i)
        ring[(newest + 1u + i) & kMask] = kept[i];
}

// The table of a set this build has, null for the others.
const BlockKernels* kernelsFor(BlockKernelSet set)
{
    switch (set) {
    case BlockKernelSet::kBaseline:
#if defined(DROVASK_BASELINE_KERNELS)
        return &kBlockKernelsBaseline;
#else
        break;
#endif
    case BlockKernelSet::kAvx2:
#if defined(DROVASK_AVX2_KERNELS)
        return &kBlockKernelsAvx2;
#else
        break;
#endif
    case BlockKernelSet::kAvx512:
#if defined(DROVASK_AVX512_KERNELS)
        return &kBlockKernelsAvx512;
#else
        break;
#endif
    }
    return nullptr;
}

bool cpuRuns(BlockKernelSet set)
{
    // Asked once per process: in a virtual machine every cpuid traps to the hypervisor.
    static const bool avx2 = cpu_features::hasAvx2();
    static const bool avx512 = cpu_features::hasAvx512();
    switch (set) {
    case BlockKernelSet::kBaseline:
        return true;
    case BlockKernelSet::kAvx2:
        return avx2;
    case BlockKernelSet::kAvx512:
        return avx512;
    }
    return false;
}

// The first set of kKernelSets that this build has and the CPU runs. Every build with the
// baseline finds one; without it the build has one set alone (DROVASK_KERNELS), made for CPUs
// that have it, which is taken as it is.
const BlockKernels* preferredKernels()
{
    const BlockKernels* built = nullptr;
    for (BlockKernelSet set : BlockEngine::kKernelSets) {
        if (const BlockKernels* kernels = kernelsFor(set)) {
            if (cpuRuns(set))
                return kernels;
            built = kernels;
        }
    }
    return built;
}

}  // namespace

struct BlockEngine::Buffers {
    // The input FIR's kept entries reach kInputKept − kStageKept further back than a stage ring's.
    double input[kInputKept - kStageKept + kCapacity];
    // One array for all the ring buffers, kCapacity apart, so that a kernel may step from one
    // ring to the next.
    double rings[kRings * kCapacity];

    double* ring(int index) { return rings + index * kCapacity; }
    const double* ring(int index) const { return rings + index * kCapacity; }
    double output[kSubBlock];
};

BlockEngine::BlockEngine() : kernels_(preferredKernels()), buffers_(new Buffers()) {}

BlockEngine::~BlockEngine() = default;

bool BlockEngine::isAvailable(BlockKernelSet set) { return kernelsFor(set) != nullptr && cpuRuns(set); }

const char* BlockEngine::nameOf(BlockKernelSet set)
{
    switch (set) {
    case BlockKernelSet::kBaseline:
        return "baseline";
    case BlockKernelSet::kAvx2:
        return "avx2";
    case BlockKernelSet::kAvx512:
        return "avx512";
    }
    return "";
}

bool BlockEngine::useKernels(BlockKernelSet set)
{
    if (!isAvailable(set))
        return false;
    kernels_ = kernelsFor(set);
    return true;
}

void BlockEngine::adopt(const Stages& stages)
{
    const Preamp& preamp = stages.preamp;
    const PowerAmp& powerAmp = stages.powerAmp;
    const InputFir& inputFir = stages.inputFir;
    Buffers& buffers = *buffers_;

    at_ = kStageKept;
    preampCounter_ = preamp.counter;
    powerCounter_ = powerAmp.counter;
    inputNewest_ = static_cast<std::uint32_t>(inputFir.writeIndex) & kInputMask;
    // The kept entries end just before the position at_.
    takeRing<kInputMask>(inputFir.ring, inputNewest_, buffers.input);
    for (int s = 1; s <= kOutputStage; ++s)
        for (int slot = 1; slot <= PreampLayout::lastSlot(s); ++slot)
            takeRing<kStageMask>(preamp.rings[s][slot], preampCounter_, buffers.ring(ringOf(s, slot)));
    for (int r = 1; r <= kPowerAmpRings; ++r)
        takeRing<kStageMask>(powerAmp.rings[r], powerCounter_, buffers.ring(powerAmpRing(r)));

    // The sections, coefficients and history, as the fused steps' records list them.
    transfer<Transfer::kTake>(steps_, stages);

    advanced_ = false;
    holding_ = true;
}

void BlockEngine::syncStages(const Stages& stages) const
{
    if (!holding_)
        return;
    Preamp& preamp = stages.preamp;
    PowerAmp& powerAmp = stages.powerAmp;
    InputFir& inputFir = stages.inputFir;
    const Buffers& buffers = *buffers_;

    // The kept entries end just before the position at_ (the input's reach further back by
    // kInputKept − kStageKept, which its buffer has in front).
    const int kept = at_ - kStageKept;
    giveRing<kInputMask>(inputFir.ring, inputNewest_, buffers.input + kept);
    inputFir.writeIndex = static_cast<std::int32_t>(inputNewest_);
    for (int s = 1; s <= kOutputStage; ++s)
        for (int slot = 1; slot <= PreampLayout::lastSlot(s); ++slot)
            giveRing<kStageMask>(preamp.rings[s][slot], preampCounter_, buffers.ring(ringOf(s, slot)) + kept);
    for (int r = 1; r <= kPowerAmpRings; ++r)
        giveRing<kStageMask>(powerAmp.rings[r], powerCounter_, buffers.ring(powerAmpRing(r)) + kept);
    preamp.counter = preampCounter_;
    powerAmp.counter = powerCounter_;
    if (advanced_) {
        settleRingTaps(preamp.positions, preampCounter_);
        settleRingTaps(powerAmp.positions, powerCounter_);
    }

    // The sections' history, as the fused steps' records list them.
    transfer<Transfer::kGiveBack>(steps_, stages);
}

void BlockEngine::release(const Stages& stages)
{
    syncStages(stages);
    holding_ = false;
}

void BlockEngine::settingsChanged(const Stages& stages, std::uint32_t oversampling, double masterGain)
{
    oversampling_ = oversampling;
    masterGain_ = masterGain;
    // The sections' coefficients and the gains around them, as the fused steps' records list them.
    transfer<Transfer::kReadSettings>(steps_, stages);
}

bool BlockEngine::render(const Stages& stages, const float* in, float* out0, float* out1, std::int32_t frames)
{
    if (frames <= 0)
        return false;
    if (!holding_)
        adopt(stages);
    bool diverged = false;
    const std::int32_t framesPerSubBlock = kSubBlock / static_cast<std::int32_t>(oversampling_);
    for (std::int32_t f = 0; f < frames; f += framesPerSubBlock) {
        const std::int32_t count = frames - f < framesPerSubBlock ? frames - f : framesPerSubBlock;
        diverged |= renderSubBlock(in + f, out0 + f, out1 + f, count);
    }
    return diverged;
}

bool BlockEngine::renderSubBlock(const float* in, float* out0, float* out1, int frames)
{
    const std::uint32_t oversampling = oversampling_;
    Buffers& buffers = *buffers_;
    const int n = frames * static_cast<int>(oversampling);
    const BlockKernels& kernels =
        n < kBlockKernelShortSubBlock && kernels_->shortSubBlocks != nullptr ? *kernels_->shortSubBlocks : *kernels_;

    if (at_ + n + kBlockKernelChunk > kCapacity) {
        std::memmove(buffers.input, buffers.input + at_ - kStageKept, kInputKept * sizeof(double));
        for (int r = 0; r < kRings; ++r)
            std::memmove(buffers.ring(r), buffers.ring(r) + at_ - kStageKept, kStageKept * sizeof(double));
        at_ = kStageKept;
    }
    // A ring's linear view: s[0..27] the newest entries before the sub-block, s[28 + i] sample i.
    const auto linear = [&](int ring) { return buffers.ring(ring) + at_ - kBlockKernelHistory; };

    // The input FIR's history: the host samples times the factor, at 2× each followed by a zero,
    // all with the offset the per-sample tick adds.
    double* e = buffers.input + (kInputKept - kStageKept) + at_;
    kernels.loadInput(in, e, frames, oversampling);

    // The preamp. Each stage's first ring comes out of a fused step (the input FIR or the
    // previous stage's bias step, then the shelves and shaper A); the shape-B steps follow, then
    // the next fused step, from the bias step's FIR on.
    kernels.headStage(e - kBlockKernelHistory, linear(ringOf(1, 1)), n, steps_.head);
    bool diverged = false;
    for (int s = 1; s <= PreampLayout::kStages; ++s) {
        // A stage's rings are buffers one after the other, kCapacity apart.
        kernels.shapeBSteps(linear(ringOf(s, 1)), kCapacity, PreampLayout::shapeBSteps(s), n);
        const int slot = PreampLayout::biasSlot(s);
        const double* last = linear(ringOf(s, slot - 1));
        double* bias = linear(ringOf(s, slot));
        if (s < PreampLayout::kStages)
            kernels.biasIntoNextStage(last, bias, linear(ringOf(s + 1, 1)), n, steps_.fromStage(s));
        else
            // The last bias step runs on through the tone stack and the power amp.
            diverged = kernels.biasIntoOutput(last, bias, linear(kPreampOutputRing), linear(powerAmpRing(1)),
                                              linear(powerAmpRing(2)), linear(powerAmpRing(3)), buffers.output, n,
                                              steps_.output);
    }
    at_ += n;
    preampCounter_ += static_cast<std::uint32_t>(n);
    powerCounter_ += static_cast<std::uint32_t>(n);
    inputNewest_ = (inputNewest_ + static_cast<std::uint32_t>(n)) & kInputMask;
    advanced_ = true;

    // The first result of each pair at 2×, times the master gain, to both outputs.
    kernels.writeOutput(buffers.output, out0, out1, frames, masterGain_, oversampling);
    return diverged;
}
