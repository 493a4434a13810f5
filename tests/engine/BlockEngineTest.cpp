// SPDX-License-Identifier: GPL-3.0-or-later
// The block engine against the per-sample chain: two instances fed the same blocks, one rendering
// through the engine (with each instruction set forced in turn), one through the stages' own tick.
// Every output bit and, after every block, every field of the chain's state must agree.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "amp/PreampLayout.h"
#include "plugin/AmpPlugin.h"
#include "support/HostCallback.h"

namespace {

template <typename T>
bool sameBytes(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Names every field of two copies of a stage that differ, through the stage's own field list:
// values bit for bit, a ring bank ring by ring, an owned section or array of sections by what it
// points to (every byte of a section of doubles).
template <typename Stage>
class FieldDifference {
public:
    FieldDifference(const Stage& a, const Stage& b, const char* stage, std::ostream& out)
        : a_(a), b_(b), stage_(stage), out_(out)
    {
    }

    template <typename Field>
    void operator()(const char* name, Field Stage::*field)
    {
        compare(std::string(stage_) + "." + name, a_.*field, b_.*field);
    }

    template <typename Section>
    void operator()(const char* name, std::unique_ptr<Section[]> Stage::*field, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i)
            if (!sameBytes((a_.*field)[i], (b_.*field)[i]))
                out_ << stage_ << '.' << name << '[' << i << "] ";
    }

private:
    template <typename T>
    void compare(const std::string& name, const T& x, const T& y)
    {
        if (!sameBytes(x, y))
            out_ << name << ' ';
    }
    template <typename T, std::size_t N>
    void compare(const std::string& name, const T (&x)[N], const T (&y)[N])
    {
        if (sameBytes(x, y))
            return;
        if constexpr (std::is_array_v<T>) {
            for (std::size_t i = 0; i < N; ++i)
                compare(name + "[" + std::to_string(i) + "]", x[i], y[i]);
        } else {
            out_ << name << ' ';
        }
    }
    template <typename Section>
    void compare(const std::string& name, const std::unique_ptr<Section>& x, const std::unique_ptr<Section>& y)
    {
        compare(name, *x, *y);
    }

    const Stage& a_;
    const Stage& b_;
    const char* stage_;
    std::ostream& out_;
};

template <typename Stage>
void listDifferences(const Stage& a, const Stage& b, const char* stage, std::ostream& out)
{
    Stage::visitFields(FieldDifference<Stage>(a, b, stage, out));
}

// Every field in which two chains differ, or an empty string.
std::string stateDifference(const AmpPlugin& x, const AmpPlugin& y)
{
    const AmpChain& a = x.chain;
    const AmpChain& b = y.chain;
    std::ostringstream out;
    listDifferences(*a.inputFir, *b.inputFir, "inputFir", out);
    listDifferences(*a.preamp, *b.preamp, "preamp", out);
    listDifferences(*a.toneStack, *b.toneStack, "toneStack", out);
    listDifferences(*a.powerAmp, *b.powerAmp, "powerAmp", out);
    if (!sameBytes(a.masterGain, b.masterGain) || a.diverged != b.diverged || x.oversampling != y.oversampling)
        out << "chain settings ";
    return out.str();
}

// Host buffers for one instance: one input channel (the second is never read), two outputs.
struct Buffers {
    explicit Buffers(std::size_t frames) : in0(frames), in1(frames), out0(frames), out1(frames) {}

    std::vector<float> in0, in1, out0, out1;

    void process(AmpPlugin& plugin, VstInt32 frames)
    {
        float* inputs[2] = {in0.data(), in1.data()};
        float* outputs[2] = {out0.data(), out1.data()};
        plugin.processReplacing(inputs, outputs, frames);
    }
};

const char* setName(BlockKernelSet set) { return BlockEngine::nameOf(set); }

// Random blocks of signal, settings and rates, the same for both instances.
class Scenario {
public:
    explicit Scenario(std::uint32_t seed) : random_(seed) {}

    float uniform(float low, float high) { return std::uniform_real_distribution<float>(low, high)(random_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(random_); }
    std::size_t pick(std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_); }

    // Quiet, moderate, clipping, silent, or an impulse train; now and then a non-finite sample.
    void fillSignal(std::vector<float>& samples, VstInt32 frames)
    {
        const float peaks[] = {0.001f, 0.1f, 0.5f, 1.0f, 4.0f};
        const float peak = peaks[pick(5)];
        const std::size_t kind = pick(4);
        for (VstInt32 i = 0; i < frames; ++i) {
            float v = 0.0f;
            if (kind == 0 || kind == 1)
                v = uniform(-peak, peak);
            else if (kind == 2)
                v = i % 37 == 0 ? peak : 0.0f;
            samples[i] = v;
        }
        if (frames > 0 && chance(0.05))
            samples[pick(frames)] = chance(0.5) ? std::numeric_limits<float>::quiet_NaN()
                                                : -std::numeric_limits<float>::infinity();
    }

    // Mostly within 0..1, sometimes outside it, rarely not a number.
    float parameterValue()
    {
        if (chance(0.03))
            return std::numeric_limits<float>::quiet_NaN();
        if (chance(0.15))
            return uniform(-0.6f, 1.8f);
        return uniform(0.0f, 1.0f);
    }

    // Host rates on both sides of 65000 Hz, the limit itself, rates where the preamp shelves fall
    // past half the rate, and now and then one the renderer must refuse.
    float rate()
    {
        const float rates[] = {44100.0f, 48000.0f, 8000.0f, 22050.0f, 64999.0f, 65000.0f, 88200.0f, 96000.0f,
                               192000.0f};
        if (chance(0.03))
            return chance(0.5) ? 0.0f : std::numeric_limits<float>::quiet_NaN();
        return rates[pick(9)];
    }

private:
    std::mt19937 random_;
};

class BlockEngineMatch : public ::testing::TestWithParam<BlockKernelSet> {
protected:
    void SetUp() override
    {
        if (!engine->chain.engine.useKernels(GetParam()))
            GTEST_SKIP() << setName(GetParam()) << " kernels are not available on this build or CPU";
        engine->chain.renderer = AmpRenderer::kBlockEngine;
        reference->chain.renderer = AmpRenderer::kPerSample;
    }

    void setRate(float rate)
    {
        engine->setSampleRate(rate);
        reference->setSampleRate(rate);
    }

    void setParameter(VstInt32 index, float value)
    {
        engine->setParameter(index, value);
        reference->setParameter(index, value);
    }

    // Runs both instances over one block and checks outputs and state.
    void runBlock(VstInt32 frames, const std::string& where)
    {
        ASSERT_LE(static_cast<std::size_t>(frames), kMaxFrames);
        std::memcpy(reference_.in0.data(), engine_.in0.data(), sizeof(float) * frames);
        engine_.process(*engine, frames);
        reference_.process(*reference, frames);
        ASSERT_EQ(std::memcmp(engine_.out0.data(), reference_.out0.data(), sizeof(float) * frames), 0) << where;
        ASSERT_EQ(std::memcmp(engine_.out1.data(), reference_.out0.data(), sizeof(float) * frames), 0) << where;
        ASSERT_EQ(std::memcmp(reference_.out1.data(), reference_.out0.data(), sizeof(float) * frames), 0) << where;
        // The engine keeps holding its state, so later blocks run on from it, not from the stages.
        engine->chain.engine.syncStages(engine->chain.stages());
        ASSERT_EQ(stateDifference(*engine, *reference), "") << where;
    }

    // Random blocks of the given sizes (one chosen per block) with settings and rate changing
    // between blocks.
    void runScenario(const std::vector<VstInt32>& sizes, std::uint32_t seed, long totalFrames, int minBlocks)
    {
        Scenario scenario(seed);
        setRate(44100.0f);
        long frames = 0;
        for (int block = 0; frames < totalFrames || block < minBlocks; ++block) {
            if (scenario.chance(0.1))
                setRate(scenario.rate());
            for (VstInt32 index = 0; index < kNumParams; ++index)
                if (scenario.chance(0.08))
                    setParameter(index, scenario.parameterValue());
            const VstInt32 size = sizes[scenario.pick(sizes.size())];
            scenario.fillSignal(engine_.in0, size);
            std::ostringstream where;
            where << setName(GetParam()) << " block " << block << " of " << size << " frames at "
                  << engine->getSampleRate() << " Hz";
            runBlock(size, where.str());
            if (HasFatalFailure())
                return;
            frames += size;
        }
    }

    static constexpr std::size_t kMaxFrames = 4096;
    std::unique_ptr<AmpPlugin> engine{new AmpPlugin(drovask_test::HostCallback::answer)};
    std::unique_ptr<AmpPlugin> reference{new AmpPlugin(drovask_test::HostCallback::answer)};
    Buffers engine_{kMaxFrames};
    Buffers reference_{kMaxFrames};
};

TEST_P(BlockEngineMatch, EveryBlockSizeGivesThePerSampleBits)
{
    // Sizes around the sub-block lengths (kSubBlock / 2 frames at 2×, kSubBlock at 1×) and far
    // beyond them.
    constexpr VstInt32 kSub = BlockEngine::kSubBlock;
    const VstInt32 sizes[] = {1, 2, 3, 31, 64, 65, kSub / 2 - 1, kSub / 2, kSub / 2 + 1, kSub - 1, kSub, kSub + 1,
                              1000, 4096};
    for (std::size_t i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) {
        SCOPED_TRACE(sizes[i]);
        runScenario({sizes[i]}, 1000u + static_cast<std::uint32_t>(i), 12000, 12);
        if (HasFatalFailure())
            return;
    }
}

TEST_P(BlockEngineMatch, MixedBlockSizesAndEmptyBlocksGiveThePerSampleBits)
{
    runScenario({0, 1, 2, 3, 31, 64, 65, 127, 128, 129, 1000, 4096}, 77u, 60000, 200);
}

TEST_P(BlockEngineMatch, RenderersCanTakeOverFromEachOtherAtAnyBlock)
{
    Scenario scenario(5u);
    setRate(48000.0f);
    for (int block = 0; block < 120; ++block) {
        engine->chain.renderer = scenario.chance(0.5) ? AmpRenderer::kBlockEngine : AmpRenderer::kPerSample;
        if (scenario.chance(0.2))
            setRate(scenario.chance(0.5) ? 48000.0f : 96000.0f);
        if (scenario.chance(0.2))
            setParameter(static_cast<VstInt32>(scenario.pick(kNumParams)), scenario.uniform(0.0f, 1.0f));
        const VstInt32 sizes[] = {1, 7, 64, 200};
        const VstInt32 size = sizes[scenario.pick(4)];
        scenario.fillSignal(engine_.in0, size);
        runBlock(size, "block " + std::to_string(block));
        if (HasFatalFailure())
            return;
    }
}

TEST_P(BlockEngineMatch, RingsMatchFromEveryWritePosition)
{
    // The rings' write position moves by the block's samples: 33 frames at 1× move it by 1
    // modulo 32, so whole rings get written (and their histories read) from every position, and
    // 15 frames at 2× (30 samples, part of a ring) from every even one. One 1-frame block at 1×
    // shifts the 2× runs that follow to the odd positions, for part and whole rings.
    struct Run {
        float rate;
        VstInt32 frames;
        int blocks;
    };
    const Run runs[] = {{96000.0f, 33, 34}, {44100.0f, 15, 18}, {44100.0f, 16, 18}, {96000.0f, 1, 1},
                        {44100.0f, 15, 18}, {44100.0f, 16, 18}, {96000.0f, 5, 40}};
    Scenario scenario(91u);
    bool wholeRingFrom[32] = {};
    for (const Run& run : runs) {
        setRate(run.rate);
        for (int block = 0; block < run.blocks; ++block) {
            const std::uint32_t samples = static_cast<std::uint32_t>(run.frames) * (run.rate < 65000.0f ? 2u : 1u);
            if (samples >= 32)
                wholeRingFrom[(engine->chain.preamp->counter + samples + 1u) & 31u] = true;
            scenario.fillSignal(engine_.in0, run.frames);
            std::ostringstream where;
            where << setName(GetParam()) << " block " << block << " of " << run.frames << " frames at " << run.rate
                  << " Hz";
            runBlock(run.frames, where.str());
            if (HasFatalFailure())
                return;
        }
    }
    for (int position = 0; position < 32; ++position)
        EXPECT_TRUE(wholeRingFrom[position]) << "no whole ring written from position " << position;
}

TEST_P(BlockEngineMatch, RingCountersWrapAlike)
{
    // The ring counters count ticks modulo 2^32. Both chains start a few blocks before the wrap
    // (the preamp's and the power amp's counters apart, so that one taken for the other shows) and
    // run across it, at 2× and at 1×, in blocks that do not divide a ring.
    Scenario scenario(13u);
    for (float rate : {44100.0f, 96000.0f}) {
        for (AmpPlugin* plugin : {engine.get(), reference.get()}) {
            plugin->chain.engine.release(plugin->chain.stages());
            plugin->chain.preamp->counter = 0xFFFFFFFFu - 200u;
            plugin->chain.powerAmp->counter = 0xFFFFFFFFu - 77u;
        }
        setRate(rate);
        for (int block = 0; block < 12; ++block) {
            scenario.fillSignal(engine_.in0, 37);
            std::ostringstream where;
            where << setName(GetParam()) << " block " << block << " at " << rate << " Hz";
            runBlock(37, where.str());
            if (HasFatalFailure())
                return;
        }
        EXPECT_LT(reference->chain.preamp->counter, 1000u) << "the preamp's counter did not wrap";
        EXPECT_LT(reference->chain.powerAmp->counter, 1000u) << "the power amp's counter did not wrap";
    }
}

TEST_P(BlockEngineMatch, NonFiniteToneStackStateIsClearedAlike)
{
    setRate(44100.0f);
    Scenario scenario(9u);
    scenario.fillSignal(engine_.in0, 300);
    runBlock(300, "warm-up");
    for (AmpPlugin* plugin : {engine.get(), reference.get()}) {
        plugin->chain.engine.release(plugin->chain.stages());
        plugin->chain.toneStack->midPeak->y1 = std::numeric_limits<double>::infinity();
    }
    scenario.fillSignal(engine_.in0, 300);
    runBlock(300, "poisoned block");
    EXPECT_FALSE(engine->chain.diverged);
    EXPECT_FALSE(engine->chain.engine.holdsState());
    EXPECT_EQ(engine->chain.toneStack->midPeak->y1, kAntiDenormal);
    // Recovery cleared every ring of the preamp's network.
    for (int s = 1; s <= PreampLayout::kOutputStage; ++s)
        for (int slot = 1; slot <= PreampLayout::lastSlot(s); ++slot)
            for (double entry : engine->chain.preamp->rings[s][slot])
                ASSERT_EQ(entry, kAntiDenormal) << "ring (" << s << ", " << slot << ")";
    runBlock(300, "after recovery");
}

TEST_P(BlockEngineMatch, InPlaceBuffersGiveThePerSampleBits)
{
    // Hosts may pass the input channel as the first output.
    setRate(96000.0f);
    Scenario scenario(11u);
    for (VstInt32 frames : {200, 129, 1000}) {
        scenario.fillSignal(engine_.in0, frames);
        std::memcpy(reference_.in0.data(), engine_.in0.data(), sizeof(float) * frames);
        float* inputs[2] = {engine_.in0.data(), engine_.in1.data()};
        float* outputs[2] = {engine_.in0.data(), engine_.out1.data()};
        engine->processReplacing(inputs, outputs, frames);
        reference_.process(*reference, frames);
        ASSERT_EQ(std::memcmp(engine_.in0.data(), reference_.out0.data(), sizeof(float) * frames), 0);
        engine->chain.engine.syncStages(engine->chain.stages());
        ASSERT_EQ(stateDifference(*engine, *reference), "");
    }
}

INSTANTIATE_TEST_SUITE_P(KernelSets, BlockEngineMatch,
                         ::testing::ValuesIn(BlockEngine::kKernelSets),
                         [](const ::testing::TestParamInfo<BlockKernelSet>& info) {
                             return std::string(setName(info.param));
                         });

TEST(BlockEngineState, DifferenceNamesTheFieldsThatDiffer)
{
    AmpPlugin a(drovask_test::HostCallback::answer);
    AmpPlugin b(drovask_test::HostCallback::answer);
    EXPECT_EQ(stateDifference(a, b), "");
    b.chain.inputFir->writeIndex = 5;
    b.chain.preamp->rings[3][7][2] = 1.0;
    b.chain.preamp->biasLowPass[4].y1 = -0.0;
    b.chain.toneStack->midPeak->x2 = 2.0;
    b.chain.powerAmp->counter = 1;
    EXPECT_EQ(stateDifference(a, b), "inputFir.writeIndex preamp.rings[3][7] preamp.biasLowPass[4] toneStack.midPeak "
                                     "powerAmp.counter ");
}

TEST(BlockEngineKernels, ConstructionPicksTheWidestSetTheCpuHas)
{
    AmpPlugin plugin(drovask_test::HostCallback::answer);
    const BlockKernelSet expected = BlockEngine::isAvailable(BlockKernelSet::kAvx512) ? BlockKernelSet::kAvx512
                                    : BlockEngine::isAvailable(BlockKernelSet::kAvx2) ? BlockKernelSet::kAvx2
                                                                                      : BlockKernelSet::kBaseline;
    EXPECT_STREQ(plugin.chain.engine.kernels().name, setName(expected));
    EXPECT_TRUE(BlockEngine::isAvailable(BlockKernelSet::kBaseline));
    EXPECT_EQ(plugin.chain.renderer, AmpRenderer::kBlockEngine);
}

}  // namespace
