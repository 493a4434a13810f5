// SPDX-License-Identifier: GPL-3.0-or-later
// The built module, loaded with dlopen and driven as a host drives it, against the plain reference
// renderer: same rate, same parameters, same blocks, identical float output bits.

#include "BitCompare.h"
#include "ReferenceChain.h"
#include "Signals.h"
#include "support/ModuleInstance.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace reference {
namespace {

using Params = std::array<float, 6>;  // DRIVE, BASS, MID, TREBLE, POWER AMP, MASTER
constexpr Params kDefaults = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// One module instance and one reference chain, always given the same host calls.
class Rig {
public:
    // No rate is passed here, so a test that does not call setRate relies on both sides starting
    // at the same one.
    Rig() : chain(std::make_unique<ReferenceChain>()) { plugin.start(); }

    // Tests that want the two sides to differ, such as those with invalid rates, call plugin or
    // chain directly instead.
    void setRate(float rate)
    {
        plugin.setSampleRate(rate);
        chain->setSampleRate(rate);
    }

    void setParams(const Params& params)
    {
        // Sends all six values, changed or not, and gives each one to the module and the reference
        // before moving to the next index.
        for (int i = 0; i < 6; ++i) {
            plugin.setParameter(i, params[i]);
            chain->setParameter(i, params[i]);
        }
    }

    void setParameter(int index, float value)
    {
        plugin.setParameter(index, value);
        chain->setParameter(index, value);
    }

    // Runs `input` through both in blocks of `block` frames; appends the module's first output to
    // `module` and the reference's to `expected`. Both module outputs must be identical.
    void render(const std::vector<float>& input, int block, std::vector<float>& module, std::vector<float>& expected)
    {
        // The last block takes what is left: 22050 samples in blocks of 512 make 43 full blocks
        // and one of 34. The block size must be positive, or start would not advance.
        for (std::size_t start = 0; start < input.size(); start += block) {
            int frames = static_cast<int>(std::min<std::size_t>(block, input.size() - start));
            renderBlock(input.data() + start, frames, module, expected);
        }
    }

    void renderBlock(const float* input, int frames, std::vector<float>& module, std::vector<float>& expected)
    {
        // The assertions below return from this function only, not from the loop that calls it.
        // This check turns the remaining calls into no-ops, so the caller still reaches its own
        // comparison.
        if (::testing::Test::HasFatalFailure())
            return;  // one report per fault, not one per block
        // The harness checks that both outputs agree and that nothing is written past the block.
        const float* out = plugin.processBlock(input, frames);
        std::vector<float> ref(frames);
        chain->processBlock(input, ref.data(), frames);
        // Both vectors grow before the assertions run, so they keep equal lengths even when this
        // block fails. A block of 0 frames appends nothing.
        module.insert(module.end(), out, out + frames);
        expected.insert(expected.end(), ref.begin(), ref.end());
        // A section the module would have replaced by a pass-through, or an overflow the module
        // would have recovered from, makes the comparison moot.
        ASSERT_EQ(chain->unstableSections(), 0) << "setting lies outside the compared range";
        ASSERT_FALSE(chain->divergedInLastBlock()) << "the documented chain overflowed";
    }

    // The module alone, for guarded settings where the reference does not apply.
    std::vector<float> moduleOnly(const std::vector<float>& input, int block)
    {
        // The chain does not get this input, so its state falls behind the module's. After this
        // call, bits from the two sides of the same Rig are no longer comparable.
        return plugin.render(input, static_cast<std::size_t>(block));
    }

    // Both members are public because several tests drive one side alone or pass a buffer layout
    // that renderBlock does not offer.
    drovask_test::ModuleInstance plugin;
    std::unique_ptr<ReferenceChain> chain;
};

// Truncates to whole samples: 0.25 s at 11025 Hz is 2756.25, which gives 2756.
std::size_t seconds(double s, double rate) { return static_cast<std::size_t>(s * rate); }

// NaN and both infinities fail. An empty vector passes, which the overflow test relies on when no
// block follows an overflow.
bool allFinite(const std::vector<float>& v)
{
    for (float x : v)
        if (!std::isfinite(x))
            return false;
    return true;
}

// Negative zero counts as zero here, unlike in sameBits. A NaN fails, since it compares unequal to
// 0.0f.
bool allZero(const std::vector<float>& v)
{
    for (float x : v)
        if (x != 0.0f)
            return false;
    return true;
}

// The largest magnitude, or 0 for an empty vector.
float peak(const std::vector<float>& v)
{
    float p = 0.0f;
    // With p as the first argument, std::max keeps p when the sample is NaN, so NaN samples are
    // skipped. A peak above a threshold therefore says nothing about NaN, and the tests check
    // allFinite as well.
    for (float x : v)
        p = std::max(p, std::fabs(x));
    return p;
}

// Starts a new Noise from the seed and draws the six values in index order. The mapping takes a
// draw of -1 to 0, 0 to 0.5 and 1 to 1.
Params randomParams(std::uint32_t seed)
{
    Noise n(seed);
    Params p;
    for (float& v : p)
        v = static_cast<float>(0.5 * n.next() + 0.5);
    return p;
}

// ---- Parameter sets at 44100 Hz ----

struct ParamCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores. That is why -0.1 is spelled minus_0_1.
    const char* name;
    Params params;
};

// 0.24999999f and 0.49999997f are the largest floats below 0.25 and 0.5, so that row lies one step
// under the values of the row before it. From treble_3 on, each row has one value that is NaN or
// outside 0 to 1. BASS stays above -1/6 and MASTER stays finite and positive in those rows,
// because ModuleGuards covers the values beyond that without comparing bits for them.
const ParamCase kParamCases[] = {
    {"defaults", kDefaults},
    {"all_zero", {0, 0, 0, 0, 0, 0}},
    {"all_zero_but_master", {0, 0, 0, 0, 0, 0.5f}},
    {"all_zero_but_quiet_master", {0, 0, 0, 0, 0, 0.2f}},
    {"all_one", {1, 1, 1, 1, 1, 1}},
    {"mixed", {0.8f, 0.3f, 0.65f, 0.2f, 0.9f, 0.6f}},
    {"mixed_full_master", {0.9f, 0.2f, 0.8f, 0.3f, 0.7f, 1.0f}},
    {"breakpoints_mid_half_bass_quarter", {0.7f, 0.25f, 0.5f, 0.5f, 0.5f, 0.5f}},
    {"just_below_breakpoints", {0.7f, 0.24999999f, 0.49999997f, 0.49999997f, 0.5f, 0.5f}},
    {"random_1", randomParams(11)},
    {"random_2", randomParams(222)},
    {"random_3", randomParams(3333)},
    {"random_4", randomParams(44444)},
    {"treble_3", {0.5f, 0.5f, 0.5f, 3.0f, 0.5f, 0.5f}},
    {"bass_minus_0_1", {0.5f, -0.1f, 0.5f, 0.5f, 0.5f, 0.5f}},
    {"power_amp_1_3", {0.5f, 0.5f, 0.5f, 0.5f, 1.3f, 0.5f}},
    {"power_amp_minus_0_2", {0.5f, 0.5f, 0.5f, 0.5f, -0.2f, 0.5f}},
    {"power_amp_nan", {0.5f, 0.5f, 0.5f, 0.5f, kNaN, 0.5f}},
    {"drive_nan", {kNaN, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}},
    {"drive_2", {2.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}},
    {"drive_minus_0_5", {-0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}},
    {"master_1_7", {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 1.7f}},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ParamCase. Without it a failure would print the raw bytes of the struct, including a pointer.
void PrintTo(const ParamCase& c, std::ostream* os) { *os << c.name; }

class ParameterSets : public ::testing::TestWithParam<ParamCase> {};

TEST_P(ParameterSets, ModuleMatchesReference)
{
    // A new Rig for each case keeps filter state from carrying over. The settings are in place
    // before the first sample; changes during a render are tested in
    // ParametersChangedBetweenBlocks.
    Rig rig;
    rig.setParams(GetParam().params);
    std::vector<float> input = guitar(seconds(0.5, 44100), 44100, 7);
    std::vector<float> module, expected;
    rig.render(input, 512, module, expected);
    EXPECT_TRUE(sameBits(module, expected));
}

// The tests are listed as, for example, ModuleMatch/ParameterSets.ModuleMatchesReference/defaults,
// which is the form a test filter needs.
INSTANTIATE_TEST_SUITE_P(ModuleMatch, ParameterSets, ::testing::ValuesIn(kParamCases),
                         [](const ::testing::TestParamInfo<ParamCase>& info) { return std::string(info.param.name); });

// ---- Host rates ----

struct RateCase {
    const char* name;
    float rate;
    Params params;
};

// The rates 64999 and 65000 straddle the limit below which the chain runs at twice the host rate:
// the first gives an effective 129998 Hz, the second stays at 65000 Hz. Some settings appear at
// both 44100 and 96000 Hz so that each mode meets them.
const RateCase kRateCases[] = {
    {"r44100_defaults", 44100, kDefaults},   {"r44100_hot", 44100, {1, 0.7f, 0.3f, 0.9f, 1, 0.4f}},
    {"r48000_defaults", 48000, kDefaults},   {"r48000_hot", 48000, {1, 0.7f, 0.3f, 0.9f, 1, 0.4f}},
    {"r64999_defaults", 64999, kDefaults},   {"r64999_hot", 64999, {1, 0.7f, 0.3f, 0.9f, 1, 0.4f}},
    {"r65000_defaults", 65000, kDefaults},   {"r65000_hot", 65000, {1, 0.7f, 0.3f, 0.9f, 1, 0.4f}},
    {"r96000_defaults", 96000, kDefaults},   {"r96000_hot", 96000, {1, 0.7f, 0.3f, 0.9f, 1, 0.4f}},
    {"r96000_all_zero_but_quiet_master", 96000, {0, 0, 0, 0, 0, 0.2f}},
    {"r96000_all_one", 96000, {1, 1, 1, 1, 1, 1}},
    {"r96000_mixed_full_master", 96000, {0.9f, 0.2f, 0.8f, 0.3f, 0.7f, 1.0f}},
    {"r96000_treble_3", 96000, {0.5f, 0.5f, 0.5f, 3.0f, 0.5f, 0.5f}},
    {"r96000_bass_minus_0_1", 96000, {0.5f, -0.1f, 0.5f, 0.5f, 0.5f, 0.5f}},
    {"r22050_defaults", 22050, kDefaults},   {"r22050_hot", 22050, {1, 0.7f, 0.3f, 0.9f, 1, 0.4f}},
    {"r192000_defaults", 192000, kDefaults}, {"r192000_hot", 192000, {1, 0.7f, 0.3f, 0.9f, 1, 0.4f}},
};

void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

class HostRates : public ::testing::TestWithParam<RateCase> {};

TEST_P(HostRates, ModuleMatchesReference)
{
    const RateCase& c = GetParam();
    Rig rig;
    rig.setRate(c.rate);
    rig.setParams(c.params);
    // The input is made for the case's own rate, so each case lasts half a second: 11025 samples
    // at 22050 Hz, 96000 at 192000 Hz.
    std::vector<float> input = guitar(seconds(0.5, c.rate), c.rate, 19);
    std::vector<float> module, expected;
    rig.render(input, 1000, module, expected);
    EXPECT_TRUE(sameBits(module, expected));
}

INSTANTIATE_TEST_SUITE_P(ModuleMatch, HostRates, ::testing::ValuesIn(kRateCases),
                         [](const ::testing::TestParamInfo<RateCase>& info) { return std::string(info.param.name); });

// ---- Blocks, changing settings ----

TEST(ModuleMatch, EveryBlockSizeMatchesAndGivesTheSameOutput)
{
    std::vector<float> input = guitar(seconds(0.75, 48000), 48000, 5);
    std::vector<float> first;
    // Block size 1 has to stay first, because its output becomes the yardstick for the other sizes
    // and the failure message names it. Each size is checked twice: against the reference fed the
    // same blocks, and against that first output, which shows that the module's result does not
    // depend on how the host cuts the audio.
    for (int block : {1, 64, 1000, 4096}) {
        Rig rig;
        rig.setRate(48000);
        rig.setParams({0.9f, 0.4f, 0.6f, 0.7f, 0.8f, 0.5f});
        std::vector<float> module, expected;
        rig.render(input, block, module, expected);
        EXPECT_TRUE(sameBits(module, expected)) << "block size " << block;
        if (first.empty())
            first = module;
        else
            EXPECT_TRUE(sameBits(module, first)) << "block size " << block << " against block size 1";
    }

    // Irregular blocks, empty ones included, and processing in place.
    Rig rig;
    rig.setRate(48000);
    // The rate and settings must equal those in the loop above, since this render is also compared
    // with first.
    rig.setParams({0.9f, 0.4f, 0.6f, 0.7f, 0.8f, 0.5f});
    // Ten sizes against an in-place turn on every third block: as 10 and 3 share no factor, each
    // size comes up in place once in 30 blocks. The 4096 entry, for instance, is used at i = 3, 13
    // and 23, and 23 is an in-place turn. A size of 0 leaves start where it is, but i still moves
    // on, so the loop ends.
    const int pattern[] = {3, 0, 1, 4096, 0, 777, 64, 2, 1000, 511};
    std::vector<float> module, expected;
    std::size_t start = 0;
    for (std::size_t i = 0; start < input.size(); ++i) {
        int frames = static_cast<int>(std::min<std::size_t>(pattern[i % 10], input.size() - start));
        if (i % 3 == 2) {
            // Calls the module directly because renderBlock uses the default buffer layout. The
            // reference still writes to a separate buffer, so its result is what the in-place
            // render must equal.
            const float* out =
                rig.plugin.processBlock(input.data() + start, frames, drovask_test::BufferLayout::kFirstOutputIsInput);
            std::vector<float> ref(frames);
            rig.chain->processBlock(input.data() + start, ref.data(), frames);
            module.insert(module.end(), out, out + frames);
            expected.insert(expected.end(), ref.begin(), ref.end());
        } else {
            rig.renderBlock(input.data() + start, frames, module, expected);
        }
        start += frames;
    }
    EXPECT_TRUE(sameBits(module, expected));
    EXPECT_TRUE(sameBits(module, first));
}

TEST(ModuleMatch, ParametersChangedBetweenBlocks)
{
    Rig rig;
    std::vector<float> input = guitar(seconds(1.5, 44100), 44100, 23);
    const Params outOfRange[] = {
        {2.0f, 0.5f, 0.5f, 3.0f, 1.3f, 0.5f},
        {kNaN, -0.1f, 0.5f, 0.5f, kNaN, 0.5f},
    };
    std::vector<float> module, expected;
    Noise pick(99);
    for (std::size_t start = 0, block = 0; start < input.size(); start += 300, ++block) {
        // Blocks 16, 33, 50 and so on take an out-of-range set, and since 17 is odd the two sets
        // alternate. Blocks 4, 9, 14 and so on change a single parameter, with indices 4, 3, 2, 1,
        // 0, 5 in turn. The others get a full random set seeded by the block number. Block 33 sets
        // NaN for DRIVE and block 34 replaces only POWER AMP, so that NaN lasts a second block.
        if (block % 17 == 16)
            rig.setParams(outOfRange[block % 2]);
        else if (block % 5 == 4)
            rig.setParameter(block % 6, static_cast<float>(0.5 * pick.next() + 0.5));
        else
            rig.setParams(randomParams(static_cast<std::uint32_t>(1000 + block)));
        int frames = static_cast<int>(std::min<std::size_t>(300, input.size() - start));
        rig.renderBlock(input.data() + start, frames, module, expected);
    }
    EXPECT_TRUE(sameBits(module, expected));
}

TEST(ModuleMatch, RateChangedBetweenBlocks)
{
    Rig rig;
    rig.setParams({0.8f, 0.6f, 0.4f, 0.55f, 0.7f, 0.5f});
    std::vector<float> input = guitar(seconds(1.6, 44100), 44100, 31);
    // The order crosses the 65000 Hz limit in both directions, including the direct step from
    // 65000 to 64999. Filter state is kept by the same Rig throughout, so both sides must treat it
    // alike at each change.
    const float rates[] = {44100, 96000, 48000, 65000, 64999, 22050, 192000, 44100};
    std::vector<float> module, expected;
    std::size_t start = 0;
    for (float rate : rates) {
        rig.setRate(rate);
        // Stretches are measured in samples of the 44100 Hz input, not in time at the current
        // rate: 8820 samples last 0.2 s at 44100 Hz but about 46 ms at 192000 Hz.
        std::size_t end = std::min(input.size(), start + seconds(0.2, 44100));
        for (; start < end; start += 512) {
            int frames = static_cast<int>(std::min<std::size_t>(512, end - start));
            rig.renderBlock(input.data() + start, frames, module, expected);
        }
    }
    EXPECT_TRUE(sameBits(module, expected));
}

TEST(ModuleMatch, InterleavedInstancesKeepTheirOwnState)
{
    // Different rates, settings and inputs make any state shared between two instances show up as
    // differing bits in at least one of the comparisons.
    Rig a, b;
    a.setParams({0.9f, 0.2f, 0.7f, 0.4f, 1.0f, 0.5f});
    b.setRate(96000);
    b.setParams({0.2f, 0.8f, 0.3f, 0.6f, 0.1f, 0.8f});
    std::vector<float> inA = guitar(seconds(0.5, 44100), 44100, 51);
    std::vector<float> inB = noise(seconds(0.5, 96000), 52);
    std::vector<float> moduleA, expectedA, moduleB, expectedB;
    // Only the length of inB ends the loop, so it must be the longer input. Here a takes 22050
    // samples in 87 blocks and b takes 48000 in 188, so b runs on alone after a has finished.
    for (std::size_t block = 0; block * 256 < inB.size(); ++block) {
        if (block * 256 < inA.size())
            a.renderBlock(inA.data() + block * 256, static_cast<int>(std::min<std::size_t>(256, inA.size() - block * 256)),
                          moduleA, expectedA);
        b.renderBlock(inB.data() + block * 256, static_cast<int>(std::min<std::size_t>(256, inB.size() - block * 256)),
                      moduleB, expectedB);
    }
    EXPECT_TRUE(sameBits(moduleA, expectedA));
    EXPECT_TRUE(sameBits(moduleB, expectedB));
}

// ---- Inputs ----

TEST(ModuleMatch, NoiseAtMinusSixDecibels)
{
    // One rate on each side of the oversampling limit: the chain runs at 88200 Hz for the first
    // and at 96000 Hz for the second.
    for (float rate : {44100.0f, 96000.0f}) {
        Rig rig;
        rig.setRate(rate);
        rig.setParams({0.6f, 0.5f, 0.5f, 0.5f, 0.6f, 0.5f});
        std::vector<float> module, expected;
        rig.render(noise(seconds(0.5, rate), 77), 256, module, expected);
        EXPECT_TRUE(sameBits(module, expected)) << "rate " << rate;
    }
}

TEST(ModuleMatch, LongSilenceNeverGivesZeroOrDenormalOutput)
{
    struct {
        float rate;
        double length;
    } runs[] = {{44100, 6.0}, {96000, 2.0}};
    for (auto run : runs) {
        Rig rig;
        rig.setRate(run.rate);
        std::vector<float> module, expected;
        // The input is exactly zero, 264600 samples of it in the first run, so whatever comes out
        // is produced by the chain itself.
        rig.render(std::vector<float>(seconds(run.length, run.rate), 0.0f), 4096, module, expected);
        EXPECT_TRUE(sameBits(module, expected)) << "rate " << run.rate;
        // FP_NORMAL excludes zeros, denormals, infinities and NaN in one test. Counting first
        // gives a single failure for the run instead of one for each sample.
        std::size_t bad = 0;
        for (float v : module)
            bad += std::fpclassify(v) != FP_NORMAL;
        EXPECT_EQ(bad, 0u) << "rate " << run.rate << ": samples that are zero, denormal or not finite";
    }
}

// Square waves at and beyond the clip level. From an input level of about 4 on, the documented
// preamp overflows: shaperB grows with the fourth power of values above 2, the tone stack's
// histories become NaN, and the power amp's clip turns that into a constant, so the documented
// output fades to silence for good. The module instead clears those histories at the end of the
// block in which that happens. So bits are compared up to and including that block; after it the
// module must stay finite and keep sounding.
TEST(ModuleMatch, FullScaleSquaresAndClippingLevels)
{
    // 1.6000001f is the next float after 1.6f, and 3.0e38f lies just below the largest finite
    // float.
    const float levels[] = {1.0f, 1.6f, 1.6000001f, 2.0f, 3.0f, 4.0f, 100.0f, 3.0e38f};
    for (float level : levels) {
        for (const Params& params : {kDefaults, Params{1, 0.5f, 0.5f, 0.5f, 1, 0.5f}}) {
            Rig rig;
            rig.setParams(params);
            std::vector<float> input = square(seconds(0.25, 44100), 401, level);
            std::vector<float> negative = square(seconds(0.1, 44100), 64, -level);
            input.insert(input.end(), negative.begin(), negative.end());
            std::vector<float> module, expected, afterwards;
            bool diverged = false;
            // This loop does not use rig.render, because renderBlock treats an overflow of the
            // reference as a fatal failure, while here it is an expected outcome.
            for (std::size_t start = 0; start < input.size(); start += 64) {
                int frames = static_cast<int>(std::min<std::size_t>(64, input.size() - start));
                // From the block after the overflow on, only the module runs, and its samples go
                // to afterwards, where they are checked for finite values and level but not for
                // bits.
                if (diverged) {
                    std::vector<float> block(input.begin() + start, input.begin() + start + frames);
                    std::vector<float> out = rig.moduleOnly(block, frames);
                    afterwards.insert(afterwards.end(), out.begin(), out.end());
                    continue;
                }
                const float* out = rig.plugin.processBlock(input.data() + start, frames);
                std::vector<float> ref(frames);
                rig.chain->processBlock(input.data() + start, ref.data(), frames);
                module.insert(module.end(), out, out + frames);
                expected.insert(expected.end(), ref.begin(), ref.end());
                // Read after both outputs are stored, so the overflowing block itself is still
                // compared. Once true it stays true, since the branch above then skips this line.
                diverged = rig.chain->divergedInLastBlock();
            }
            std::string setting = "level " + std::to_string(level) + ", DRIVE " + std::to_string(params[0]);
            EXPECT_TRUE(sameBits(module, expected)) << setting;
            EXPECT_TRUE(allFinite(module)) << setting;
            EXPECT_TRUE(allFinite(afterwards)) << setting;
            if (diverged) {
                EXPECT_GT(peak(afterwards), 1e-3f) << setting << ": silent after the overflow";
            }
            // Up to the clip level the documented chain stays finite all the way.
            if (level <= 2.0f) {
                // Levels of 3 and more may overflow but need not; if one does not, its whole
                // render is compared bit for bit.
                EXPECT_FALSE(diverged) << setting;
            }
        }
    }
}

TEST(ModuleMatch, NonFiniteBurstInTheInput)
{
    for (float rate : {44100.0f, 96000.0f}) {
        Rig rig;
        rig.setRate(rate);
        rig.setParams({0.7f, 0.5f, 0.5f, 0.5f, 0.8f, 0.5f});
        std::vector<float> input = guitar(seconds(1.0, rate), rate, 41);
        // At 44100 Hz the burst covers samples 13230 to 13271, all within the 480-frame block that
        // starts at 12960. The lone infinity at 26460 falls in the block that starts at 26400.
        std::size_t at = seconds(0.3, rate);
        for (std::size_t i = 0; i < 20; ++i)
            input[at + i] = kNaN;
        for (std::size_t i = 20; i < 40; ++i)
            input[at + i] = (i % 2) ? kInf : -kInf;
        // The largest finite floats would pass a plain test for finite input, so they exercise a
        // different case from the NaN and infinities before them.
        input[at + 40] = std::numeric_limits<float>::max();
        input[at + 41] = -std::numeric_limits<float>::max();
        input[seconds(0.6, rate)] = kInf;  // a lone one, later, in a block of its own
        std::vector<float> module, expected;
        // render also asserts that the reference does not overflow, so the burst must leave both
        // sides running, not just produce equal bits.
        rig.render(input, 480, module, expected);
        EXPECT_TRUE(sameBits(module, expected)) << "rate " << rate;
        EXPECT_TRUE(allFinite(module)) << "rate " << rate;
        // The last 0.2 s begins at 0.8 s, after the lone infinity at 0.6 s, so its level shows
        // recovery from both disturbances.
        std::vector<float> tail(module.end() - seconds(0.2, rate), module.end());
        EXPECT_GT(peak(tail), 1e-3f) << "rate " << rate << ": silent after the burst";
    }
}

// ---- Guarded host input: the module's own choices, so no reference bits ----

TEST(ModuleGuards, RatesBelow21000StayFiniteAndRecover)
{
    for (float rate : {8000.0f, 11025.0f, 16000.0f, 20999.0f}) {
        Rig recover;  // only its module is used
        recover.setRate(rate);
        std::vector<float> low = recover.moduleOnly(guitar(seconds(0.25, rate), rate, 3), 512);
        EXPECT_TRUE(allFinite(low)) << "rate " << rate;
        // Stays on the same instance, so whatever state the low rate left behind is carried into
        // the 44100 Hz render. The low-rate output only has to be finite; this one must also be
        // audible.
        recover.setRate(44100);
        std::vector<float> after = recover.moduleOnly(guitar(seconds(0.5, 44100), 44100, 4), 512);
        EXPECT_TRUE(allFinite(after)) << "after rate " << rate;
        EXPECT_GT(peak(after), 1e-3f) << "silent after rate " << rate;
    }
}

TEST(ModuleGuards, InvalidRatesWriteSilenceAndLeaveTheChainAlone)
{
    for (float rate : {0.0f, -44100.0f, kNaN, kInf, -kInf}) {
        Rig rig;
        std::vector<float> input = guitar(seconds(0.6, 44100), 44100, 8);
        std::vector<float> module, expected;
        std::size_t third = input.size() / 3;
        rig.render(std::vector<float>(input.begin(), input.begin() + third), 512, module, expected);

        // Only the module is given the invalid rate. The chain keeps 44100 Hz and does not see the
        // 900 frames, so it stands for a module that ignored them.
        rig.plugin.setSampleRate(rate);
        const float* out = rig.plugin.processBlock(input.data() + third, 900);
        EXPECT_TRUE(allZero(std::vector<float>(out, out + 900))) << "rate " << rate;

        // Untouched state: the module continues exactly as if the block had not happened.
        rig.plugin.setSampleRate(44100);
        // Starts again at third, so the reference receives the input without a gap while the
        // module meets the same 900 frames a second time. Had the silent block moved the module's
        // state, the bits would differ from here on.
        rig.render(std::vector<float>(input.begin() + third, input.end()), 512, module, expected);
        EXPECT_TRUE(sameBits(module, expected)) << "after rate " << rate;
    }
}

TEST(ModuleGuards, BassAtOrBelowMinusOneSixthStaysFiniteAndRecovers)
{
    // Starts exactly at the limit of -1/6. BASS at -0.1, on the other side of it, is compared bit
    // for bit in the parameter and rate tables.
    for (float bass : {-1.0f / 6.0f, -0.2f, -1.0f, -5.0f}) {
        Rig rig;
        rig.setParameter(1, bass);
        std::vector<float> during = rig.moduleOnly(guitar(seconds(0.3, 44100), 44100, 12), 512);
        EXPECT_TRUE(allFinite(during)) << "BASS " << bass;
        // Only BASS goes back to a normal value on the same instance, so the second render shows
        // whether the first left non-finite or stuck state behind.
        rig.setParameter(1, 0.5f);
        std::vector<float> after = rig.moduleOnly(guitar(seconds(0.3, 44100), 44100, 13), 512);
        EXPECT_TRUE(allFinite(after)) << "after BASS " << bass;
        EXPECT_GT(peak(after), 1e-3f) << "silent after BASS " << bass;
    }
}

TEST(ModuleGuards, MasterWithoutFiniteGainMutesWhileTheChainRunsOn)
{
    for (float master : {-0.5f, kNaN, kInf}) {
        Rig rig;
        std::vector<float> input = guitar(seconds(0.6, 44100), 44100, 9);
        std::size_t third = input.size() / 3;
        std::vector<float> module, expected;
        rig.render(std::vector<float>(input.begin(), input.begin() + third), 512, module, expected);

        // MASTER acts on the output only, so the reference runs on through the muted stretch.
        rig.setParameter(5, master);
        std::vector<float> muted, ignored;
        // The reference output for this stretch is collected but not compared, since the module's
        // must be all zeros. Separate vectors keep it out of the final comparison.
        rig.render(std::vector<float>(input.begin() + third, input.begin() + 2 * third), 512, muted, ignored);
        EXPECT_TRUE(allZero(muted)) << "MASTER " << master;

        rig.setParameter(5, 0.5f);
        // Equal bits here show that the module went on processing while muted; had it stopped, its
        // filters would hold the state from the end of the first third.
        rig.render(std::vector<float>(input.begin() + 2 * third, input.end()), 512, module, expected);
        EXPECT_TRUE(sameBits(module, expected)) << "after MASTER " << master;
    }
}

}  // namespace
}  // namespace reference
