// SPDX-License-Identifier: GPL-3.0-or-later
// drovask live against a real JACK server (jackd's dummy backend, one server per test): the live
// output equals the offline render bit for bit, settings from standard input and MIDI reach the
// next cycle, a cabinet from the start equals the render with it and the cab command switches it
// without a click, the server's changes and departures, the exits, bad input, and the process
// callback allocates nothing, also with a cabinet and its switches.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "JackRig.h"
#include "JackServer.h"
#include "LiveProcess.h"
#include "ScratchFolder.h"
#include "SoundFile.h"
#include "ToolRun.h"

namespace {

// After this much silence the chain's state is a fixed point: every later output bit is the same
// whatever the length of the silence (measured: under 1.5 s at 44100 and 96000 Hz), so a live
// recording made after it matches an offline render that starts with kRenderSilenceSeconds of it.
constexpr double kSettleSeconds = 4.0;
constexpr double kRenderSilenceSeconds = 10.0;

void sleepSeconds(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// A steady guitar-like tone: 110 Hz with two overtones, peak about 0.6.
std::vector<float> steadyTone(int rate, std::size_t frames)
{
    std::vector<float> tone(frames);
    for (std::size_t n = 0; n < frames; ++n) {
        double phase = 2.0 * M_PI * 110.0 * static_cast<double>(n) / rate;
        tone[n] = static_cast<float>(0.4 * std::sin(phase) + 0.15 * std::sin(2.0 * phase) + 0.05 * std::sin(3.0 * phase));
    }
    return tone;
}

struct Outputs {
    std::vector<float> left, right;
};

// `drovask render --block period` of `silence` frames of silence and then signal; both output
// channels' frames that the signal's frames came in with (empty after a failure).
Outputs offlineRenderBoth(const std::vector<float>& signal, int rate, int period,
                          const std::vector<std::string>& settings, std::size_t silence)
{
    ScratchFolder folder;
    Sound input;
    input.sampleRate = rate;
    input.channels = 1;
    input.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    input.samples.assign(silence, 0.0f);
    input.samples.insert(input.samples.end(), signal.begin(), signal.end());
    if (!writeSound(folder / "in.wav", input))
        return {};
    std::vector<std::string> args = {"render", folder / "in.wav", folder / "out.wav", "--block", std::to_string(period)};
    args.insert(args.end(), settings.begin(), settings.end());
    ToolResult result = runTool(args);
    if (result.exitCode != 0)
        return {};
    Sound output = readSound(folder / "out.wav");
    if (output.frames() < static_cast<long long>(silence + signal.size()))
        return {};
    Outputs outputs;
    for (int c = 0; c < 2; ++c) {
        std::vector<float> channel = output.channel(c);
        auto start = channel.begin() + static_cast<std::ptrdiff_t>(silence);
        (c == 0 ? outputs.left : outputs.right).assign(start, start + static_cast<std::ptrdiff_t>(signal.size()));
    }
    return outputs;
}

// The first output channel of a render after kRenderSilenceSeconds of silence (the channels are
// checked equal elsewhere).
std::vector<float> offlineRender(const std::vector<float>& signal, int rate, int period,
                                 const std::vector<std::string>& settings = {})
{
    return offlineRenderBoth(signal, rate, period, settings, static_cast<std::size_t>(kRenderSilenceSeconds * rate)).left;
}

// A stereo cabinet IR at 48000 Hz (resampled to other session rates): 60 ms of seeded noise under
// a decay, long enough for the FFT tail, its channels different.
bool writeStereoImpulseResponse(const std::string& path)
{
    Sound ir{48000, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, {}};
    unsigned state = 2024u;
    for (int n = 0; n < 2880; ++n)
        for (int c = 0; c < 2; ++c) {
            state = state * 1103515245u + 12345u;
            double uniform = static_cast<double>(state >> 8) / 16777216.0 - 0.5;
            ir.samples.push_back(static_cast<float>(n == 0 ? 0.8 - 0.3 * c : uniform * std::exp(-n / 600.0)));
        }
    return writeSound(path, ir);
}

// The first index from `from` on where a and b differ in any bit, or -1.
long firstDifference(const std::vector<float>& a, const std::vector<float>& b, std::size_t from = 0)
{
    for (std::size_t i = from; i < a.size() && i < b.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0)
            return static_cast<long>(i);
    return a.size() == b.size() ? -1 : static_cast<long>(std::min(a.size(), b.size()));
}

// The value column of the parameter's row in the output of `show`.
std::string shownValue(const std::string& out, const std::string& name)
{
    std::istringstream lines(out);
    std::string line;
    std::string found;
    while (std::getline(lines, line))
        if (line.compare(0, name.size() + 3, "  " + name + " ") == 0) {
            std::istringstream words(line.substr(name.size() + 2));
            words >> found;
        }
    return found;
}

// A server, the test's clients and drovask live between them; the fixture fails (never skips)
// when the server cannot be started.
class LiveSession {
public:
    LiveSession(int rate, int period) : server(rate, period), rate_(rate) {}

    // Starts drovask live wired player -> drovask -> recorder; false with the reason in error.
    bool start(std::string& error, std::vector<std::string> extra = {}, std::vector<std::string> environment = {})
    {
        if (!server.problem().empty()) {
            error = "the JACK server could not be started: " + server.problem();
            return false;
        }
        if (!rig.open(server.name(), error))
            return false;
        std::vector<std::string> args = {"--server", server.name(), "--no-connect", "--in", JackRig::kPlayerPort,
                                         "--out", JackRig::kRecorderPorts};
        args.insert(args.end(), extra.begin(), extra.end());
        live = std::make_unique<LiveProcess>(args, environment);
        if (!rig.waitForPort("recorder:in_2", 15.0, true) || !live->waitForOutput("MIDI:", 5.0)) {
            error = "drovask live did not come up:\n" + live->describe();
            return false;
        }
        return true;
    }

    // Records frames frames while the signal plays, starting a fifth of a second from now.
    bool record(const std::vector<float>& signal, std::size_t frames)
    {
        rig.start(signal, frames, rig.frameTime() + static_cast<jack_nframes_t>(rate_ / 5));
        return rig.waitRecorded(static_cast<double>(frames) / rate_ + 20.0);
    }

    JackServer server;
    JackRig rig;
    std::unique_ptr<LiveProcess> live;

private:
    int rate_;
};

struct RateAndPeriod {
    int rate;
    int period;
};

class LiveRenderTest : public testing::TestWithParam<RateAndPeriod> {};

TEST_P(LiveRenderTest, RecordingEqualsTheOfflineRenderAndTheLatencyIsReported)
{
    const RateAndPeriod setup = GetParam();
    LiveSession session(setup.rate, setup.period);
    std::string error;
    ASSERT_TRUE(session.start(error)) << error;

    jack_nframes_t delay = setup.rate < 65000 ? 189 : 378;
    jack_latency_range_t capture = session.rig.latency("drovask:out_left", JackCaptureLatency);
    EXPECT_EQ(capture.min, delay);
    EXPECT_EQ(capture.max, delay);
    jack_latency_range_t playback = session.rig.latency("drovask:in", JackPlaybackLatency);
    EXPECT_EQ(playback.min, delay);
    EXPECT_EQ(playback.max, delay);

    sleepSeconds(kSettleSeconds);
    Sound tone = testTone(setup.rate, setup.rate);
    ASSERT_TRUE(session.record(tone.samples, tone.samples.size())) << session.live->describe();
    EXPECT_EQ(session.rig.recordStart(), session.rig.playStart());
    EXPECT_EQ(session.rig.gaps(), 0);

    std::vector<float> expected = offlineRender(tone.samples, setup.rate, setup.period);
    ASSERT_EQ(expected.size(), tone.samples.size());
    EXPECT_EQ(firstDifference(session.rig.left, expected), -1);
    EXPECT_EQ(firstDifference(session.rig.left, session.rig.right), -1);
    Sound recording{setup.rate, 1, 0, session.rig.left};
    EXPECT_GT(recording.peak(), 0.05f);

    session.live->send("quit");
    EXPECT_EQ(session.live->wait(10.0), 0) << session.live->describe();
}

INSTANTIATE_TEST_SUITE_P(RatesAndPeriods, LiveRenderTest,
                         testing::Values(RateAndPeriod{44100, 64}, RateAndPeriod{44100, 256},
                                         RateAndPeriod{96000, 128}, RateAndPeriod{96000, 512}),
                         [](const testing::TestParamInfo<RateAndPeriod>& info) {
                             return std::to_string(info.param.rate) + "Hz_" + std::to_string(info.param.period);
                         });

// With a cabinet from the start, live equals a render with the same cabinet bit for bit: the
// cabinet's 128-frame blocks count from live's first cycle, and the recording starts a whole
// number of periods later, so the render's silence is a multiple of 128 frames plus that phase
// (0 when the period is a multiple of 128; with a shorter period, one of the multiples of it,
// unknown here: the first that matches; the FFT's rounding seldom reaches a float's last bit, so
// more than one may).
class LiveCabinetRenderTest : public testing::TestWithParam<RateAndPeriod> {};

TEST_P(LiveCabinetRenderTest, RecordingEqualsTheOfflineRenderWithTheSameCabinet)
{
    const RateAndPeriod setup = GetParam();
    ScratchFolder folder;
    const std::string ir = folder / "cabinet.wav";
    ASSERT_TRUE(writeStereoImpulseResponse(ir));
    LiveSession session(setup.rate, setup.period);
    std::string error;
    ASSERT_TRUE(session.start(error, {"--cab", ir})) << error;
    sleepSeconds(kSettleSeconds);
    Sound tone = testTone(setup.rate, setup.rate);
    ASSERT_TRUE(session.record(tone.samples, tone.samples.size())) << session.live->describe();
    EXPECT_EQ(session.rig.recordStart(), session.rig.playStart());
    EXPECT_EQ(session.rig.gaps(), 0);
    EXPECT_GT(maxDifference(session.rig.left, session.rig.right), 0.01) << "the stereo IR's channels differ";

    const std::size_t blocks = static_cast<std::size_t>(kRenderSilenceSeconds * setup.rate) / 128 * 128;
    int matched = 0;
    for (int phase = 0; phase < 128 && matched == 0; phase += setup.period) {
        Outputs expected = offlineRenderBoth(tone.samples, setup.rate, setup.period, {"--cab", ir},
                                             blocks + static_cast<std::size_t>(phase));
        ASSERT_EQ(expected.left.size(), tone.samples.size());
        if (firstDifference(session.rig.left, expected.left) == -1 &&
            firstDifference(session.rig.right, expected.right) == -1)
            ++matched;
    }
    EXPECT_EQ(matched, 1);
    session.live->send("quit");
    EXPECT_EQ(session.live->wait(10.0), 0) << session.live->describe();
}

INSTANTIATE_TEST_SUITE_P(RatesAndPeriods, LiveCabinetRenderTest,
                         testing::Values(RateAndPeriod{44100, 256}, RateAndPeriod{96000, 128}, RateAndPeriod{48000, 64}),
                         [](const testing::TestParamInfo<RateAndPeriod>& info) {
                             return std::to_string(info.param.rate) + "Hz_" + std::to_string(info.param.period);
                         });

float largestStep(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    float step = 0.0f;
    for (std::size_t n = std::max<std::size_t>(from, 1); n < to && n < x.size(); ++n)
        step = std::fmax(step, std::fabs(x[n] - x[n - 1]));
    return step;
}

// `cab speaker` and then `cab none` while a tone plays: each switch starts on a cycle boundary
// after the command and crossfades over 10 ms without a step larger than the two signals' own;
// after it the output is the speaker's (as a render with it, once the filter's start has died
// away) and then the bare amplifier's bits again; show and help name the cabinet.
TEST(LiveCabinetTest, TheCabCommandSwitchesWithoutAClick)
{
    constexpr int kRate = 48000;
    constexpr int kPeriod = 128;
    constexpr long kFade = kRate / 100;
    LiveSession session(kRate, kPeriod);
    std::string error;
    ASSERT_TRUE(session.start(error)) << error;
    EXPECT_NE(session.live->out().find("cab FILE|speaker|none"), std::string::npos) << session.live->describe();
    sleepSeconds(kSettleSeconds);

    std::vector<float> tone = steadyTone(kRate, 3 * kRate);
    jack_nframes_t playStart = session.rig.frameTime() + kRate / 5;
    session.rig.start(tone, tone.size(), playStart);
    sleepSeconds(0.2 + 0.5);
    const jack_nframes_t sentSpeaker = session.rig.frameTime();
    session.live->send("cab speaker");
    ASSERT_TRUE(session.live->waitForOutput("cab speaker (the built-in speaker filter)", 5.0)) << session.live->describe();
    const jack_nframes_t confirmedSpeaker = session.rig.frameTime();
    sleepSeconds(1.0);
    const jack_nframes_t sentNone = session.rig.frameTime();
    session.live->send("cab none");
    ASSERT_TRUE(session.live->waitForOutput("cab none", 5.0)) << session.live->describe();
    const jack_nframes_t confirmedNone = session.rig.frameTime();
    session.live->send("show");
    ASSERT_TRUE(session.live->waitForOutput("; DSP load", 5.0)) << session.live->describe();
    EXPECT_NE(session.live->out().find("  cabinet      none\n"), std::string::npos) << session.live->out();
    ASSERT_TRUE(session.rig.waitRecorded(20.0));
    ASSERT_EQ(session.rig.playStart(), session.rig.recordStart());
    playStart = session.rig.playStart();

    const std::vector<float>& recorded = session.rig.left;
    EXPECT_EQ(firstDifference(recorded, session.rig.right), -1);
    for (float v : recorded)
        ASSERT_TRUE(std::isfinite(v));
    const std::vector<float> bare = offlineRender(tone, kRate, kPeriod);
    const std::vector<float> speaker = offlineRender(tone, kRate, kPeriod, {"--cab", "speaker"});
    ASSERT_EQ(bare.size(), tone.size());
    ASSERT_EQ(speaker.size(), tone.size());

    // The frame times read here are estimates (and a cycle is processed after its frame time),
    // which a loaded machine puts milliseconds off: the switches are found in the signal, and
    // checked against the commands' times with 50 ms of slack.
    const long slack = kRate / 20;
    const long sent[2] = {static_cast<long>(sentSpeaker - playStart), static_cast<long>(sentNone - playStart)};
    const long confirmed[2] = {static_cast<long>(confirmedSpeaker - playStart),
                               static_cast<long>(confirmedNone - playStart)};
    // The bare amplifier's bits up to the first switch, on a cycle boundary after the command.
    const long toSpeaker = firstDifference(recorded, bare);
    ASSERT_GT(toSpeaker, 0);
    EXPECT_EQ(toSpeaker % kPeriod, 0);
    EXPECT_GE(toSpeaker, sent[0] - slack);
    EXPECT_LE(toSpeaker, confirmed[0] + slack);
    // The bare amplifier's bits again from the end of the fade to none on, to the recording's end.
    long lastDifference = static_cast<long>(recorded.size()) - 1;
    while (lastDifference > toSpeaker && std::memcmp(&recorded[static_cast<std::size_t>(lastDifference)],
                                                     &bare[static_cast<std::size_t>(lastDifference)], sizeof(float)) == 0)
        --lastDifference;
    EXPECT_GE(lastDifference, sent[1] - slack);
    EXPECT_LE(lastDifference, confirmed[1] + slack + kFade);
    EXPECT_GT(static_cast<long>(recorded.size()) - lastDifference, kRate / 2);
    // Between them the speaker: once the fade and the filter's start (milliseconds) are over, the
    // render's samples within float rounding.
    float peak = 0.0f;
    for (float v : speaker)
        peak = std::fmax(peak, std::fabs(v));
    const std::size_t settled = static_cast<std::size_t>(toSpeaker + kFade + kRate / 10);
    const std::size_t beforeNone = static_cast<std::size_t>(lastDifference - 2 * kFade);
    ASSERT_LT(settled + kRate / 2, beforeNone);
    std::vector<float> liveSpeaker(recorded.begin() + static_cast<std::ptrdiff_t>(settled),
                                   recorded.begin() + static_cast<std::ptrdiff_t>(beforeNone));
    std::vector<float> renderedSpeaker(speaker.begin() + static_cast<std::ptrdiff_t>(settled),
                                       speaker.begin() + static_cast<std::ptrdiff_t>(beforeNone));
    EXPECT_LE(maxDifference(liveSpeaker, renderedSpeaker), 1e-5 * peak);
    EXPECT_GT(maxDifference(bare, speaker), 0.1 * peak);
    // No click: no step between samples beyond the larger of the two signals' own (a hard switch
    // would step by their difference).
    const float ownSteps = std::fmax(largestStep(bare, 0, bare.size()), largestStep(speaker, 0, speaker.size()));
    EXPECT_LE(largestStep(recorded, 0, recorded.size()), 1.1f * ownSteps);
    float hardStep = 0.0f;
    for (std::size_t n = 0; n < bare.size(); ++n)
        hardStep = std::fmax(hardStep, std::fabs(bare[n] - speaker[n]));
    EXPECT_GT(hardStep, 2.0f * ownSteps) << "a hard switch would click";

    session.live->send("quit");
    EXPECT_EQ(session.live->wait(10.0), 0) << session.live->describe();
}

TEST(LiveControlsTest, StdinAndMidiChangeTheOutputFromTheNextCycle)
{
    constexpr int kRate = 48000;
    constexpr int kPeriod = 128;
    LiveSession session(kRate, kPeriod);
    std::string error;
    ASSERT_TRUE(session.start(error)) << error;
    ASSERT_TRUE(session.rig.connect(JackRig::kPlayerMidiPort, "drovask:midi_in"));
    sleepSeconds(kSettleSeconds);

    // Four seconds: the stdin change and the MIDI change that follows it land well inside the tone
    // even when a loaded machine answers slowly.
    std::vector<float> tone = steadyTone(kRate, 4 * kRate);
    jack_nframes_t playStart = session.rig.frameTime() + kRate / 5;
    session.rig.start(tone, tone.size(), playStart);
    sleepSeconds(0.2 + 0.5);
    session.live->send("master 0.3");
    // Once drovask confirms, the change waits for the next cycle.
    ASSERT_TRUE(session.live->waitForOutput("MASTER 0.3", 5.0)) << session.live->describe();
    jack_nframes_t confirmed = session.rig.frameTime();
    // CC 25 is MASTER in the default map.
    session.rig.sendController(25, 127, confirmed + kRate / 5);
    ASSERT_TRUE(session.rig.waitRecorded(20.0));
    ASSERT_TRUE(session.rig.controllerSent());
    ASSERT_EQ(session.rig.playStart(), session.rig.recordStart());
    playStart = session.rig.playStart();

    const std::vector<float>& recorded = session.rig.left;
    std::vector<float> before = offlineRender(tone, kRate, kPeriod);
    std::vector<float> quieter = offlineRender(tone, kRate, kPeriod, {"--master", "0.3"});
    std::vector<float> louder = offlineRender(tone, kRate, kPeriod, {"--master", "1"});
    ASSERT_FALSE(before.empty());
    ASSERT_FALSE(quieter.empty());
    ASSERT_FALSE(louder.empty());

    // The stdin change lands on the boundary of the cycle after it was queued, and from there the
    // output is the render at that master setting.
    long masterChange = firstDifference(recorded, before);
    ASSERT_GT(masterChange, 0);
    EXPECT_EQ(masterChange % kPeriod, 0);
    EXPECT_LE(masterChange, static_cast<long>(confirmed - playStart) + 2 * kPeriod);
    // The MIDI change (127: 1.0) lands on the cycle that carried it. MASTER scales the chain's
    // last result, so each stretch equals the render at its setting.
    long midiCycle = static_cast<long>(session.rig.controllerCycle() - playStart);
    ASSERT_LT(midiCycle, static_cast<long>(tone.size()));
    EXPECT_EQ(firstDifference(recorded, quieter, static_cast<std::size_t>(masterChange)), midiCycle);
    EXPECT_EQ(firstDifference(recorded, louder, static_cast<std::size_t>(midiCycle)), -1);

    session.live->send("show");
    ASSERT_TRUE(session.live->waitForOutput("; DSP load", 5.0)) << session.live->describe();
    EXPECT_EQ(shownValue(session.live->out(), "MASTER"), "1");
    EXPECT_EQ(shownValue(session.live->out(), "DRIVE"), "0.5");
    session.live->send("quit");
    EXPECT_EQ(session.live->wait(10.0), 0) << session.live->describe();
}

TEST(LiveControlsTest, BadCommandsSayWhyAndChangeNothing)
{
    LiveSession session(48000, 256);
    std::string error;
    ASSERT_TRUE(session.start(error)) << error;
    ScratchFolder folder;
    const std::string preset = folder / "kept.txt";

    session.live->send("POWER AMP 0.25");
    session.live->send("save " + preset);
    session.live->send("treble 0.9");
    const std::pair<const char*, const char*> bad[] = {
        {"drive 2", "outside the host range"},
        {"nope 0.5", "no parameter 'nope'"},
        {"drive abc", "needs a number"},
        {"foo", "unknown command 'foo'"},
        {"save", "needs a file name"},
        {"load /nonexistent/preset.txt", "cannot read the preset"},
        {"cab /nonexistent/cabinet.wav", "impulse response /nonexistent/cabinet.wav: No such file or directory; "
                                         "the cabinet stays none"},
        {"cab", "cab needs an impulse response file, 'speaker' or 'none'"},
    };
    for (const auto& [line, message] : bad)
        session.live->send(line);
    session.live->send(std::string(5000, 'x'));
    session.live->send("load " + preset);
    session.live->send("show");
    ASSERT_TRUE(session.live->waitForOutput("; DSP load", 5.0)) << session.live->describe();

    std::string out = session.live->out();
    std::string err = session.live->err();
    for (const auto& [line, message] : bad)
        EXPECT_NE(err.find(message), std::string::npos) << line << "\n" << err;
    EXPECT_NE(err.find("longer than 4096"), std::string::npos) << err;
    EXPECT_EQ(shownValue(out, "POWER AMP"), "0.25");
    EXPECT_EQ(shownValue(out, "TREBLE"), "0.5");  // the loaded preset put it back
    EXPECT_EQ(shownValue(out, "DRIVE"), "0.5");
    EXPECT_EQ(shownValue(out, "cabinet"), "none");
    EXPECT_NE(readWholeFile(preset).find("POWER AMP=0.25"), std::string::npos);
    EXPECT_TRUE(session.live->running());
    session.live->send("quit");
    EXPECT_EQ(session.live->wait(10.0), 0) << session.live->describe();
}

TEST(LiveServerTest, BufferSizeChangeKeepsTheSoundUnbroken)
{
    constexpr int kRate = 48000;
    LiveSession session(kRate, 256);
    std::string error;
    ASSERT_TRUE(session.start(error)) << error;
    sleepSeconds(kSettleSeconds);

    std::vector<float> tone = steadyTone(kRate, 2 * kRate);
    session.rig.start(tone, tone.size(), session.rig.frameTime() + kRate / 5);
    sleepSeconds(0.7);
    ASSERT_EQ(session.server.runTool({"jack_bufsize", "128"}), 0);
    ASSERT_TRUE(session.rig.waitRecorded(20.0));
    EXPECT_TRUE(session.live->waitForOutput("128 frames a cycle", 5.0)) << session.live->describe();
    EXPECT_TRUE(session.live->running());

    // Suspending and resuming keeps the chain's state, and the block size does not change a bit.
    std::vector<float> expected = offlineRender(tone, kRate, 256);
    EXPECT_EQ(firstDifference(session.rig.left, expected), -1);
    EXPECT_EQ(firstDifference(session.rig.left, session.rig.right), -1);
    session.live->send("quit");
    EXPECT_EQ(session.live->wait(10.0), 0) << session.live->describe();
}

TEST(LiveServerTest, BufferSizeChangeSuspendsTellsAndResumesThePlugin)
{
    JackServer server(48000, 256);
    ASSERT_EQ(server.problem(), "") << "the JACK server could not be started";
    ScratchFolder folder;
    const std::string log = folder / "events.log";
    LiveProcess live({"--server", server.name(), "--no-connect", "--module", std::string(DROVASK_FAKE_DIR) + "/RecorderModule.so"},
                     {"DROVASK_RECORDER_LOG=" + log});
    ASSERT_TRUE(live.waitForOutput("MIDI:", 10.0)) << live.describe();
    ASSERT_EQ(server.runTool({"jack_bufsize", "512"}), 0);
    EXPECT_TRUE(live.waitForOutput("512 frames a cycle", 5.0)) << live.describe();
    live.send("quit");
    EXPECT_EQ(live.wait(10.0), 0) << live.describe();
    // The fake notes every processReplacing call too; those lines aside:
    std::istringstream lines(readWholeFile(log));
    std::string events;
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, 8, "process ") != 0)
            events += line + "\n";
    EXPECT_NE(events.find("block 256\nmains 1\nmains 0\nblock 512\nmains 1\n"), std::string::npos) << events;
}

TEST(LiveServerTest, NoServerSaysHowToStartOneAndExits1)
{
    ToolResult result = runTool({"live", "--server", "drovask-test-nobody-" + std::to_string(getpid())});
    EXPECT_EQ(result.exitCode, 1) << describe(result);
    EXPECT_NE(result.err.find("no JACK server"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("jackd -d alsa"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("pw-jack"), std::string::npos) << result.err;
}

TEST(LiveServerTest, ServerGoingAwayEndsWithExit1)
{
    LiveSession session(48000, 256);
    std::string error;
    ASSERT_TRUE(session.start(error)) << error;
    session.server.stop();
    EXPECT_EQ(session.live->wait(15.0), 1) << session.live->describe();
    EXPECT_NE(session.live->err().find("the JACK server went away"), std::string::npos) << session.live->describe();
}

enum class Ending { kSigint, kSigterm, kQuit };

class LiveExitTest : public testing::TestWithParam<Ending> {};

// Started with its default connections on $JACK_DEFAULT_SERVER, it keeps playing after the end of
// its input, and every ending closes the plug-in and prints the summary.
TEST_P(LiveExitTest, EndsCleanlyWithTheSummary)
{
    JackServer server(48000, 256);
    ASSERT_EQ(server.problem(), "") << "the JACK server could not be started";
    ScratchFolder folder;
    const std::string log = folder / "events.log";
    bool quit = GetParam() == Ending::kQuit;
    LiveProcess live({"--module", std::string(DROVASK_FAKE_DIR) + "/RecorderModule.so"},
                     {"JACK_DEFAULT_SERVER=" + server.name(), "DROVASK_RECORDER_LOG=" + log}, !quit);
    ASSERT_TRUE(live.waitForOutput("MIDI:", 10.0)) << live.describe();
    std::string out = live.out();
    EXPECT_NE(out.find("connected system:capture_1 -> drovask:in"), std::string::npos) << out;
    EXPECT_NE(out.find("connected drovask:out_left -> system:playback_1"), std::string::npos) << out;
    EXPECT_NE(out.find("connected drovask:out_right -> system:playback_2"), std::string::npos) << out;

    sleepSeconds(0.5);
    ASSERT_TRUE(live.running()) << live.describe();
    if (quit)
        live.send("quit");
    else
        live.signal(GetParam() == Ending::kSigint ? SIGINT : SIGTERM);
    EXPECT_EQ(live.wait(10.0), 0) << live.describe();
    EXPECT_TRUE(std::regex_search(live.out(), std::regex("\nStopped: [0-9]+ xruns?, peak DSP load [0-9.]+%\n")))
        << live.describe();
    std::string events = readWholeFile(log);
    EXPECT_NE(events.find("rate 48000\nblock 256\nmains 1\n"), std::string::npos) << events;
    EXPECT_NE(events.find("mains 0\nclose\n"), std::string::npos) << events;
}

INSTANTIATE_TEST_SUITE_P(Endings, LiveExitTest, testing::Values(Ending::kSigint, Ending::kSigterm, Ending::kQuit),
                         [](const testing::TestParamInfo<Ending>& info) {
                             return info.param == Ending::kSigint ? "Sigint" : info.param == Ending::kSigterm ? "Sigterm" : "Quit";
                         });

TEST(LiveStartupTest, BadOptionsAndPortsExit2)
{
    JackServer server(48000, 256);
    ASSERT_EQ(server.problem(), "") << "the JACK server could not be started";
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--cc", "130=DRIVE"}, "from 0 to 127"},
        {{"--cc", "5=NOPE"}, "no parameter 'NOPE'"},
        {{"--cc", "DRIVE"}, "N=NAME"},
        {{"--drive", "2"}, "outside the host range"},
        {{"--param", "NOPE=0.5"}, "no parameter 'NOPE'"},
        {{"--in", "nobody:out"}, "no port 'nobody:out'"},
        {{"--in", "system:playback_1"}, "is an input"},
        {{"--out", "system:capture_1"}, "is an output"},
        {{"--out", "system:playback_1,nobody:in"}, "no port 'nobody:in'"},
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--cab", "/nonexistent/cabinet.wav"}, "impulse response /nonexistent/cabinet.wav: No such file"},
        {{"--cab-length", "0"}, "--cab-length needs a number of milliseconds"},
    };
    for (const auto& [words, message] : cases) {
        std::vector<std::string> args = {"live", "--server", server.name()};
        args.insert(args.end(), words.begin(), words.end());
        ToolResult result = runTool(args);
        EXPECT_EQ(result.exitCode, 2) << words[0] << " " << (words.size() > 1 ? words[1] : "") << "\n" << describe(result);
        EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
    }
}

// -v says the module, its settings and the delay told to JACK on stderr; -q keeps stdout for the
// answers asked for ('show'), without the start-up lines, the confirmations or the summary.
TEST(LiveStartupTest, VerboseAndQuiet)
{
    JackServer server(48000, 256);
    ASSERT_EQ(server.problem(), "") << "the JACK server could not be started";
    {
        LiveProcess live({"--server", server.name(), "--no-connect", "-v", "--drive", "0.7"});
        ASSERT_TRUE(live.waitForOutput("MIDI:", 10.0)) << live.describe();
        live.send("quit");
        EXPECT_EQ(live.wait(10.0), 0) << live.describe();
        const std::string err = live.err();
        for (const char* said : {"\"Drovask_fixed\" by \"Quenmoor\"", "settings: DRIVE=0.7, BASS=0.5",
                                 "delay 189 frames, reported to JACK (Drovask_fixed's chain delay)"})
            EXPECT_NE(err.find(said), std::string::npos) << said << "\n" << live.describe();
    }
    LiveProcess quiet({"--server", server.name(), "--no-connect", "-q", "--"});
    quiet.send("master 0.25");
    quiet.send("show");
    quiet.send("quit");
    EXPECT_EQ(quiet.wait(15.0), 0) << quiet.describe();
    const std::string out = quiet.out();
    EXPECT_EQ(shownValue(out, "MASTER"), "0.25") << out;
    for (const char* unsaid : {"MIDI:", "on JACK at", "MASTER 0.25\n", "Stopped:"})
        EXPECT_EQ(out.find(unsaid), std::string::npos) << unsaid << "\n" << quiet.describe();
    EXPECT_EQ(quiet.err(), "");
}

// Reads "cycles N allocations M" from the probe's report.
bool readAllocationReport(const std::string& path, long& cycles, long& allocations)
{
    std::istringstream report(readWholeFile(path));
    std::string word;
    report >> word >> cycles >> word >> allocations;
    return !report.fail();
}

TEST(LiveRealtimeTest, ProcessCallbackAllocatesNothingWhileSettingsChange)
{
    constexpr int kRate = 48000;
    constexpr int kPeriod = 64;
    ScratchFolder folder;
    const std::string report = folder / "allocations.txt";
    const std::string preset = folder / "preset.txt";
    {
        std::ofstream file(preset);
        file << "DRIVE=0.9\nBASS=0.2\nPOWER AMP=0.8\n";
    }
    LiveSession session(kRate, kPeriod);
    std::string error;
    ASSERT_TRUE(session.start(error, {}, {"LD_PRELOAD=" DROVASK_ALLOCATION_PROBE, "DROVASK_ALLOCATION_REPORT=" + report}))
        << error;
    ASSERT_TRUE(session.rig.connect(JackRig::kPlayerMidiPort, "drovask:midi_in"));
    session.rig.streamControllers(25, true);
    std::vector<float> tone = steadyTone(kRate, 4 * kRate);
    session.rig.start(tone, tone.size(), session.rig.frameTime() + kRate / 5);

    // A few thousand cycles, each with a controller message, and commands in between; on a loaded
    // machine the server's cycles come slower, so the count decides, not the clock.
    constexpr std::uint64_t kCycles = 3000;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int i = 0; session.rig.controllersStreamed() < kCycles && std::chrono::steady_clock::now() < deadline; ++i) {
        session.live->send(i % 50 == 0 ? "load " + preset : "drive " + std::to_string((i % 100) / 100.0));
        sleepSeconds(0.002);
    }
    session.rig.streamControllers(25, false);
    std::uint64_t streamed = session.rig.controllersStreamed();
    session.live->send("quit");
    ASSERT_EQ(session.live->wait(10.0), 0) << session.live->describe();

    long cycles = 0;
    long allocations = -1;
    ASSERT_TRUE(readAllocationReport(report, cycles, allocations)) << readWholeFile(report);
    EXPECT_GE(streamed, kCycles);
    EXPECT_GE(static_cast<std::uint64_t>(cycles), streamed);
    EXPECT_EQ(allocations, 0) << "over " << cycles << " cycles";
}

// The same with a cabinet from the start and `cab` switches among a file, the speaker and none,
// each made on the main thread and crossfaded in the callback.
TEST(LiveRealtimeTest, ProcessCallbackAllocatesNothingWithACabinetAndItsSwitches)
{
    constexpr int kRate = 44100;
    constexpr int kPeriod = 64;
    ScratchFolder folder;
    const std::string report = folder / "allocations.txt";
    const std::string ir = folder / "cabinet.wav";
    ASSERT_TRUE(writeStereoImpulseResponse(ir));
    LiveSession session(kRate, kPeriod);
    std::string error;
    ASSERT_TRUE(session.start(error, {"--cab", ir},
                              {"LD_PRELOAD=" DROVASK_ALLOCATION_PROBE, "DROVASK_ALLOCATION_REPORT=" + report}))
        << error;
    ASSERT_TRUE(session.rig.connect(JackRig::kPlayerMidiPort, "drovask:midi_in"));
    session.rig.streamControllers(25, true);
    std::vector<float> tone = steadyTone(kRate, 4 * kRate);
    session.rig.start(tone, tone.size(), session.rig.frameTime() + kRate / 5);

    constexpr std::uint64_t kCycles = 3000;
    const std::string cabinets[] = {"speaker", ir, "none", ir};
    int switches = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int i = 0; session.rig.controllersStreamed() < kCycles && std::chrono::steady_clock::now() < deadline; ++i) {
        if (i % 10 == 0) {
            session.live->send("cab " + cabinets[switches % 4]);
            ++switches;
        } else {
            session.live->send("drive " + std::to_string((i % 100) / 100.0));
        }
        sleepSeconds(0.004);
    }
    session.rig.streamControllers(25, false);
    std::uint64_t streamed = session.rig.controllersStreamed();
    session.live->send("quit");
    ASSERT_EQ(session.live->wait(10.0), 0) << session.live->describe();
    EXPECT_EQ(session.live->err().find("error"), std::string::npos) << session.live->err();

    long cycles = 0;
    long allocations = -1;
    ASSERT_TRUE(readAllocationReport(report, cycles, allocations)) << readWholeFile(report);
    EXPECT_GE(streamed, kCycles);
    EXPECT_GE(switches, 20);
    EXPECT_GE(static_cast<std::uint64_t>(cycles), streamed);
    EXPECT_EQ(allocations, 0) << "over " << cycles << " cycles";
}

TEST(LiveRealtimeTest, TheProbeSeesAPluginThatAllocates)
{
    ScratchFolder folder;
    const std::string report = folder / "allocations.txt";
    LiveSession session(48000, 256);
    std::string error;
    ASSERT_TRUE(session.start(error, {"--module", std::string(DROVASK_FAKE_DIR) + "/AllocatingModule.so"},
                              {"LD_PRELOAD=" DROVASK_ALLOCATION_PROBE, "DROVASK_ALLOCATION_REPORT=" + report}))
        << error;
    sleepSeconds(0.5);
    session.live->send("quit");
    ASSERT_EQ(session.live->wait(10.0), 0) << session.live->describe();
    long cycles = 0;
    long allocations = 0;
    ASSERT_TRUE(readAllocationReport(report, cycles, allocations)) << readWholeFile(report);
    EXPECT_GT(cycles, 0);
    EXPECT_GE(allocations, cycles);
}

}  // namespace
