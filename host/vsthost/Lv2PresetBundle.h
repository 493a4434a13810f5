// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// LV2 presets of the amplifier's LV2 plug-in (kLv2Uri), as drovask writes and reads them. A
// bundle NAME.preset.lv2/ holds manifest.ttl, which names the preset and the plug-in it applies
// to, and NAME.ttl with the label and one lv2:port entry (lv2:symbol, pset:value) per control: a
// user copies it into ~/.lv2 and every lilv-based host lists it under the plug-in. Reading takes
// such a folder, or a Turtle file of presets (PATH.ttl, or PATH.ttl#LABEL to choose one of
// several, such as the bundle's factory presets.ttl), and gives its values as settings by
// parameter name, checked as any other setting is.

#include <string>

#include "host/vsthost/ParameterSettings.h"
#include "product/Parameters.h"

// Whether path names an LV2 preset: a folder ending in .preset.lv2, or a .ttl file (with an
// optional #LABEL).
bool isLv2PresetPath(const std::string& path);

// Adds the preset's values to settings; refuses anything else (no preset, several without a
// label, a preset of another plug-in, a control the plug-in lacks, a value that is no number).
bool readLv2Preset(const std::string& path, ParameterSettings& settings, std::string& error);

// Writes the bundle stem + ".preset.lv2" (stem's last component is the preset's label) with
// values[i] for the parameter kParameters[i]; refuses a folder that exists. folder is the path
// written.
bool writeLv2PresetBundle(const std::string& stem, const float (&values)[kNumParams], std::string& folder,
                          std::string& error);
