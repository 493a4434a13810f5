// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>

#include "chain/AmpChain.h"
#include "product/Parameters.h"
#include "lv2/PortTable.h"

// The guitar-amplifier effect as an LV2 plug-in instance: the buffers the host connected, the rate
// it was created at and the chain, to which run hands every block as the VST shell does.
struct AmpLv2Plugin {
    // The host's rate is rounded to float first, as the VST module receives it, so that both
    // formats take the same side of the oversampling switch and give the same bits.
    explicit AmpLv2Plugin(double sampleRate);

    // Stores the buffer of a port; an index outside the table is ignored.
    void connectPort(std::uint32_t port, void* data);

    // LV2 hosts activate an instance after deactivating it to start afresh: a chain that has run
    // since the last activation is replaced by a new one, so that no tail of the old signal remains.
    void activate();

    // One host block: reads the six controls once (an unconnected control is at its default),
    // reports the delay on the latency port and runs the chain on the frames. An unconnected
    // input is silence; an unconnected output is not written.
    void run(std::uint32_t frames);

    // The pieces into which run splits a block when it must stand in for an unconnected buffer.
    static constexpr std::uint32_t kScratchFrames = 256;

    double hostRate;
    const float* input = nullptr;
    float* output1 = nullptr;
    float* output2 = nullptr;
    const float* controls[kNumParams] = {};
    float* latency = nullptr;
    std::unique_ptr<AmpChain> chain;
    bool ranSinceActivation = false;
    float silence[kScratchFrames] = {};
    float discarded[kScratchFrames] = {};
};
