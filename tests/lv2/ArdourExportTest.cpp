// SPDX-License-Identifier: GPL-3.0-or-later
// Ardour 7 (Debian's, headless: its Lua session tool on the None backend, then its export tool)
// renders through the bundle and compensates the delay the latency port reports: the export
// equals drovask render --align --latency 189 (378 at 96 kHz) through the VST module, bit for bit.
// Ardour has no headless import, so the session records its input from the None backend's pink
// noise generator; the region is moved a second into the session, its fades switched off, and the
// expected render is made from that second of silence and the recorded file.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "host/ScratchFolder.h"
#include "host/SoundFile.h"
#include "host/ToolRun.h"
#include "lv2/Lv2Host.h"
#include "lv2/ProgramPath.h"

namespace {

// Runs the call; a call still running after seconds is killed and reported as signal 9.
ToolResult runWithin(const ToolCall& call, double seconds)
{
    char base[] = "/tmp/drovask-capture-XXXXXX";
    close(mkstemp(base));
    const pid_t child = startTool(call, base);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    siginfo_t info{};
    // WNOWAIT leaves the child for finishTool to reap.
    while (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ToolResult result = finishTool(child, base);
    std::remove(base);
    return result;
}

// Ardour 7.3's export tool now and then hangs before the first frame, its main thread waiting in
// Session::start_audio_export for the butler, which waits in turn (4 exports in 29 here; the
// others take two seconds). An export that hangs is killed and tried again, up to five times; one
// that ends is never tried again, whatever it did.
ToolResult exportSession(const ToolCall& call)
{
    ToolResult result;
    for (int attempt = 0; attempt < 5; ++attempt) {
        result = runWithin(call, 60);
        if (result.signal != SIGKILL)
            break;
    }
    return result;
}

// Records two seconds of the generator into a mono track, places the region gapFrames into the
// session with no fades, ends the session range with it, adds the plug-in, saves; prints the
// region's start in its file and its length.
std::string sessionScript(const std::string& folder, int rate, int gapFrames)
{
    return "AudioEngine:set_backend(\"None (Dummy)\", \"\", \"\")\n"
           "AudioEngine:set_device_name(\"Pink Noise\")\n"
           "AudioEngine:set_sample_rate(" + std::to_string(rate) + ")\n"
           "local s = create_session(\"" + folder + "\", \"amp\", " + std::to_string(rate) + ")\n"
           "assert(s, \"no session\")\n"
           "local track = s:new_audio_track(1, 2, nil, 1, \"guitar\", ARDOUR.PresentationInfo.max_order,\n"
           "    ARDOUR.TrackMode.Normal, true, false):front()\n"
           "track:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)\n"
           "s:maybe_enable_record(false)\n"
           "s:request_roll(ARDOUR.TransportRequestSource.TRS_UI)\n"
           "ARDOUR.LuaAPI.usleep(2000000)\n"
           "s:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)\n"
           "ARDOUR.LuaAPI.usleep(500000)\n"
           "track:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)\n"
           "local regions = 0\n"
           "for r in track:playlist():region_list():iter() do\n"
           "  if r:length():samples() > 0 then  -- the take sometimes leaves an empty region behind\n"
           "    local audio = r:to_audioregion()\n"
           "    audio:set_fade_in_active(false)\n"
           "    audio:set_fade_out_active(false)\n"
           "    r:set_position(Temporal.timepos_t(" + std::to_string(gapFrames) + "))\n"
           "    s:locations():session_range_location():set(Temporal.timepos_t(0),\n"
           "        Temporal.timepos_t(" + std::to_string(gapFrames) + " + r:length():samples()))\n"
           "    print(\"region \" .. r:start():samples() .. \" \" .. r:length():samples())\n"
           "    regions = regions + 1\n"
           "  end\n"
           "end\n"
           "assert(regions == 1, \"recorded \" .. regions .. \" regions\")\n"
           "local plugin = ARDOUR.LuaAPI.new_plugin(s, \"" + std::string(lv2_test::kPluginUri) + "\", ARDOUR.PluginType.LV2, \"\")\n"
           "assert(not plugin:isnil(), \"Ardour finds no " + std::string(lv2_test::kPluginUri) + "\")\n"
           "track:add_processor_by_index(plugin, 0, nil, true)\n"
           "s:save_state(\"\", false, false, false, false, false)\n"
           "close_session()\n"
           "print(\"session ready\")\n";
}

TEST(Lv2Ardour, ExportCompensatesTheReportedLatencyAndMatchesTheVstRenderBitForBit)
{
    const std::string lua = lv2_test::findProgram("ardour7-lua");
    const std::string exporter = lv2_test::findProgram("ardour7-export");
    ASSERT_FALSE(lua.empty()) << lv2_test::missingProgram("ardour7-lua", "ardour");
    ASSERT_FALSE(exporter.empty()) << lv2_test::missingProgram("ardour7-export", "ardour");

    struct Case {
        int rate;
        int latency;
    };
    for (const Case& c : {Case{48000, 189}, Case{96000, 378}}) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz");
        ScratchFolder scratch;
        // Ardour keeps its configuration and caches in the scratch folder, not the user's.
        const std::vector<std::pair<std::string, std::string>> environment = {
            {"LV2_PATH", DROVASK_LV2_PATH}, {"HOME", scratch.path()},
            {"XDG_CONFIG_HOME", scratch / "config"}, {"XDG_CACHE_HOME", scratch / "cache"}};
        const std::string session = scratch / "amp";
        const int gap = c.rate;
        std::ofstream(scratch / "session.lua") << sessionScript(session, c.rate, gap);

        ToolCall make{{scratch / "session.lua"}, lua};
        make.environment = environment;
        const ToolResult made = runWithin(make, 120);
        ASSERT_EQ(made.exitCode, 0) << describe(made);
        ASSERT_NE(made.out.find("session ready"), std::string::npos) << describe(made);

        ToolCall run{{"-b", "float", "-o", scratch / "export.wav", session, "amp"}, exporter};
        run.environment = environment;
        const ToolResult exported = exportSession(run);
        ASSERT_EQ(exported.exitCode, 0) << describe(exported);

        // The part of the recording the region plays (Ardour may trim its start to line the take
        // up with the capture latency), a second of silence before it, through the VST module.
        const std::size_t said = made.out.find("region ");
        ASSERT_NE(said, std::string::npos) << made.out;
        long long start = -1, length = -1;
        std::istringstream(made.out.substr(said + 7)) >> start >> length;
        const std::string recorded = session + "/interchange/amp/audiofiles/Take1_guitar-1.wav";
        Sound dry = readSound(recorded);
        ASSERT_EQ(dry.sampleRate, c.rate) << recorded;
        ASSERT_EQ(dry.channels, 1);
        ASSERT_TRUE(start >= 0 && length > c.rate && start + length <= dry.frames()) << made.out;
        dry.samples.erase(dry.samples.begin() + start + length, dry.samples.end());
        dry.samples.erase(dry.samples.begin(), dry.samples.begin() + start);
        dry.samples.insert(dry.samples.begin(), static_cast<std::size_t>(gap), 0.0f);
        dry.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        ASSERT_TRUE(writeSound(scratch / "dry.wav", dry));
        const ToolResult rendered = runTool(ToolCall{
            {"render", scratch / "dry.wav", scratch / "vst.wav", "--align", "--latency", std::to_string(c.latency), "-q"}});
        ASSERT_EQ(rendered.exitCode, 0) << describe(rendered);

        const Sound ardour = readSound(scratch / "export.wav"), vst = readSound(scratch / "vst.wav");
        ASSERT_EQ(ardour.channels, 2);
        ASSERT_EQ(vst.channels, 2);
        ASSERT_EQ(ardour.frames(), vst.frames());
        ASSERT_GT(ardour.frames(), gap + c.rate);
        EXPECT_GT(vst.peak(), 0.01f) << "the render is silent and would prove nothing";
        // From the recording's first frame on, the same bits. Before it the plug-in idles on
        // silence; Ardour starts it later in the export, so its anti-denormal offset (about 1e-21
        // at the output) settles along another path there.
        const std::size_t from = static_cast<std::size_t>(gap) * 2;
        EXPECT_EQ(std::memcmp(ardour.samples.data() + from, vst.samples.data() + from,
                              (ardour.samples.size() - from) * sizeof(float)), 0)
            << "largest difference " << maxDifference(ardour.samples, vst.samples);
        float idle = 0.0f;
        for (std::size_t i = 0; i < from; ++i)
            idle = std::fmax(idle, std::fabs(ardour.samples[i] - vst.samples[i]));
        EXPECT_LT(idle, 1e-20f);
    }
}

}  // namespace
