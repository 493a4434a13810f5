#pragma once

#include <cstdint>

// The six parameters of the amplifier, in the order hosts see them. Each is nominally 0..1.
enum AmpParameter : std::int32_t {
    kParamDrive = 0,
    kParamBass = 1,
    kParamMid = 2,
    kParamTreble = 3,
    kParamPowerAmp = 4,
    kParamMaster = 5,
    kNumParams = 6,
};

// Every parameter's value in a new instance.
constexpr double kParameterDefault = 0.5;

// The names hosts show, by index.
constexpr const char* kParameterNames[kNumParams] = {"DRIVE", "BASS", "MID", "TREBLE", "POWER AMP", "MASTER"};
