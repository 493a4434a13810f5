// SPDX-License-Identifier: GPL-3.0-or-later
#include "JackRig.h"

#include <jack/midiport.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

// Runs a playing and a recording JACK client whose process callbacks share state with the test's
// thread through atomics. open() has to succeed before the other calls, since they use the client
// handles. start() and sendController() fill in plain data and then set a flag; play() and
// record() look at that flag each cycle, compare the cycle's frame time with the wanted one and
// begin there. Results come back the same way: data first, then the counter or flag that
// waitRecorded() or the caller polls.
jack_client_t* openClient(const char* name, const std::string& server)
{
    jack_status_t status{};
    // With the exact name demanded, a name already taken makes the open fail instead of yielding a
    // renamed client, whose ports would no longer match the fixed names in the header.
    // JackServerName is what makes JACK read the trailing server argument.
    return jack_client_open(name, static_cast<jack_options_t>(JackNoStartServer | JackServerName | JackUseExactName),
                            &status, server.c_str());
}

}  // namespace

JackRig::~JackRig()
{
    // Either pointer may be null after a failed open(), which leaves cleaning up the other client
    // to this loop.
    for (jack_client_t* client : {player_, recorder_})
        if (client != nullptr) {
            jack_deactivate(client);
            jack_client_close(client);
        }
}

bool JackRig::open(const std::string& server, std::string& error)
{
    player_ = openClient("player", server);
    recorder_ = openClient("recorder", server);
    if (player_ == nullptr || recorder_ == nullptr) {
        error = "cannot open the test's JACK clients on '" + server + "'";
        return false;
    }
    out_ = jack_port_register(player_, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    midiOut_ = jack_port_register(player_, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    in_[0] = jack_port_register(recorder_, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    in_[1] = jack_port_register(recorder_, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    if (out_ == nullptr || midiOut_ == nullptr || in_[0] == nullptr || in_[1] == nullptr) {
        error = "cannot register the test's JACK ports";
        return false;
    }
    // Callbacks are set before activation, as JACK requires, and after the ports exist, so that no
    // cycle runs with a null port.
    jack_set_process_callback(player_, playThunk, this);
    jack_set_process_callback(recorder_, recordThunk, this);
    if (jack_activate(player_) != 0 || jack_activate(recorder_) != 0) {
        error = "cannot activate the test's JACK clients";
        return false;
    }
    return true;
}

bool JackRig::waitForPort(const std::string& name, double seconds, bool connected) const
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The port is looked up before the clock is, so even a wait of 0 seconds tests it once.
    do {
        jack_port_t* port = jack_port_by_name(player_, name.c_str());
        if (port != nullptr && (!connected || jack_port_connected(port) > 0))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

bool JackRig::connect(const std::string& from, const std::string& to) const
{
    // JACK also reports an existing connection as an error, so connecting the same pair twice
    // gives false.
    return jack_connect(player_, from.c_str(), to.c_str()) == 0;
}

jack_latency_range_t JackRig::latency(const std::string& name, jack_latency_callback_mode_t mode) const
{
    // Both ends stay at 4294967295 when no port has that name, which tells a missing port from a
    // latency of 0.
    jack_latency_range_t range{~0u, ~0u};
    if (jack_port_t* port = jack_port_by_name(player_, name.c_str()))
        jack_port_get_latency_range(port, mode, &range);
    return range;
}

jack_nframes_t JackRig::sampleRate() const { return jack_get_sample_rate(player_); }
jack_nframes_t JackRig::frameTime() const { return jack_frame_time(player_); }

void JackRig::start(const std::vector<float>& signal, std::size_t frames, jack_nframes_t startFrame)
{
    signal_ = signal;
    wanted_ = frames;
    left.assign(frames, 0.0f);
    right.assign(frames, 0.0f);
    recorded_ = 0;
    playing_ = false;
    recording_ = false;
    startFrame_ = startFrame;
    // Stored last: a callback that sees the first arming also sees the signal, the sized vectors
    // and the start frame.
    armed_.store(true);
}

bool JackRig::waitRecorded(double seconds) const
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // Before start() both counts are 0 and would pass for a finished recording, hence the test of
    // armed_.
    while (recorded_.load() < wanted_ || !armed_.load()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void JackRig::sendController(int controller, int value, jack_nframes_t atFrame)
{
    // MIDI data bytes have 7 bits, so larger numbers wrap: 200 is sent as 72. The status byte
    // keeps its initial 0xB0.
    controllerMessage_[1] = static_cast<unsigned char>(controller & 127);
    controllerMessage_[2] = static_cast<unsigned char>(value & 127);
    controllerFrame_ = atFrame;
    controllerSent_ = false;
    // Set after the message and its frame, so that play() cannot pick up a half-written request.
    controllerPending_.store(true);
}

void JackRig::streamControllers(int controller, bool on)
{
    streamController_ = controller;
    streaming_.store(on);
}

int JackRig::playThunk(jack_nframes_t frames, void* self) { return static_cast<JackRig*>(self)->play(frames); }
int JackRig::recordThunk(jack_nframes_t frames, void* self) { return static_cast<JackRig*>(self)->record(frames); }

// Time comparisons are made on differences, so that the 32-bit frame counter may wrap.
static bool reached(jack_nframes_t now, jack_nframes_t target)
{
    // With target 4294967290 and now 5 the difference wraps to 11, so the target is reached; the
    // other way round it is -11, so it is not. This holds while the two times lie less than 2^31
    // frames apart.
    return static_cast<std::int32_t>(now - target) >= 0;
}

int JackRig::play(jack_nframes_t frames)
{
    // The frame time at which this cycle began; record() compares the same clock with the same
    // start frame, so both begin in the same cycle.
    jack_nframes_t cycle = jack_last_frame_time(player_);
    float* out = static_cast<float*>(jack_port_get_buffer(out_, frames));
    // JACK does not clear output buffers, so silence is written first and covers the time before
    // and after the signal.
    std::fill(out, out + frames, 0.0f);
    if (armed_.load() && (playing_.load() || reached(cycle, startFrame_.load()))) {
        if (!playing_.load()) {
            playStart_ = cycle;
            played_ = 0;
            playing_ = true;
        }
        // For a signal of 1000 frames in cycles of 256, the fourth cycle copies 232 samples and
        // leaves 24 silent. played_ then stands at 1024, past the end, and later cycles copy
        // nothing.
        for (std::size_t i = 0; i < frames && played_ + i < signal_.size(); ++i)
            out[i] = signal_[played_ + i];
        played_ += frames;
    }

    void* midi = jack_port_get_buffer(midiOut_, frames);
    // A MIDI output buffer must be cleared in every cycle before events are written, or old events
    // could go out again.
    jack_midi_clear_buffer(midi);
    if (controllerPending_.load() && reached(cycle, controllerFrame_.load())) {
        // If the event does not fit, the request stays pending and the next cycle tries again.
        if (jack_midi_event_write(midi, 0, controllerMessage_, 3) == 0) {
            // The cycle is stored before controllerSent_, so whoever sees the flag set reads the
            // matching time.
            controllerCycle_ = cycle;
            controllerPending_ = false;
            controllerSent_.store(true);
        }
    } else if (streaming_.load()) {
        // The count grows only when a message was accepted, so the values run 126, 127, 0 without
        // a hole. A cycle that handles a due single message streams nothing.
        std::uint64_t count = streamed_.load();
        unsigned char message[3] = {0xB0, static_cast<unsigned char>(streamController_.load() & 127),
                                    static_cast<unsigned char>(count % 128)};
        if (jack_midi_event_write(midi, 0, message, 3) == 0)
            streamed_.store(count + 1);
    }
    return 0;
}

int JackRig::record(jack_nframes_t frames)
{
    jack_nframes_t cycle = jack_last_frame_time(recorder_);
    // Checked ahead of the armed test, so gaps count from activation on, not just while recording.
    // hadCycle_ exempts the first cycle, which has no predecessor.
    if (hadCycle_ && cycle != nextCycle_)
        gaps_.fetch_add(1);
    hadCycle_ = true;
    nextCycle_ = cycle + frames;
    if (!armed_.load() || !(recording_.load() || reached(cycle, startFrame_.load())))
        return 0;
    if (!recording_.load()) {
        recordStart_ = cycle;
        recording_ = true;
    }
    std::size_t done = recorded_.load();
    // Clipped to what is still wanted: with 768 of 1000 frames done, a cycle of 256 adds 232. Once
    // complete, the count is 0 and the vectors are no longer written.
    std::size_t count = std::min<std::size_t>(frames, wanted_ - done);
    const float* first = static_cast<const float*>(jack_port_get_buffer(in_[0], frames));
    const float* second = static_cast<const float*>(jack_port_get_buffer(in_[1], frames));
    std::copy(first, first + count, left.begin() + static_cast<std::ptrdiff_t>(done));
    std::copy(second, second + count, right.begin() + static_cast<std::ptrdiff_t>(done));
    // Published after both copies, so that a true result from waitRecorded() means left and right
    // are filled.
    recorded_.store(done + count);
    return 0;
}
