// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "dsp/DoubleDouble.h"
#include "dsp/WideFixed.h"

// The table entries are hi + lo with a 26-bit hi, so that hi times a 26-bit number is exact, and
// |lo| ≤ 2^-27·hi: together within 2^-81 relative of the value.

// 2^(j/128) for j = 0..127.
extern const DoubleDouble kExp2Table[128];

// sin(iπ/512) for i = 0..256 (a quarter turn); cos(iπ/512) = entry 256 − i.
extern const DoubleDouble kSinTable[257];

// The bits of 2/π after the binary point, 32 a word, most significant first: word w holds the
// bits of weight 2^-(32w+1) .. 2^-(32w+32). 1536 bits, enough for Payne–Hanek reduction of every
// double to 2^-297.
extern const std::uint32_t kTwoOverPiBits[48];

// ln 2, ln 10 and π/2, each less than 2^-288 below the exact value.
extern const WideFixed kLn2Wide;
extern const WideFixed kLn10Wide;
extern const WideFixed kHalfPiWide;
