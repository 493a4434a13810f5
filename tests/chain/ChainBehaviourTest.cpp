// SPDX-License-Identifier: GPL-3.0-or-later
// The whole amplifier as the built module runs it, driven through its AEffect record: what DRIVE,
// BASS and TREBLE do to test tones, long silence, recovery from a non-finite burst.

#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "amp/ToneStack.h"
#include "support/ModuleInstance.h"
#include "support/SignalMeasures.h"
#include "support/TestSignals.h"

using drovask_test::ModuleInstance;

namespace {

enum { kDrive, kBass, kMid, kTreble, kPowerAmp, kMaster };

// |H| in dB of the three tone-stack sections in series at frequency f.
double toneStackDb(const ToneStack& t, double f, double rate)
{
    const std::complex<double> z1 = std::polar(1.0, -6.283185307179586 * f / rate);
    std::complex<double> h = 1.0;
    for (const Biquad* s : {t.trebleShelf.get(), t.midPeak.get(), t.bassShelf.get()})
        h *= (s->b0 + s->b1 * z1 + s->b2 * z1 * z1) / (1.0 + s->a1 * z1 + s->a2 * z1 * z1);
    return 20.0 * std::log10(std::abs(h));
}

// Level in dB of harmonics 2..9 against the fundamental at DFT bin k.
double distortionDb(const std::vector<float>& out, std::size_t start, std::size_t n, std::size_t k)
{
    const double fundamental = drovask_test::binAmplitude(out, start, n, k);
    double power = 0.0;
    for (std::size_t h = 2; h <= 9; ++h) {
        const double a = drovask_test::binAmplitude(out, start, n, k * h);
        power += a * a;
    }
    return 10.0 * std::log10(power / (fundamental * fundamental));
}

constexpr double kRate = 44100.0;
constexpr std::size_t kDftSize = 8192;

}  // namespace

// A quiet sine (−34 dBFS) through rising DRIVE: the harmonics rise from about −53 dB against
// the fundamental at DRIVE 0 until the preamp saturates fully (a near-square wave, about −6 dB).
TEST(Chain, DriveRaisesHarmonicContent)
{
    const std::size_t bin = 82;  // 441.4 Hz
    const std::vector<float> tone = drovask_test::sine(bin * kRate / kDftSize, kRate, 0.02, 44100 + kDftSize);
    struct Step {
        double drive, minimumRiseDb;
    };
    double previous = -1e9;
    for (const Step& step : {Step{0.0, 0.0}, Step{0.25, 10.0}, Step{0.5, 6.0}, Step{1.0, 0.0}}) {
        ModuleInstance m;
        m.start();
        m.setParameter(kDrive, static_cast<float>(step.drive));
        const std::vector<float> out = m.render(tone);
        const double thd = distortionDb(out, 44100, kDftSize, bin);
        std::printf("DRIVE %.2f: harmonics 2..9 at %.1f dB against the fundamental\n", step.drive, thd);
        EXPECT_GT(thd, previous + step.minimumRiseDb) << "DRIVE " << step.drive;
        previous = thd;
    }
    EXPECT_LT(previous, 0.0) << "the fundamental must stay the strongest component";
}

// Quiet tones keep the chain near linear around the tone stack, so the level a control adds at
// a tone's frequency is the tone stack's own change of response there.
TEST(Chain, BassAndTrebleRaiseTheirTestTones)
{
    struct Case {
        int parameter;
        std::size_t bin;
    };
    // 102.3 Hz for BASS, 5001 Hz for TREBLE.
    for (const Case& c : {Case{kBass, 19}, Case{kTreble, 929}}) {
        const char* name = c.parameter == kBass ? "BASS" : "TREBLE";
        const double frequency = c.bin * kRate / kDftSize;
        const std::vector<float> tone = drovask_test::sine(frequency, kRate, 0.002, 44100 + kDftSize);
        double measured[2], analytic[2];
        for (int setting = 0; setting < 2; ++setting) {
            ModuleInstance m;
            m.start();
            m.setParameter(c.parameter, static_cast<float>(setting));
            measured[setting] = 20 * std::log10(drovask_test::binAmplitude(m.render(tone), 44100, kDftSize, c.bin));
            double knobs[3] = {0.5, 0.5, 0.5};
            knobs[c.parameter == kBass ? 0 : 2] = setting;
            ToneStack t;
            t.configure(knobs[0], knobs[1], knobs[2], 2 * kRate);
            analytic[setting] = toneStackDb(t, frequency, 2 * kRate);
        }
        const double rise = measured[1] - measured[0];
        const double expected = analytic[1] - analytic[0];
        std::printf("%s 0 -> 1 raises its tone by %.2f dB (tone stack alone: %.2f dB)\n", name, rise, expected);
        EXPECT_GT(rise, 4.0) << name;
        EXPECT_NEAR(expected, rise, 0.3) << name;
    }
}

// Long silence keeps every output a normal, non-zero float: the offsets carry the recursive
// state, nothing decays into denormals.
TEST(Chain, LongSilenceNeverReachesZeroOrDenormals)
{
    for (float rate : {44100.0f, 96000.0f}) {
        ModuleInstance m;
        m.start(rate);
        m.render(drovask_test::testSignal(4410));
        const std::vector<float> silence(static_cast<std::size_t>(rate) * 30, 0.0f);
        const std::vector<float> out = m.render(silence, 4096);
        std::size_t bad = 0;
        for (float v : out)
            bad += !std::isnormal(v);
        EXPECT_EQ(0u, bad) << "at " << rate << " Hz, last sample " << out.back();
    }
}

TEST(Chain, RecoversFromANonFiniteInputBurst)
{
    const std::vector<float> clean = drovask_test::testSignal(3 * 44100);
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
        std::vector<float> burst = clean;
        for (std::size_t i = 44100; i < 44100 + 100; ++i)
            burst[i] = bad;
        ModuleInstance hit, fresh;
        hit.start();
        fresh.start();
        const std::vector<float> out = hit.render(burst);
        const std::vector<float> reference = fresh.render(clean);
        EXPECT_TRUE(drovask_test::allFinite(out)) << "burst of " << bad;
        const double level = drovask_test::rms(out, 2 * 44100, 44100);
        const double expected = drovask_test::rms(reference, 2 * 44100, 44100);
        EXPECT_GT(level, expected / 2) << "burst of " << bad;
        EXPECT_LT(level, expected * 2) << "burst of " << bad;
    }
}
