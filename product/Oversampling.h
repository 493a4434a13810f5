// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// The chain runs at twice the host rate below 65000 Hz, and at the host rate at or above.
constexpr double kOversamplingLimit = 65000.0;
constexpr std::uint32_t kOversamplingBelowLimit = 2;

constexpr std::uint32_t oversamplingAt(double hostRate)
{
    return hostRate < kOversamplingLimit ? kOversamplingBelowLimit : 1u;
}
