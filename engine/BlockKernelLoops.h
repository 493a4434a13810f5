// The loops of BlockKernels, included by one translation unit per instruction set. Everything here
// has internal linkage and calls nothing out of line, so no function compiled for one instruction
// set can be merged into another set's code by the linker. For that reason the clip and the
// shapers are restated here rather than taken from ClipLevel.h and Preamp.h; they are the same
// operations in the same order.
//
// The vector steps use GCC vector types of one register's width (four doubles with AVX, two
// otherwise): every lane performs the scalar operations in the scalar order. They run over whole
// chunks of kChunk samples; in a short last chunk the lanes past the sub-block compute values from
// whatever the buffer holds there, which nothing reads back (BlockKernels.h). The recursive
// sections are split at their feedback: the terms that need only their inputs are computed a chunk
// at a time in vectors, and the scalar loops, over exactly the sub-block's samples, add only the
// feedback terms, in the order the per-sample ticks use. The fused steps run their phases skewed
// by chunks, so that recursions that do not depend on each other share one serial loop and
// overlap there.
//
// Include inside an unnamed namespace, after engine/BlockKernels.h.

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

typedef float Floats __attribute__((vector_size(kLanes * sizeof(float))));
typedef long long VecIndex __attribute__((vector_size(kLanes * sizeof(long long))));

// The lanes of the pair (previous vector, current vector) one and two samples before the current
// vector's: lane k holds the value of sample k − 1 (k − 2).
#if defined(__AVX__)
inline Vec oneBefore(Vec previous, Vec current) { return __builtin_shufflevector(previous, current, 3, 4, 5, 6); }
inline Vec twoBefore(Vec previous, Vec current) { return __builtin_shufflevector(previous, current, 2, 3, 4, 5); }
// (a0, b0, a1, b1) and (a2, b2, a3, b3); the even lanes of the pair (a, b).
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

// e[i] = x × factor + 1e-24 for the host samples x, at 2× each followed by 0 + 1e-24.
void loadInput(const float* __restrict in, double* __restrict e, int frames, std::uint32_t oversampling)
{
    const double factor = oversampling;
    int f = 0;
    if (oversampling == 2) {
        const Vec zero = Vec{} + (0.0 + kAntiDenormal);
        for (; f + kLanes <= frames; f += kLanes) {
            Floats x;
            __builtin_memcpy(&x, in + f, sizeof x);
            const Vec v = __builtin_convertvector(x, Vec) * factor + kAntiDenormal;
            store(e + 2 * f, interleaveLow(v, zero));
            store(e + 2 * f + kLanes, interleaveHigh(v, zero));
        }
        for (; f < frames; ++f) {
            e[2 * f] = static_cast<double>(in[f]) * factor + kAntiDenormal;
            e[2 * f + 1] = 0.0 + kAntiDenormal;
        }
    } else {
        for (; f + kLanes <= frames; f += kLanes) {
            Floats x;
            __builtin_memcpy(&x, in + f, sizeof x);
            store(e + f, __builtin_convertvector(x, Vec) * factor + kAntiDenormal);
        }
        for (; f < frames; ++f)
            e[f] = static_cast<double>(in[f]) * factor + kAntiDenormal;
    }
}

// out0[f] = out1[f] = y[f × oversampling] × gain, rounded to float.
void writeOutput(const double* __restrict y, float* out0, float* out1, int frames, double gain,
                 std::uint32_t oversampling)
{
    int f = 0;
    if (oversampling == 2) {
        for (; f + kLanes <= frames; f += kLanes) {
            const Floats out = __builtin_convertvector(evenLanes(load(y + 2 * f), load(y + 2 * f + kLanes)) * gain, Floats);
            __builtin_memcpy(out0 + f, &out, sizeof out);
            __builtin_memcpy(out1 + f, &out, sizeof out);
        }
        for (; f < frames; ++f) {
            const float out = static_cast<float>(y[2 * f] * gain);
            out0[f] = out;
            out1[f] = out;
        }
    } else {
        for (; f + kLanes <= frames; f += kLanes) {
            const Floats out = __builtin_convertvector(load(y + f) * gain, Floats);
            __builtin_memcpy(out0 + f, &out, sizeof out);
            __builtin_memcpy(out1 + f, &out, sizeof out);
        }
        for (; f < frames; ++f) {
            const float out = static_cast<float>(y[f] * gain);
            out0[f] = out;
            out1[f] = out;
        }
    }
}

// Whole vectors over n samples (rounded up to a chunk).
inline int roundedToChunk(int n) { return (n + kChunk - 1) / kChunk * kChunk; }

// d[i] = shaperB(StageFir(s at i)).
inline void stageFirShapeB(const double* __restrict s, double* __restrict d, int n)
{
    const int end = roundedToChunk(n);
    for (int i = 0; i < end; i += kChunk) {
#pragma GCC unroll 8
        for (int v = 0; v < kChunk; v += kLanes)
            store(d + i + v, shaperB(stageFirVec(s + i + v)));
    }
}

// Shape-B steps in series, each from the buffer before it: buffer k's linear view is
// s + k × stride, and step k writes buffer k + 1's sub-block. One call for the whole series
// keeps the taps in registers from step to step.
void stageFirShapeBSteps(double* s, std::ptrdiff_t stride, int steps, int n)
{
    for (int k = 0; k < steps; ++k) {
        double* from = s + k * stride;
        stageFirShapeB(from, from + stride + kHistoryLength, n);
    }
}

// The bias step's closing high-pass, as OnePoleHighPass::tick.
inline double tick(KernelHighPass& q, double x)
{
    const double y = ((x + kAntiDenormal) - q.x1) * q.gain + q.pole * q.y1;
    q.y1 = y;
    q.x1 = x;
    return y;
}

// A biquad split at its feedback: Biquad::tick forms
// (((b2·x2 + b1·x1) + b0·xa) − a1·y1) − a2·y2, and the feed-forward part needs only the inputs,
// so it is computed a chunk at a time in vectors (feed); the serial part (stepBiquad) subtracts
// a1·y1, then a2·y2, as the tick does.
struct BiquadFeed {
    double xa[kChunk + 2];  // xa[0], xa[1]: x2 and x1 before the chunk; xa[2 + j]: sample j's x + 1e-24
    double ff[kChunk];      // (b2·x2 + b1·x1) + b0·xa of sample j
};

// Before the first chunk: the history the first feed starts from.
inline void startFeed(const KernelBiquad& q, BiquadFeed& f)
{
    for (double& v : f.xa)
        v = 0;
    f.xa[kChunk] = q.x2;
    f.xa[kChunk + 1] = q.x1;
}

// The next chunk's inputs after the chunk held in before (a whole chunk; it may be f itself),
// in(v) being the vector of samples v, v + 1, ...
template <typename In>
inline void feedAfter(const KernelBiquad& q, const BiquadFeed& before, BiquadFeed& f, In in)
{
    f.xa[0] = before.xa[kChunk];
    f.xa[1] = before.xa[kChunk + 1];
    Vec previous = load(before.xa + kChunk + 2 - kLanes);
#pragma GCC unroll 8
    for (int v = 0; v < kChunk; v += kLanes) {
        const Vec xa = in(v) + kAntiDenormal;
        store(f.xa + 2 + v, xa);
        store(f.ff + v, (q.b2 * twoBefore(previous, xa) + q.b1 * oneBefore(previous, xa)) + q.b0 * xa);
        previous = xa;
    }
}

// The next chunk's inputs, in(v) being the vector of samples v, v + 1, ... The previous chunk was
// a whole one (only a sub-block's last chunk is short).
template <typename In>
inline void feed(const KernelBiquad& q, BiquadFeed& f, In in)
{
    feedAfter(q, f, f, in);
}

inline double stepBiquad(KernelBiquad& q, const BiquadFeed& f, int j)
{
    const double y = f.ff[j] - q.a1 * q.y1 - q.a2 * q.y2;
    q.y2 = q.y1;
    q.y1 = y;
    return y;
}

// After the last chunk, of m samples: the input history as the ticks leave it.
inline void finishFeed(KernelBiquad& q, const BiquadFeed& f, int m)
{
    q.x2 = f.xa[m];
    q.x1 = f.xa[m + 1];
}

// A one-pole high-pass split the same way: OnePoleHighPass::tick forms
// ((x + 1e-24) − x1) × gain + pole × y1, x1 being the previous raw input, so the input term comes
// from vectors and the serial part adds pole × y1.
struct HighPassFeed {
    double x[kChunk + 1];  // x[0]: x1 before the chunk; x[1 + j]: sample j's raw input
    double in[kChunk];     // ((x + 1e-24) − x1) × gain of sample j
};

inline void startFeed(const KernelHighPass& q, HighPassFeed& f)
{
    for (double& v : f.x)
        v = 0;
    f.x[kChunk] = q.x1;
}

// The next chunk's inputs into f, the chunk before it (a whole one) being in before.
template <typename In>
inline void feedAfter(const KernelHighPass& q, const HighPassFeed& before, HighPassFeed& f, In in)
{
    f.x[0] = before.x[kChunk];
    Vec previous = load(before.x + kChunk + 1 - kLanes);
#pragma GCC unroll 8
    for (int v = 0; v < kChunk; v += kLanes) {
        const Vec x = in(v);
        store(f.x + 1 + v, x);
        store(f.in + v, ((x + kAntiDenormal) - oneBefore(previous, x)) * q.gain);
        previous = x;
    }
}

inline double stepHighPass(KernelHighPass& q, const HighPassFeed& f, int j)
{
    const double y = f.in[j] + q.pole * q.y1;
    q.y1 = y;
    return y;
}

inline void finishFeed(KernelHighPass& q, const HighPassFeed& f, int m) { q.x1 = f.x[m]; }

// The bias step's two branches and its closing high-pass. The input terms of both branches,
// ((t + 1e-24) − x1) × gain and (t + 1e-24) × gain, need no feedback and are computed a chunk at a
// time in vectors (prepare); the serial part (step) then adds pole × y1, exactly the sum the
// per-sample tick forms last, forms the branches' product and runs the 6 Hz high-pass and the gain.
struct BiasChunk {
    double curve[kChunk + 1];  // curve[0] is the high branch's x1, curve[1 + j] is t of sample j
    double high[kChunk];       // ((t + 1e-24) − x1) × gain of the high branch
    double low[kChunk];        // (t + 1e-24) × gain of the low branch
};

// in(v) is the vector of the step's inputs for samples v, v + 1, ... of the chunk.
template <typename In>
inline void prepareBias(const KernelBiasStep& q, In in, BiasChunk& c)
{
    c.curve[0] = q.high.x1;
    Vec previous = Vec{} + q.high.x1;  // its last lane is the x1 of the chunk's first sample
#pragma GCC unroll 8
    for (int v = 0; v < kChunk; v += kLanes) {
        const Vec x = in(v);
        const Vec t = x * (1 - (x * q.biasFactor) * 0.5);
        store(c.curve + 1 + v, t);
        store(c.high + v, ((t + kAntiDenormal) - oneBefore(previous, t)) * q.high.gain);
        store(c.low + v, (t + kAntiDenormal) * q.low.gain);
        previous = t;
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

// Runs the serial bodies of the phases of a fused step, phase k on its own chunk of m[k] samples.
// When every phase has a full chunk (full, which the caller knows from the step's position), they
// run in one loop of fixed count, so that the phases' recursions, which do not depend on each other
// within the loop, overlap.
template <typename... Phases>
inline void interleave(bool full, const int (&m)[sizeof...(Phases)], Phases... phases)
{
    if (full) {
#pragma GCC unroll 8
        for (int j = 0; j < kChunk; ++j)
            (phases(j), ...);
    } else {
        // Filling or draining the skew: each phase that has samples runs on its own, a full chunk
        // unrolled; the out-of-order core still overlaps these independent recursions.
        int k = 0;
        (
            [&] {
                if (m[k] > 0)
                    overChunk(m[k], phases);
                ++k;
            }(),
            ...);
    }
}

// The samples of each chunk of a sub-block of n, and 0 for the chunks around it that the skewed
// phases of a fused step pass over (up to kMaxSkew chunks before and after). Looked up once per
// phase and step, where working them out each time cost a few percent of the fused steps.
constexpr int kMaxSkew = 8;
struct ChunkCounts {
    int m[kBlockKernelMaxSamples / kChunk + 2 * kMaxSkew + 2];

    explicit ChunkCounts(int n)
    {
        const int whole = n / kChunk;
        for (int c = 0; c < kMaxSkew; ++c)
            m[c] = 0;
        for (int c = 0; c < whole; ++c)
            m[kMaxSkew + c] = kChunk;
        m[kMaxSkew + whole] = n % kChunk;
        for (int c = whole + 1; c <= whole + 1 + kMaxSkew; ++c)
            m[kMaxSkew + c] = 0;
    }
    // Chunk c, for −kMaxSkew <= c <= chunks + kMaxSkew.
    int operator()(int c) const { return m[kMaxSkew + c]; }
};

// a[28 + i] = shaperA(high(low(clip(InputFir(e at i) × inputGain + 1e-24)))).
// Two phases skewed by a chunk: step t runs the low shelf's recursion on chunk t and the high
// shelf's on chunk t − 1 in one serial loop. In vectors: the input FIR and clip of chunk t into the
// low shelf's feed-forward terms before it, and after it the high shelf's terms of chunk t and
// shaper A of chunk t − 1.
void headStage(const double* __restrict e, double* __restrict a, int n, double inputGain, KernelBiquad& lowState,
               KernelBiquad& highState)
{
    KernelBiquad low = lowState;
    KernelBiquad high = highState;
    BiquadFeed lowFeed, highFeed;
    startFeed(low, lowFeed);
    startFeed(high, highFeed);
    double* __restrict out = a + kHistoryLength;
    double lowOut[kChunk], highOut[kChunk];
    const ChunkCounts counts(n);
    const int whole = n / kChunk;  // the chunks of kChunk samples
    const int chunks = (n + kChunk - 1) / kChunk;
    for (int t = 0; t <= chunks; ++t) {
        const int mA = counts(t);
        const int mB = counts(t - 1);
        const int iA = t * kChunk;
        const int iB = iA - kChunk;
        if (mA > 0)
            feed(low, lowFeed, [&](int v) { return clip(inputFirVec(e + iA + v) * inputGain + kAntiDenormal); });
        interleave(
            t >= 1 && t < whole, {mA, mB}, [&](int j) { lowOut[j] = stepBiquad(low, lowFeed, j); },
            [&](int j) { highOut[j] = stepBiquad(high, highFeed, j); });
        if (mA > 0)
            feed(high, highFeed, [&](int v) { return load(lowOut + v); });
        if (mB > 0) {
#pragma GCC unroll 8
            for (int v = 0; v < kChunk; v += kLanes)
                store(out + iB + v, shaperA(load(highOut + v)));
        }
    }
    if (chunks > 0) {
        const int last = counts(chunks - 1);
        finishFeed(low, lowFeed, last);
        finishFeed(high, highFeed, last);
    }
    lowState = low;
    highState = high;
}

// b[28 + i] = bias(StageFir(s at i)); then a[28 + i] = shaperA(driveGain × high(low(StageFir(b at i)))).
// Step t computes in vectors the bias step's FIR of chunk t and its input terms, then runs in one
// serial loop the bias step's recursions on chunk t, the next stage's low shelf
// on chunk t − 2 and its high shelf on chunk t − 4; then in vectors the FIR of chunk t − 1 into the
// low shelf's feed-forward terms, the high shelf's terms of chunk t − 3 and shaper A of chunk
// t − 5. The vector steps read only what the serial loop of the step before wrote: a vector load
// right after the scalar stores it spans would wait for them to reach the cache. The feed-forward
// terms and the shelves' outputs alternate between two buffers by chunk parity.
void biasIntoNextStage(const double* __restrict s, double* __restrict b, double* __restrict a, int n,
                       KernelBiasStep& biasState, KernelBiquad& lowState, KernelBiquad& highState, double driveGain)
{
    KernelBiasStep bias = biasState;
    KernelBiquad low = lowState;
    KernelBiquad high = highState;
    BiquadFeed lowFeed[2], highFeed[2];
    // The chunk before chunk 0 is odd.
    startFeed(low, lowFeed[1]);
    startFeed(high, highFeed[1]);
    double* __restrict biased = b + kHistoryLength;
    double* __restrict out = a + kHistoryLength;
    double lowOut[2][kChunk], highOut[2][kChunk];
    const ChunkCounts counts(n);
    const int whole = n / kChunk;  // the chunks of kChunk samples
    const int chunks = (n + kChunk - 1) / kChunk;
    for (int t = 0; t <= chunks + 4; ++t) {
        const int iA = t * kChunk;
        const int even = t & 1, odd = even ^ 1;  // the parity of chunks t − 2, t − 4 and of t − 1, t − 3, t − 5
        BiasChunk prepared;
        const int mA = counts(t);
        if (mA > 0)
            prepareBias(bias, [&](int v) { return stageFirVec(s + iA + v); }, prepared);
        interleave(
            t >= 4 && t < whole, {mA, counts(t - 2), counts(t - 4)},
            [&](int j) { biased[iA + j] = stepBias(bias, prepared, j); },
            [&](int j) { lowOut[even][j] = stepBiquad(low, lowFeed[even], j); },
            [&](int j) { highOut[even][j] = stepBiquad(high, highFeed[even], j); });
        if (mA > 0)
            finishBias(bias, prepared, mA);
        if (counts(t - 1) > 0)
            feedAfter(low, lowFeed[even], lowFeed[odd], [&](int v) { return stageFirVec(b + iA - kChunk + v); });
        if (counts(t - 3) > 0)
            feedAfter(high, highFeed[even], highFeed[odd], [&](int v) { return load(lowOut[odd] + v); });
        if (counts(t - 5) > 0) {
            double* shaped = out + iA - 5 * kChunk;
#pragma GCC unroll 8
            for (int v = 0; v < kChunk; v += kLanes) {
                const Vec h = load(highOut[odd] + v);
                store(shaped + v, shaperA(driveGain * h));
            }
        }
    }
    if (chunks > 0) {
        const int last = counts(chunks - 1);
        finishFeed(low, lowFeed[(chunks - 1) & 1], last);
        finishFeed(high, highFeed[(chunks - 1) & 1], last);
    }
    biasState = bias;
    lowState = low;
    highState = high;
}

// The last bias step (on StageFir(s at i), into b), its FIR into r, the tone stack, the power amp
// and the DC blocker. Step t runs, after the bias step's FIR of chunk t and its input terms in
// vectors, in one serial loop the bias recursions on chunk t, the tone stack's treble, mid and bass
// sections on chunks t − 2, t − 4, t − 6 and the DC blocker on chunk t − 8. Then in vectors, each
// on what the serial loop of the step before wrote (as in biasIntoNextStage): the FIR of chunk
// t − 1 into r (the treble section's input) and the treble section's feed-forward terms, the mid
// and bass sections' terms of chunks t − 3 and t − 5, and for chunk t − 7 the power amp's clip and
// shaper into p1, its first FIR and power stage into p2, its second FIR into p3 and the DC
// blocker's input terms.
bool biasIntoOutput(const double* __restrict s, double* __restrict b, double* __restrict r, double* __restrict p1,
                    double* __restrict p2, double* __restrict p3, double* __restrict y, int n,
                    KernelBiasStep& biasState, KernelOutput& outputState)
{
    KernelBiasStep bias = biasState;
    KernelBiquad treble = outputState.treble;
    KernelBiquad mid = outputState.mid;
    KernelBiquad bass = outputState.bass;
    KernelHighPass dcBlocker = outputState.dcBlocker;
    const double powerGain = outputState.powerGain;
    const double powerSaturation = outputState.powerSaturation;
    BiquadFeed trebleFeed[2], midFeed[2], bassFeed[2];
    HighPassFeed dcFeed[2];
    // The chunk before chunk 0 is odd.
    startFeed(treble, trebleFeed[1]);
    startFeed(mid, midFeed[1]);
    startFeed(bass, bassFeed[1]);
    startFeed(dcBlocker, dcFeed[1]);
    double* __restrict biased = b + kHistoryLength;
    double* __restrict preampOut = r + kHistoryLength;
    double* __restrict shaped = p1 + kHistoryLength;
    double* __restrict saturated = p2 + kHistoryLength;
    double* __restrict smoothed = p3 + kHistoryLength;
    double trebleOut[2][kChunk], midOut[2][kChunk], bassOut[2][kChunk];
    bool diverged = false;
    VecIndex finite = VecIndex{} - 1;  // lanes stay all ones while every tone-stack output is finite
    const ChunkCounts counts(n);
    const int whole = n / kChunk;  // the chunks of kChunk samples
    const int chunks = (n + kChunk - 1) / kChunk;
    for (int t = 0; t <= chunks + 8; ++t) {
        const int iA = t * kChunk;
        const int iE = iA - 8 * kChunk;
        const int even = t & 1, odd = even ^ 1;  // the parity of chunks t − 2, t − 4, ... and of t − 1, t − 3, ...
        BiasChunk prepared;
        const int mA = counts(t);
        if (mA > 0)
            prepareBias(bias, [&](int v) { return stageFirVec(s + iA + v); }, prepared);
        interleave(
            t >= 8 && t < whole, {mA, counts(t - 2), counts(t - 4), counts(t - 6), counts(t - 8)},
            [&](int j) { biased[iA + j] = stepBias(bias, prepared, j); },
            [&](int j) { trebleOut[even][j] = stepBiquad(treble, trebleFeed[even], j); },
            [&](int j) { midOut[even][j] = stepBiquad(mid, midFeed[even], j); },
            [&](int j) { bassOut[even][j] = stepBiquad(bass, bassFeed[even], j); },
            [&](int j) { y[iE + j] = stepHighPass(dcBlocker, dcFeed[even], j); });
        if (mA > 0)
            finishBias(bias, prepared, mA);
        if (counts(t - 1) > 0) {
            const int i = iA - kChunk;
#pragma GCC unroll 8
            for (int v = 0; v < kChunk; v += kLanes)
                store(preampOut + i + v, stageFirVec(b + i + v));
            feedAfter(treble, trebleFeed[even], trebleFeed[odd],
                      [&](int v) { return load(preampOut + i + v) + kAntiDenormal; });
        }
        if (counts(t - 3) > 0)
            feedAfter(mid, midFeed[even], midFeed[odd], [&](int v) { return load(trebleOut[odd] + v); });
        if (counts(t - 5) > 0)
            feedAfter(bass, bassFeed[even], bassFeed[odd], [&](int v) { return load(midOut[odd] + v); });
        const int mPower = counts(t - 7);
        if (mPower > 0) {
            const int i = iA - 7 * kChunk;
            const double* tone = bassOut[odd];
            // v − v == 0 is false for infinities and NaN; a short chunk's lanes past it hold
            // nothing to check.
            if (mPower == kChunk) {
#pragma GCC unroll 8
                for (int v = 0; v < kChunk; v += kLanes) {
                    const Vec x = load(tone + v);
                    finite &= (x - x == 0);
                }
            } else {
                for (int j = 0; j < mPower; ++j)
                    diverged |= !(tone[j] - tone[j] == 0);
            }
#pragma GCC unroll 8
            for (int v = 0; v < kChunk; v += kLanes) {
                const Vec c = clip(load(tone + v) + kAntiDenormal);
                const Vec d = c * (c * 0.33333333 + 0.66666666);
                store(shaped + i + v, (2 - d) * d);
            }
#pragma GCC unroll 8
            for (int v = 0; v < kChunk; v += kLanes) {
                const Vec s1 = stageFirVec(p1 + i + v);
                const Vec s = ((1 - s1 * 0.25) * powerSaturation) * s1 * s1;
                const Vec g = ((powerGain + 1) - s) + kAntiDenormal;
                store(saturated + i + v, g * s1);
            }
#pragma GCC unroll 8
            for (int v = 0; v < kChunk; v += kLanes)
                store(smoothed + i + v, stageFirVec(p2 + i + v));
            feedAfter(dcBlocker, dcFeed[even], dcFeed[odd], [&](int v) { return load(smoothed + i + v); });
        }
    }
    if (chunks > 0) {
        const int last = counts(chunks - 1);
        const int parity = (chunks - 1) & 1;
        finishFeed(treble, trebleFeed[parity], last);
        finishFeed(mid, midFeed[parity], last);
        finishFeed(bass, bassFeed[parity], last);
        finishFeed(dcBlocker, dcFeed[parity], last);
    }
    for (int k = 0; k < kLanes; ++k)
        diverged |= finite[k] == 0;
    biasState = bias;
    outputState.treble = treble;
    outputState.mid = mid;
    outputState.bass = bass;
    outputState.dcBlocker = dcBlocker;
    return diverged;
}

constexpr BlockKernels makeKernels(const char* name)
{
    return BlockKernels{name, loadInput, headStage, biasIntoNextStage, biasIntoOutput, stageFirShapeBSteps, writeOutput};
}
