// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Triangular (TPDF) dither of +-1 LSB: the sum of two independent uniform values in [-0.5, 0.5)
// LSB, from a xorshift64* generator with a fixed seed, so that the same render gives the same
// file. On silence it rounds to +-1 LSB in a quarter of the samples: 0.5 LSB RMS.

#include <cstdint>

class TpdfDither {
public:
    // The next dither value, in LSB.
    double next() { return uniform() + uniform(); }

private:
    double uniform()
    {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        std::uint64_t bits = state_ * 0x2545F4914F6CDD1Dull;
        return static_cast<double>(bits >> 11) * 0x1.0p-53 - 0.5;
    }

    std::uint64_t state_ = 0x9E3779B97F4A7C15ull;
};
