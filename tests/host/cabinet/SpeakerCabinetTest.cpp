// SPDX-License-Identifier: GPL-3.0-or-later
// The speaker filter's measured response (the DFT of its impulse response) against the magnitude
// of its design, computed here from the cookbook formulas, at three rates.

#include <gtest/gtest.h>

#include "CabinetTestSupport.h"
#include "host/cabinet/SpeakerCabinet.h"

using namespace cabinet_test;

namespace {

typedef std::complex<long double> Complex;
constexpr long double kPi = 3.14159265358979323846L;

// One cookbook section's H(z) at z⁻¹ = e^(−jω).
struct Section {
    enum Kind { kHighPass, kLowPass, kPeak } kind;
    double frequency, q, gainDb;

    Complex at(long double f, long double rate) const
    {
        const long double w0 = 2.0L * kPi * std::min<long double>(frequency, 0.45L * rate) / rate;
        const long double c = std::cos(w0), alpha = std::sin(w0) / (2.0L * q);
        long double b0, b1, b2, a0, a1 = -2.0L * c, a2;
        if (kind == kPeak) {
            const long double a = std::pow(10.0L, gainDb / 40.0L);
            b0 = 1.0L + alpha * a, b1 = -2.0L * c, b2 = 1.0L - alpha * a;
            a0 = 1.0L + alpha / a, a2 = 1.0L - alpha / a;
        } else {
            const long double s = kind == kLowPass ? 1.0L - c : 1.0L + c;
            b0 = s / 2.0L, b1 = kind == kLowPass ? s : -s, b2 = s / 2.0L;
            a0 = 1.0L + alpha, a2 = 1.0L - alpha;
        }
        const Complex z = std::polar(1.0L, -2.0L * kPi * f / rate);
        return (b0 + b1 * z + b2 * z * z) / (a0 + a1 * z + a2 * z * z);
    }
};

// The design: high-pass 80 Hz Q 0.707, +4 dB at 110 Hz Q 1.4, +3 dB at 2.5 kHz Q 1.0, 4th-order
// low-pass at 5 kHz (Q 0.541 and 1.307), corners capped at 0.45 × the rate, then −4 dB.
const Section kDesign[] = {
    {Section::kHighPass, 80.0, 0.707, 0.0}, {Section::kPeak, 110.0, 1.4, 4.0}, {Section::kPeak, 2500.0, 1.0, 3.0},
    {Section::kLowPass, 5000.0, 0.541, 0.0}, {Section::kLowPass, 5000.0, 1.307, 0.0},
};

double designDb(double f, double rate)
{
    Complex h = 1.0L;
    for (const Section& section : kDesign)
        h *= section.at(f, rate);
    return decibels(static_cast<double>(std::abs(h))) - 4.0;
}

}  // namespace

TEST(SpeakerCabinet, MeasuredResponseMatchesTheDesign)
{
    const double frequencies[] = {30, 60, 80, 110, 200, 500, 1000, 2500, 3500, 5000, 8000, 12000, 20000, 40000};
    for (double rate : {44100.0, 96000.0, 8000.0}) {
        SpeakerCabinet cabinet(rate);
        const std::vector<float> response = impulseResponseOf(cabinet, static_cast<std::size_t>(rate));
        int checked = 0;
        for (double f : frequencies) {
            if (f >= 0.47 * rate)
                continue;
            const double want = designDb(f, rate);
            EXPECT_NEAR(decibels(dftMagnitude(response, f, rate)), want, want > -60.0 ? 0.001 : 0.05)
                << f << " Hz at " << rate << " Hz";
            ++checked;
        }
        EXPECT_GE(checked, 9) << rate;
    }
    // Where the design puts the shape: the bumps stand out of their neighbourhood, the corners hold.
    EXPECT_GT(designDb(110.0, 48000.0), designDb(300.0, 48000.0));
    EXPECT_GT(designDb(2500.0, 48000.0), designDb(1000.0, 48000.0));
    EXPECT_LT(designDb(40.0, 48000.0), -10.0);
    EXPECT_LT(designDb(10000.0, 48000.0), -20.0);
    // The trim keeps the loudest frequency below the input.
    for (double f = 20.0; f < 20000.0; f *= 1.01)
        ASSERT_LT(designDb(f, 48000.0), -0.9) << f;
}

// Each output has its own state: inputs equal for a while and then different (run once, then
// split) give the bits of filtering each, here inputs that differ from the first frame. The level
// is a plain gain.
TEST(SpeakerCabinet, OutputsAreIndependentAndTheLevelIsAGain)
{
    std::vector<float> left = noise(31, 4000), right = left;
    const std::vector<float> other = noise(32, 4000);
    std::copy(other.begin() + 2100, other.end(), right.begin() + 2100);
    SpeakerCabinet shared(48000.0), eachLeft(48000.0), eachRight(48000.0), quieter(48000.0, 0.5);
    const Stereo a = run(shared, left, right, 64);
    const Stereo b = run(eachLeft, left, other, 64);
    const Stereo c = run(eachRight, other, right, 64);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, c.right);
    EXPECT_NE(a.left, a.right);
    const Stereo d = run(quieter, left, right, 64);
    for (std::size_t i = 0; i < left.size(); ++i) {
        ASSERT_NEAR(d.left[i], 0.5 * a.left[i], 1e-7) << i;
        ASSERT_NEAR(d.right[i], 0.5 * a.right[i], 1e-7) << i;
    }
}
