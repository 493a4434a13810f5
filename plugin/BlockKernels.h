#pragma once

// The vector steps of the block engine. Each runs one step of the chain over a whole sub-block
// with one sample per SIMD lane; every lane performs exactly the operations of the per-sample
// objects in their order, so the results are the same bits.
//
// A linear buffer holds a ring's history followed by the sub-block: s[0..27] are the 28 samples
// before the sub-block (oldest first) and s[28 + i] is sample i, so the 29 taps of sample i read
// s[i..i + 28]. Destinations d point at the sub-block part of their buffer (d[i] is sample i).
//
// The same loops are compiled once per instruction set; BlockEngine picks one table per instance.
struct BlockKernels {
    const char* name;

    // d[i] = clip(InputFir(e at i) × inputGain + 1e-24): the input FIR and the preamp's input.
    void (*inputFirToPreamp)(const double* e, double* d, int n, double inputGain);
    // d[i] = Preamp::shaperA(d[i]), in place.
    void (*shapeA)(double* d, int n);
    // d[i] = StageFir(s at i).
    void (*stageFir)(const double* s, double* d, int n);
    // d[i] = Preamp::shaperB(StageFir(s at i)).
    void (*stageFirShapeB)(const double* s, double* d, int n);
    // d[i] = the power amp's waveshaper of clip(v[i] + 1e-24); v is a plain array.
    void (*powerAmpInput)(const double* v, double* d, int n);
    // d[i] = the power amp's saturation of StageFir(s at i).
    void (*stageFirPowerStage)(const double* s, double* d, int n, double powerGain, double powerSaturation);
};

// The baseline build (SSE2 on x86) and the AVX2 build; the latter exists only where the compiler
// can target AVX2 (DROVASK_AVX2_KERNELS).
extern const BlockKernels kBlockKernelsBaseline;
extern const BlockKernels kBlockKernelsAvx2;
