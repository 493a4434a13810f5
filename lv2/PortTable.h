// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "product/ChainDelay.h"
#include "product/Identity.h"
#include "product/Parameters.h"

// The plug-in's LV2 ports. Hosts store the URI and the port symbols in sessions and presets, so
// neither may ever change. The binary reads this table to connect ports; the bundle's Turtle files
// are generated from it at build time.
constexpr const char* kPluginUri = kLv2Uri;

enum PortIndex : std::uint32_t {
    kPortInput1 = 0,   // processed
    kPortInput2 = 1,   // read by nobody, as the VST module's second input
    kPortOutput1 = 2,  // both outputs carry the same result
    kPortOutput2 = 3,
    kPortFirstControl = 4,  // one control input per AmpParameter, in its order
    kPortLatency = kPortFirstControl + kNumParams,
    kNumPorts,
};

enum class PortKind { kAudioInput, kAudioOutput, kControlInput, kLatencyOutput };

struct PortInfo {
    PortKind kind;
    const char* symbol;
    const char* name;
    const char* comment;  // what hosts show as the port's description
};

// What hosts show as the plug-in's description.
constexpr const char* kPluginComment =
    "A guitar amplifier: a four-stage preamp, a three-band tone stack and a power amp, run at twice the "
    "host rate below 65000 Hz. Mono in, the same signal on both outputs: only the first input is processed.";

// The two outputs form one stereo group, with this symbol and label.
constexpr const char* kOutputGroupSymbol = "out";
constexpr const char* kOutputGroupLabel = "Output";

constexpr PortInfo kPortTable[kNumPorts] = {
    {PortKind::kAudioInput, "in_1", "Input 1", "The guitar input, the only one processed."},
    {PortKind::kAudioInput, "in_2", "Input 2",
     "Not processed: only the first input is processed, so a guitar on the second channel of a stereo track "
     "is not heard. Connect the guitar to Input 1."},
    {PortKind::kAudioOutput, "out_1", "Output 1", "The amplifier's output, left; the same signal as Output 2."},
    {PortKind::kAudioOutput, "out_2", "Output 2", "The amplifier's output, right; the same signal as Output 1."},
    {PortKind::kControlInput, kParameters[kParamDrive].symbol, kParameters[kParamDrive].name,
     "Preamp gain, from clean at 0 to full distortion at 10; it acts as the cube of the value."},
    {PortKind::kControlInput, kParameters[kParamBass].symbol, kParameters[kParamBass].name,
     "Tone stack: the low shelf; the three tone controls act together."},
    {PortKind::kControlInput, kParameters[kParamMid].symbol, kParameters[kParamMid].name,
     "Tone stack: the mid peak; the three tone controls act together."},
    {PortKind::kControlInput, kParameters[kParamTreble].symbol, kParameters[kParamTreble].name,
     "Tone stack: the high shelf; the three tone controls act together."},
    {PortKind::kControlInput, kParameters[kParamPowerAmp].symbol, kParameters[kParamPowerAmp].name,
     "Power amp drive and saturation, from none at 0 to most at 10."},
    {PortKind::kControlInput, kParameters[kParamMaster].symbol, kParameters[kParamMaster].name,
     "Output level: silent at 0, the gain rising as the square root of the value."},
    {PortKind::kLatencyOutput, "latency", "Latency",
     "The chain's delay in frames: 189 below 65000 Hz, 378 at or above."},
};

// The control port of a parameter.
constexpr std::uint32_t controlPort(AmpParameter parameter) { return kPortFirstControl + parameter; }

static_assert(kPortTable[controlPort(kParamDrive)].kind == PortKind::kControlInput &&
                  kPortTable[controlPort(kParamMaster)].kind == PortKind::kControlInput,
              "the six control ports follow the audio ports in AmpParameter order");
static_assert(kPortTable[kPortLatency].kind == PortKind::kLatencyOutput, "the latency port comes last");
static_assert(chainDelayFrames(48000.0) == 189 && chainDelayFrames(96000.0) == 378 && kOversamplingLimit == 65000.0 &&
                  kOversamplingBelowLimit == 2,
              "the plug-in's and the latency port's comments give these figures");
