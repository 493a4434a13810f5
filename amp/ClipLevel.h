#pragma once

// The single-precision 1.6 widened to double (not the double 1.6): the hard clip of the preamp's
// first stage and of the power amp.
constexpr double kClipLevel = 1.600000023841858;

// Clips to ±kClipLevel, upper limit first; a value that is not a number becomes −kClipLevel.
inline double clipToLevel(double v)
{
    if (v > kClipLevel)
        v = kClipLevel;
    if (!(v >= -kClipLevel))
        v = -kClipLevel;
    return v;
}
