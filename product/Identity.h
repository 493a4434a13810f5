// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// Who the plug-in is, as every shell and the tool present it. Hosts store the unique ID and the
// LV2 URI in their sessions, so neither may ever change.

constexpr const char* kEffectName = "Drovask_fixed";
constexpr const char* kProductName = "Drovask_fixed";
constexpr const char* kVendorName = "Quenmoor";
// The one program's name.
constexpr const char* kProgramName = "by Quenmoor";

// The product version, major.minor.micro. The build reads it from here (CMake's project version).
constexpr int kVersionMajor = 1;
constexpr int kVersionMinor = 0;
constexpr int kVersionMicro = 0;
// The VST vendor version: major·1000 + minor·100 + micro.
constexpr std::int32_t kVendorVersion = kVersionMajor * 1000 + kVersionMinor * 100 + kVersionMicro;
static_assert(kVendorVersion == 1000, "hosts know this release as vendor version 1000");

constexpr std::int32_t fourCharacterCode(char a, char b, char c, char d)
{
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 24) |
                                     (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 16) |
                                     (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8) |
                                     static_cast<std::uint32_t>(static_cast<unsigned char>(d)));
}
// The VST unique ID, 'Dv4k'.
constexpr std::int32_t kUniqueId = fourCharacterCode('D', 'v', '4', 'k');

// The LV2 plug-in's URI, and its minor and micro versions.
constexpr const char* kLv2Uri = "urn:quenmoor:lv2:drovask_fixed";
constexpr int kLv2MinorVersion = kVersionMinor;
constexpr int kLv2MicroVersion = kVersionMicro;
