// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An impulse response ready for the cabinet: at the session rate, trimmed, its level applied.
// One channel (used for both outputs) or two (channel c for output c), all of the same length.

#include <cstddef>
#include <vector>

struct ImpulseResponse {
    double rate = 0.0;                          // the session rate the taps are at
    std::vector<std::vector<double>> channels;  // taps per channel, frame 0 first

    // What the file held, for messages.
    double fileRate = 0.0;
    long long fileFrames = 0;

    std::size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
};
