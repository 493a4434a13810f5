// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// exp, 10^y, sin and cos, correctly rounded to nearest (ties to even) for every double argument,
// written with + − × / on doubles, integer arithmetic and exact constants only, so that every CPU
// and every C library gives the chain the same coefficients. They run at design time (settings
// and rate changes), never per sample.
//
// Arguments the chain can reach. The rate of every design is the effective rate (the host rate,
// doubled below 65000 Hz); hosts may set any positive finite rate (VST hosts a float, LV2 hosts a
// double), and the parameters arrive as any float, ±inf or NaN included.
//   exp:  exp(c / rate) in dsp/PoleFromCutoff.h, amp/Preamp.cpp and chain/ChainSettings.cpp, with
//         c from −6.28 (1 Hz) to −125664 (20 kHz): every negative double down to −inf (a quotient
//         that overflows). At host rates of 1 Hz to 1e9 Hz: −62832 ≤ x ≤ −6.3e-9; at 8000 to
//         384000 Hz: −7.9 ≤ x ≤ −1.6e-5.
//   10^y: y = gain·0.025 in dsp/Biquad.cpp and amp/ToneStack.cpp; the preamp's fixed gains give
//         y from −0.6 to −0.055, the tone stack's gains follow BASS, MID and TREBLE piecewise
//         linearly: −0.3625 ≤ y ≤ 0.0175 for values 0..1, every double (±inf, NaN) for any value.
//   sin, cos: w = 2π·f / rate in dsp/Biquad.cpp and amp/ToneStack.cpp, with f from 149 Hz to
//         21 kHz in the preamp and from 1.98 Hz to 1425 Hz in the tone stack for values 0..1:
//         1.2e-8 < w < 66000 at host rates of 1 Hz to 1e9 Hz, 1.6e-5 < w < 8.3 at 8000 to 384000
//         Hz; every double (±inf, NaN) for any value or rate.
// So each function is correctly rounded over all finite doubles, not only over a reachable part,
// and the special values follow IEEE 754 and the C library: NaN gives NaN; crExp(+inf) = +inf,
// crExp(−inf) = +0, overflow gives +inf and underflow the correctly rounded subnormal or +0 (the
// same for crPow10); crSin and crCos of ±inf give NaN; crSin(±0) = ±0, crCos(±0) = 1.
//
// Method (dsp/CorrectlyRoundedExp.cpp, dsp/CorrectlyRoundedSinCos.cpp). Two phases:
//   1. Fast: a table-driven reduction (2^(j/128); sin and cos of the multiples of π/512, whose
//      table gives both functions of one angle at once) and a short polynomial in double, the
//      leading products exact, the result a double and its correction: within 2^-66 relative (exp,
//      10^y), within 2^-67·|table value| + 2^-68·|reduced argument| + 2^-86 (sin, cos), as each
//      function's comment derives and tests/dsp measures. When every value within that bound
//      rounds to the same double (dsp/DoubleDouble.h, roundsToHigh; the subnormal grid for exp
//      and 10^y), that double is the answer: all but about 3 calls in 10000 (exp, 10^y) and 1 in
//      10000 (sin, cos) end here.
//   2. Accurate: the same function in 320-bit fixed point (dsp/WideFixed.h): the reduction by
//      ln 2, or by π/2 (Payne–Hanek, from 1536 bits of 2/π, for every double), and the Taylor
//      series, within 2^-275 absolute. It rounds when its value is more than 2^-260 from a
//      midpoint.
// Why phase 2 always decides: it is undecided only when f(x) lies within 2^-260·2^e of a midpoint
// for exp and 10^y (f = m·2^e with m in [1, 2)), or within 2^-260 for sin and cos, whose results
// are at least 2^-62 (no double lies closer than 2^-61 to a multiple of π/2): 2^-198 relative at
// the most, 145 bits beyond the result's 53. The published searches for the hardest-to-round
// binary64 arguments of these functions (Lefèvre and Muller's for exp, sin and cos, later ones for
// 10^x) report none that needs more than about 120 bits, and a counting argument expects about
// 53 + 55 for any function and binade; the hard cases of the tests lie up to 2^-59 ulp from a
// midpoint. The only arguments whose result is exactly a double or a midpoint are exp(0), sin(0)
// and cos(0) (Lindemann–Weierstrass: e^x, sin x and cos x are transcendental at every other
// rational x) and 10^n for integer n (10^y is irrational for every other y); 10^n is a double for
// 0 ≤ n ≤ 22, which both phases round exactly, and a midpoint only for n = 23, which crPow10
// answers from the tie rule. Should phase 2 ever meet a case closer than 2^-260 all the same, it
// returns the double nearest to its own value, off by at most 1/2 + 2^-145 ulp.
// The tests in tests/dsp/CorrectlyRoundedTest.cpp compare all four with MPFR.

double crExp(double x);
double crPow10(double y);  // 10^y
double crSin(double x);
double crCos(double x);
// Both of one argument, for the price of little more than one: crSin(x) and crCos(x).
void crSinCos(double x, double& sine, double& cosine);

// The two phases, for the tests.
namespace correctlyRoundedPhases {

// f ≈ (hi + lo) · 2^exponent, with |hi + lo − f · 2^-exponent| ≤ error.
struct Approximation {
    double hi;
    double lo;
    double error;
    int exponent;
};

// Phase 1, on its domain: expApproximation for 2^-54 ≤ |x|, −745.14 ≤ x ≤ 709.8;
// pow10Approximation for 2^-56 ≤ |y|, −323.62 ≤ y ≤ 308.26; sinApproximation for
// 2^-26 ≤ |x| ≤ 2^20; cosApproximation for 2^-27 ≤ |x| ≤ 2^20.
Approximation expApproximation(double x);
Approximation pow10Approximation(double y);
Approximation sinApproximation(double x);
Approximation cosApproximation(double x);

// The correctly rounded value of an approximation when every value within its error rounds to
// the same double (including the subnormal grid below 2^-1022); false when that is not certain.
bool roundApproximation(const Approximation& a, double& result);

// Phase 2 on the same domains (sinAccurate and cosAccurate up to the largest double).
double expAccurate(double x);
double pow10Accurate(double y);
double sinAccurate(double x);
double cosAccurate(double x);

}  // namespace correctlyRoundedPhases
