#include "plugin/BlockEngine.h"

#include <array>
#include <cstddef>
#include <utility>

#include "plugin/AmpChain.h"

namespace {

constexpr int kHistory = BlockEngine::kHistory;
constexpr std::uint32_t kStageMask = 31;  // Preamp and PowerAmp rings: 32 entries
constexpr std::uint32_t kInputMask = 63;  // InputFir history: 64 entries

// The ring copies: 58 runs of a few dozen entries per sub-block, which at small host blocks cost
// as much as a good part of the signal path. A memcpy of unknown size becomes a string instruction
// (slow to start) or a library call, so the copies are written out: the stage rings' by the tables
// further down, the input ring's and any run shorter than a ring in pairs of entries that start
// at even ring positions (so that no pair wraps), with single entries for an odd start and end.

// linear[i] = ring[(at + i) & mask] for i < count (ToRing false), or the other way round.
template <bool kToRing, int kCount>
inline void copyPairs(double* __restrict ring, std::uint32_t at, std::uint32_t mask, double* __restrict linear)
{
#pragma GCC unroll 32
    for (int i = 0; i + 2 <= kCount; i += 2) {
        double* r = ring + ((at + static_cast<std::uint32_t>(i)) & mask);
        if (kToRing)
            __builtin_memcpy(r, linear + i, 2 * sizeof(double));
        else
            __builtin_memcpy(linear + i, r, 2 * sizeof(double));
    }
}

template <bool kToRing>
inline void copyOne(double* ring, std::uint32_t at, std::uint32_t mask, double* linear, int i)
{
    double& r = ring[(at + static_cast<std::uint32_t>(i)) & mask];
    if (kToRing)
        r = linear[i];
    else
        linear[i] = r;
}

// A run of kCount entries (even): an odd start leaves a single entry at each end.
template <bool kToRing, int kCount>
inline void copyRun(double* ring, std::uint32_t at, std::uint32_t mask, double* linear)
{
    static_assert(kCount % 2 == 0, "an even run");
    if ((at & 1u) == 0) {
        copyPairs<kToRing, kCount>(ring, at, mask, linear);
    } else {
        copyOne<kToRing>(ring, at, mask, linear, 0);
        copyPairs<kToRing, kCount - 2>(ring, at + 1u, mask, linear + 1);
        copyOne<kToRing>(ring, at, mask, linear, kCount - 1);
    }
}

// A run of any length up to the ring's.
template <bool kToRing>
inline void copyRun(double* __restrict ring, std::uint32_t at, std::uint32_t mask, double* __restrict linear,
                    int count)
{
    int i = 0;
    if ((at & 1u) != 0 && count > 0)
        copyOne<kToRing>(ring, at, mask, linear, i++);
    for (; i + 2 <= count; i += 2) {
        double* r = ring + ((at + static_cast<std::uint32_t>(i)) & mask);
        if (kToRing)
            __builtin_memcpy(r, linear + i, 2 * sizeof(double));
        else
            __builtin_memcpy(linear + i, r, 2 * sizeof(double));
    }
    if (i < count)
        copyOne<kToRing>(ring, at, mask, linear, i);
}

// The stage rings (32 entries) are copied by straight-line code, one function per start position
// picked from a table: entries i and i + 1 go as a pair unless the ring wraps between them.
template <bool kToRing, int kStart, int kCount, int kI = 0>
void copyStageRun(double* __restrict ring, double* __restrict linear)
{
    if constexpr (kI < kCount) {
        constexpr int at = (kStart + kI) & static_cast<int>(kStageMask);
        if constexpr (kI + 1 < kCount && at != static_cast<int>(kStageMask)) {
            if (kToRing)
                __builtin_memcpy(ring + at, linear + kI, 2 * sizeof(double));
            else
                __builtin_memcpy(linear + kI, ring + at, 2 * sizeof(double));
            copyStageRun<kToRing, kStart, kCount, kI + 2>(ring, linear);
        } else {
            if (kToRing)
                ring[at] = linear[kI];
            else
                linear[kI] = ring[at];
            copyStageRun<kToRing, kStart, kCount, kI + 1>(ring, linear);
        }
    }
}

typedef void (*StageRunCopy)(double*, double*);

template <bool kToRing, int kCount, std::size_t... kStarts>
constexpr std::array<StageRunCopy, sizeof...(kStarts)> stageRunCopies(std::index_sequence<kStarts...>)
{
    return {&copyStageRun<kToRing, static_cast<int>(kStarts), kCount>...};
}

constexpr std::size_t kStageSize = kStageMask + 1;
// By the ring position of the run's first entry: the 28 history entries out of a ring, a whole
// ring's worth of samples into it.
constexpr std::array<StageRunCopy, kStageSize> kLoadStageHistory =
    stageRunCopies<false, kHistory>(std::make_index_sequence<kStageSize>());
constexpr std::array<StageRunCopy, kStageSize> kStoreStageRing =
    stageRunCopies<true, static_cast<int>(kStageSize)>(std::make_index_sequence<kStageSize>());

// Copies the 28 newest entries of a ring into linear[0..27], oldest first; newest is the position
// of the last write.
template <std::uint32_t kMask>
inline void loadHistory(const double* ring, std::uint32_t newest, double* linear)
{
    const std::uint32_t start = newest - (kHistory - 1);
    if constexpr (kMask == kStageMask)
        kLoadStageHistory[start & kMask](const_cast<double*>(ring), linear);
    else
        copyRun<false, kHistory>(const_cast<double*>(ring), start, kMask, linear);
}

// Writes the sub-block's n samples back where the per-sample chain writes them, sample i at
// position newest + 1 + i; only the last ring-size samples survive there.
template <std::uint32_t kMask>
inline void storeSubBlock(double* ring, std::uint32_t newest, const double* linear, int n)
{
    constexpr int size = static_cast<int>(kMask) + 1;
    double* from = const_cast<double*>(linear) + kHistory;
    const std::uint32_t start = newest + 1u + static_cast<std::uint32_t>(n - size);
    if (n < size)
        copyRun<true>(ring, newest + 1u, kMask, from, n);
    else if constexpr (kMask == kStageMask)
        kStoreStageRing[start & kMask](ring, from + (n - size));
    else
        copyRun<true, size>(ring, start, kMask, from + (n - size));
}

// Counts n samples on a RingTaps counter and leaves the positions as n advances would.
void settleRingTaps(std::int32_t* positions, std::uint32_t& counter, int n)
{
    counter += static_cast<std::uint32_t>(n);
    for (std::uint32_t k = 0; k < 29; ++k)
        positions[k] = static_cast<std::int32_t>((counter - k) & kStageMask);
}

KernelBiquad toKernel(const Biquad& q) { return {q.b0, q.b1, q.b2, q.a1, q.a2, q.y1, q.y2, q.x1, q.x2}; }
KernelHighPass toKernel(const OnePoleHighPass& q) { return {q.x1, q.y1, q.gain, q.pole}; }
KernelLowPass toKernel(const OnePoleLowPass& q) { return {q.y1, q.gain, q.pole}; }

// The kernels change only the histories.
void keepHistory(const KernelBiquad& k, Biquad& q)
{
    q.y1 = k.y1;
    q.y2 = k.y2;
    q.x1 = k.x1;
    q.x2 = k.x2;
}
void keepHistory(const KernelHighPass& k, OnePoleHighPass& q)
{
    q.x1 = k.x1;
    q.y1 = k.y1;
}
void keepHistory(const KernelLowPass& k, OnePoleLowPass& q) { q.y1 = k.y1; }

KernelBiasStep biasStepOf(const Preamp& preamp, int s)
{
    return {toKernel(preamp.biasHighPass[s]), toKernel(preamp.biasLowPass[s]), toKernel(preamp.stageHighPass[s]),
            preamp.biasFactor, preamp.stageGain[s], s == 1};
}

void keepBiasHistory(const KernelBiasStep& k, Preamp& preamp, int s)
{
    keepHistory(k.high, preamp.biasHighPass[s]);
    keepHistory(k.low, preamp.biasLowPass[s]);
    keepHistory(k.stage, preamp.stageHighPass[s]);
}

// Shape-B steps per preamp stage 1..4; each stage's rings are slot 1 (shelves, shaper A), the
// shape-B slots, then the bias slot.
constexpr int kShapeBSteps[5] = {0, 0, 4, 5, 7};

const BlockKernels* kernelsFor(BlockKernelSet set)
{
#if defined(DROVASK_AVX2_KERNELS)
    if (set == BlockKernelSet::kAvx2)
        return &kBlockKernelsAvx2;
#endif
    (void)set;
    return &kBlockKernelsBaseline;
}

}  // namespace

BlockEngine::BlockEngine()
    : kernels_(kernelsFor(isAvailable(BlockKernelSet::kAvx2) ? BlockKernelSet::kAvx2 : BlockKernelSet::kBaseline)),
      input_(),
      ping_(),
      pong_(),
      power1_(),
      power2_(),
      power3_(),
      output_()
{
}

bool BlockEngine::isAvailable(BlockKernelSet set)
{
    switch (set) {
    case BlockKernelSet::kBaseline:
        return true;
    case BlockKernelSet::kAvx2:
#if defined(DROVASK_AVX2_KERNELS)
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2");
#else
        return false;
#endif
    }
    return false;
}

bool BlockEngine::useKernels(BlockKernelSet set)
{
    if (!isAvailable(set))
        return false;
    kernels_ = kernelsFor(set);
    return true;
}

void BlockEngine::render(AmpChain& chain, const float* in, float* out0, float* out1, std::int32_t frames,
                         std::uint32_t oversampling)
{
    const std::int32_t framesPerSubBlock = kSubBlock / static_cast<std::int32_t>(oversampling);
    for (std::int32_t f = 0; f < frames; f += framesPerSubBlock) {
        const std::int32_t count = frames - f < framesPerSubBlock ? frames - f : framesPerSubBlock;
        renderSubBlock(chain, in + f, out0 + f, out1 + f, count, oversampling);
    }
}

void BlockEngine::renderSubBlock(AmpChain& chain, const float* in, float* out0, float* out1, int frames,
                                 std::uint32_t oversampling)
{
    const BlockKernels& kernels = *kernels_;
    InputFir& inputFir = *chain.inputFir;
    Preamp& preamp = *chain.preamp;
    ToneStack& toneStack = *chain.toneStack;
    PowerAmp& powerAmp = *chain.powerAmp;
    const int n = frames * static_cast<int>(oversampling);

    // Input FIR history: the host samples times the factor, at 2× each followed by a zero, all
    // with the offset the per-sample tick adds.
    const std::uint32_t inputNewest = static_cast<std::uint32_t>(inputFir.writeIndex) & kInputMask;
    loadHistory<kInputMask>(inputFir.ring, inputNewest, input_);
    double* e = input_ + kHistory;
    const double factor = oversampling;
    if (oversampling == 2) {
        for (int f = 0; f < frames; ++f) {
            e[2 * f] = static_cast<double>(in[f]) * factor + kAntiDenormal;
            e[2 * f + 1] = 0.0 + kAntiDenormal;
        }
    } else {
        for (int f = 0; f < frames; ++f)
            e[f] = static_cast<double>(in[f]) * factor + kAntiDenormal;
    }
    storeSubBlock<kInputMask>(inputFir.ring, inputNewest, input_, n);
    inputFir.writeIndex = static_cast<std::int32_t>((inputNewest + static_cast<std::uint32_t>(n)) & kInputMask);

    // The preamp. Each stage's first ring comes out of a fused step (the input FIR or the previous
    // stage's bias step, then the shelves and shaper A); a holds the ring being read, b the one
    // being written.
    const std::uint32_t newest = preamp.counter & kStageMask;
    double* a = ping_;
    double* b = pong_;
    {
        KernelBiquad low = toKernel(preamp.lowShelves[1]);
        KernelBiquad high = toKernel(preamp.highShelves[1]);
        loadHistory<kStageMask>(preamp.rings[1][1], newest, a);
        kernels.headStage(input_, a, n, preamp.inputGain, low, high);
        storeSubBlock<kStageMask>(preamp.rings[1][1], newest, a, n);
        keepHistory(low, preamp.lowShelves[1]);
        keepHistory(high, preamp.highShelves[1]);
    }
    bool diverged = false;
    for (int s = 1; s <= 4; ++s) {
        int slot = 1;
        for (int step = 0; step < kShapeBSteps[s]; ++step) {
            ++slot;
            loadHistory<kStageMask>(preamp.rings[s][slot], newest, b);
            kernels.stageFirShapeB(a, b + kHistory, n);
            storeSubBlock<kStageMask>(preamp.rings[s][slot], newest, b, n);
            double* t = a;
            a = b;
            b = t;
        }

        // The bias step's ring: its input first, turned into the step's output by the fused step.
        ++slot;
        loadHistory<kStageMask>(preamp.rings[s][slot], newest, b);
        kernels.stageFir(a, b + kHistory, n);
        KernelBiasStep bias = biasStepOf(preamp, s);
        if (s < 4) {
            KernelBiquad low = toKernel(preamp.lowShelves[s + 1]);
            KernelBiquad high = toKernel(preamp.highShelves[s + 1]);
            loadHistory<kStageMask>(preamp.rings[s + 1][1], newest, a);
            kernels.biasIntoNextStage(b, a, n, bias, low, high, preamp.driveGain, s + 1 == 2);
            keepHistory(low, preamp.lowShelves[s + 1]);
            keepHistory(high, preamp.highShelves[s + 1]);
            storeSubBlock<kStageMask>(preamp.rings[s + 1][1], newest, a, n);
        } else {
            // The last bias step runs on through the tone stack and the power amp.
            KernelOutput output = {toKernel(*toneStack.trebleShelf), toKernel(*toneStack.midPeak),
                                   toKernel(*toneStack.bassShelf),   powerAmp.powerGain,
                                   powerAmp.powerSaturation,         toKernel(*powerAmp.dcBlocker)};
            const std::uint32_t powerNewest = powerAmp.counter & kStageMask;
            double* r = a;
            loadHistory<kStageMask>(preamp.rings[5][1], newest, r);
            loadHistory<kStageMask>(powerAmp.rings[1], powerNewest, power1_);
            loadHistory<kStageMask>(powerAmp.rings[2], powerNewest, power2_);
            loadHistory<kStageMask>(powerAmp.rings[3], powerNewest, power3_);
            diverged = kernels.biasIntoOutput(b, r, power1_, power2_, power3_, output_, n, bias, output);
            storeSubBlock<kStageMask>(preamp.rings[5][1], newest, r, n);
            storeSubBlock<kStageMask>(powerAmp.rings[1], powerNewest, power1_, n);
            storeSubBlock<kStageMask>(powerAmp.rings[2], powerNewest, power2_, n);
            storeSubBlock<kStageMask>(powerAmp.rings[3], powerNewest, power3_, n);
            keepHistory(output.treble, *toneStack.trebleShelf);
            keepHistory(output.mid, *toneStack.midPeak);
            keepHistory(output.bass, *toneStack.bassShelf);
            keepHistory(output.dcBlocker, *powerAmp.dcBlocker);
        }
        keepBiasHistory(bias, preamp, s);
        storeSubBlock<kStageMask>(preamp.rings[s][slot], newest, b, n);
    }
    settleRingTaps(preamp.positions, preamp.counter, n);
    settleRingTaps(powerAmp.positions, powerAmp.counter, n);
    chain.diverged |= diverged;

    // The first result of each pair at 2×, times the master gain, to both outputs.
    const double gain = chain.masterGain;
    if (oversampling == 2) {
        for (int f = 0; f < frames; ++f) {
            const float out = static_cast<float>(output_[2 * f] * gain);
            out0[f] = out;
            out1[f] = out;
        }
    } else {
        for (int f = 0; f < frames; ++f) {
            const float out = static_cast<float>(output_[f] * gain);
            out0[f] = out;
            out1[f] = out;
        }
    }
}
