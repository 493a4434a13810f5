// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// The 29 ring positions read by StageFir after counter samples: positions[k] = (counter − k) mod 32
// names the entry written k samples ago in every 32-entry ring.
inline void settleRingTaps(std::int32_t* positions, std::uint32_t counter)
{
    for (std::uint32_t k = 0; k < 29; ++k)
        positions[k] = static_cast<std::int32_t>((counter - k) & 31u);
}

// Counts one sample and refreshes the positions.
inline void advanceRingTaps(std::int32_t* positions, std::uint32_t& counter)
{
    counter = counter + 1u;
    settleRingTaps(positions, counter);
}

// The position table of an owner of 32-entry rings. Entries 29..31 are never refreshed.
struct RingTaps {
    std::int32_t positions[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                  16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
    std::uint32_t counter = 0;

    void advance() { advanceRingTaps(positions, counter); }
};
