// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// The six parameters of the amplifier, in the order hosts see them, and what every shell and the
// tool say of each.
enum AmpParameter : std::int32_t {
    kParamDrive = 0,
    kParamBass = 1,
    kParamMid = 2,
    kParamTreble = 3,
    kParamPowerAmp = 4,
    kParamMaster = 5,
    kNumParams = 6,
};

struct ParameterInfo {
    const char* name;    // the VST name and the LV2 port's name
    const char* symbol;  // the LV2 port symbol, stored in sessions: never changes
    const char* option;  // the drovask tool's option, --drive …
    double minimum;      // the nominal range; hosts may send any value
    double maximum;
    double defaultValue;
    double displayScale;      // the display text is value × displayScale
    int defaultController;    // the MIDI controller that drovask live maps to it by default
};

constexpr ParameterInfo kParameters[kNumParams] = {
    {"DRIVE", "drive", "drive", 0.0, 1.0, 0.5, 10.0, 20},
    {"BASS", "bass", "bass", 0.0, 1.0, 0.5, 10.0, 21},
    {"MID", "mid", "mid", 0.0, 1.0, 0.5, 10.0, 22},
    {"TREBLE", "treble", "treble", 0.0, 1.0, 0.5, 10.0, 23},
    {"POWER AMP", "power_amp", "power", 0.0, 1.0, 0.5, 10.0, 24},
    {"MASTER", "master", "master", 0.0, 1.0, 0.5, 10.0, 25},
};

// Every parameter's value in a new instance, and its nominal range.
constexpr double kParameterDefault = 0.5;
constexpr double kParameterMinimum = 0.0;
constexpr double kParameterMaximum = 1.0;
// Parameter values display as value × 10.
constexpr double kParameterDisplayScale = 10.0;

constexpr bool everyParameterShares(double ParameterInfo::*field, double value)
{
    for (const ParameterInfo& p : kParameters)
        if (p.*field != value)
            return false;
    return true;
}
static_assert(everyParameterShares(&ParameterInfo::defaultValue, kParameterDefault) &&
                  everyParameterShares(&ParameterInfo::minimum, kParameterMinimum) &&
                  everyParameterShares(&ParameterInfo::maximum, kParameterMaximum) &&
                  everyParameterShares(&ParameterInfo::displayScale, kParameterDisplayScale),
              "the shells treat every parameter alike");
