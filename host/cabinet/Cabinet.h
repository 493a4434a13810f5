// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A cabinet stage after the plug-in: it filters each of the plug-in's two outputs in place.
// Everything is prepared when it is made; process allocates nothing, locks nothing and does no
// I/O, and its output bits do not depend on how the stream is cut into blocks: the stream starts
// at the first frame given to process.

class Cabinet {
public:
    virtual ~Cabinet() = default;

    // Filters frames frames of channels[0] and channels[1] (two distinct buffers) in place.
    virtual void process(float* const* channels, int frames) = 0;
};
