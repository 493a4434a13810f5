// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The nine designs of Biquad::design (audio EQ cookbook).
enum BiquadType : int {
    kBiquadLowPass = 0,
    kBiquadHighPass = 1,
    kBiquadBandPassSkirt = 2,  // constant skirt gain: peak gain equals q
    kBiquadBandPassPeak = 3,   // constant 0 dB peak gain
    kBiquadNotch = 4,
    kBiquadAllPass = 5,
    kBiquadPeaking = 6,
    kBiquadLowShelf = 7,
    kBiquadHighShelf = 8,
};
