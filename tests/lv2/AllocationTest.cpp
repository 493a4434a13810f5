// SPDX-License-Identifier: GPL-3.0-or-later
// Real-time safety of the LV2 binary, measured with the global allocation functions replaced by
// counting ones (the binary's allocations reach them): run allocates nothing, whatever the block,
// the controls, the connections or the rate; cleanup releases everything the instance allocated.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "lv2/Lv2Host.h"
#include "support/AllocationCounting.h"
#include "support/TestSignals.h"

namespace {

using drovask_test::AllocationWindow;
using lv2_test::Lv2Instance;

TEST(Lv2RealTimeSafety, RunAllocatesNothing)
{
    lv2_test::Lv2World::instance();  // loaded before any counting
    std::vector<float> in = drovask_test::noise(4096, 0.5f), out1(4096), out2(4096);
    std::vector<float> hostile(256, std::numeric_limits<float>::quiet_NaN());

    struct Step {
        std::uint32_t frames;
        const float* input;
        bool outputsConnected;
        float drive;
    };
    // First block, steady and odd blocks, run(0), controls changing, a non-finite input that
    // makes the chain recover, and unconnected buffers that the wrapper stands in for.
    const Step steps[] = {
        {4096, in.data(), true, 0.5f}, {1, in.data(), true, 0.9f},     {0, in.data(), true, 0.9f},
        {333, in.data(), true, 0.2f},  {256, hostile.data(), true, 0.2f}, {4096, in.data(), true, 0.7f},
        {1000, nullptr, true, 0.7f},   {1000, in.data(), false, 0.3f},  {1000, nullptr, false, 0.3f},
    };
    for (double rate : {44100.0, 96000.0, 0.0, std::nan("")}) {
        Lv2Instance lv2(rate);
        for (const Step& step : steps) {
            lv2.controls[0] = step.drive;
            lv2.connectAudio(step.input, in.data(), step.outputsConnected ? out1.data() : nullptr,
                             step.outputsConnected ? out2.data() : nullptr);
            AllocationWindow window;
            lv2.run(step.frames);
            window.stop();
            EXPECT_EQ(window.allocated(), 0) << "rate " << rate << ", " << step.frames << " frames";
            EXPECT_EQ(window.released(), 0) << "rate " << rate << ", " << step.frames << " frames";
        }
    }
}

TEST(Lv2RealTimeSafety, CleanupReleasesWhatTheInstanceAllocated)
{
    lv2_test::Lv2World::instance();
    std::vector<float> in = drovask_test::noise(512, 0.5f), out(512);
    AllocationWindow window;
    {
        Lv2Instance lv2(48000.0);
        lv2.connectAudio(in.data(), in.data(), out.data(), out.data());
        lv2.run(512);
        lv2.deactivate();
        lv2.activate();  // replaces the chain that has run
        lv2.run(512);
    }
    window.stop();
    // The binary's allocations reach the replaced functions, so the counts mean something.
    EXPECT_GE(window.allocated(), 10);  // the instance and its chain's stages, twice
    EXPECT_EQ(window.released(), window.allocated()) << "cleanup leaked";
}

}  // namespace
