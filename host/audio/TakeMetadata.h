// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where a take sits, carried from the input to the output: a broadcast-WAV bext chunk (time
// reference, description, originator, date) and cue points, through libsndfile's
// broadcast-info and cue interfaces. libsndfile writes bext into WAV, WAVEX and RF64 only, and
// cue points into WAV (and WAVEX) and AIFF; what the output's format cannot hold is dropped,
// and dropped() says what.

#include <sndfile.h>

#include <string>
#include <vector>

struct TakeMetadata {
    bool hasBroadcast = false;
    SF_BROADCAST_INFO broadcast{};
    std::vector<SF_CUE_POINT> cues;

    // What the input file holds.
    static TakeMetadata read(SNDFILE* input);
    bool empty() const { return !hasBroadcast && cues.empty(); }

    // The part of the take that starts at frame `first` and holds `frames` frames (negative: to
    // the end): the time reference moves on by first, cue points (by their sample offset)
    // outside the part are dropped and the others move back by first.
    void keepSpan(long long first, long long frames);

    // Writes what the format holds into output (before any audio is written); returns the names
    // of what it could not carry ("bext chunk", "cue points"), empty when nothing was lost.
    std::vector<std::string> write(SNDFILE* output, int format) const;

    static bool formatHoldsBroadcast(int format);
    static bool formatHoldsCues(int format);
};
