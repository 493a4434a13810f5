// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "product/Oversampling.h"

// The chain's delay: its 27 symmetric 29-tap filters delay by 14 ticks each, 378 ticks of the
// effective rate, which is 189 host frames when oversampling and 378 otherwise. The other filters
// add a few samples more. The chain checks this figure against its stage layout when it is built.
// The VST module reports no delay (sessions rely on it); the LV2 bundle and drovask live report
// these frames.
constexpr std::uint32_t kChainDelayTicks = 378;

constexpr std::uint32_t chainDelayFrames(double hostRate) { return kChainDelayTicks / oversamplingAt(hostRate); }
