// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReferenceChain.h"

#include <cmath>

#include "MpfrMath.h"

namespace reference {
namespace {

constexpr double kOffset = 1e-24;
constexpr double kClip = 1.600000023841858;  // the float 1.6 widened

// Selectors for design(), which tests for peaking, then low shelf, and treats any other value as a
// high shelf.
constexpr int kLowShelf = 7;
constexpr int kHighShelf = 8;
constexpr int kPeaking = 6;

// Input interpolator taps 0..14 (tap k and 28 - k share one value).
constexpr double kInputTaps[15] = {
    -0.00020444932175318848, -0.0014571435979449559, -0.004537511014244779, -0.007970142063133474,
    -0.006738431863273153,   0.0035832279431951227,  0.018225891377721508,  0.02063428660032418,
    -0.003595318357797748,   -0.04340699281500085,   -0.05605503299420327,  0.0031268311043935824,
    0.13339978302224534,     0.2712130997870075,     0.33047215958802245,
};

// 29 taps fold into 14 equal pairs plus the centre tap, hence (29 + 1) / 2 = 15 stored values.
static_assert(sizeof kInputTaps / sizeof *kInputTaps == (kFirTaps + 1) / 2, "half of a symmetric FIR");

// Stage low-pass taps 0..14.
constexpr double kStageTaps[15] = {
    0.0004555966314137438, 0.0018204408754719783, 0.001930423236382407, -0.001988211563679427,
    -0.007938618182551194, -0.006440905382285298, 0.008527882795169875, 0.02401460446273944,
    0.013226415541890064,  -0.03004087464910677,  -0.06312396830078286, -0.019654893435845557,
    0.1193319321568627,    0.28261394508762566,   0.3556554299333811,
};

static_assert(sizeof kStageTaps / sizeof *kStageTaps == (kFirTaps + 1) / 2, "half of a symmetric FIR");

double tick(Section& s, double x)
{
    double xa = x + kOffset;
    double y = s.b2 * s.x2 + s.b1 * s.x1 + s.b0 * xa - s.a1 * s.y1 - s.a2 * s.y2;
    // The older entry moves first; the other way round x2 would receive the new input. The stored
    // input includes kOffset.
    s.x2 = s.x1;
    s.x1 = xa;
    s.y2 = s.y1;
    s.y1 = y;
    return y;
}

// Unlike the Section tick, x1 keeps the input without kOffset, so a constant input leaves kOffset
// as the difference rather than exactly zero.
double tick(HighPass& f, double x)
{
    double y = ((x + kOffset) - f.x1) * f.gain + f.pole * f.y1;
    f.y1 = y;
    f.x1 = x;
    return y;
}

double tick(LowPass& f, double x)
{
    double y = (x + kOffset) * f.gain + f.pole * f.y1;
    f.y1 = y;
    return y;
}

// The three section types the chain designs, cookbook formulas as written.
void design(Section& s, int type, double frequency, double rate, double q, double gainDb)
{
    // Radians per sample: 149 Hz at 88200 gives about 0.0106.
    double w0 = frequency * 6.283185307179586 / rate;
    double cs = mpfr_math::cos(w0);
    double sn = mpfr_math::sin(w0);
    double alpha = sn / (2 * q);
    // The dB gain divided by 40, so A is the square root of the amplitude ratio: -12 dB gives
    // 10^-0.3, about 0.501, and A² about 0.251.
    double A = mpfr_math::pow10(gainDb * 0.025);
    double b0, b1, b2, a0, a1, a2;
    if (type == kPeaking) {
        b0 = 1 + alpha * A;
        b1 = -2 * cs;
        b2 = 1 - alpha * A;
        a0 = 1 + alpha / A;
        a1 = -2 * cs;
        a2 = 1 - alpha / A;
    } else {
        // Equals the cookbook's 2·sqrt(A)·alpha, formed from q directly.
        double B = (std::sqrt(A) / q) * sn;
        if (type == kLowShelf) {
            b0 = A * ((A + 1) - (A - 1) * cs + B);
            b1 = 2 * A * ((A - 1) - (A + 1) * cs);
            b2 = A * ((A + 1) - (A - 1) * cs - B);
            a0 = (A + 1) + (A - 1) * cs + B;
            a1 = -2 * ((A - 1) + (A + 1) * cs);
            a2 = (A + 1) + (A - 1) * cs - B;
        } else {
            b0 = A * ((A + 1) + (A - 1) * cs + B);
            b1 = -2 * A * ((A - 1) + (A + 1) * cs);
            b2 = A * ((A + 1) + (A - 1) * cs - B);
            a0 = (A + 1) - (A - 1) * cs + B;
            a1 = 2 * ((A - 1) - (A + 1) * cs);
            a2 = (A + 1) - (A - 1) * cs - B;
        }
    }
    // Dividing by a0 lets tick() leave it out. Only coefficients are written; the section's
    // history stays, so a redesign between blocks continues the running signal.
    s.b0 = b0 / a0;
    s.b1 = b1 / a0;
    s.b2 = b2 / a0;
    s.a1 = a1 / a0;
    s.a2 = a2 / a0;
}

bool unstable(const Section& s)
{
    // The root test below sees only a1 and a2, so a non-finite numerator has to be caught here.
    if (!std::isfinite(s.b0) || !std::isfinite(s.b1) || !std::isfinite(s.b2) || !std::isfinite(s.a1) ||
        !std::isfinite(s.a2))
        return true;
    // Both roots of z^2 + a1 z + a2 lie strictly inside the unit circle exactly when these hold.
    return !(std::fabs(s.a2) < 1.0 && std::fabs(s.a1) < 1.0 + s.a2);
}

// Must run once per sub-sample before any ring of the owner is touched. p[k] is the slot written k
// ticks ago: with counter 1, p[0] = 1, p[1] = 0 and p[2] = 31. Counter overflow is harmless
// because 2^32 is a multiple of 32.
void advance(Taps& t)
{
    t.counter = t.counter + 1u;
    for (int k = 0; k < 29; ++k)
        t.p[k] = static_cast<int>((t.counter - static_cast<std::uint32_t>(k)) & 31u);
}

double tick(Input& f, double x)
{
    f.writeIndex = (f.writeIndex + 1) % 64;
    f.ring[f.writeIndex] = x + kOffset;
    int n = f.writeIndex;
    // Reads the input of k ticks ago. Adding 64 keeps the operand of % non-negative: n = 3, k = 28
    // gives slot 39.
    auto e = [&](int k) { return f.ring[(n - k + 64) % 64]; };
    double y = kInputTaps[0] * (e(28) + e(0));
    for (int k = 1; k <= 13; ++k)
        y = y + kInputTaps[k] * (e(28 - k) + e(k));
    // The centre tap is added last here but second in stageFir(); the two orders round differently
    // and are not interchangeable.
    y = y + kInputTaps[14] * e(14);
    return y;
}

// Writes just the newest slot of destination, from 29 slots of source. The newest source entry
// must therefore be final before the call; older ones hold what earlier ticks left there.
void stageFir(const double* source, double* destination, const Taps& t)
{
    auto s = [&](int k) { return source[t.p[k]]; };
    double y = kStageTaps[0] * (s(28) + s(0));
    y = y + kStageTaps[14] * s(14);
    for (int k = 1; k <= 13; ++k)
        y = y + kStageTaps[k] * (s(28 - k) + s(k));
    destination[t.p[0]] = y;
}

void clip(double& v)
{
    if (v > kClip)
        v = kClip;
    // The negated comparison also catches NaN, which becomes -kClip.
    if (!(v >= -kClip))
        v = -kClip;
}

// Inverts and bends asymmetrically: o = -1 gives f = 1 and a result of about 1, while o = 1 gives
// f of about -0.333 and a result of about -0.778.
double shaperA(double o)
{
    double f = (-o) * ((-o) * 0.33333333 + 0.66666666);
    return (2 - f) * f;
}

// Keeps the sign, with a gain of 1.6 for small signals: o = 1 gives d = 0.5 and 1.0, o = -1 gives
// d = -1.5 and -0.6.
double shaperB(double o)
{
    double d = o * (1 - o * 0.5);
    return (d * 0.8 + 1.6) * d;
}

// --- Preamp steps, each on entry T0 of ring(s, k) ---

double& at(Pre& p, int s, int k) { return p.rings[s][k][p.taps.p[0]]; }

// Filters the newest entry in place, so it has to follow whatever fills slot 1: the input for
// stage 1, the previous stage's biasStep() for the others.
void inputShelves(Pre& p, int s)
{
    double v = at(p, s, 1);
    v = tick(p.lowShelf[s], v);
    v = tick(p.highShelf[s], v);
    at(p, s, 1) = v;
}

// The shaped value replaces the entry in slot k before the low-pass reads it; slot k + 1 receives
// the filtered result for the next step.
void shapeA(Pre& p, int s, int k)
{
    at(p, s, k) = shaperA(at(p, s, k));
    stageFir(p.rings[s][k], p.rings[s][k + 1], p.taps);
}

void shapeB(Pre& p, int s, int k)
{
    at(p, s, k) = shaperB(at(p, s, k));
    stageFir(p.rings[s][k], p.rings[s][k + 1], p.taps);
}

// Ends a stage: the low-pass goes to slot 1 of stage s + 1, and for stage 4 that is row 5, the
// preamp's output.
void biasStep(Pre& p, int s, int k)
{
    double o = at(p, s, k);
    double t = s == 1 ? o * (1 - (o * p.biasFactor) * 0.5) : o * (1 - o * 0.5);
    double h = tick(p.biasHighPass[s], t);
    double l = tick(p.biasLowPass[s], t);
    // Expands to l + h + l·h: l = 0.1 and h = 0.2 give 0.32. The high-pass after it removes the DC
    // that the product and the squaring create.
    double m = (l + 1) * (h + 1) - 1;
    double y = tick(p.stageHighPass[s], m);
    at(p, s, k) = y * p.stageGain[s];
    stageFir(p.rings[s][k], p.rings[s + 1][1], p.taps);
}

// k is -2π times the corner frequency. The gain (1 + pole) / 2 makes the response 1 at half the
// sample rate.
void setHighPass(HighPass& f, double k, double rate)
{
    f.pole = mpfr_math::exp(k / rate);
    f.gain = (f.pole + 1) * 0.5;
}

// The gain 1 - pole makes the response 1 at DC.
void setLowPass(LowPass& f, double k, double rate)
{
    f.pole = mpfr_math::exp(k / rate);
    f.gain = 1 - f.pole;
}

void configure(Pre& p, double drive, double rate)
{
    double d;
    // Written as a negation so that NaN also ends up as 0. The clamped drive then maps 0..1 to a
    // gain of 0.002..1.
    if (!(drive >= 0))
        d = 0;
    else if (drive > 1)
        d = 1;
    else
        d = drive;
    p.driveGain = d * 0.998 + 0.002;

    for (int s = 1; s <= 4; ++s)
        setHighPass(p.stageHighPass[s], -37.69911184307752, rate);  // 6 Hz
    setHighPass(p.biasHighPass[1], -6.283185307179586, rate);       // 1 Hz
    setHighPass(p.biasHighPass[2], -1262.9202467430969, rate);      // 201 Hz
    setHighPass(p.biasHighPass[3], -1262.9202467430969, rate);
    setHighPass(p.biasHighPass[4], -6.283185307179586, rate);
    setLowPass(p.biasLowPass[1], -75398.22368615503, rate);   // 12000 Hz
    setLowPass(p.biasLowPass[2], -1922.6547039969535, rate);  // 306 Hz
    setLowPass(p.biasLowPass[3], -3531.1501426349273, rate);  // 562 Hz
    setLowPass(p.biasLowPass[4], -125663.70614359173, rate);  // 20000 Hz

    design(p.lowShelf[1], kLowShelf, 149, rate, 0.566, -12);
    design(p.highShelf[1], kHighShelf, 21000, rate, 0.55, -15.8);
    design(p.lowShelf[2], kLowShelf, 1332, rate, 0.54, -10.5);
    design(p.highShelf[2], kHighShelf, 21000, rate, 0.6, -24);
    design(p.lowShelf[3], kLowShelf, 431, rate, 0.57, -10.76);
    design(p.highShelf[3], kHighShelf, 5227, rate, 0.384, -24);
    design(p.lowShelf[4], kLowShelf, 821, rate, 0.68, -2.2);
    design(p.highShelf[4], kHighShelf, 9573, rate, 0.583, -19.3);

    p.stageGain[1] = 0.66;
    p.stageGain[2] = 1.35;
    p.stageGain[3] = 0.877;
    p.stageGain[4] = 0.5;
    p.inputGain = 0.42;
    p.biasFactor = 0.33;
}

// Stages run in order within one tick, each reading what the one before has just written. Shape A
// fills slot 2, n shape-B steps fill slots 3 to n + 2, and the bias step reads slot n + 2. Stage 4
// with n = 7 reaches slot 9, the last in the ring array, so a further step there needs a larger
// array.
double tick(Pre& p, double x)
{
    advance(p.taps);
    at(p, 1, 1) = x * p.inputGain + kOffset;
    clip(at(p, 1, 1));
    inputShelves(p, 1);
    shapeA(p, 1, 1);
    static_assert(kShapeBSteps[1] == 0, "stage 1 runs no shape-B step");
    biasStep(p, 1, 2);

    inputShelves(p, 2);
    // The drive acts between the shelves and the first shaper of stage 2, so it sets how hard that
    // shaper and the later ones are hit.
    at(p, 2, 1) = p.driveGain * at(p, 2, 1);
    shapeA(p, 2, 1);
    for (int k = 2; k <= 1 + kShapeBSteps[2]; ++k)
        shapeB(p, 2, k);
    biasStep(p, 2, 2 + kShapeBSteps[2]);

    inputShelves(p, 3);
    shapeA(p, 3, 1);
    for (int k = 2; k <= 1 + kShapeBSteps[3]; ++k)
        shapeB(p, 3, k);
    biasStep(p, 3, 2 + kShapeBSteps[3]);

    inputShelves(p, 4);
    shapeA(p, 4, 1);
    for (int k = 2; k <= 1 + kShapeBSteps[4]; ++k)
        shapeB(p, 4, k);
    biasStep(p, 4, 2 + kShapeBSteps[4]);

    return at(p, 5, 1);
}

void configure(Tone& t, double bass, double mid, double treble, double rate)
{
    // Each control curve has two linear pieces, and a value on the breakpoint takes the second.
    // For tT both give -2.2 at treble 0.5.
    double tT = treble < 0.5 ? treble * 9.6 - 7.0 : (treble - 0.5) * 4.4 - 2.2;
    double mT = mid < 0.5 ? (mid - 0.5) * 1.4 : (mid - 0.5) * 0.8;
    double kB = bass < 0.5 ? bass * 1.5 + 0.25 : (bass - 0.5) * 6.0 + 1.0;
    double kT = treble < 0.5 ? treble + 0.5 : 2 * treble;
    double kM = mid < 0.5 ? mid * 1.33 + 0.33 : mid * 0.6 + 0.7;
    double gB = bass < 0.25 ? (bass - 0.25) * 11.6 - 9.1 : -9.1;
    double nM = mid < 0.5 ? 855.0 - mid * 338.0 : 686.0 - (mid - 0.5) * 216.0;
    double qM = mid < 0.5 ? 0.64 - mid * 0.5 : 0.39 - (mid - 0.5) * 0.18;
    double gm = mid < 0.5 ? mid * 7.2 - 10.8 : (mid - 0.5) * 2.4 - 7.2;
    double gt = treble < 0.5 ? (treble - 0.5) * 4.2 : (treble - 0.5) * 6.0;
    double gb = bass < 0.5 ? (bass - 0.5) * 4.0 : (bass - 0.5) * 1.4;

    // Treble shelf: 2338 Hz, q 0.5, written directly.
    double gT = tT - mT;
    double A = mpfr_math::pow10(gT * 0.025);
    double w = 14690.087248185873 / rate;
    double cs = mpfr_math::cos(w);
    double sn = mpfr_math::sin(w);
    // With q = 0.5, sqrt(A) / q is 2·sqrt(A); the rest follows the high-shelf arm of design().
    double B = 2 * std::sqrt(A) * sn;
    double a0 = (A + 1) - (A - 1) * cs + B;
    t.trebleShelf.b0 = A * ((A + 1) + (A - 1) * cs + B) / a0;
    t.trebleShelf.b1 = -2 * A * ((A - 1) + (A + 1) * cs) / a0;
    t.trebleShelf.b2 = A * ((A + 1) + (A - 1) * cs - B) / a0;
    t.trebleShelf.a1 = 2 * ((A - 1) - (A + 1) * cs) / a0;
    t.trebleShelf.a2 = ((A + 1) - (A - 1) * cs - B) / a0;

    // All three controls at 0.5 make each factor 1 and the corner 48 Hz.
    double fB = kM * ((48.0 / kB) * kT);
    design(t.bassShelf, kLowShelf, fB, rate, 0.48, gB);

    // With all controls at 0.5 this is 686 / 1.0 = 686 Hz, and the gain below is -7.2 dB.
    double fM = nM / (treble * 0.8 + 0.6);
    double gM = (gm - gt) - gb;
    design(t.midPeak, kPeaking, fM, rate, qM, gM);
}

double tick(Power& p, double x)
{
    advance(p.taps);
    int n = p.taps.p[0];
    double* r1 = p.rings[1];
    double* r2 = p.rings[2];
    double* r3 = p.rings[3];
    r1[n] = x + kOffset;
    clip(r1[n]);
    double v = r1[n];
    // The curve of shaperA() with v in place of -o, so the sign is kept: v = 1 gives about 1.
    double d = v * (v * 0.33333333 + 0.66666666);
    r1[n] = (2 - d) * d;
    stageFir(r1, r2, p.taps);
    double a = r2[n];
    // The gain falls as the level rises. With powerGain 0.3, powerSaturation 0.4 and a = 0.5, s is
    // 0.0875, g is 1.2125 and the new entry is about 0.606.
    double s = ((1 - a * 0.25) * p.powerSaturation) * a * a;
    double g = ((p.powerGain + 1) - s) + kOffset;
    r2[n] = g * a;
    stageFir(r2, r3, p.taps);
    return tick(p.dcBlocker, r3[n]);
}

}  // namespace

// The rings have no initializer of their own, and the FIRs read 29 slots from the first tick on,
// so every slot needs a value here.
Pre::Pre()
{
    for (auto& stage : rings)
        for (auto& ring : stage)
            for (double& v : ring)
                v = kOffset;
}

Power::Power()
{
    for (auto& ring : rings)
        for (double& v : ring)
            v = kOffset;
}

// Stores the value unclamped; it takes effect when the next processBlock() calls refresh().
void ReferenceChain::setParameter(int index, float value)
{
    if (index >= 0 && index < 6)
        params[index] = value;
}

void ReferenceChain::refresh()
{
    double rate = hostRate;
    // 44100 and 48000 Hz run doubled, at 88200 and 96000; 96000 Hz runs as it is. Every filter is
    // designed for the resulting rate.
    oversampling = rate < 65000 ? 2 : 1;
    double effectiveRate = oversampling * rate;
    double drive = params[0];
    // The cube gives finer control at low settings: 0.5 becomes 0.125, a drive gain of about
    // 0.127.
    configure(pre, drive * drive * drive, effectiveRate);
    configure(tone, params[1], params[2], params[3], effectiveRate);
    double p = params[4];
    if (!(p >= 0))
        p = 0;
    else if (p > 1)
        p = 1;
    power.powerGain = p * 0.6;
    power.powerSaturation = p * 0.8;
    // 18.85 is 2π·3, a 3 Hz corner.
    power.dcBlocker.pole = mpfr_math::exp(-18.84955592153876 / effectiveRate);
    power.dcBlocker.gain = (power.dcBlocker.pole + 1) * 0.5;
    // The default 0.5 gives very nearly unity gain.
    masterGain = std::sqrt(params[5]) * 1.4142;
}

double ReferenceChain::subSample(double x)
{
    double v = tick(input, x);
    v = tick(pre, v);
    v = tick(tone.trebleShelf, v + kOffset);
    v = tick(tone.midPeak, v);
    v = tick(tone.bassShelf, v);
    // Has to be tested before the power amp, whose clip() turns NaN and infinities into ±1.6 and
    // would hide the overflow.
    if (!std::isfinite(v))
        diverged = true;
    return tick(power, v);
}

void ReferenceChain::processBlock(const float* in, float* out, int frames)
{
    refresh();
    diverged = false;
    for (int i = 0; i < frames; ++i) {
        // With doubling, each input is followed by a zero, which halves the level after the
        // interpolator; the factor 2 restores it.
        double x = static_cast<double>(in[i]) * oversampling;
        double y = subSample(x);
        // The result is dropped, which brings the rate back to the host's, but the call must still
        // run to advance every ring and filter.
        if (oversampling == 2)
            subSample(0.0);
        out[i] = static_cast<float>(y * masterGain);
    }
}

// Covers 4·2 preamp and 3 tone sections, so the result is 0 to 11. Before the first block the
// default coefficients of 1e-24 count as stable.
int ReferenceChain::unstableSections() const
{
    int count = 0;
    for (int s = 1; s <= 4; ++s)
        count += unstable(pre.lowShelf[s]) + unstable(pre.highShelf[s]);
    count += unstable(tone.trebleShelf) + unstable(tone.midPeak) + unstable(tone.bassShelf);
    return count;
}

}  // namespace reference
