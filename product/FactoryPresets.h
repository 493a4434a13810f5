// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "product/Parameters.h"

// The factory presets: named starting points with a value for each parameter. The LV2 bundle
// carries them as LV2 presets; the VST module keeps its one program. Hosts store a preset's URI,
// which is formed from its name (lower case), so a name never changes once released.
struct FactoryPreset {
    const char* name;
    double values[kNumParams];  // DRIVE, BASS, MID, TREBLE, POWER AMP, MASTER
};

constexpr FactoryPreset kFactoryPresets[] = {
    // A new instance.
    {"Default", {0.5, 0.5, 0.5, 0.5, 0.5, 0.5}},
    // Little drive (DRIVE acts cubed), a light power stage, a touch more treble.
    {"Clean", {0.25, 0.55, 0.45, 0.6, 0.2, 0.6}},
    // The preamp breaking up, mids forward.
    {"Crunch", {0.6, 0.5, 0.6, 0.55, 0.5, 0.5}},
    // Sustain for single notes: more drive and mid, the power stage pushed.
    {"Lead", {0.8, 0.45, 0.7, 0.6, 0.65, 0.45}},
    // Full drive, scooped mids, bass up, the power stage saturating; the master lower to match.
    {"Heavy", {0.95, 0.7, 0.3, 0.65, 0.8, 0.4}},
};
constexpr int kNumFactoryPresets = static_cast<int>(sizeof kFactoryPresets / sizeof kFactoryPresets[0]);

constexpr bool sameNameIgnoringCase(const char* a, const char* b)
{
    for (; *a != 0 && *b != 0; ++a, ++b)
        if ((*a | 0x20) != (*b | 0x20))
            return false;
    return *a == *b;
}

constexpr bool factoryPresetsAreValid()
{
    for (int a = 0; a < kNumFactoryPresets; ++a)
        for (int b = a + 1; b < kNumFactoryPresets; ++b)
            if (sameNameIgnoringCase(kFactoryPresets[a].name, kFactoryPresets[b].name))
                return false;
    for (int i = 0; i < kNumParams; ++i)
        if (kFactoryPresets[0].values[i] != kParameters[i].defaultValue)
            return false;
    for (const FactoryPreset& preset : kFactoryPresets) {
        for (int i = 0; i < kNumParams; ++i)
            if (!(preset.values[i] >= kParameters[i].minimum && preset.values[i] <= kParameters[i].maximum))
                return false;
        for (const char* c = preset.name; *c != 0; ++c)
            if (!((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z')))
                return false;
    }
    return true;
}
static_assert(factoryPresetsAreValid(),
              "the first preset is a new instance's values; every value is in its range; names are distinct words of letters");
