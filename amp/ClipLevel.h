// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The single-precision 1.6 widened to double (not the double 1.6): the hard clip of the preamp's
// first stage and of the power amp.
constexpr double kClipLevel = 1.600000023841858;

// Clips to ±kClipLevel, upper limit first; a value that is not a number becomes −kClipLevel. For a
// double or, lane by lane, a vector of doubles. Includes nothing, so that a kernel unit can take it
// inside its unnamed namespace.
template <typename T>
inline T clipToLevel(T v)
{
    v = v > kClipLevel ? T{} + kClipLevel : v;
    v = v >= -kClipLevel ? v : T{} - kClipLevel;
    return v;
}
