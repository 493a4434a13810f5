// The loops of BlockKernels, included by one translation unit per instruction set. Everything here
// has internal linkage and calls nothing out of line, so no function compiled for one instruction
// set can be merged into another set's code by the linker. For that reason the clip and the
// shapers are restated here rather than taken from ClipLevel.h and Preamp.h; they are the same
// operations in the same order.
//
// The vector steps use GCC vector types of one register's width (four doubles with AVX, two
// otherwise): every lane performs the scalar operations in the scalar order. They run over whole
// chunks of kChunk samples; in a short last chunk the lanes past the sub-block compute values from
// whatever the buffer holds there, which nothing reads back (BlockKernels.h). The fused steps run
// their phases skewed by a chunk, so that recursions that do not depend on each other share one
// serial loop and overlap there. The recursive
// sections run as scalar loops over exactly the sub-block's samples.
//
// Include inside an unnamed namespace, after plugin/BlockKernels.h.

#include "dsp/AntiDenormal.h"
#include "dsp/FirCoefficients.h"

#if defined(__AVX__)
constexpr int kLanes = 4;
#else
constexpr int kLanes = 2;
#endif
typedef double Vec __attribute__((vector_size(kLanes * sizeof(double))));

constexpr int kHistoryLength = 28;
constexpr int kChunk = kBlockKernelChunk;
static_assert(kChunk % kLanes == 0, "a chunk is whole vectors");

inline Vec load(const double* p)
{
    Vec v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

inline void store(double* p, Vec v) { __builtin_memcpy(p, &v, sizeof v); }

constexpr double kLoopClipLevel = 1.600000023841858;  // single-precision 1.6 widened

// Upper limit first; a value that is not a number ends at the lower limit (as clipToLevel).
inline double clip(double v)
{
    v = v > kLoopClipLevel ? kLoopClipLevel : v;
    v = v >= -kLoopClipLevel ? v : -kLoopClipLevel;
    return v;
}

inline Vec clip(Vec v)
{
    const Vec upper = Vec{} + kLoopClipLevel;
    const Vec lower = Vec{} - kLoopClipLevel;
    v = v > kLoopClipLevel ? upper : v;
    v = v >= -kLoopClipLevel ? v : lower;
    return v;
}

// h0·(e28 + e0), then + hk·(e(28−k) + ek) for k = 1..13, then + h14·e14 (ek is k samples old).
// Written for double and Vec alike: s[i] or load(s + i) per lane.
template <typename T, typename Load>
inline T inputFirOf(Load at)
{
    T y = kInputFirTaps[0] * (at(0) + at(28));
#pragma GCC unroll 13
    for (int k = 1; k <= 13; ++k)
        y += kInputFirTaps[k] * (at(k) + at(28 - k));
    y += kInputFirTaps[14] * at(14);
    return y;
}

// g0·(s28 + s0), + g14·s14, then + gk·(s(28−k) + sk) for k = 1..13.
template <typename T, typename Load>
inline T stageFirOf(Load at)
{
    T y = kStageFirTaps[0] * (at(0) + at(28));
    y += kStageFirTaps[14] * at(14);
#pragma GCC unroll 13
    for (int k = 1; k <= 13; ++k)
        y += kStageFirTaps[k] * (at(k) + at(28 - k));
    return y;
}

inline Vec inputFirVec(const double* s)
{
    return inputFirOf<Vec>([s](int k) { return load(s + k); });
}
inline Vec stageFirVec(const double* s)
{
    return stageFirOf<Vec>([s](int k) { return load(s + k); });
}

template <typename T>
inline T shaperA(T o)
{
    const T f = (-o) * ((-o) * 0.33333333 + 0.66666666);
    return (2 - f) * f;
}

template <typename T>
inline T shaperB(T o)
{
    const T d = o * (1 - o * 0.5);
    return (d * 0.8 + 1.6) * d;
}

// Whole vectors over n samples (rounded up to a chunk).
inline int roundedToChunk(int n) { return (n + kChunk - 1) / kChunk * kChunk; }

// d[i] = StageFir(s at i).
void stageFir(const double* __restrict s, double* __restrict d, int n)
{
    const int end = roundedToChunk(n);
    for (int i = 0; i < end; i += kLanes)
        store(d + i, stageFirVec(s + i));
}

// d[i] = shaperB(StageFir(s at i)).
void stageFirShapeB(const double* __restrict s, double* __restrict d, int n)
{
    const int end = roundedToChunk(n);
    for (int i = 0; i < end; i += kLanes)
        store(d + i, shaperB(stageFirVec(s + i)));
}

// The recursive sections, as Biquad::tick, OnePoleHighPass::tick and OnePoleLowPass::tick.
inline double tick(KernelBiquad& q, double x)
{
    const double xa = x + kAntiDenormal;
    const double y = q.b2 * q.x2 + q.b1 * q.x1 + q.b0 * xa - q.a1 * q.y1 - q.a2 * q.y2;
    q.x2 = q.x1;
    q.x1 = xa;
    q.y2 = q.y1;
    q.y1 = y;
    return y;
}

inline double tick(KernelHighPass& q, double x)
{
    const double y = ((x + kAntiDenormal) - q.x1) * q.gain + q.pole * q.y1;
    q.y1 = y;
    q.x1 = x;
    return y;
}

// The bias step's two branches and its closing high-pass. The input terms of both branches,
// ((t + 1e-24) − x1) × gain and (t + 1e-24) × gain, need no feedback and are computed a chunk at a
// time in vectors (prepare); the serial part (step) then adds pole × y1, exactly the sum the
// per-sample tick forms last, forms the branches' product and runs the 6 Hz high-pass and the gain.
struct BiasChunk {
    double curve[kChunk + 1];  // curve[0] is the high branch's x1, curve[1 + j] is t of sample j
    double high[kChunk];       // ((t + 1e-24) − x1) × gain of the high branch
    double low[kChunk];        // (t + 1e-24) × gain of the low branch
};

template <bool kScaledCurve>
inline void prepareBias(const KernelBiasStep& q, const double* o, BiasChunk& c)
{
    c.curve[0] = q.high.x1;
#pragma GCC unroll 8
    for (int v = 0; v < kChunk; v += kLanes) {
        const Vec x = load(o + v);
        const Vec t = kScaledCurve ? x * (1 - (x * q.biasFactor) * 0.5) : x * (1 - x * 0.5);
        store(c.curve + 1 + v, t);
        store(c.high + v, ((t + kAntiDenormal) - load(c.curve + v)) * q.high.gain);
        store(c.low + v, (t + kAntiDenormal) * q.low.gain);
    }
}

inline double stepBias(KernelBiasStep& q, const BiasChunk& c, int j)
{
    const double h = c.high[j] + q.high.pole * q.high.y1;
    q.high.y1 = h;
    const double l = c.low[j] + q.low.pole * q.low.y1;
    q.low.y1 = l;
    const double m = (l + 1) * (h + 1) - 1;
    return tick(q.stage, m) * q.stageGain;
}

// After the chunk's m samples: the high branch's x1 is the last raw t.
inline void finishBias(KernelBiasStep& q, const BiasChunk& c, int m) { q.high.x1 = c.curve[m]; }

// Runs the serial body of one phase over a chunk of m samples, a full chunk in a loop of fixed count.
template <typename A>
inline void overChunk(int m, A a)
{
    if (m == kChunk) {
#pragma GCC unroll 8
        for (int j = 0; j < kChunk; ++j)
            a(j);
    } else {
        for (int j = 0; j < m; ++j)
            a(j);
    }
}

// Runs the serial bodies of two or three phases of a fused step, each on its own chunk of mA, mB,
// mC samples. Full chunks of all active phases run in one loop of fixed count, so that the
// phases' recursions, which do not depend on each other within the loop, overlap.
template <typename A, typename B>
inline void interleave(int mA, A a, int mB, B b)
{
    if (mA == kChunk && mB == kChunk) {
#pragma GCC unroll 8
        for (int j = 0; j < kChunk; ++j) {
            a(j);
            b(j);
        }
    } else {
        for (int j = 0; j < mA; ++j)
            a(j);
        for (int j = 0; j < mB; ++j)
            b(j);
    }
}

template <typename A, typename B, typename C>
inline void interleave(int mA, A a, int mB, B b, int mC, C c)
{
    if (mA == kChunk && mB == kChunk && mC == kChunk) {
#pragma GCC unroll 8
        for (int j = 0; j < kChunk; ++j) {
            a(j);
            b(j);
            c(j);
        }
    } else {
        for (int j = 0; j < mA; ++j)
            a(j);
        for (int j = 0; j < mB; ++j)
            b(j);
        for (int j = 0; j < mC; ++j)
            c(j);
    }
}

// Samples of chunk c of a sub-block of n (0 for a chunk outside it).
inline int chunkCount(int c, int n)
{
    if (c < 0)
        return 0;
    const int left = n - c * kChunk;
    return left <= 0 ? 0 : left < kChunk ? left : kChunk;
}

// a[28 + i] = shaperA(high(low(clip(InputFir(e at i) × inputGain + 1e-24)))).
// Per chunk: the input FIR and clip in vectors, both shelves in one serial loop (the high shelf's
// recursion runs a sample behind the low shelf's), shaper A in vectors.
void headStage(const double* __restrict e, double* __restrict a, int n, double inputGain, KernelBiquad& lowState,
               KernelBiquad& highState)
{
    KernelBiquad low = lowState;
    KernelBiquad high = highState;
    double* __restrict out = a + kHistoryLength;
    for (int i = 0; i < n; i += kChunk) {
        const int m = chunkCount(i / kChunk, n);
        double t[kChunk];
#pragma GCC unroll 8
        for (int v = 0; v < kChunk; v += kLanes)
            store(t + v, clip(inputFirVec(e + i + v) * inputGain + kAntiDenormal));
        overChunk(m, [&](int j) { t[j] = tick(high, tick(low, t[j])); });
#pragma GCC unroll 8
        for (int v = 0; v < kChunk; v += kLanes)
            store(out + i + v, shaperA(load(t + v)));
    }
    lowState = low;
    highState = high;
}

// b[28 + i] = bias(b[28 + i]); then a[28 + i] = shaperA([driveGain ×] high(low(StageFir(b at i)))).
// Two phases skewed by a chunk: step t runs the bias step's recursions on chunk t and the next
// stage's shelves on chunk t − 1 in one serial loop, then the FIR of chunk t (read by the shelves
// at step t + 1) and shaper A of chunk t − 1 in vectors.
template <bool kFirstStage>
void biasIntoNextStageOf(double* __restrict b, double* __restrict a, int n, KernelBiasStep& biasState,
                         KernelBiquad& lowState, KernelBiquad& highState, double driveGain)
{
    KernelBiasStep bias = biasState;
    KernelBiquad low = lowState;
    KernelBiquad high = highState;
    double* __restrict biased = b + kHistoryLength;
    double* __restrict out = a + kHistoryLength;
    double fir[2][kChunk];
    const int chunks = (n + kChunk - 1) / kChunk;
    for (int t = 0; t <= chunks; ++t) {
        const int mA = chunkCount(t, n);
        const int mB = chunkCount(t - 1, n);
        const int iA = t * kChunk;
        const int iB = iA - kChunk;
        BiasChunk prepared;
        if (mA > 0)
            prepareBias<kFirstStage>(bias, biased + iA, prepared);
        double* shelved = fir[(t + 1) & 1];
        interleave(
            mA, [&](int j) { biased[iA + j] = stepBias(bias, prepared, j); }, mB,
            [&](int j) {
                const double v = tick(high, tick(low, shelved[j]));
                shelved[j] = kFirstStage ? driveGain * v : v;
            });
        if (mA > 0) {
            finishBias(bias, prepared, mA);
            double* next = fir[t & 1];
#pragma GCC unroll 8
            for (int v = 0; v < kChunk; v += kLanes)
                store(next + v, stageFirVec(b + iA + v));
        }
        if (mB > 0) {
#pragma GCC unroll 8
            for (int v = 0; v < kChunk; v += kLanes)
                store(out + iB + v, shaperA(load(shelved + v)));
        }
    }
    biasState = bias;
    lowState = low;
    highState = high;
}

void biasIntoNextStage(double* __restrict b, double* __restrict a, int n, KernelBiasStep& bias, KernelBiquad& low,
                       KernelBiquad& high, double driveGain, bool applyDrive)
{
    // Only the first bias step has the scaled curve, and only its next stage (stage 2) has the drive.
    if (applyDrive)
        biasIntoNextStageOf<true>(b, a, n, bias, low, high, driveGain);
    else
        biasIntoNextStageOf<false>(b, a, n, bias, low, high, driveGain);
}

// The last bias step, its FIR into r, the tone stack, the power amp and the DC blocker, in three
// phases skewed by a chunk: step t runs the bias recursions on chunk t, the tone stack's three
// biquads on chunk t − 1 and the DC blocker on chunk t − 2 in one serial loop; then in vectors the
// FIR of chunk t into r (the tone stack's input at step t + 1), and for chunk t − 1 the power amp's
// clip and shaper into p1, its first FIR and power stage into p2 and its second FIR into p3 (the DC
// blocker's input at step t + 1).
bool biasIntoOutput(double* __restrict b, double* __restrict r, double* __restrict p1, double* __restrict p2,
                    double* __restrict p3, double* __restrict y, int n, KernelBiasStep& biasState,
                    KernelOutput& outputState)
{
    KernelBiasStep bias = biasState;
    KernelBiquad treble = outputState.treble;
    KernelBiquad mid = outputState.mid;
    KernelBiquad bass = outputState.bass;
    KernelHighPass dcBlocker = outputState.dcBlocker;
    const double powerGain = outputState.powerGain;
    const double powerSaturation = outputState.powerSaturation;
    double* __restrict biased = b + kHistoryLength;
    double* __restrict preampOut = r + kHistoryLength;
    double* __restrict shaped = p1 + kHistoryLength;
    double* __restrict saturated = p2 + kHistoryLength;
    double* __restrict smoothed = p3 + kHistoryLength;
    bool diverged = false;
    const int chunks = (n + kChunk - 1) / kChunk;
    for (int t = 0; t <= chunks + 1; ++t) {
        const int mA = chunkCount(t, n);
        const int mB = chunkCount(t - 1, n);
        const int mC = chunkCount(t - 2, n);
        const int iA = t * kChunk;
        const int iB = iA - kChunk;
        const int iC = iB - kChunk;
        BiasChunk prepared;
        if (mA > 0)
            prepareBias<false>(bias, biased + iA, prepared);
        double tone[kChunk];
        interleave(
            mA, [&](int j) { biased[iA + j] = stepBias(bias, prepared, j); }, mB,
            [&](int j) {
                const double v = tick(bass, tick(mid, tick(treble, preampOut[iB + j] + kAntiDenormal)));
                diverged |= !(v - v == 0);  // false for infinities and NaN
                tone[j] = v;
            },
            mC, [&](int j) { y[iC + j] = tick(dcBlocker, smoothed[iC + j]); });
        if (mA > 0) {
            finishBias(bias, prepared, mA);
#pragma GCC unroll 8
            for (int v = 0; v < kChunk; v += kLanes)
                store(preampOut + iA + v, stageFirVec(b + iA + v));
        }
        if (mB > 0) {
#pragma GCC unroll 8
            for (int v = 0; v < kChunk; v += kLanes) {
                const Vec c = clip(load(tone + v) + kAntiDenormal);
                const Vec d = c * (c * 0.33333333 + 0.66666666);
                store(shaped + iB + v, (2 - d) * d);
            }
#pragma GCC unroll 8
            for (int v = 0; v < kChunk; v += kLanes) {
                const Vec s1 = stageFirVec(p1 + iB + v);
                const Vec s = ((1 - s1 * 0.25) * powerSaturation) * s1 * s1;
                const Vec g = ((powerGain + 1) - s) + kAntiDenormal;
                store(saturated + iB + v, g * s1);
            }
#pragma GCC unroll 8
            for (int v = 0; v < kChunk; v += kLanes)
                store(smoothed + iB + v, stageFirVec(p2 + iB + v));
        }
    }
    biasState = bias;
    outputState.treble = treble;
    outputState.mid = mid;
    outputState.bass = bass;
    outputState.dcBlocker = dcBlocker;
    return diverged;
}

constexpr BlockKernels makeKernels(const char* name)
{
    return BlockKernels{name, headStage, biasIntoNextStage, biasIntoOutput, stageFir, stageFirShapeB};
}
