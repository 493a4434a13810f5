// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/audio/TakeMetadata.h"

#include <algorithm>
#include <cstdint>

// Carries a take's broadcast chunk and cue points from an open input to an open output. The struct
// is filled by read, may be narrowed by keepSpan, and is then handed to libsndfile by write, where
// the two format tests decide what is attempted. Writing changes nothing in the struct, so what it
// holds stays available afterwards.
TakeMetadata TakeMetadata::read(SNDFILE* input)
{
    TakeMetadata take;
    take.hasBroadcast =
        sf_command(input, SFC_GET_BROADCAST_INFO, &take.broadcast, sizeof take.broadcast) == SF_TRUE;
    std::uint32_t count = 0;
    if (sf_command(input, SFC_GET_CUE_COUNT, &count, sizeof count) == SF_TRUE && count > 0) {
        SF_CUES cues{};
        // SF_CUES has room for 100 points, so the reported count is clamped to keep the copy
        // inside the array.
        if (sf_command(input, SFC_GET_CUE, &cues, sizeof cues) == SF_TRUE)
            take.cues.assign(cues.cue_points, cues.cue_points + std::min<std::uint32_t>(cues.cue_count, 100));
    }
    // The loudness fields exist only from bext version 2 on; in older versions these bytes are
    // reserved and stay as read.
    if (take.hasBroadcast && take.broadcast.version >= 2) {
        // Loudness figures of the input describe the dry take, not the render: "not given".
        take.broadcast.loudness_value = 0x7FFF;
        take.broadcast.loudness_range = 0x7FFF;
        take.broadcast.max_true_peak_level = 0x7FFF;
        take.broadcast.max_momentary_loudness = 0x7FFF;
        take.broadcast.max_shortterm_loudness = 0x7FFF;
    }
    return take;
}

void TakeMetadata::keepSpan(long long first, long long frames)
{
    if (hasBroadcast && first > 0) {
        // The two halves are joined so that a carry reaches the high word: low 0xFFFFFFFF plus a
        // first of 1 gives low 0 and high one more.
        std::uint64_t reference =
            (std::uint64_t{broadcast.time_reference_high} << 32 | broadcast.time_reference_low) +
            static_cast<std::uint64_t>(first);
        broadcast.time_reference_low = static_cast<std::uint32_t>(reference);
        broadcast.time_reference_high = static_cast<std::uint32_t>(reference >> 32);
    }
    // The frame a cue marks is its sample offset (AIFF's markers read back with position 0).
    std::vector<SF_CUE_POINT> kept;
    for (SF_CUE_POINT cue : cues) {
        long long at = static_cast<long long>(cue.sample_offset) - first;
        // A cue exactly at the end is kept: with first 1000 and frames 500, offset 1500 becomes
        // 500, while 1501 is dropped.
        if (at < 0 || (frames >= 0 && at > frames))
            continue;
        cue.sample_offset = static_cast<std::uint32_t>(at);
        long long position = static_cast<long long>(cue.position) - first;
        // A position before the span would wrap as unsigned, so the new offset replaces it:
        // position 0 and offset 1200 with first 1000 both become 200.
        cue.position = static_cast<std::uint32_t>(position < 0 ? at : position);
        kept.push_back(cue);
    }
    cues = kept;
}

bool TakeMetadata::formatHoldsBroadcast(int format)
{
    // The mask strips the subtype and endianness bits, leaving the container to compare.
    int major = format & SF_FORMAT_TYPEMASK;
    return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64;
}

bool TakeMetadata::formatHoldsCues(int format)
{
    int major = format & SF_FORMAT_TYPEMASK;
    return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_AIFF;
}

std::vector<std::string> TakeMetadata::write(SNDFILE* output, int format) const
{
    std::vector<std::string> dropped;
    if (hasBroadcast) {
        // sf_command takes a non-const pointer, and this method is const.
        SF_BROADCAST_INFO copy = broadcast;
        if (!formatHoldsBroadcast(format) ||
            sf_command(output, SFC_SET_BROADCAST_INFO, &copy, sizeof copy) != SF_TRUE)
            dropped.push_back("its bext chunk (time reference, description, originator, date)");
    }
    if (!cues.empty()) {
        SF_CUES all{};
        all.cue_count = static_cast<std::uint32_t>(cues.size());
        for (std::size_t i = 0; i < cues.size(); ++i)
            all.cue_points[i] = cues[i];
        if (!formatHoldsCues(format) || sf_command(output, SFC_SET_CUE, &all, sizeof all) != SF_TRUE)
            dropped.push_back("its cue points");
    }
    return dropped;
}
