// SPDX-License-Identifier: GPL-3.0-or-later
#include "lv2/AmpLv2Plugin.h"

#include <algorithm>
#include <new>

#include "chain/ChainSettings.h"
#include "product/HostRate.h"

namespace {

// The largest piece handed to the chain at once, within its signed frame count.
constexpr std::uint32_t kLargestPiece = 1u << 30;

}  // namespace

AmpLv2Plugin::AmpLv2Plugin(double sampleRate)
    : hostRate(hostRateOf(sampleRate)), chain(new AmpChain)
{
}

void AmpLv2Plugin::connectPort(std::uint32_t port, void* data)
{
    if (port >= kNumPorts)
        return;
    switch (kPortTable[port].kind) {
    case PortKind::kAudioInput:
        if (port == kPortInput1)
            input = static_cast<const float*>(data);
        break;
    case PortKind::kAudioOutput:
        (port == kPortOutput1 ? output1 : output2) = static_cast<float*>(data);
        break;
    case PortKind::kControlInput:
        controls[port - kPortFirstControl] = static_cast<const float*>(data);
        break;
    case PortKind::kLatencyOutput:
        latency = static_cast<float*>(data);
        break;
    }
}

void AmpLv2Plugin::activate()
{
    if (!ranSinceActivation)
        return;
    try {
        chain.reset(new AmpChain);
        ranSinceActivation = false;
    } catch (const std::bad_alloc&) {
        // Out of memory: go on with the chain as it is rather than with none.
    }
}

void AmpLv2Plugin::run(std::uint32_t frames)
{
    double params[kNumParams];
    for (int i = 0; i < kNumParams; ++i)
        params[i] = controls[i] != nullptr ? static_cast<double>(*controls[i]) : kParameterDefault;
    if (latency != nullptr)
        *latency = isUsableRate(hostRate) ? static_cast<float>(chainDelayFrames(hostRate)) : 0.0f;

    // With every audio buffer connected the chain runs on the host's buffers directly (the
    // input may be one of the outputs). Otherwise it runs in pieces from the silence buffer or
    // into the discarded one; block partitions do not change the output.
    const bool direct = input != nullptr && output1 != nullptr && output2 != nullptr;
    const std::uint32_t piece = direct ? kLargestPiece : kScratchFrames;
    std::uint32_t done = 0;
    do {
        const std::uint32_t n = std::min(piece, frames - done);
        const float* in = input != nullptr ? input + done : silence;
        float* out1 = output1 != nullptr ? output1 + done : discarded;
        float* out2 = output2 != nullptr ? output2 + done : discarded;
        chain->render(params, hostRate, in, out1, out2, static_cast<std::int32_t>(n));
        done += n;
    } while (done < frames);
    ranSinceActivation = true;
}
