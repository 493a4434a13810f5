// SPDX-License-Identifier: GPL-3.0-or-later
// Real-time safety and ownership of the built module, measured with the global allocation
// functions replaced by counting ones (the module's own allocations reach them): processReplacing
// and setParameter allocate nothing, the entry allocates nothing for a host it refuses, and closing
// an instance releases everything the instance allocated.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "support/AllocationCounting.h"
#include "support/HostBuffers.h"
#include "support/HostCallback.h"
#include "support/LoadedModule.h"
#include "support/ModuleInstance.h"
#include "support/TestSignals.h"
#include "vst/Opcodes.h"

namespace {

using drovask_test::AllocationWindow;
using drovask_test::BufferLayout;
using drovask_test::HostBuffers;
using drovask_test::HostCallback;
using drovask_test::LoadedModule;
using drovask_test::ModuleInstance;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(RealTimeSafety, ProcessReplacingAndSetParameterAllocateNothing)
{
    const std::vector<float> music = drovask_test::noise(4096, 0.5f);
    const std::vector<float> hostile(256, kNaN);

    struct Step {
        float rate;
        VstInt32 frames;
        const std::vector<float>* input;
        BufferLayout layout;
    };
    // First block, steady blocks, empty and negative blocks, rate changes that switch the
    // oversampling, a non-finite input that makes the chain recover, unusable rates, and in-place
    // buffers.
    const BufferLayout separate = BufferLayout::kSeparate;
    const Step steps[] = {
        {44100.0f, 4096, &music, separate},   {44100.0f, 1, &music, separate},
        {44100.0f, 0, &music, separate},      {44100.0f, -3, &music, separate},
        {96000.0f, 4096, &music, separate},   {48000.0f, 333, &music, separate},
        {48000.0f, 33, &music, separate},     {44100.0f, 256, &hostile, separate},
        {44100.0f, 4096, &music, separate},   {0.0f, 64, &music, separate},
        {kNaN, 64, &music, separate},         {44100.0f, 64, &music, separate},
        {96000.0f, 1000, &music, BufferLayout::kFirstOutputIsInput},
        {44100.0f, 1000, &music, BufferLayout::kSecondOutputIsInput},
    };
    ModuleInstance instance;
    instance.start();
    for (const Step& step : steps) {
        SCOPED_TRACE(::testing::Message() << "rate " << step.rate << ", " << step.frames << " frames, "
                                          << drovask_test::layoutName(step.layout));
        instance.setSampleRate(step.rate);
        HostBuffers buffers(4096, step.layout);
        buffers.load(step.input->data(), step.frames > 0 ? static_cast<std::size_t>(step.frames) : 0);
        AllocationWindow window;
        instance.setParameter(0, step.rate > 50000.0f ? 0.9f : 0.2f);
        instance.setParameter(5, step.frames == 1 ? kNaN : 0.5f);
        instance.process(buffers, step.frames);
        window.stop();
        EXPECT_EQ(window.allocated(), 0);
        EXPECT_EQ(window.released(), 0);
    }
}

VstIntPtr VSTCALLBACK refusingHost(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float) { return 0; }

TEST(ModuleOwnership, EntryAllocatesNothingForAHostWithoutVersionAndCloseReleasesEverything)
{
    const drovask_test::VstEntry entry = LoadedModule::built().entry();
    ASSERT_NE(entry, nullptr);
    {
        AllocationWindow window;
        AEffect* refused = entry(refusingHost);
        window.stop();
        EXPECT_EQ(refused, nullptr);
        EXPECT_EQ(window.allocated(), 0);
    }

    const std::vector<float> music = drovask_test::noise(512, 0.5f);
    HostBuffers buffers(512);
    buffers.load(music.data(), 512);
    AllocationWindow window;
    {
        ModuleInstance instance;
        const long created = window.allocated();
        // The module's allocations reach the replaced functions, so the counts mean something.
        EXPECT_GE(created, 5) << "the instance and its four stages at least";
        instance.start(48000.0f, 512);
        const long beforeProcessing = window.allocated();
        instance.process(buffers, 512);
        EXPECT_EQ(window.allocated(), beforeProcessing) << "processReplacing through the module allocated";
        EXPECT_EQ(instance.close(), 1);
    }
    window.stop();
    EXPECT_EQ(window.released(), window.allocated()) << "closing the instance leaked";
}

}  // namespace
