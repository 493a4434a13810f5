// The block renderer's per-block decisions (oversampling, DC blocker, POWER AMP and MASTER
// laws, the stages' configure arguments) and its handling of the host's buffers.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "amp/Preamp.h"
#include "amp/ToneStack.h"
#include "plugin/AmpPlugin.h"
#include "support/HostCallback.h"
#include "support/TestSignals.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
// Block fills its outputs with this value before processing, so a frame the renderer left
// unwritten shows up as exactly -12345 instead of passing for silence.
constexpr float kGuardSample = -12345.0f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The caller owns the instance. The rate is handed over here, but the settings derived from it
// appear only once processReplacing has run, so tests that inspect the chain render at least an
// empty block first.
std::unique_ptr<AmpPlugin> makePlugin(float sampleRate = 44100.0f)
{
    std::unique_ptr<AmpPlugin> plugin(new AmpPlugin(drovask_test::HostCallback::answer));
    plugin->setSampleRate(sampleRate);
    return plugin;
}

// Stereo buffers as a host passes them.
struct Block {
    // An empty right channel stands for silence of the left channel's length. A right channel that
    // is given must be at least as long as the left, because process(plugin) takes its frame count
    // from in0 alone.
    explicit Block(const std::vector<float>& left, const std::vector<float>& right = {})
        : in0(left), in1(right.empty() ? std::vector<float>(left.size(), 0.0f) : right),
          out0(left.size(), kGuardSample), out1(left.size(), kGuardSample)
    {
    }

    // The frame count goes through unchecked, so tests can pass zero or negative counts. A
    // positive count must not exceed the buffer length.
    void process(AmpPlugin& plugin, VstInt32 frames)
    {
        float* inputs[2] = {in0.data(), in1.data()};
        float* outputs[2] = {out0.data(), out1.data()};
        plugin.processReplacing(inputs, outputs, frames);
    }
    void process(AmpPlugin& plugin) { process(plugin, static_cast<VstInt32>(in0.size())); }

    std::vector<float> in0, in1, out0, out1;
};

// Comparing bytes is stricter than comparing values: 0.0f and -0.0f differ here, while two NaNs
// with the same bits match.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// A guitar-like test signal: noise plus a 220 Hz tone.
std::vector<float> testSignal(std::size_t frames, float sampleRate = 44100.0f)
{
    // Several tests call this twice and compare the two renders, so they rely on equal arguments
    // giving equal samples.
    std::vector<float> samples = drovask_test::noise(frames, 0.2f);
    for (std::size_t i = 0; i < frames; ++i)
        samples[i] += 0.4f * static_cast<float>(std::sin(kTwoPi * 220.0 * static_cast<double>(i) / sampleRate));
    return samples;
}

// Makes the renderer derive its settings from the current rate and parameters without passing a
// sample through the chain. The stages therefore keep their signal state, which lets a test
// compare them with newly built ones.
void runEmptyBlock(AmpPlugin& plugin)
{
    float dummy0 = kGuardSample, dummy1 = kGuardSample, dummy2 = kGuardSample;
    float* inputs[2] = {&dummy0, &dummy0};
    float* outputs[2] = {&dummy1, &dummy2};
    plugin.processReplacing(inputs, outputs, 0);
}

struct RateCase {
    float hostRate;
    std::uint32_t oversampling;
};

// The switch lies at exactly 65000: the nearest float below it still gets a factor of 2, and 65000
// itself gets 1. The nextafter cases pin the comparison down to one float step on either side.
TEST(RendererSettings, OversamplingAndDcBlockerFollowTheHostRate)
{
    const RateCase cases[] = {
        {8000.0f, 2u},
        {22050.0f, 2u},
        {44100.0f, 2u},
        {48000.0f, 2u},
        {64999.0f, 2u},
        {std::nextafter(65000.0f, 0.0f), 2u},
        {65000.0f, 1u},
        {std::nextafter(65000.0f, 1e9f), 1u},
        {88200.0f, 1u},
        {96000.0f, 1u},
        {192000.0f, 1u},
    };
    for (const RateCase& c : cases) {
        auto plugin = makePlugin(c.hostRate);
        runEmptyBlock(*plugin);
        EXPECT_EQ(plugin->oversampling, c.oversampling) << "rate " << c.hostRate;
        // This is the rate the chain runs at, and the DC blocker depends on it, not on the host
        // rate. A 48000 host gives 2 * 48000 = 96000, while a 96000 host gives 1 * 96000, so both
        // expect the same pole.
        const double effectiveRate = c.oversampling * static_cast<double>(c.hostRate);
        // The constant is 2 * pi * 3, for a 3 Hz corner. The check below is for exact equality, so
        // the expression has to round the same way as the renderer's own; an algebraically equal
        // rewrite could fail in the last bit.
        const double pole = std::exp(-18.84955592153876 / effectiveRate);
        const OnePoleHighPass& dcBlocker = *plugin->chain.powerAmp->dcBlocker;
        EXPECT_EQ(dcBlocker.pole, pole) << "rate " << c.hostRate;
        EXPECT_EQ(dcBlocker.gain, (pole + 1) * 0.5) << "rate " << c.hostRate;
    }
}

TEST(RendererSettings, DcBlockerAt44100RunsAtTwiceTheRate)
{
    auto plugin = makePlugin(44100.0f);
    runEmptyBlock(*plugin);
    const OnePoleHighPass& dcBlocker = *plugin->chain.powerAmp->dcBlocker;
    const double pole = std::exp(-18.84955592153876 / 88200.0);
    EXPECT_EQ(dcBlocker.pole, pole);
    EXPECT_EQ(dcBlocker.gain, (pole + 1) * 0.5);
    EXPECT_LT(dcBlocker.pole, 1.0);
    // The lower bound also rules out a pole computed from the host rate: at 44100 it would be
    // about 1 - 4.27e-4 = 0.99957, which is below 0.9997.
    EXPECT_GT(dcBlocker.pole, 0.9997);  // 3 Hz at 88200 Hz: 1 - 2.137e-4
    EXPECT_LT(dcBlocker.gain, 1.0);
    // The gain is the midpoint between the pole and 1, so it must lie strictly between them as
    // long as the pole is below 1.
    EXPECT_GT(dcBlocker.gain, dcBlocker.pole);
}

TEST(RendererSettings, RateChangesTakeEffectAtTheNextBlock)
{
    auto plugin = makePlugin(44100.0f);
    // The order covers both directions on one instance: the factor stays 2, drops to 1 at 96000,
    // stays 1 at 65000, then returns to 2 at 48000 and stays there.
    const float rates[] = {44100.0f, 96000.0f, 65000.0f, 48000.0f, 44100.0f};
    Block block(testSignal(64));
    for (float rate : rates) {
        plugin->setSampleRate(rate);
        block.process(*plugin);
        const std::uint32_t expected = rate < 65000.0f ? 2u : 1u;
        EXPECT_EQ(plugin->oversampling, expected) << "rate " << rate;
        EXPECT_EQ(plugin->chain.powerAmp->dcBlocker->pole, std::exp(-18.84955592153876 / (expected * double(rate))));
    }
}

// The expected value is a double because the renderer computes in double from a float parameter:
// 0.3f widens to about 0.3000000119, not 0.3, and the checks are exact.
struct PowerCase {
    float value;
    double clamped;
};

// NaN has to end up as 0, which a clamp gives only if its comparisons are ordered for it, since
// every ordered comparison with NaN is false.
TEST(RendererSettings, PowerAmpIsClampedToZeroOne)
{
    const PowerCase cases[] = {
        {0.5f, 0.5},   {0.3f, static_cast<double>(0.3f)}, {1.0f, 1.0}, {1.3f, 1.0}, {kInf, 1.0}, {0.0f, 0.0},
        {-0.0f, 0.0},  {-0.2f, 0.0}, {-kInf, 0.0}, {kNaN, 0.0}, {1e-30f, static_cast<double>(1e-30f)},
    };
    for (const PowerCase& c : cases) {
        // Each case gets a new instance. Neighbouring cases share expected values, such as 1.3 and
        // infinity both giving 1.0, so a setting left over from the previous case could otherwise
        // hide a missed update.
        auto plugin = makePlugin();
        plugin->setParameter(kParamPowerAmp, c.value);
        runEmptyBlock(*plugin);
        EXPECT_EQ(plugin->chain.powerAmp->powerGain, c.clamped * 0.6) << "POWER AMP " << c.value;
        EXPECT_EQ(plugin->chain.powerAmp->powerSaturation, c.clamped * 0.8) << "POWER AMP " << c.value;
        // The stored value is the host's, not the clamped one.
        EXPECT_EQ(std::isnan(plugin->params[kParamPowerAmp].load()), std::isnan(c.value));
    }
}

TEST(RendererSettings, PowerAmpExtremesGiveTheirStatedGains)
{
    auto plugin = makePlugin();
    plugin->setParameter(kParamPowerAmp, 1.3f);
    runEmptyBlock(*plugin);
    EXPECT_EQ(plugin->chain.powerAmp->powerGain, 0.6);
    EXPECT_EQ(plugin->chain.powerAmp->powerSaturation, 0.8);
    // Only the derived gains are limited; the parameter still holds 1.3f, so the host reads back
    // what it set.
    EXPECT_EQ(plugin->params[kParamPowerAmp].load(), static_cast<double>(1.3f));
}

struct MasterCase {
    float value;
    double gain;
};

// The root is taken of the unclamped value, so 4.0 gives 2 * 1.4142 = 2.8284. Negative values and
// NaN have no real root and infinity has no finite one; these must yield 0 so that no NaN or
// infinity reaches the output.
TEST(RendererSettings, MasterGainIsSquareRootTimes14142)
{
    const MasterCase cases[] = {
        {1.0f, 1.4142},
        {0.5f, std::sqrt(0.5) * 1.4142},
        {0.25f, 0.5 * 1.4142},
        {0.0f, 0.0},
        {4.0f, 2.0 * 1.4142},  // unclamped
        {0.3f, std::sqrt(static_cast<double>(0.3f)) * 1.4142},
        // No usable gain: muted.
        {-0.25f, 0.0},
        {kNaN, 0.0},
        {kInf, 0.0},
    };
    for (const MasterCase& c : cases) {
        auto plugin = makePlugin();
        plugin->setParameter(kParamMaster, c.value);
        runEmptyBlock(*plugin);
        EXPECT_EQ(plugin->chain.masterGain, c.gain) << "MASTER " << c.value;
    }
}

// No parameter is set here, so the expected sqrt(0.5) also fixes the default MASTER at 0.5. The
// result is about 0.99999, because 1.4142 falls slightly short of the square root of 2; replacing
// the literal with the exact root would fail the last check.
TEST(RendererSettings, MasterGainIsOneUntilTheFirstBlockThenFollowsTheDefault)
{
    auto plugin = makePlugin();
    EXPECT_EQ(plugin->chain.masterGain, 1.0);
    Block block(testSignal(16));
    block.process(*plugin);
    EXPECT_EQ(plugin->chain.masterGain, std::sqrt(0.5) * 1.4142);
    EXPECT_NE(plugin->chain.masterGain, 1.0);  // not sqrt(0.5) * sqrt(2)
}

TEST(RendererSettings, MasterZeroSilencesBothOutputs)
{
    auto plugin = makePlugin();
    plugin->setParameter(kParamMaster, 0.0f);
    Block block(testSignal(512));
    block.process(*plugin);
    // The outputs start at the guard value, so zeros here prove that the renderer wrote every
    // frame of both channels.
    for (std::size_t i = 0; i < block.out0.size(); ++i) {
        ASSERT_EQ(block.out0[i], 0.0f) << i;
        ASSERT_EQ(block.out1[i], 0.0f) << i;
    }
}

// Drives a reference stage with the same inputs and compares each result bit for bit.
bool samePreampResponse(Preamp& a, Preamp& b)
{
    // Ticking advances the state of both preamps, so the answer is meaningful only if both start
    // from the same state. A preamp that has been through one comparison can't serve in another
    // against a new one.
    const std::vector<float> input = testSignal(300);
    for (float x : input)
        if (a.tick(x) != b.tick(x))
            return false;
    return true;
}

// Compares only the coefficients, exactly, and not the filters' signal state.
bool sameCoefficients(const Biquad& a, const Biquad& b)
{
    return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2;
}

TEST(RendererSettings, StagesAreConfiguredWithDriveCubedAndTheEffectiveRate)
{
    const float rates[] = {44100.0f, 96000.0f};
    for (float rate : rates) {
        auto plugin = makePlugin(rate);
        plugin->setParameter(kParamDrive, 0.7f);
        plugin->setParameter(kParamBass, 0.3f);
        plugin->setParameter(kParamMid, 0.8f);
        plugin->setParameter(kParamTreble, 0.6f);
        // An empty block configures the stages but feeds them nothing, so the plugin's preamp can
        // still be compared with a newly constructed one.
        runEmptyBlock(*plugin);

        const double effectiveRate = (rate < 65000.0f ? 2.0 : 1.0) * rate;
        // The float is widened before cubing, giving about 0.343. Cubing in float first would
        // round differently and could break the bit-exact comparison.
        const double drive = static_cast<double>(0.7f);
        Preamp preamp;
        preamp.configure((drive * drive) * drive, effectiveRate);
        EXPECT_TRUE(samePreampResponse(*plugin->chain.preamp, preamp)) << "rate " << rate;

        ToneStack toneStack;
        // The arguments go in the order bass, mid, treble, and unlike DRIVE they are passed
        // without any shaping.
        toneStack.configure(static_cast<double>(0.3f), static_cast<double>(0.8f), static_cast<double>(0.6f),
                            effectiveRate);
        EXPECT_TRUE(sameCoefficients(*plugin->chain.toneStack->trebleShelf, *toneStack.trebleShelf)) << rate;
        EXPECT_TRUE(sameCoefficients(*plugin->chain.toneStack->midPeak, *toneStack.midPeak)) << rate;
        EXPECT_TRUE(sameCoefficients(*plugin->chain.toneStack->bassShelf, *toneStack.bassShelf)) << rate;

        // The comparison is sensitive: DRIVE not cubed, or the host rate where the effective
        // rate is twice it, gives other settings.
        Preamp reference, uncubed;
        reference.configure((drive * drive) * drive, effectiveRate);
        uncubed.configure(drive, effectiveRate);
        EXPECT_FALSE(samePreampResponse(reference, uncubed));
        // At 96000 the effective rate equals the host rate, so both preamps would be configured
        // alike and the expected difference could not appear.
        if (effectiveRate != rate) {
            // A new reference is needed here because the one above has already consumed 300
            // samples.
            Preamp again, atHostRate;
            again.configure((drive * drive) * drive, effectiveRate);
            atHostRate.configure((drive * drive) * drive, rate);
            EXPECT_FALSE(samePreampResponse(again, atHostRate));
        }
    }
}

TEST(RendererSettings, EmptyAndNegativeBlocksRefreshSettingsButTouchNoSample)
{
    const VstInt32 frameCounts[] = {0, -1, -1024};
    for (VstInt32 frames : frameCounts) {
        auto plugin = makePlugin(44100.0f);
        // Gives the instance settings for 44100 first, so the checks below can see them replaced:
        // the oversampling factor must go from 2 to 1.
        runEmptyBlock(*plugin);
        plugin->setSampleRate(96000.0f);
        plugin->setParameter(kParamMaster, 1.0f);
        plugin->setParameter(kParamPowerAmp, 1.3f);

        // The input is huge on purpose: even one sample of 1e30 let into a filter's state would
        // disturb the comparison with the fresh instance further down.
        std::vector<float> loud(64, 1e30f);
        Block block(loud, loud);
        block.process(*plugin, frames);
        EXPECT_EQ(plugin->oversampling, 1u) << frames;
        EXPECT_EQ(plugin->chain.masterGain, 1.4142) << frames;
        EXPECT_EQ(plugin->chain.powerAmp->powerGain, 0.6) << frames;
        EXPECT_EQ(plugin->chain.powerAmp->dcBlocker->pole, std::exp(-18.84955592153876 / 96000.0)) << frames;
        for (std::size_t i = 0; i < loud.size(); ++i) {
            ASSERT_EQ(block.out0[i], kGuardSample) << frames << " frame " << i;
            ASSERT_EQ(block.out1[i], kGuardSample) << frames << " frame " << i;
        }

        // No sample went into the chain: the next block sounds as on an instance that never
        // saw the empty one.
        auto fresh = makePlugin(96000.0f);
        fresh->setParameter(kParamMaster, 1.0f);
        fresh->setParameter(kParamPowerAmp, 1.3f);
        Block after(testSignal(256)), expected(testSignal(256));
        after.process(*plugin);
        expected.process(*fresh);
        EXPECT_TRUE(sameBits(after.out0, expected.out0)) << frames;
    }
}

TEST(RendererBuffers, BothOutputsCarryTheSameSamplesAndTheSecondInputIsIgnored)
{
    const float rates[] = {44100.0f, 96000.0f};
    for (float rate : rates) {
        auto a = makePlugin(rate);
        auto b = makePlugin(rate);
        const std::vector<float> left = testSignal(2048, rate);
        // The left channels are identical and the right ones are silence and loud noise, so any
        // leak from the second input makes the two renders differ.
        Block quietRight(left, std::vector<float>(left.size(), 0.0f));
        Block loudRight(left, drovask_test::noise(left.size(), 0.9f, 777u));
        quietRight.process(*a);
        loudRight.process(*b);

        EXPECT_TRUE(sameBits(quietRight.out0, quietRight.out1)) << rate;
        EXPECT_TRUE(sameBits(loudRight.out0, loudRight.out1)) << rate;
        EXPECT_TRUE(sameBits(quietRight.out0, loudRight.out0)) << rate;

        // The comparisons above would also hold for an all-zero output, so the summed squares show
        // that something was rendered.
        double energy = 0.0;
        for (float y : quietRight.out0) {
            ASSERT_TRUE(std::isfinite(y));
            energy += static_cast<double>(y) * y;
        }
        EXPECT_GT(energy, 1e-3) << rate;  // the chain passes signal, not silence
    }
}

TEST(RendererBuffers, InPlaceProcessingMatchesSeparateBuffers)
{
    const std::vector<float> input = testSignal(1500);
    auto separate = makePlugin();
    Block reference(input);
    reference.process(*separate);

    // Pass 0 makes output 0 the same buffer as input 0, pass 1 does so with output 1. In both, the
    // renderer must read an input frame before writing either output for it, or it would process
    // its own result.
    for (int aliased = 0; aliased < 2; ++aliased) {
        auto plugin = makePlugin();
        std::vector<float> shared = input;
        std::vector<float> other(input.size(), kGuardSample);
        std::vector<float> right(input.size(), 0.0f);
        float* inputs[2] = {shared.data(), right.data()};
        float* outputs[2] = {aliased == 0 ? shared.data() : other.data(), aliased == 0 ? other.data() : shared.data()};
        plugin->processReplacing(inputs, outputs, static_cast<VstInt32>(input.size()));
        EXPECT_TRUE(sameBits(shared, reference.out0)) << "output " << aliased << " is input 0";
        // Both buffers are compared with out0 of the reference because the two outputs carry
        // identical samples.
        EXPECT_TRUE(sameBits(other, reference.out0)) << "output " << aliased << " is input 0";
    }
}

TEST(RendererBuffers, SplittingARenderIntoBlocksChangesNoBit)
{
    const float rates[] = {44100.0f, 96000.0f};
    for (float rate : rates) {
        const std::vector<float> input = testSignal(4096, rate);
        auto whole = makePlugin(rate);
        Block reference(input);
        reference.process(*whole);

        // The sizes add up to 1943, so 4096 frames take two full rounds and part of a third, where
        // 333 is cut to the 138 frames left. The 0 entry makes no progress but still advances the
        // index, so the loop ends.
        const VstInt32 sizes[] = {1, 7, 64, 0, 333, 1024, 2, 511, 1};
        auto split = makePlugin(rate);
        std::vector<float> out0(input.size(), kGuardSample), out1(input.size(), kGuardSample);
        std::vector<float> in0 = input, in1(input.size(), 0.0f);
        std::size_t position = 0;
        std::size_t next = 0;
        while (position < input.size()) {
            const VstInt32 size = std::min<VstInt32>(sizes[next++ % (sizeof sizes / sizeof sizes[0])],
                                                     static_cast<VstInt32>(input.size() - position));
            float* inputs[2] = {in0.data() + position, in1.data() + position};
            float* outputs[2] = {out0.data() + position, out1.data() + position};
            // The same instance renders every piece, so filter and oversampling state has to carry
            // over from call to call; resetting it at a block start would change the bits.
            split->processReplacing(inputs, outputs, size);
            position += static_cast<std::size_t>(size);
        }
        EXPECT_TRUE(sameBits(out0, reference.out0)) << rate;
        EXPECT_TRUE(sameBits(out1, reference.out1)) << rate;
    }
}

TEST(RendererBuffers, ParameterChangesTakeEffectAtTheNextBlock)
{
    // The same two blocks with MASTER moved between them and before them: only the block
    // after the change differs.
    const std::vector<float> input = testSignal(512);
    auto steady = makePlugin();
    auto moved = makePlugin();
    Block s1(input), s2(input), m1(input), m2(input);
    s1.process(*steady);
    m1.process(*moved);
    moved->setParameter(kParamMaster, 1.0f);
    s2.process(*steady);
    m2.process(*moved);
    // Equal first blocks show that both instances were in the same state before the change, so the
    // difference in the second comes from MASTER alone.
    EXPECT_TRUE(sameBits(s1.out0, m1.out0));
    EXPECT_FALSE(sameBits(s2.out0, m2.out0));
    // MASTER scales the chain's result after the last stage: 1.4142 against sqrt(0.5)*1.4142.
    for (std::size_t i = 0; i < input.size(); ++i) {
        const double ratio = static_cast<double>(m2.out0[i]) / s2.out0[i];
        // Near a zero crossing the divisor may be zero or tiny, so the ratio is judged only above
        // 1e-3. There 1.4142 / (sqrt(0.5) * 1.4142) leaves sqrt(2), and the tolerance absorbs
        // rounding to float.
        if (std::fabs(s2.out0[i]) > 1e-3f) {
            ASSERT_NEAR(ratio, std::sqrt(2.0), 1e-5) << i;
        }
    }
}

// Both instances render the same good block, then only one gets a bad rate and an extra block. The
// final blocks match only if that extra block neither fed samples into the chain nor reset it.
TEST(RendererGuards, UnusableHostRateOutputsSilenceAndLeavesTheChainAlone)
{
    const float rates[] = {0.0f, -44100.0f, kNaN, kInf};
    for (float rate : rates) {
        auto plugin = makePlugin(44100.0f);
        auto fresh = makePlugin(44100.0f);
        Block first(testSignal(128)), firstFresh(testSignal(128));
        first.process(*plugin);
        firstFresh.process(*fresh);

        plugin->setSampleRate(rate);
        Block bad(testSignal(128));
        bad.process(*plugin);
        // The renderer must write zeros here, not just return: skipped frames would still hold the
        // guard value.
        for (std::size_t i = 0; i < bad.out0.size(); ++i) {
            ASSERT_EQ(bad.out0[i], 0.0f) << rate;
            ASSERT_EQ(bad.out1[i], 0.0f) << rate;
        }
        // Restoring the rate is enough to resume; the chain continues from where the first block
        // left it.
        plugin->setSampleRate(44100.0f);
        Block next(testSignal(128)), nextFresh(testSignal(128));
        next.process(*plugin);
        nextFresh.process(*fresh);
        EXPECT_TRUE(sameBits(next.out0, nextFresh.out0)) << rate;
    }
}

}  // namespace
