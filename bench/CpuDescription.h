// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One line naming the CPU the figures come from: its brand string, family and model from cpuid,
// and which of the instruction sets the kernel sets use it has (as the engine asks, with the
// system's register state). Printed by every benchmark beside its figures.

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/CpuFeatures.h"

inline std::string cpuDescription()
{
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    char brand[49] = {};
    if (__get_cpuid_max(0x80000000, nullptr) >= 0x80000004) {
        for (unsigned leaf = 0; leaf < 3; ++leaf) {
            unsigned words[4];
            __get_cpuid(0x80000002 + leaf, &words[0], &words[1], &words[2], &words[3]);
            std::memcpy(brand + 16 * leaf, words, sizeof words);
        }
    }
    __get_cpuid(1, &eax, &ebx, &ecx, &edx);
    // The displayed family and model, with their extended fields.
    unsigned family = (eax >> 8) & 0xf, model = (eax >> 4) & 0xf;
    if (family == 0xf)
        family += (eax >> 20) & 0xff;
    if (family == 0x6 || family >= 0xf)
        model += ((eax >> 16) & 0xf) << 4;
    std::string name(brand);
    name.erase(0, name.find_first_not_of(' '));
    char line[160];
    std::snprintf(line, sizeof line, "%s, family %u model %u, AVX2 %s, AVX-512F/DQ/VL %s", name.c_str(), family, model,
                  cpu_features::hasAvx2() ? "yes" : "no", cpu_features::hasAvx512() ? "yes" : "no");
    return line;
#else
    return "not an x86 CPU";
#endif
}
