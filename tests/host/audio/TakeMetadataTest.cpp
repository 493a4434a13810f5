// SPDX-License-Identifier: GPL-3.0-or-later
// Where a take sits: the input's broadcast-WAV bext chunk and cue points, read back from the
// output with libsndfile, in the formats that hold them, and a note where they are dropped.

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cstdint>
#include <cstring>

#include "ScratchFolder.h"
#include "SoundFile.h"
#include "ToolRun.h"

namespace {

// Checks that metadata describing a take's position survives a render where the output format can
// hold it. writeTake creates a WAV with known bext fields and two cue points, the tool renders it
// into several formats, and readBack collects what each output holds for comparison with a table
// of expectations. A render of a part then checks that the time reference and cue points shift
// with the start, and a plain input checks that no note appears when there is nothing to drop.
constexpr std::uint64_t kTimeReference = 0x1'2345'6789ull;  // beyond 32 bits: both halves matter

struct ReadBack {
    // Tells a file that couldn't be opened from one that opened but holds no metadata.
    bool opened = false;
    bool hasBroadcast = false;
    SF_BROADCAST_INFO broadcast{};
    std::vector<SF_CUE_POINT> cues;
};

ReadBack readBack(const std::string& path)
{
    ReadBack result;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        return result;
    result.opened = true;
    result.hasBroadcast = sf_command(file, SFC_GET_BROADCAST_INFO, &result.broadcast, sizeof result.broadcast) == SF_TRUE;
    // A fixed-size array with a count; just the first cue_count entries are filled, so just those
    // are copied out.
    SF_CUES cues{};
    if (sf_command(file, SFC_GET_CUE, &cues, sizeof cues) == SF_TRUE)
        result.cues.assign(cues.cue_points, cues.cue_points + cues.cue_count);
    sf_close(file);
    return result;
}

std::uint64_t timeReference(const SF_BROADCAST_INFO& info)
{
    // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    // High 0x1 and low 0x23456789 give back 0x123456789.
    return std::uint64_t{info.time_reference_high} << 32 | info.time_reference_low;
}

// A take as a DAW writes it: WAV with bext and two cue points.
bool writeTake(const std::string& path, long long frames)
{
    Sound tone = testTone(48000, frames);
    SF_INFO info{};
    info.samplerate = 48000;
    // The tone's samples are written as they are, so this has to match the channel count testTone
    // produces.
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        return false;
    // Zero-filled, so the strings copied in below end in a zero and unset fields are empty.
    SF_BROADCAST_INFO bext{};
    std::strcpy(bext.description, "DI gtr, verse 2, take 3");
    std::strcpy(bext.originator, "Some DAW");
    std::strcpy(bext.originator_reference, "REF0001");
    // The date and time fields are exactly 10 and 8 characters with no room for a terminator;
    // strcpy would write one byte past each.
    std::memcpy(bext.origination_date, "2026-12-24", 10);
    std::memcpy(bext.origination_time, "18:30:00", 8);
    bext.time_reference_low = static_cast<std::uint32_t>(kTimeReference);
    bext.time_reference_high = static_cast<std::uint32_t>(kTimeReference >> 32);
    bext.version = 1;
    // Set before any audio is written, since the chunk goes into the header ahead of the samples.
    bool ok = sf_command(file, SFC_SET_BROADCAST_INFO, &bext, sizeof bext) == SF_TRUE;
    SF_CUES cues{};
    cues.cue_count = 2;
    for (std::uint32_t i = 0; i < 2; ++i) {
        SF_CUE_POINT& cue = cues.cue_points[i];
        cue.indx = static_cast<std::int32_t>(i + 1);
        cue.position = i == 0 ? 1000 : 30000;
        // Stored low byte first, the value's bytes read 64 61 74 61.
        cue.fcc_chunk = 0x61746164;  // "data"
        cue.sample_offset = cue.position;
    }
    // The call stands left of && so that it runs even after an earlier failure, while ok still
    // remembers that failure.
    ok = sf_command(file, SFC_SET_CUE, &cues, sizeof cues) == SF_TRUE && ok;
    ok = sf_writef_float(file, tone.samples.data(), frames) == frames && ok;
    sf_close(file);
    return ok;
}

TEST(TakeMetadata, BextAndCuePointsReadBackFromTheFormatsThatHoldThem)
{
    ScratchFolder scratch;
    std::string take = scratch / "take.wav";
    ASSERT_TRUE(writeTake(take, 48000));
    ReadBack source = readBack(take);
    // Checks the source first, so that a take written without its metadata isn't mistaken for a
    // loss in the render.
    ASSERT_TRUE(source.hasBroadcast);
    ASSERT_EQ(source.cues.size(), 2u);

    struct Case {
        const char* name;
        std::vector<std::string> options;
        // Whether the output is expected to keep the bext chunk; cues says the same for the cue
        // points.
        bool bext;
        bool cues;
    };
    // Both kinds survive in WAV at either depth, RF64 keeps bext alone, AIFF the cue points alone,
    // and FLAC and CAF neither.
    const Case cases[] = {
        {"out.wav", {}, true, true},
        {"out16.wav", {"--bits", "16", "--align"}, true, true},
        {"out.rf64", {}, true, false},
        {"out.aiff", {"--bits", "24"}, false, true},
        {"out.flac", {}, false, false},
        {"out.caf", {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"render", take, scratch / c.name, "--module", DROVASK_MODULE_PATH};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ToolResult result = runTool(args);
        ASSERT_EQ(result.exitCode, 0) << describe(result);
        ReadBack out = readBack(scratch / c.name);
        ASSERT_TRUE(out.opened);
        EXPECT_EQ(out.hasBroadcast, c.bext);
        if (c.bext) {
            EXPECT_EQ(timeReference(out.broadcast), kTimeReference);
            EXPECT_STREQ(out.broadcast.description, "DI gtr, verse 2, take 3");
            // Compares the written length alone, so the check doesn't rely on a terminator in the
            // fixed-size field.
            EXPECT_EQ(std::string(out.broadcast.originator, 8), "Some DAW");
            EXPECT_EQ(std::string(out.broadcast.originator_reference, 7), "REF0001");
            EXPECT_EQ(std::string(out.broadcast.origination_date, 10), "2026-12-24");
            EXPECT_EQ(std::string(out.broadcast.origination_time, 8), "18:30:00");
        }
        if (c.cues) {
            ASSERT_EQ(out.cues.size(), 2u);
            // The frame a cue marks is its sample offset (libsndfile reads AIFF's markers with position 0).
            EXPECT_EQ(out.cues[0].sample_offset, 1000u);
            EXPECT_EQ(out.cues[1].sample_offset, 30000u);
        } else {
            EXPECT_TRUE(out.cues.empty());
        }
        // One missing kind is enough: out.rf64 keeps bext but loses its cues, so a note is due,
        // while out.wav must give none.
        bool dropped = !c.bext || !c.cues;
        // Comparing the two booleans checks both directions: a note where something was lost, and
        // silence where nothing was.
        EXPECT_EQ(result.err.find("take metadata was dropped") != std::string::npos, dropped) << result.err;
        if (!c.bext) {
            EXPECT_NE(result.err.find("bext"), std::string::npos) << result.err;
        }
    }

    // A part: the time reference moves on by --start, the cue points before it go, the rest move back.
    ToolResult part = runTool({"render", take, scratch / "part.wav", "--module", DROVASK_MODULE_PATH, "--start", "0.5",
                               "--duration", "14400f"});
    ASSERT_EQ(part.exitCode, 0) << describe(part);
    ReadBack moved = readBack(scratch / "part.wav");
    ASSERT_TRUE(moved.hasBroadcast);
    // 0.5 s at 48000 Hz is 24000 frames, added to the full 64-bit reference.
    EXPECT_EQ(timeReference(moved.broadcast), kTimeReference + 24000);
    // The cue at 1000 lies before the start and goes; the one at 30000 stays and lands at 6000.
    ASSERT_EQ(moved.cues.size(), 1u);
    EXPECT_EQ(moved.cues[0].sample_offset, 30000u - 24000u);

    // A plain input has nothing to carry and nothing to say.
    ASSERT_TRUE(writeSound(scratch / "plain.wav", testTone(48000, 4800)));
    ToolResult plain = runTool({"render", scratch / "plain.wav", scratch / "plain.flac", "--module", DROVASK_MODULE_PATH});
    ASSERT_EQ(plain.exitCode, 0) << describe(plain);
    EXPECT_EQ(plain.err.find("metadata"), std::string::npos) << plain.err;
    EXPECT_FALSE(readBack(scratch / "plain.flac").hasBroadcast);
}

}  // namespace
