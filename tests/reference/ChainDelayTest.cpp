// SPDX-License-Identifier: GPL-3.0-or-later
// The chain's delay as every place reports it, against the delay of the independent reference's
// own layout: its 27 symmetric 29-tap low-passes delay by 14 ticks each, 378 ticks of the
// effective rate, halved in host frames below 65000 Hz where the chain runs at twice the host
// rate. Compared with the product description (chainDelayFrames), the LV2 bundle's latency port
// read through lilv, and what drovask live tells JACK for the built module's record
// (chainLatencyFrames); the reference's own impulse response then peaks just after that delay.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "ReferenceChain.h"
#include "lv2/Lv2Host.h"
#include "product/ChainDelay.h"
#include "support/ModuleInstance.h"
#include "support/ToolChainLatency.h"

namespace {

// 27 filters of 14 ticks today.
constexpr std::uint32_t kReferenceDelayTicks = reference::kReferenceLinearPhaseFirs * reference::kReferenceFirDelayTicks;

// The reference's delay in host frames at a rate, as it runs: twice the host rate (as a float)
// below 65000 Hz.
std::uint32_t referenceDelayFrames(double hostRate)
{
    return static_cast<float>(hostRate) < 65000.0f ? kReferenceDelayTicks / 2 : kReferenceDelayTicks;
}

// Rates on both sides of the oversampling limit, and one that a float rounds up onto it.
const double kRates[] = {8000.0, 22050.0, 44100.0, 48000.0, 64999.0, 64999.999, 65000.0, 88200.0, 96000.0, 192000.0};

TEST(ChainDelay, ProductDescriptionAndToolAndLv2PortReportTheReferenceDelay)
{
    drovask_test::ModuleInstance module;
    // The VST record itself reports no delay, which sessions rely on; the tool knows the module.
    EXPECT_EQ(module.effect()->initialDelay, 0);
    for (const double rate : kRates) {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        const std::uint32_t expected = referenceDelayFrames(rate);
        const double hostRate = static_cast<float>(rate);  // as a VST host and the LV2 shell take it
        EXPECT_EQ(chainDelayFrames(hostRate), expected) << "the product description";
        EXPECT_EQ(chainLatencyFrames(module.effect(), hostRate), static_cast<VstInt32>(expected))
            << "drovask live's report to JACK";

        lv2_test::Lv2Instance lv2(rate);
        std::vector<float> in(64, 0.0f), out1(64), out2(64);
        lv2.connectAudio(in.data(), in.data(), out1.data(), out2.data());
        lv2.run(64);
        EXPECT_EQ(lv2.latency, static_cast<float>(expected)) << "the LV2 latency port";
    }
}

TEST(ChainDelay, ReferenceImpulseResponsePeaksJustAfterItsDelay)
{
    // The minimum-phase sections around the linear-phase filters (shelves, one-poles, the DC
    // blocker) move the peak a little later, by about the same time at every rate. Measured:
    // +0 frames at 22050 Hz, +2 at 44100 and 48000, +5 at 96000, +13 at 192000 (68 us).
    constexpr double kAllowedLagSeconds = 0.0001;
    for (const float rate : {22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f}) {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        const std::size_t frames = 2048;
        // The impulse's response is what it adds to the response to silence.
        std::vector<float> silence(frames, 0.0f), impulse(frames, 0.0f);
        impulse[0] = 0.1f;
        std::vector<float> quiet(frames), response(frames);
        reference::ReferenceChain a, b;
        a.setSampleRate(rate);
        b.setSampleRate(rate);
        a.processBlock(silence.data(), quiet.data(), static_cast<int>(frames));
        b.processBlock(impulse.data(), response.data(), static_cast<int>(frames));
        std::size_t peak = 0;
        for (std::size_t i = 0; i < frames; ++i)
            if (std::fabs(response[i] - quiet[i]) > std::fabs(response[peak] - quiet[peak]))
                peak = i;
        const std::size_t delay = referenceDelayFrames(rate);
        EXPECT_GE(peak, delay);
        EXPECT_LE(peak, delay + static_cast<std::size_t>(std::ceil(kAllowedLagSeconds * rate)));
    }
}

}  // namespace
