#pragma once

#include <cstdint>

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
};

constexpr PortInfo kPortTable[kNumPorts] = {
    {PortKind::kAudioInput, "in_1", "Input 1"},
    {PortKind::kAudioInput, "in_2", "Input 2"},
    {PortKind::kAudioOutput, "out_1", "Output 1"},
    {PortKind::kAudioOutput, "out_2", "Output 2"},
    {PortKind::kControlInput, kParameters[kParamDrive].symbol, kParameters[kParamDrive].name},
    {PortKind::kControlInput, kParameters[kParamBass].symbol, kParameters[kParamBass].name},
    {PortKind::kControlInput, kParameters[kParamMid].symbol, kParameters[kParamMid].name},
    {PortKind::kControlInput, kParameters[kParamTreble].symbol, kParameters[kParamTreble].name},
    {PortKind::kControlInput, kParameters[kParamPowerAmp].symbol, kParameters[kParamPowerAmp].name},
    {PortKind::kControlInput, kParameters[kParamMaster].symbol, kParameters[kParamMaster].name},
    {PortKind::kLatencyOutput, "latency", "Latency"},
};

// The control port of a parameter.
constexpr std::uint32_t controlPort(AmpParameter parameter) { return kPortFirstControl + parameter; }

static_assert(kPortTable[controlPort(kParamDrive)].kind == PortKind::kControlInput &&
                  kPortTable[controlPort(kParamMaster)].kind == PortKind::kControlInput,
              "the six control ports follow the audio ports in AmpParameter order");
static_assert(kPortTable[kPortLatency].kind == PortKind::kLatencyOutput, "the latency port comes last");
