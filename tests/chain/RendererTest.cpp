// SPDX-License-Identifier: GPL-3.0-or-later
// The per-block render as hosts meet it through the built module: what MASTER and POWER AMP do to
// the chain's output from the next block on, that no block partition or buffer layout changes a
// bit, and that empty blocks touch nothing.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/HostBuffers.h"
#include "support/ModuleInstance.h"
#include "support/SignalMeasures.h"
#include "support/TestSignals.h"

namespace {

using drovask_test::BufferLayout;
using drovask_test::HostBuffers;
using drovask_test::ModuleInstance;
using drovask_test::sameBits;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
enum { kDrive, kBass, kMid, kTreble, kPowerAmp, kMaster };

std::vector<float> head(const std::vector<float>& x, std::size_t n) { return {x.begin(), x.begin() + n}; }
std::vector<float> tail(const std::vector<float>& x, std::size_t n) { return {x.begin() + n, x.end()}; }

// MASTER scales the chain's result by √MASTER × 1.4142 from the block after the change on; where
// that gain is not a finite number (or is 0) both outputs are silent.
TEST(Render, MasterScalesOrMutesFromTheNextBlock)
{
    const std::vector<float> input = drovask_test::testSignal(4096);
    auto render = [&](float master) {
        ModuleInstance instance;
        instance.start();
        instance.setParameter(kDrive, 1.0f);
        std::vector<float> out = instance.render(head(input, 2048), 2048);
        instance.setParameter(kMaster, master);
        const std::vector<float> second = instance.render(tail(input, 2048), 2048);
        out.insert(out.end(), second.begin(), second.end());
        return out;
    };
    const std::vector<float> atDefault = render(0.5f);
    for (float master : {1.0f, 0.25f, 0.3f, 1.7f, 4.0f, 0.0f, -0.25f, -0.0f, kNaN, kInf, -kInf}) {
        SCOPED_TRACE(::testing::Message() << "MASTER " << master);
        const std::vector<float> out = render(master);
        EXPECT_TRUE(sameBits(head(out, 2048), head(atDefault, 2048))) << "the block before the change";
        const double gain = std::sqrt(static_cast<double>(master)) * 1.4142;
        if (!(gain > 0.0) || !std::isfinite(gain)) {
            EXPECT_TRUE(drovask_test::allZero(tail(out, 2048)));
            continue;
        }
        const double ratio = gain / (std::sqrt(0.5) * 1.4142);
        for (std::size_t i = 2048; i < out.size(); ++i) {
            if (std::fabs(atDefault[i]) > 1e-6f) {
                ASSERT_NEAR(out[i] / atDefault[i], ratio, ratio * 1e-6) << "frame " << i;
            }
        }
    }
}

// POWER AMP outside 0..1 acts as the nearer end, and a value that is not a number as 0.
TEST(Render, PowerAmpIsClampedToItsRange)
{
    const std::vector<float> input = drovask_test::testSignal(20000);
    auto render = [&](float power) {
        ModuleInstance instance;
        instance.start();
        instance.setParameter(kDrive, 0.8f);
        instance.setParameter(kPowerAmp, power);
        return instance.render(input);
    };
    const std::vector<float> full = render(1.0f), none = render(0.0f);
    ASSERT_FALSE(sameBits(full, none));
    struct Case {
        float value;
        const std::vector<float>& expected;
    };
    const Case cases[] = {{1.3f, full}, {2.0f, full},  {1e30f, full},   {kInf, full},  {-0.0f, none},
                          {-0.2f, none}, {-1e30f, none}, {-kInf, none}, {kNaN, none}};
    for (const Case& c : cases)
        EXPECT_TRUE(sameBits(render(c.value), c.expected)) << "POWER AMP " << c.value;
}

// The same input and settings give the same bits on every run, for every block partition, with
// empty blocks among them, and whether an output is the input buffer itself or not.
TEST(Render, NoPartitionOrBufferLayoutChangesABit)
{
    struct Case {
        const char* name;
        std::vector<std::size_t> blocks;
        BufferLayout layout;
    };
    const std::vector<std::size_t> irregular = {1, 7, 64, 0, 333, 1024, 2, 511, 1};
    const Case cases[] = {
        {"one block again", {30000}, BufferLayout::kSeparate},
        {"irregular", irregular, BufferLayout::kSeparate},
        {"mixed", {1, 7, 64, 333, 4096, 2, 1000}, BufferLayout::kSeparate},
        {"single frames", {1}, BufferLayout::kSeparate},
        {"in place, first output", {1024}, BufferLayout::kFirstOutputIsInput},
        {"in place, second output", {1024}, BufferLayout::kSecondOutputIsInput},
        {"in place, irregular", irregular, BufferLayout::kFirstOutputIsInput},
    };
    for (float rate : {44100.0f, 96000.0f}) {
        const std::vector<float> input = drovask_test::testSignal(30000, rate);
        auto render = [&](const std::vector<std::size_t>& blocks, BufferLayout layout) {
            ModuleInstance instance;
            instance.start(rate);
            instance.setParameter(kDrive, 0.7f);
            instance.setParameter(kTreble, 0.8f);
            return instance.render(input, blocks, layout);
        };
        const std::vector<float> whole = render({input.size()}, BufferLayout::kSeparate);
        for (const Case& c : cases)
            EXPECT_TRUE(sameBits(render(c.blocks, c.layout), whole)) << c.name << " at " << rate << " Hz";
    }
}

// A block of no frames, or of a negative count, writes no sample and feeds nothing into the chain.
TEST(Render, EmptyAndNegativeBlocksTouchNothing)
{
    const std::vector<float> loud(64, 1e30f), next = drovask_test::testSignal(256, 96000.0);
    auto settle = [](ModuleInstance& instance) {
        instance.setSampleRate(96000.0f);
        instance.setParameter(kMaster, 1.0f);
        instance.setParameter(kPowerAmp, 1.3f);
    };
    ModuleInstance fresh;
    fresh.start();
    settle(fresh);
    const std::vector<float> expected = fresh.render(next, next.size());
    for (VstInt32 frames : {0, -1, -1024}) {
        SCOPED_TRACE(frames);
        ModuleInstance instance;
        instance.start();
        instance.processBlock(loud.data(), 0);
        settle(instance);
        HostBuffers buffers(64);
        buffers.load(loud.data(), 64);
        instance.process(buffers, frames);  // the harness finds any sample written
        EXPECT_TRUE(sameBits(instance.render(next, next.size()), expected));
    }
}

}  // namespace
