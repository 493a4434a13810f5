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

// Measured on drovask demo's riff (peak -6 dBFS): the chain already compresses at the defaults
// (crest factor 5 dB against the riff's 18 dB), so Clean keeps DRIVE (which acts cubed) and POWER AMP
// low (crest 12 dB) and raises MASTER, the others differ in where the distortion sits and what the
// tone stack leaves of it.
constexpr FactoryPreset kFactoryPresets[] = {
    // A new instance.
    {"Default", {0.5, 0.5, 0.5, 0.5, 0.5, 0.5}},
    // Little drive and power stage, a touch more treble, the master up to make up the level.
    {"Clean", {0.1, 0.55, 0.45, 0.6, 0.2, 0.9}},
    // The preamp breaking up, mids forward.
    {"Crunch", {0.35, 0.5, 0.6, 0.55, 0.4, 0.55}},
    // Sustain for single notes: more drive and mid, the power stage pushed.
    {"Lead", {0.75, 0.45, 0.7, 0.6, 0.6, 0.45}},
    // Nearly full drive, scooped mids, bass up, the power stage saturating, the master lower.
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
