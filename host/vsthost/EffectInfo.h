// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a host can learn about an effect without processing: the identity texts, the record's
// numbers, the program name and each parameter's name, display text and label. Texts are read
// into 256-byte zeroed buffers, far more than the interface's nominal lengths, since plug-ins
// often write more.

#include <string>
#include <vector>

#include "host/vsthost/ModuleLoader.h"

struct ModuleParameterInfo {
    std::string name;
    std::string display;
    std::string label;
    float value = 0.0f;
};

struct EffectInfo {
    std::string effectName;
    std::string vendor;
    std::string product;
    VstIntPtr vendorVersion = 0;
    VstIntPtr vstVersion = 0;
    VstInt32 uniqueID = 0;
    VstInt32 version = 0;
    VstInt32 numInputs = 0;
    VstInt32 numOutputs = 0;
    VstInt32 flags = 0;
    VstInt32 initialDelay = 0;
    std::string measuredDelay;  // shown beside initialDelay when not empty
    std::string chainDelay;     // our module's delay, the one hosts are told; shown when not empty
    VstInt32 numPrograms = 0;
    std::string programName;
    std::vector<ModuleParameterInfo> parameters;

    static EffectInfo read(const ModuleLoader& loader);

    // The rows of `drovask info` below its "Module:" row, ending in the parameter table.
    void print() const;
};

// One "Label:   value" row of the info listing.
void printInfoRow(const char* label, const std::string& value);

// One text answer of the effect for opcode and index.
std::string effectText(const ModuleLoader& loader, VstInt32 opcode, VstInt32 index = 0);

// The four characters of an ID such as 'Dv4k', or its hexadecimal value when some are not printable.
std::string uniqueIdText(VstInt32 id);

// The flag names joined by spaces, e.g. "canReplacing"; unknown bits in hexadecimal.
std::string flagsText(VstInt32 flags);
