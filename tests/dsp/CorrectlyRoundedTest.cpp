// SPDX-License-Identifier: GPL-3.0-or-later
// The module's exp, 10^y, sin and cos (dsp/CorrectlyRounded.h) against MPFR, bit for bit: the
// arguments the chain uses, random arguments over every function's domain, hard cases near
// rounding midpoints, the special values, and each phase on its own.
//
// DROVASK_MPFR_RANDOM_ARGUMENTS sets the number of random arguments per function (10^7; 10^5 in a
// sanitized build, where the module's code runs several times slower).

#include "dsp/CorrectlyRounded.h"
#include "dsp/CorrectlyRoundedTables.h"
#include "dsp/Biquad.h"
#include "dsp/BiquadType.h"
#include "amp/ToneStack.h"
#include "MpfrMath.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace correctlyRoundedPhases;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

std::size_t randomArgumentCount()
{
    if (const char* text = std::getenv("DROVASK_MPFR_RANDOM_ARGUMENTS"))
        return static_cast<std::size_t>(std::strtoull(text, nullptr, 10));
    return kSanitized ? 100000 : 10000000;
}

std::uint64_t bitsOf(double x)
{
    std::uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

// Equal bits, or both NaN.
bool sameResult(double a, double b) { return bitsOf(a) == bitsOf(b) || (std::isnan(a) && std::isnan(b)); }

std::string hex(double x)
{
    std::ostringstream s;
    s << std::hexfloat << x;
    return s.str();
}

// One of the four functions, ours and MPFR's, by name.
struct Function {
    const char* name;
    double (*ours)(double);
    double (*mpfr)(double);
    char mpfrCode;  // for mpfr_math::midpointDistance
};
const Function kExp{"exp", crExp, mpfr_math::exp, 'e'};
const Function kPow10{"10^y", crPow10, mpfr_math::pow10, 't'};
const Function kSin{"sin", crSin, mpfr_math::sin, 's'};
const Function kCos{"cos", crCos, mpfr_math::cos, 'c'};

// Runs check(i) for i in [0, count) on several threads; check returns an empty string or a
// description of a failure. Returns the number of failures and keeps the first few.
struct Failures {
    std::size_t count = 0;
    std::vector<std::string> first;
};

Failures forEachInParallel(std::size_t count, const std::function<std::string(std::size_t)>& check)
{
    const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    std::atomic<std::size_t> next{0};
    std::mutex lock;
    Failures failures;
    constexpr std::size_t kChunk = 4096;
    auto work = [&] {
        for (;;) {
            const std::size_t start = next.fetch_add(kChunk);
            if (start >= count) {
                mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE);  // the thread's caches of constants
                return;
            }
            const std::size_t end = std::min(count, start + kChunk);
            for (std::size_t i = start; i < end; ++i) {
                std::string failure = check(i);
                if (failure.empty())
                    continue;
                std::lock_guard<std::mutex> guard(lock);
                ++failures.count;
                if (failures.first.size() < 10)
                    failures.first.push_back(std::move(failure));
            }
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back(work);
    for (std::thread& t : pool)
        t.join();
    return failures;
}

std::string mismatch(const Function& f, double x, double ours, double expected)
{
    return std::string(f.name) + "(" + hex(x) + ") = " + hex(ours) + ", MPFR " + hex(expected);
}

// True when x lies in phase 1's domain and phase 1 leaves it to phase 2.
bool leftToPhase2(const Function& f, double x)
{
    const double ax = std::fabs(x);
    Approximation a;
    if (&f == &kExp) {
        if (!(ax >= 0x1p-54 && x >= -745.14 && x <= 709.8))
            return false;
        a = expApproximation(x);
    } else if (&f == &kPow10) {
        if (!(ax >= 0x1p-56 && x >= -323.62 && x <= 308.26))
            return false;
        a = pow10Approximation(x);
    } else {
        if (!(ax >= 0x1p-26 && ax <= 0x1p20))
            return false;
        a = &f == &kSin ? sinApproximation(x) : cosApproximation(x);
    }
    double unused;
    return !roundApproximation(a, unused);
}

// Our function against MPFR on every argument; the arguments may repeat.
void expectCorrectlyRounded(const Function& f, std::vector<double> arguments)
{
    std::sort(arguments.begin(), arguments.end());
    arguments.erase(std::unique(arguments.begin(), arguments.end(),
                                [](double a, double b) { return bitsOf(a) == bitsOf(b); }),
                    arguments.end());
    std::atomic<std::size_t> phase2{0};
    const Failures failures = forEachInParallel(arguments.size(), [&](std::size_t i) {
        const double x = arguments[i];
        phase2 += leftToPhase2(f, x);
        const double ours = f.ours(x);
        const double expected = f.mpfr(x);
        return sameResult(ours, expected) ? std::string() : mismatch(f, x, ours, expected);
    });
    std::cout << f.name << ": " << arguments.size() << " distinct arguments (" << phase2 << " decided by phase 2), "
              << failures.count << " differ\n";
    EXPECT_EQ(failures.count, 0u);
    for (const std::string& text : failures.first)
        ADD_FAILURE() << text;
}

// MPFR keeps constants such as π in caches of the thread that computed them; the main thread's
// go at the end, so that a leak check sees none.
class MpfrCaches : public testing::Environment {
public:
    void TearDown() override { mpfr_free_cache(); }
};
const testing::Environment* const kMpfrCaches = testing::AddGlobalTestEnvironment(new MpfrCaches);

// ---- The tables ----

// Rounds v to nearest with the given number of bits.
double roundedTo(const mpfr_t v, int bits)
{
    mpfr_t t;
    mpfr_init2(t, bits);
    mpfr_set(t, v, MPFR_RNDN);
    const double d = mpfr_get_d(t, MPFR_RNDN);
    mpfr_clear(t);
    return d;
}

// A table entry must be hi = v rounded to 26 bits and lo = the rest rounded to nearest.
void expectTableEntry(const DoubleDouble& entry, const mpfr_t v, const std::string& what)
{
    mpfr_t rest;
    mpfr_init2(rest, 3000);
    const double hi = roundedTo(v, 26);
    mpfr_sub_d(rest, v, hi, MPFR_RNDN);
    const double lo = mpfr_get_d(rest, MPFR_RNDN);
    mpfr_clear(rest);
    EXPECT_EQ(bitsOf(entry.hi), bitsOf(hi)) << what;
    EXPECT_EQ(bitsOf(entry.lo), bitsOf(lo)) << what;
}

// A WideFixed constant must be its value cut after 2^-288.
void expectWideConstant(const WideFixed& w, const mpfr_t value, const char* what)
{
    mpfr_t t, whole;
    mpfr_inits2(3000, t, whole, static_cast<mpfr_ptr>(nullptr));
    mpfr_set(t, value, MPFR_RNDN);
    for (int i = 0; i < WideFixed::kLimbs; ++i) {
        mpfr_floor(whole, t);
        EXPECT_EQ(w.limb[i], mpfr_get_ui(whole, MPFR_RNDN)) << what << " limb " << i;
        mpfr_sub(t, t, whole, MPFR_RNDN);
        mpfr_mul_2ui(t, t, 32, MPFR_RNDN);
    }
    mpfr_clears(t, whole, static_cast<mpfr_ptr>(nullptr));
}

TEST(CorrectlyRoundedTables, EveryEntryIsItsValueRoundedAsDocumented)
{
    mpfr_t pi, v, ln2, ln10;
    mpfr_inits2(3000, pi, v, ln2, ln10, static_cast<mpfr_ptr>(nullptr));
    mpfr_const_pi(pi, MPFR_RNDN);
    mpfr_const_log2(ln2, MPFR_RNDN);
    mpfr_set_ui(v, 10, MPFR_RNDN);
    mpfr_log(ln10, v, MPFR_RNDN);
    for (int j = 0; j < 128; ++j) {
        mpfr_set_ui(v, static_cast<unsigned>(j), MPFR_RNDN);
        mpfr_div_ui(v, v, 128, MPFR_RNDN);
        mpfr_exp2(v, v, MPFR_RNDN);
        expectTableEntry(kExp2Table[j], v, "2^(" + std::to_string(j) + "/128)");
    }
    for (int i = 0; i <= 256; ++i) {
        mpfr_mul_ui(v, pi, static_cast<unsigned>(i), MPFR_RNDN);
        mpfr_div_ui(v, v, 512, MPFR_RNDN);
        mpfr_sin(v, v, MPFR_RNDN);
        expectTableEntry(kSinTable[i], v, "sin(" + std::to_string(i) + "π/512)");
    }
    mpfr_ui_div(v, 2, pi, MPFR_RNDN);
    mpfr_t whole;
    mpfr_init2(whole, 3000);
    for (int w = 0; w < 48; ++w) {
        mpfr_mul_2ui(v, v, 32, MPFR_RNDN);
        mpfr_floor(whole, v);
        EXPECT_EQ(kTwoOverPiBits[w], mpfr_get_ui(whole, MPFR_RNDN)) << "word " << w << " of 2/π";
        mpfr_sub(v, v, whole, MPFR_RNDN);
    }
    mpfr_clear(whole);
    expectWideConstant(kLn2Wide, ln2, "ln 2");
    expectWideConstant(kLn10Wide, ln10, "ln 10");
    mpfr_div_2ui(v, pi, 1, MPFR_RNDN);
    expectWideConstant(kHalfPiWide, v, "π/2");
    mpfr_clears(pi, v, ln2, ln10, static_cast<mpfr_ptr>(nullptr));
}

// ---- Special values and the edges of the ranges ----

TEST(CorrectlyRounded, SpecialValuesAndRangeEdgesAreMpfrs)
{
    constexpr double kInf = std::numeric_limits<double>::infinity();
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kMin = std::numeric_limits<double>::denorm_min();
    constexpr double kMax = std::numeric_limits<double>::max();
    const std::vector<double> everywhere = {kNaN, -kNaN, kInf, -kInf, 0.0, -0.0, kMin, -kMin, 0x1p-1022, kMax, -kMax,
                                            1.0, -1.0, 0x1p-54, -0x1p-54, 0x1p-56, 0x1p-26, 0x1p-27, -0x1p-27};
    const struct {
        const Function& f;
        std::vector<double> arguments;
    } cases[] = {
        // Overflow near ln(2^1024), the subnormal range and underflow near ln(2^-1075).
        {kExp, {709.78271289338397, 709.78271289338400, 709.7827128933841, 709.8, 709.79, -708.39641853226408,
                -708.3964185322641, -745.13321910194110, -745.1332191019412, -745.14, -744.44007192138122,
                -0x1p-53, -0x1p-54 - 0x1p-107, 0x1p-53, -1074 * 0.6931471805599453}},
        // 10^n for every n the double range allows, exact up to 10^22, a midpoint at 10^23.
        {kPow10, {22.0, 23.0, 24.0, -1.0, 308.0, 308.2547155599167, 308.25471555991675, 308.26, -307.0, -323.0,
                  -323.3062153431158, -323.6072453387798, -323.62, -0x1p-56, 0x1p-55}},
        // The double closest to a multiple of π/2, and the largest ones.
        {kSin, {0x1.6ac5b262ca1ffp+849, 6381956970095103.0 * 0x1p797, 1e22, 0x1p1023, 0x1p20, 0x1.0000000000001p20,
                3.141592653589793, 1.5707963267948966, 0x1p-26 - 0x1p-79}},
        {kCos, {0x1.6ac5b262ca1ffp+849, 6381956970095103.0 * 0x1p797, 1e22, 0x1p1023, 0x1p20, 0x1.0000000000001p20,
                3.141592653589793, 1.5707963267948966, 0x1p-27 - 0x1p-80}},
    };
    for (const auto& c : cases) {
        std::vector<double> arguments = c.arguments;
        arguments.insert(arguments.end(), everywhere.begin(), everywhere.end());
        for (double x : arguments)
            EXPECT_TRUE(sameResult(c.f.ours(x), c.f.mpfr(x))) << mismatch(c.f, x, c.f.ours(x), c.f.mpfr(x));
    }
    for (int n = -330; n <= 310; ++n)
        EXPECT_TRUE(sameResult(crPow10(n), mpfr_math::pow10(n))) << mismatch(kPow10, n, crPow10(n), mpfr_math::pow10(n));
    // The signs of zero, which sameResult compares bit for bit: sin keeps it, the rest give +0 or 1.
    EXPECT_EQ(bitsOf(crSin(-0.0)), bitsOf(-0.0));
    EXPECT_EQ(bitsOf(crExp(-kInf)), bitsOf(0.0));
    EXPECT_EQ(bitsOf(crPow10(-400.0)), bitsOf(0.0));
}

// ---- (a) The arguments the chain uses ----

// Twenty host rates from 8000 Hz to 384000 Hz, as float, as the VST SDK hands them over; the
// chain runs at twice the rate below 65000 Hz.
const float kHostRates[20] = {8000,  11025, 16000, 22050, 24000, 32000,  37800,  44056,  44100,  47250,
                              48000, 50000, 64000, 88200, 96000, 128000, 176400, 192000, 352800, 384000};

double effectiveRate(float hostRate) { return (hostRate < 65000.0f ? 2.0 : 1.0) * static_cast<double>(hostRate); }

// A parameter value as hosts pass it: a float.
double parameter(double v) { return static_cast<double>(static_cast<float>(v)); }

// The arguments of one tone-stack configure (amp/ToneStack.cpp), computed by the same formulas in
// the same order: the treble shelf's gain and angle, and the frequencies, widths and gains of the
// bass shelf and the mid peak that Biquad::design turns into angles and gains.
struct ToneStackArguments {
    double trebleGain;  // gT · 0.025, for 10^y
    double bassFrequency, bassGainDb;
    double midFrequency, midQ, midGainDb;
};

ToneStackArguments toneStackArguments(double bass, double mid, double treble)
{
    const double tT = treble < 0.5 ? treble * 9.6 - 7.0 : (treble - 0.5) * 4.4 - 2.2;
    const double mT = mid < 0.5 ? (mid - 0.5) * 1.4 : (mid - 0.5) * 0.8;
    const double kB = bass < 0.5 ? bass * 1.5 + 0.25 : (bass - 0.5) * 6.0 + 1.0;
    const double kT = treble < 0.5 ? treble + 0.5 : 2 * treble;
    const double kM = mid < 0.5 ? mid * 1.33 + 0.33 : mid * 0.6 + 0.7;
    const double gB = bass < 0.25 ? (bass - 0.25) * 11.6 - 9.1 : -9.1;
    const double nM = mid < 0.5 ? 855.0 - mid * 338.0 : 686.0 - (mid - 0.5) * 216.0;
    const double qM = mid < 0.5 ? 0.64 - mid * 0.5 : 0.39 - (mid - 0.5) * 0.18;
    const double gm = mid < 0.5 ? mid * 7.2 - 10.8 : (mid - 0.5) * 2.4 - 7.2;
    const double gt = treble < 0.5 ? (treble - 0.5) * 4.2 : (treble - 0.5) * 6.0;
    const double gb = bass < 0.5 ? (bass - 0.5) * 4.0 : (bass - 0.5) * 1.4;
    return {(tT - mT) * 0.025, kM * ((48.0 / kB) * kT), gB, nM / (treble * 0.8 + 0.6), qM, (gm - gt) - gb};
}

// Biquad::design's angle.
double designAngle(double frequency, double rate) { return frequency * 6.283185307179586 / rate; }

// The (BASS, MID, TREBLE) settings: each alone on a 1/1000 grid with the other two at every
// combination of 0, 0.5 and 1, and all three together on a 1/50 grid. DRIVE, POWER AMP and MASTER
// enter no argument of these functions (DRIVE only the preamp's input gain).
std::vector<std::array<double, 3>> toneSettings()
{
    std::vector<std::array<double, 3>> settings;
    const double levels[3] = {0.0, 0.5, 1.0};
    for (int alone = 0; alone < 3; ++alone)
        for (int i = 0; i <= 1000; ++i)
            for (double a : levels)
                for (double b : levels) {
                    std::array<double, 3> s;
                    s[alone] = parameter(i / 1000.0);
                    s[(alone + 1) % 3] = a;
                    s[(alone + 2) % 3] = b;
                    settings.push_back(s);
                }
    for (int b = 0; b <= 50; ++b)
        for (int m = 0; m <= 50; ++m)
            for (int t = 0; t <= 50; ++t)
                settings.push_back({parameter(b / 50.0), parameter(m / 50.0), parameter(t / 50.0)});
    return settings;
}

// The preamp's shelves (amp/Preamp.cpp): frequency and gain of each design.
const double kPreampShelves[8][2] = {{149, -12},   {21000, -15.8}, {1332, -10.5}, {21000, -24},
                                     {431, -10.76}, {5227, -24},   {821, -2.2},   {9573, -19.3}};

TEST(CorrectlyRoundedChainArguments, ExpOfEveryPoleAtTwentyRates)
{
    // −2π·f of the preamp's one-pole sections and of the DC blocker (amp/Preamp.cpp,
    // chain/ChainSettings.cpp), divided by the effective rate.
    const double folded[8] = {-37.69911184307752,  -6.283185307179586,  -1262.9202467430969, -75398.22368615503,
                              -1922.6547039969535, -3531.1501426349273, -125663.70614359173, -18.84955592153876};
    std::vector<double> arguments;
    for (float rate : kHostRates)
        for (double c : folded)
            arguments.push_back(c / effectiveRate(rate));
    expectCorrectlyRounded(kExp, arguments);
}

TEST(CorrectlyRoundedChainArguments, PowerOfTenOfEveryGain)
{
    std::vector<double> arguments;
    for (const auto& shelf : kPreampShelves)
        arguments.push_back(shelf[1] * 0.025);
    for (const auto& s : toneSettings()) {
        const ToneStackArguments a = toneStackArguments(s[0], s[1], s[2]);
        arguments.push_back(a.trebleGain);
        arguments.push_back(a.bassGainDb * 0.025);
        arguments.push_back(a.midGainDb * 0.025);
    }
    expectCorrectlyRounded(kPow10, arguments);
}

class CorrectlyRoundedChainAngles : public testing::TestWithParam<const Function*> {};

TEST_P(CorrectlyRoundedChainAngles, AtTwentyRates)
{
    const std::vector<std::array<double, 3>> settings = toneSettings();
    std::vector<double> arguments;
    for (float hostRate : kHostRates) {
        const double rate = effectiveRate(hostRate);
        for (const auto& shelf : kPreampShelves)
            arguments.push_back(designAngle(shelf[0], rate));
        arguments.push_back(14690.087248185873 / rate);  // the treble shelf, 2338 Hz
        for (const auto& s : settings) {
            const ToneStackArguments a = toneStackArguments(s[0], s[1], s[2]);
            arguments.push_back(designAngle(a.bassFrequency, rate));
            arguments.push_back(designAngle(a.midFrequency, rate));
        }
    }
    expectCorrectlyRounded(*GetParam(), arguments);
}

INSTANTIATE_TEST_SUITE_P(Functions, CorrectlyRoundedChainAngles, testing::Values(&kSin, &kCos),
                         [](const testing::TestParamInfo<const Function*>& info) {
                             return std::string(info.param->name);
                         });

// The recomputed arguments are the tone stack's own: its designed sections equal fresh designs from
// them, bit for bit, on a sample of the settings.
TEST(CorrectlyRoundedChainArguments, RecomputedArgumentsAreTheToneStacksOwn)
{
    const std::vector<std::array<double, 3>> settings = toneSettings();
    auto tone = std::make_unique<ToneStack>();
    for (std::size_t n = 0; n < settings.size(); n += 97) {
        const auto& s = settings[n];
        const double rate = effectiveRate(kHostRates[n % 20]);
        tone->configure(s[0], s[1], s[2], rate);
        const ToneStackArguments a = toneStackArguments(s[0], s[1], s[2]);
        Biquad bass, mid;
        bass.design(kBiquadLowShelf, a.bassFrequency, rate, 0.48, a.bassGainDb);
        bass.passThroughIfUnstable();
        mid.design(kBiquadPeaking, a.midFrequency, rate, a.midQ, a.midGainDb);
        mid.passThroughIfUnstable();
        for (const auto& [ours, theirs] : {std::pair<const Biquad&, const Biquad&>{bass, *tone->bassShelf},
                                           std::pair<const Biquad&, const Biquad&>{mid, *tone->midPeak}}) {
            ASSERT_EQ(bitsOf(ours.b0), bitsOf(theirs.b0)) << s[0] << " " << s[1] << " " << s[2];
            ASSERT_EQ(bitsOf(ours.b1), bitsOf(theirs.b1));
            ASSERT_EQ(bitsOf(ours.b2), bitsOf(theirs.b2));
            ASSERT_EQ(bitsOf(ours.a1), bitsOf(theirs.a1));
            ASSERT_EQ(bitsOf(ours.a2), bitsOf(theirs.a2));
        }
    }
}

// ---- (b) Random arguments over each function's domain ----

// A reproducible double from an index: the mixes below draw from it.
std::uint64_t mixed(std::uint64_t i)
{
    std::uint64_t z = i * 0x9e3779b97f4a7c15u + 0x2545f4914f6cdd1du;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

double uniform(std::uint64_t bits, double low, double high) { return low + (high - low) * ((bits >> 11) * 0x1p-53); }

// ±(1 + fraction) · 2^e with e uniform in [low, high): every binade alike.
double logUniform(std::uint64_t bits, int low, int high)
{
    const int e = low + static_cast<int>((bits >> 53) % static_cast<std::uint64_t>(high - low));
    const double m = 1.0 + (bits & 0x000fffffffffffffu) * 0x1p-52;
    return std::ldexp((bits >> 52) & 1u ? -m : m, e);
}

// Argument i of a function's random set: the whole range, every binade of small magnitudes, the
// results below 2^-1022, and the common range, in turn.
double randomExpArgument(std::uint64_t i, double overflow, double underflow, double subnormalStart)
{
    const std::uint64_t bits = mixed(i);
    switch (i % 4) {
    case 0: return uniform(bits, underflow - 1.0, overflow + 1.0);
    case 1: return logUniform(bits, -60, 9);
    case 2: return uniform(bits, underflow, subnormalStart);
    default: return uniform(bits, -10.0, 10.0);
    }
}

// sin and cos: small angles binade by binade, the chain's angles up to 2^20 (phase 1's range) and,
// for one argument in a hundred, magnitudes up to 2^1024 (phase 2's Payne–Hanek reduction).
double randomAngle(std::uint64_t i)
{
    const std::uint64_t bits = mixed(i);
    if (i % 100 == 99)
        return logUniform(bits, 20, 1024);
    switch (i % 3) {
    case 0: return logUniform(bits, -30, 21);
    case 1: return uniform(bits, -8.0, 8.0);
    default: return uniform(bits, -66000.0, 66000.0);
    }
}

double randomArgument(const Function& f, std::uint64_t i)
{
    if (&f == &kExp)
        return randomExpArgument(i, 709.8, -745.2, -708.4);
    if (&f == &kPow10)
        return randomExpArgument(i, 308.3, -323.7, -307.7);
    return randomAngle(i);
}

class CorrectlyRoundedRandom : public testing::TestWithParam<const Function*> {};

TEST_P(CorrectlyRoundedRandom, ArgumentsOverTheWholeDomain)
{
    const Function& f = *GetParam();
    const std::size_t count = randomArgumentCount();
    const Failures failures = forEachInParallel(count, [&](std::size_t i) {
        const double x = randomArgument(f, i);
        const double ours = f.ours(x);
        const double expected = f.mpfr(x);
        return sameResult(ours, expected) ? std::string() : mismatch(f, x, ours, expected);
    });
    std::cout << f.name << ": " << count << " random arguments, " << failures.count << " differ\n";
    EXPECT_EQ(failures.count, 0u);
    for (const std::string& text : failures.first)
        ADD_FAILURE() << text;
}

INSTANTIATE_TEST_SUITE_P(Functions, CorrectlyRoundedRandom, testing::Values(&kExp, &kPow10, &kSin, &kCos),
                         [](const testing::TestParamInfo<const Function*>& info) {
                             const std::string name = info.param->name;
                             return name == "10^y" ? std::string("pow10") : name;
                         });

// ---- (c) Hard cases: results that lie very close to a rounding midpoint ----

// The arguments whose f(x) lies nearest to a midpoint M, from the inverse function: x = RN(f⁻¹(M))
// and its two neighbours. Where x is small beside f(x) (exp and 10^y below 1, cos below 2^-20),
// f(x) then lies within |f'|·ulp(x)/2 of M, a tiny fraction of f's ulp.
using Inverse = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

void addInverseCases(std::vector<double>& cases, Inverse inverse, Inverse forward, double x0, double below)
{
    mpfr_t x, y, m;
    mpfr_inits2(400, x, y, m, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_d(x, x0, MPFR_RNDN);
    forward(y, x, MPFR_RNDN);
    // The midpoint just below f(x0) in the grid of 2^-53 (f above 1) or 2^-54 (f below 1).
    const long scale = below > 0 ? 53 : 54;
    mpfr_mul_2si(m, y, scale, MPFR_RNDN);
    mpfr_floor(m, m);
    if (mpfr_integer_p(m) && mpfr_get_si(m, MPFR_RNDN) % 2 == 0)
        mpfr_sub_ui(m, m, 1, MPFR_RNDN);  // an odd multiple: a midpoint
    mpfr_mul_2si(m, m, -scale, MPFR_RNDN);
    inverse(x, m, MPFR_RNDN);
    const double solution = mpfr_get_d(x, MPFR_RNDN);
    mpfr_clears(x, y, m, static_cast<mpfr_ptr>(nullptr));
    cases.push_back(std::nextafter(solution, -1e300));
    cases.push_back(solution);
    cases.push_back(std::nextafter(solution, 1e300));
}

int mpfrExp10(mpfr_ptr y, mpfr_srcptr x, mpfr_rnd_t r) { return mpfr_exp10(y, x, r); }
int mpfrLog10(mpfr_ptr y, mpfr_srcptr x, mpfr_rnd_t r) { return mpfr_log10(y, x, r); }

// sin x = x − δ: the x of a binade where δ = x − sin x is a midpoint of x's grid, by Newton on
// x − sin x − (n + 1/2)·ulp(x); sin x then lies within (1 − cos x)·ulp(x)/2 of the midpoint.
void addSinCases(std::vector<double>& cases, double x0)
{
    const double ulp = std::nextafter(x0, 1e300) - x0;
    mpfr_t x, s, c, t;
    mpfr_inits2(400, x, s, c, t, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_d(x, x0, MPFR_RNDN);
    mpfr_sin(s, x, MPFR_RNDN);
    mpfr_sub(t, x, s, MPFR_RNDN);
    mpfr_div_d(t, t, ulp, MPFR_RNDN);
    mpfr_floor(t, t);
    mpfr_add_d(t, t, 0.5, MPFR_RNDN);
    mpfr_mul_d(t, t, ulp, MPFR_RNDN);  // the target δ
    for (int n = 0; n < 40; ++n) {
        mpfr_sin(s, x, MPFR_RNDN);
        mpfr_cos(c, x, MPFR_RNDN);
        mpfr_sub(s, x, s, MPFR_RNDN);
        mpfr_sub(s, s, t, MPFR_RNDN);     // h(x)
        mpfr_ui_sub(c, 1, c, MPFR_RNDN);  // h'(x)
        mpfr_div(s, s, c, MPFR_RNDN);
        mpfr_sub(x, x, s, MPFR_RNDN);
    }
    const double solution = mpfr_get_d(x, MPFR_RNDN);
    mpfr_clears(x, s, c, t, static_cast<mpfr_ptr>(nullptr));
    for (double v : {std::nextafter(solution, -1e300), solution, std::nextafter(solution, 1e300)}) {
        cases.push_back(v);
        cases.push_back(-v);
    }
}

std::vector<double> hardCases(const Function& f)
{
    std::vector<double> cases;
    for (int e = -52; e <= -1; ++e)
        for (int step = 0; step < 16; ++step) {
            const double x0 = std::ldexp(1.0 + step / 16.0, e);
            if (&f == &kExp) {
                addInverseCases(cases, mpfr_log, mpfr_exp, x0, 1);
                addInverseCases(cases, mpfr_log, mpfr_exp, -x0, -1);
            } else if (&f == &kPow10) {
                addInverseCases(cases, mpfrLog10, mpfrExp10, x0, 1);
                addInverseCases(cases, mpfrLog10, mpfrExp10, -x0, -1);
            } else if (&f == &kCos && e >= -27) {
                addInverseCases(cases, mpfr_acos, mpfr_cos, x0, -1);
            } else if (&f == &kSin && e >= -26 && e <= -4) {
                addSinCases(cases, std::ldexp(1.5 + step / 64.0, e));
            }
        }
    return cases;
}

class CorrectlyRoundedHardCases : public testing::TestWithParam<const Function*> {};

TEST_P(CorrectlyRoundedHardCases, ResultsNextToMidpoints)
{
    const Function& f = *GetParam();
    const std::vector<double> cases = hardCases(f);
    double nearest = 1.0;
    int undecided = 0;
    for (double x : cases) {
        nearest = std::min(nearest, mpfr_math::midpointDistance(f.mpfrCode, x));
        const Approximation a = &f == &kExp     ? expApproximation(x)
                                : &f == &kPow10 ? pow10Approximation(x)
                                : &f == &kSin   ? sinApproximation(x)
                                                : cosApproximation(x);
        double unused;
        undecided += !roundApproximation(a, unused);
    }
    std::cout << f.name << ": " << cases.size() << " hard cases, the nearest " << nearest
              << " ulp from a midpoint; phase 1 leaves " << undecided << " to phase 2\n";
    // The set does reach where phase 1 cannot decide and where only a wide phase 2 can.
    EXPECT_GT(undecided, 0);
    EXPECT_LT(nearest, 0x1p-40);
    expectCorrectlyRounded(f, cases);
    std::vector<double> accurate;
    for (double x : cases) {
        const double ours = &f == &kExp     ? expAccurate(x)
                            : &f == &kPow10 ? pow10Accurate(x)
                            : &f == &kSin   ? sinAccurate(x)
                                            : cosAccurate(x);
        EXPECT_TRUE(sameResult(ours, f.mpfr(x))) << "phase 2: " << mismatch(f, x, ours, f.mpfr(x));
    }
}

INSTANTIATE_TEST_SUITE_P(Functions, CorrectlyRoundedHardCases, testing::Values(&kExp, &kPow10, &kSin, &kCos),
                         [](const testing::TestParamInfo<const Function*>& info) {
                             const std::string name = info.param->name;
                             return name == "10^y" ? std::string("pow10") : name;
                         });

// The reductions' own hard cases: the doubles nearest to the multiples k·π/2 up to phase 1's
// limit (the results nearest to zero), and the doubles nearest to the half-steps (k + 1/2)·π/512
// and (k + 1/2)·ln 2/128, where the reduced argument lies at the edge of its range and the index
// may go either way.
TEST(CorrectlyRoundedReduction, ArgumentsAtTheEdgesOfEachReductionStep)
{
    mpfr_t v, step;
    mpfr_inits2(200, v, step, static_cast<mpfr_ptr>(nullptr));
    std::vector<double> angles, exponents;
    mpfr_const_pi(step, MPFR_RNDN);
    mpfr_div_2ui(step, step, 1, MPFR_RNDN);
    for (unsigned k = 1; k < 667000; k += (k < 100000 ? 1 : 7)) {
        mpfr_mul_ui(v, step, k, MPFR_RNDN);
        const double x = mpfr_get_d(v, MPFR_RNDN);
        angles.insert(angles.end(), {x, -x, std::nextafter(x, 0.0), std::nextafter(x, 1e300)});
    }
    mpfr_const_pi(step, MPFR_RNDN);
    mpfr_div_ui(step, step, 512, MPFR_RNDN);
    for (unsigned k = 0; k < 100000; ++k) {
        mpfr_mul_d(v, step, k + 0.5, MPFR_RNDN);
        const double x = mpfr_get_d(v, MPFR_RNDN);
        angles.insert(angles.end(), {x, -x, std::nextafter(x, 0.0), std::nextafter(x, 1e300)});
    }
    mpfr_const_log2(step, MPFR_RNDN);
    mpfr_div_ui(step, step, 128, MPFR_RNDN);
    for (int k = -137600; k <= 131000; ++k) {
        mpfr_mul_d(v, step, k + 0.5, MPFR_RNDN);
        const double x = mpfr_get_d(v, MPFR_RNDN);
        exponents.insert(exponents.end(), {x, std::nextafter(x, -1e300), std::nextafter(x, 1e300)});
    }
    mpfr_clears(v, step, static_cast<mpfr_ptr>(nullptr));
    expectCorrectlyRounded(kSin, angles);
    expectCorrectlyRounded(kCos, angles);
    expectCorrectlyRounded(kExp, exponents);
    std::vector<double> tenths;  // y·log2(10)·128 at half-steps: y = (k + 1/2)·log10(2)/128
    for (double x : exponents)
        tenths.push_back(x * 0.43429448190325176);  // / ln 10, near enough to land by the edges
    expectCorrectlyRounded(kPow10, tenths);
}

// ---- Each phase on its own ----

double trueValueMinus(const Function& f, double x, const Approximation& a)
{
    mpfr_set_emin(mpfr_get_emin_min());
    mpfr_set_emax(mpfr_get_emax_max());
    mpfr_t v, y;
    mpfr_init2(v, 53);
    mpfr_init2(y, 400);
    mpfr_set_d(v, x, MPFR_RNDN);
    if (&f == &kExp)
        mpfr_exp(y, v, MPFR_RNDN);
    else if (&f == &kPow10)
        mpfr_exp10(y, v, MPFR_RNDN);
    else if (&f == &kSin)
        mpfr_sin(y, v, MPFR_RNDN);
    else
        mpfr_cos(y, v, MPFR_RNDN);
    mpfr_mul_2si(y, y, -a.exponent, MPFR_RNDN);
    mpfr_sub_d(y, y, a.hi, MPFR_RNDN);
    mpfr_sub_d(y, y, a.lo, MPFR_RNDN);
    const double d = mpfr_get_d(y, MPFR_RNDN);
    mpfr_clear(v);
    mpfr_clear(y);
    return d;
}

// Phase 1's derived error bound must hold: it is what makes its rounding test sound. The worst
// ratio of the measured error to the bound is printed.
class CorrectlyRoundedPhases : public testing::TestWithParam<const Function*> {};

TEST_P(CorrectlyRoundedPhases, FastPhaseErrorStaysWithinItsBound)
{
    const Function& f = *GetParam();
    const std::size_t count = std::max<std::size_t>(1, randomArgumentCount() / 10);
    std::mutex lock;
    double worst = 0.0;
    const Failures failures = forEachInParallel(count, [&](std::size_t i) {
        const double x = randomArgument(f, i);
        const double ax = std::fabs(x);
        Approximation a;
        if (&f == &kExp) {
            if (!(ax >= 0x1p-54 && x >= -745.14 && x <= 709.8))
                return std::string();
            a = expApproximation(x);
        } else if (&f == &kPow10) {
            if (!(ax >= 0x1p-56 && x >= -323.62 && x <= 308.26))
                return std::string();
            a = pow10Approximation(x);
        } else {
            if (!(ax >= 0x1p-26 && ax <= 0x1p20))
                return std::string();
            a = &f == &kSin ? sinApproximation(x) : cosApproximation(x);
        }
        const double ratio = std::fabs(trueValueMinus(f, x, a)) / a.error;
        {
            std::lock_guard<std::mutex> guard(lock);
            worst = std::max(worst, ratio);
        }
        if (ratio < 1.0)
            return std::string();
        return std::string(f.name) + "(" + hex(x) + "): error " + std::to_string(ratio) + " times the bound";
    });
    std::cout << f.name << ": phase 1's error reaches " << worst << " of its bound\n";
    EXPECT_EQ(failures.count, 0u);
    for (const std::string& text : failures.first)
        ADD_FAILURE() << text;
}

// Phase 2 alone, on random arguments of the whole domain: it must round correctly everywhere,
// not only where phase 1 hands over.
TEST_P(CorrectlyRoundedPhases, AccuratePhaseAloneRoundsCorrectly)
{
    const Function& f = *GetParam();
    const std::size_t count = std::max<std::size_t>(1, randomArgumentCount() / 500);
    const Failures failures = forEachInParallel(count, [&](std::size_t i) {
        const double x = randomArgument(f, i * 7919 + 3);
        const double ax = std::fabs(x);
        double ours;
        if (&f == &kExp) {
            if (!(ax >= 0x1p-54 && x >= -745.14 && x <= 709.8))
                return std::string();
            ours = expAccurate(x);
        } else if (&f == &kPow10) {
            if (!(ax >= 0x1p-56 && x >= -323.62 && x <= 308.26) || x == 23.0)
                return std::string();
            ours = pow10Accurate(x);
        } else {
            if (!(ax >= 0x1p-26 && ax <= std::numeric_limits<double>::max()))
                return std::string();
            ours = &f == &kSin ? sinAccurate(x) : cosAccurate(x);
        }
        const double expected = f.mpfr(x);
        return sameResult(ours, expected) ? std::string() : "phase 2: " + mismatch(f, x, ours, expected);
    });
    EXPECT_EQ(failures.count, 0u);
    for (const std::string& text : failures.first)
        ADD_FAILURE() << text;
}

INSTANTIATE_TEST_SUITE_P(Functions, CorrectlyRoundedPhases, testing::Values(&kExp, &kPow10, &kSin, &kCos),
                         [](const testing::TestParamInfo<const Function*>& info) {
                             const std::string name = info.param->name;
                             return name == "10^y" ? std::string("pow10") : name;
                         });

}  // namespace
