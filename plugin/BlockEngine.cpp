#include "plugin/BlockEngine.h"

#include <cstring>

#include "plugin/AmpChain.h"

namespace {

constexpr int kHistory = BlockEngine::kHistory;
constexpr std::uint32_t kStageMask = 31;  // Preamp and PowerAmp rings: 32 entries
constexpr std::uint32_t kInputMask = 63;  // InputFir history: 64 entries

// Copies the 28 newest entries of a ring into linear[0..27], oldest first; newest is the position
// of the last write. The entries are two contiguous runs of the ring (before and after its wrap),
// so the copies are two block copies.
void loadHistory(const double* ring, std::uint32_t newest, std::uint32_t mask, double* linear)
{
    const int size = static_cast<int>(mask) + 1;
    const int start = static_cast<int>((newest - (kHistory - 1)) & mask);
    const int first = size - start < kHistory ? size - start : kHistory;
    std::memcpy(linear, ring + start, sizeof(double) * static_cast<std::size_t>(first));
    std::memcpy(linear + first, ring, sizeof(double) * static_cast<std::size_t>(kHistory - first));
}

// Writes the sub-block's n samples back where the per-sample chain writes them, sample i at
// position newest + 1 + i; only the last ring-size samples survive there. Again two contiguous
// runs: from the first surviving sample's position to the ring's end, then from position 0.
void storeSubBlock(double* ring, std::uint32_t newest, std::uint32_t mask, const double* linear, int n)
{
    const int size = static_cast<int>(mask) + 1;
    const int skip = n > size ? n - size : 0;
    const double* from = linear + kHistory + skip;
    const int count = n - skip;
    const int start = static_cast<int>((newest + 1u + static_cast<std::uint32_t>(skip)) & mask);
    const int first = size - start < count ? size - start : count;
    std::memcpy(ring + start, from, sizeof(double) * static_cast<std::size_t>(first));
    std::memcpy(ring, from + first, sizeof(double) * static_cast<std::size_t>(count - first));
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
    loadHistory(inputFir.ring, inputNewest, kInputMask, input_);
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
    storeSubBlock(inputFir.ring, inputNewest, kInputMask, input_, n);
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
        loadHistory(preamp.rings[1][1], newest, kStageMask, a);
        kernels.headStage(input_, a, n, preamp.inputGain, low, high);
        storeSubBlock(preamp.rings[1][1], newest, kStageMask, a, n);
        keepHistory(low, preamp.lowShelves[1]);
        keepHistory(high, preamp.highShelves[1]);
    }
    bool diverged = false;
    for (int s = 1; s <= 4; ++s) {
        int slot = 1;
        for (int step = 0; step < kShapeBSteps[s]; ++step) {
            ++slot;
            loadHistory(preamp.rings[s][slot], newest, kStageMask, b);
            kernels.stageFirShapeB(a, b + kHistory, n);
            storeSubBlock(preamp.rings[s][slot], newest, kStageMask, b, n);
            double* t = a;
            a = b;
            b = t;
        }

        // The bias step's ring: its input first, turned into the step's output by the fused step.
        ++slot;
        loadHistory(preamp.rings[s][slot], newest, kStageMask, b);
        kernels.stageFir(a, b + kHistory, n);
        KernelBiasStep bias = biasStepOf(preamp, s);
        if (s < 4) {
            KernelBiquad low = toKernel(preamp.lowShelves[s + 1]);
            KernelBiquad high = toKernel(preamp.highShelves[s + 1]);
            loadHistory(preamp.rings[s + 1][1], newest, kStageMask, a);
            kernels.biasIntoNextStage(b, a, n, bias, low, high, preamp.driveGain, s + 1 == 2);
            keepHistory(low, preamp.lowShelves[s + 1]);
            keepHistory(high, preamp.highShelves[s + 1]);
            storeSubBlock(preamp.rings[s + 1][1], newest, kStageMask, a, n);
        } else {
            // The last bias step runs on through the tone stack and the power amp.
            KernelOutput output = {toKernel(*toneStack.trebleShelf), toKernel(*toneStack.midPeak),
                                   toKernel(*toneStack.bassShelf),   powerAmp.powerGain,
                                   powerAmp.powerSaturation,         toKernel(*powerAmp.dcBlocker)};
            const std::uint32_t powerNewest = powerAmp.counter & kStageMask;
            double* r = a;
            loadHistory(preamp.rings[5][1], newest, kStageMask, r);
            loadHistory(powerAmp.rings[1], powerNewest, kStageMask, power1_);
            loadHistory(powerAmp.rings[2], powerNewest, kStageMask, power2_);
            loadHistory(powerAmp.rings[3], powerNewest, kStageMask, power3_);
            diverged = kernels.biasIntoOutput(b, r, power1_, power2_, power3_, output_, n, bias, output);
            storeSubBlock(preamp.rings[5][1], newest, kStageMask, r, n);
            storeSubBlock(powerAmp.rings[1], powerNewest, kStageMask, power1_, n);
            storeSubBlock(powerAmp.rings[2], powerNewest, kStageMask, power2_, n);
            storeSubBlock(powerAmp.rings[3], powerNewest, kStageMask, power3_, n);
            keepHistory(output.treble, *toneStack.trebleShelf);
            keepHistory(output.mid, *toneStack.midPeak);
            keepHistory(output.bass, *toneStack.bassShelf);
            keepHistory(output.dcBlocker, *powerAmp.dcBlocker);
        }
        keepBiasHistory(bias, preamp, s);
        storeSubBlock(preamp.rings[s][slot], newest, kStageMask, b, n);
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
