// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The chain runs at the host rate as a VST host gives it: a 32-bit float, widened to double.
// Hosts that give a double (LV2) have it rounded to float first, so that both modules run at the
// same rate and give the same bits.
constexpr double hostRateOf(double rate) { return static_cast<double>(static_cast<float>(rate)); }
