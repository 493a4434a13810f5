// The loops of BlockKernels, included by one translation unit per instruction set. Everything here
// has internal linkage and calls nothing out of line, so no function compiled for one instruction
// set can be merged into another set's code by the linker. For that reason the clip and the
// shapers are restated here rather than taken from ClipLevel.h and Preamp.h; they are the same
// operations in the same order.
//
// Include inside an unnamed namespace, after plugin/BlockKernels.h.

#include "dsp/AntiDenormal.h"
#include "dsp/FirCoefficients.h"

constexpr double kLoopClipLevel = 1.600000023841858;  // single-precision 1.6 widened

// Upper limit first; a value that is not a number ends at the lower limit (as clipToLevel).
inline double clip(double v)
{
    v = v > kLoopClipLevel ? kLoopClipLevel : v;
    v = v >= -kLoopClipLevel ? v : -kLoopClipLevel;
    return v;
}

// h0·(e28 + e0), then + hk·(e(28−k) + ek) for k = 1..13, then + h14·e14 (ek is k samples old).
inline double inputFirAt(const double* s)
{
    double y = kInputFirTaps[0] * (s[0] + s[28]);
#pragma GCC unroll 13
    for (int k = 1; k <= 13; ++k)
        y += kInputFirTaps[k] * (s[k] + s[28 - k]);
    y += kInputFirTaps[14] * s[14];
    return y;
}

// g0·(s28 + s0), + g14·s14, then + gk·(s(28−k) + sk) for k = 1..13.
inline double stageFirAt(const double* s)
{
    double y = kStageFirTaps[0] * (s[0] + s[28]);
    y += kStageFirTaps[14] * s[14];
#pragma GCC unroll 13
    for (int k = 1; k <= 13; ++k)
        y += kStageFirTaps[k] * (s[k] + s[28 - k]);
    return y;
}

inline double shaperA(double o)
{
    const double f = (-o) * ((-o) * 0.33333333 + 0.66666666);
    return (2 - f) * f;
}

inline double shaperB(double o)
{
    const double d = o * (1 - o * 0.5);
    return (d * 0.8 + 1.6) * d;
}

void stageFir(const double* __restrict s, double* __restrict d, int n)
{
    for (int i = 0; i < n; ++i)
        d[i] = stageFirAt(s + i);
}

void stageFirShapeB(const double* __restrict s, double* __restrict d, int n)
{
    for (int i = 0; i < n; ++i)
        d[i] = shaperB(stageFirAt(s + i));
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

inline double tick(KernelLowPass& q, double x)
{
    const double y = (x + kAntiDenormal) * q.gain + q.pole * q.y1;
    q.y1 = y;
    return y;
}

// As Preamp's bias step: the curve, both branches, their product, the 6 Hz high-pass, the gain.
inline double tick(KernelBiasStep& q, double o)
{
    const double t = q.scaledCurve ? o * (1 - (o * q.biasFactor) * 0.5) : o * (1 - o * 0.5);
    const double h = tick(q.high, t);
    const double l = tick(q.low, t);
    const double m = (l + 1) * (h + 1) - 1;
    return tick(q.stage, m) * q.stageGain;
}

constexpr int kHistoryLength = 28;
constexpr int kChunk = 8;

// Runs f over the lanes of one chunk; a full chunk has a fixed count, so its loop vectorises.
template <typename F>
inline void overChunk(int m, F f)
{
    if (m == kChunk) {
        for (int j = 0; j < kChunk; ++j)
            f(j);
    } else {
        for (int j = 0; j < m; ++j)
            f(j);
    }
}

void headStage(const double* __restrict e, double* __restrict a, int n, double inputGain, KernelBiquad& lowState,
               KernelBiquad& highState)
{
    KernelBiquad low = lowState;
    KernelBiquad high = highState;
    double* __restrict out = a + kHistoryLength;
    for (int i = 0; i < n; i += kChunk) {
        const int m = n - i < kChunk ? n - i : kChunk;
        double t[kChunk];
        overChunk(m, [&](int j) { t[j] = clip(inputFirAt(e + i + j) * inputGain + kAntiDenormal); });
        for (int j = 0; j < m; ++j)
            t[j] = tick(high, tick(low, t[j]));
        overChunk(m, [&](int j) { out[i + j] = shaperA(t[j]); });
    }
    lowState = low;
    highState = high;
}

void biasIntoNextStage(double* __restrict b, double* __restrict a, int n, KernelBiasStep& biasState,
                       KernelBiquad& lowState, KernelBiquad& highState, double driveGain, bool applyDrive)
{
    KernelBiasStep bias = biasState;
    KernelBiquad low = lowState;
    KernelBiquad high = highState;
    double* __restrict biased = b + kHistoryLength;
    double* __restrict out = a + kHistoryLength;
    for (int i = 0; i < n; i += kChunk) {
        const int m = n - i < kChunk ? n - i : kChunk;
        for (int j = 0; j < m; ++j)
            biased[i + j] = tick(bias, biased[i + j]);
        double t[kChunk];
        overChunk(m, [&](int j) { t[j] = stageFirAt(b + i + j); });
        if (applyDrive) {
            for (int j = 0; j < m; ++j)
                t[j] = driveGain * tick(high, tick(low, t[j]));
        } else {
            for (int j = 0; j < m; ++j)
                t[j] = tick(high, tick(low, t[j]));
        }
        overChunk(m, [&](int j) { out[i + j] = shaperA(t[j]); });
    }
    biasState = bias;
    lowState = low;
    highState = high;
}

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
    for (int i = 0; i < n; i += kChunk) {
        const int m = n - i < kChunk ? n - i : kChunk;
        for (int j = 0; j < m; ++j)
            biased[i + j] = tick(bias, biased[i + j]);
        overChunk(m, [&](int j) { preampOut[i + j] = stageFirAt(b + i + j); });
        double t[kChunk];
        for (int j = 0; j < m; ++j) {
            const double v = tick(bass, tick(mid, tick(treble, preampOut[i + j] + kAntiDenormal)));
            diverged |= !(v - v == 0);  // false for infinities and NaN
            t[j] = v;
        }
        overChunk(m, [&](int j) {
            const double c = clip(t[j] + kAntiDenormal);
            const double d = c * (c * 0.33333333 + 0.66666666);
            shaped[i + j] = (2 - d) * d;
        });
        overChunk(m, [&](int j) {
            const double a = stageFirAt(p1 + i + j);
            const double s = ((1 - a * 0.25) * powerSaturation) * a * a;
            const double g = ((powerGain + 1) - s) + kAntiDenormal;
            saturated[i + j] = g * a;
        });
        overChunk(m, [&](int j) { smoothed[i + j] = stageFirAt(p2 + i + j); });
        for (int j = 0; j < m; ++j)
            y[i + j] = tick(dcBlocker, smoothed[i + j]);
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
    return BlockKernels{name,
                        headStage,
                        biasIntoNextStage,
                        biasIntoOutput,
                        stageFir,
                        stageFirShapeB};
}
