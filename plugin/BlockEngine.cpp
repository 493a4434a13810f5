#include "plugin/BlockEngine.h"

#include <cmath>

#include "plugin/AmpChain.h"

namespace {

constexpr int kHistory = BlockEngine::kHistory;
constexpr std::uint32_t kStageMask = 31;  // Preamp and PowerAmp rings: 32 entries
constexpr std::uint32_t kInputMask = 63;  // InputFir history: 64 entries

// Copies the 28 newest entries of a ring into linear[0..27], oldest first; newest is the position
// of the last write.
void loadHistory(const double* ring, std::uint32_t newest, std::uint32_t mask, double* linear)
{
    for (std::uint32_t j = 0; j < kHistory; ++j)
        linear[j] = ring[(newest - (kHistory - 1) + j) & mask];
}

// Writes the sub-block's n samples back where the per-sample chain writes them, sample i at
// position newest + 1 + i; only the last ring-size samples survive there.
void storeSubBlock(double* ring, std::uint32_t newest, std::uint32_t mask, const double* linear, int n)
{
    const int size = static_cast<int>(mask) + 1;
    for (int i = n > size ? n - size : 0; i < n; ++i)
        ring[(newest + 1u + static_cast<std::uint32_t>(i)) & mask] = linear[kHistory + i];
}

// Counts n samples on a RingTaps counter and leaves the positions as n advances would.
void settleRingTaps(std::int32_t* positions, std::uint32_t& counter, int n)
{
    counter += static_cast<std::uint32_t>(n);
    for (std::uint32_t k = 0; k < 29; ++k)
        positions[k] = static_cast<std::int32_t>((counter - k) & kStageMask);
}

// A stage's two input shelves in one loop; the second runs on the first's output of the same
// sample, so the processor overlaps their recursions. Stage 2 applies the drive gain after them.
void runInputShelves(Preamp& preamp, int s, double* v, int n)
{
    Biquad low = preamp.lowShelves[s];
    Biquad high = preamp.highShelves[s];
    if (s == 2) {
        const double driveGain = preamp.driveGain;
        for (int i = 0; i < n; ++i)
            v[i] = driveGain * high.tick(low.tick(v[i]));
    } else {
        for (int i = 0; i < n; ++i)
            v[i] = high.tick(low.tick(v[i]));
    }
    preamp.lowShelves[s] = low;
    preamp.highShelves[s] = high;
}

// A stage's bias step: the curve, the two one-pole branches (independent, interleaved), their
// product, the 6 Hz high-pass and the stage gain. Stage 1 scales its curve by biasFactor.
template <bool kScaledCurve>
void runBiasStep(Preamp& preamp, int s, double* v, int n)
{
    OnePoleHighPass high = preamp.biasHighPass[s];
    OnePoleLowPass low = preamp.biasLowPass[s];
    OnePoleHighPass stage = preamp.stageHighPass[s];
    const double biasFactor = preamp.biasFactor;
    const double stageGain = preamp.stageGain[s];
    for (int i = 0; i < n; ++i) {
        const double o = v[i];
        const double t = kScaledCurve ? o * (1 - (o * biasFactor) * 0.5) : o * (1 - o * 0.5);
        const double h = high.tick(t);
        const double l = low.tick(t);
        const double m = (l + 1) * (h + 1) - 1;
        v[i] = stage.tick(m) * stageGain;
    }
    preamp.biasHighPass[s] = high;
    preamp.biasLowPass[s] = low;
    preamp.stageHighPass[s] = stage;
}

// Shape-B steps per preamp stage 1..4; each stage's rings are slot 1 (shelves, shaper A), the
// shape-B slots, then the bias slot.
constexpr int kShapeBSteps[5] = {0, 0, 4, 5, 7};

}  // namespace

BlockEngine::BlockEngine()
    : kernels_(isAvailable(BlockKernelSet::kAvx2) ? &kBlockKernelsAvx2 : &kBlockKernelsBaseline),
      input_(),
      ping_(),
      pong_(),
      tone_()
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
    kernels_ = set == BlockKernelSet::kAvx2 ? &kBlockKernelsAvx2 : &kBlockKernelsBaseline;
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

    // The preamp: a holds the ring being produced, b the one the next FIR writes.
    const std::uint32_t newest = preamp.counter & kStageMask;
    double* a = ping_;
    double* b = pong_;
    loadHistory(preamp.rings[1][1], newest, kStageMask, a);
    kernels.inputFirToPreamp(input_, a + kHistory, n, preamp.inputGain);
    for (int s = 1; s <= 4; ++s) {
        runInputShelves(preamp, s, a + kHistory, n);
        kernels.shapeA(a + kHistory, n);
        storeSubBlock(preamp.rings[s][1], newest, kStageMask, a, n);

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

        ++slot;
        loadHistory(preamp.rings[s][slot], newest, kStageMask, b);
        kernels.stageFir(a, b + kHistory, n);
        if (s == 1)
            runBiasStep<true>(preamp, s, b + kHistory, n);
        else
            runBiasStep<false>(preamp, s, b + kHistory, n);
        storeSubBlock(preamp.rings[s][slot], newest, kStageMask, b, n);

        // Into the first ring of the next stage (stage 5's is the preamp's output).
        loadHistory(preamp.rings[s + 1][1], newest, kStageMask, a);
        kernels.stageFir(b, a + kHistory, n);
    }
    storeSubBlock(preamp.rings[5][1], newest, kStageMask, a, n);
    settleRingTaps(preamp.positions, preamp.counter, n);

    // The tone stack's three sections in one loop, each on the one before's output.
    {
        const double* r = a + kHistory;
        Biquad treble = *toneStack.trebleShelf;
        Biquad mid = *toneStack.midPeak;
        Biquad bass = *toneStack.bassShelf;
        bool diverged = false;
        for (int i = 0; i < n; ++i) {
            const double v = bass.tick(mid.tick(treble.tick(r[i] + kAntiDenormal)));
            diverged |= !std::isfinite(v);
            tone_[i] = v;
        }
        *toneStack.trebleShelf = treble;
        *toneStack.midPeak = mid;
        *toneStack.bassShelf = bass;
        chain.diverged |= diverged;
    }

    // The power amp: rings 1, 2 and 3, then the DC blocker and the master gain.
    const std::uint32_t powerNewest = powerAmp.counter & kStageMask;
    loadHistory(powerAmp.rings[1], powerNewest, kStageMask, a);
    kernels.powerAmpInput(tone_, a + kHistory, n);
    storeSubBlock(powerAmp.rings[1], powerNewest, kStageMask, a, n);
    loadHistory(powerAmp.rings[2], powerNewest, kStageMask, b);
    kernels.stageFirPowerStage(a, b + kHistory, n, powerAmp.powerGain, powerAmp.powerSaturation);
    storeSubBlock(powerAmp.rings[2], powerNewest, kStageMask, b, n);
    loadHistory(powerAmp.rings[3], powerNewest, kStageMask, a);
    kernels.stageFir(b, a + kHistory, n);
    storeSubBlock(powerAmp.rings[3], powerNewest, kStageMask, a, n);
    settleRingTaps(powerAmp.positions, powerAmp.counter, n);

    const double* r3 = a + kHistory;
    OnePoleHighPass dcBlocker = *powerAmp.dcBlocker;
    const double gain = chain.masterGain;
    if (oversampling == 2) {
        for (int f = 0; f < frames; ++f) {
            const double y = dcBlocker.tick(r3[2 * f]);
            dcBlocker.tick(r3[2 * f + 1]);
            const float out = static_cast<float>(y * gain);
            out0[f] = out;
            out1[f] = out;
        }
    } else {
        for (int f = 0; f < frames; ++f) {
            const float out = static_cast<float>(dcBlocker.tick(r3[f]) * gain);
            out0[f] = out;
            out1[f] = out;
        }
    }
    *powerAmp.dcBlocker = dcBlocker;
}
