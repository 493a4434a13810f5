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

// The LV2 plug-in's URI, and its minor and micro versions. LV2 hosts hide a plug-in whose minor
// version is 0 or odd, or whose micro version is odd, as a development version, and of two
// installed copies take the one with the higher minor version, then the higher micro version. So
// minor = 2 × (major × 100 + minor) and micro = 2 × micro: even, never 0 from 1.0.0 on, and growing
// with every release (1.0.0 is 200.0, 1.0.1 is 200.2, 1.1.0 is 202.0, 2.0.0 is 400.0) as long as
// the minor version stays below 100.
constexpr const char* kLv2Uri = "urn:quenmoor:lv2:drovask_fixed";
constexpr int kLv2MinorVersion = 2 * (kVersionMajor * 100 + kVersionMinor);
constexpr int kLv2MicroVersion = 2 * kVersionMicro;
static_assert(kVersionMinor >= 0 && kVersionMinor < 100, "a minor version of 100 would pass the next major one");
static_assert(kLv2MinorVersion > 0 && kLv2MinorVersion % 2 == 0 && kLv2MicroVersion % 2 == 0,
              "LV2 shows only even, non-zero minor versions with even micro versions as releases");
static_assert(kLv2MinorVersion == 200 && kLv2MicroVersion == 0, "LV2 hosts know this release as 200.0");
