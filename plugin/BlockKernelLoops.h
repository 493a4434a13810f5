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

void inputFirToPreamp(const double* __restrict e, double* __restrict d, int n, double inputGain)
{
    for (int i = 0; i < n; ++i)
        d[i] = clip(inputFirAt(e + i) * inputGain + kAntiDenormal);
}

void shapeA(double* __restrict d, int n)
{
    for (int i = 0; i < n; ++i)
        d[i] = shaperA(d[i]);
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

void powerAmpInput(const double* __restrict v, double* __restrict d, int n)
{
    for (int i = 0; i < n; ++i) {
        const double c = clip(v[i] + kAntiDenormal);
        const double t = c * (c * 0.33333333 + 0.66666666);
        d[i] = (2 - t) * t;
    }
}

void stageFirPowerStage(const double* __restrict s, double* __restrict d, int n, double powerGain,
                        double powerSaturation)
{
    for (int i = 0; i < n; ++i) {
        const double a = stageFirAt(s + i);
        const double sat = ((1 - a * 0.25) * powerSaturation) * a * a;
        const double g = ((powerGain + 1) - sat) + kAntiDenormal;
        d[i] = g * a;
    }
}

constexpr BlockKernels makeKernels(const char* name)
{
    return BlockKernels{name, inputFirToPreamp, shapeA, stageFir, stageFirShapeB, powerAmpInput, stageFirPowerStage};
}
