// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Bit-for-bit comparison of two renders, reporting the first differing sample.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace reference {

// Copying the bytes avoids a pointer cast, which would break the aliasing rules. Comparing the
// integers tells 0.0f from -0.0f and lets a NaN match itself, which == on floats does not.
inline std::uint32_t bitsOf(float v)
{
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

inline std::string describe(float v)
{
    char text[64];
    // Nine significant digits are enough to tell two different floats apart; 1.0f gives "1
    // (0x3f800000)".
    std::snprintf(text, sizeof text, "%.9g (0x%08x)", static_cast<double>(v), static_cast<unsigned>(bitsOf(v)));
    return text;
}

inline ::testing::AssertionResult sameBits(const std::vector<float>& actual, const std::vector<float>& expected)
{
    // Must come before the loop, which indexes both vectors by the length of actual. Two empty
    // vectors pass.
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure()
               << "lengths differ: " << actual.size() << " against " << expected.size();
    std::size_t first = actual.size();
    std::size_t count = 0;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (bitsOf(actual[i]) != bitsOf(expected[i])) {
            // Keeps the earliest difference while count goes on growing.
            if (count == 0)
                first = i;
            ++count;
        }
    }
    if (count == 0)
        return ::testing::AssertionSuccess() << actual.size() << " samples identical";
    return ::testing::AssertionFailure()
           << count << " of " << actual.size() << " samples differ; first at sample " << first << ": module "
           << describe(actual[first]) << ", expected " << describe(expected[first]);
}

}  // namespace reference
