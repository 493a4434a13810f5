// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The test's own JACK clients around `drovask live`: "player" plays a signal (and MIDI controller
// messages) into it and "recorder" records its two outputs. Two clients keep the graph free of
// loops (player -> drovask -> recorder), so that all three run in the same cycle, in that order:
// what the recorder takes in a cycle is what drovask made of the player's frames of that cycle.
// Playing and recording start together, at the first cycle that begins at or after a chosen
// frame time.

#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class JackRig {
public:
    JackRig() = default;
    ~JackRig();
    JackRig(const JackRig&) = delete;
    JackRig& operator=(const JackRig&) = delete;

    // Opens and activates both clients on the server; false with error on failure.
    bool open(const std::string& server, std::string& error);

    static constexpr const char* kPlayerPort = "player:out";
    static constexpr const char* kPlayerMidiPort = "player:midi_out";
    static constexpr const char* kRecorderPorts = "recorder:in_1,recorder:in_2";

    // Waits until the port exists (and, with connected, has a connection).
    bool waitForPort(const std::string& name, double seconds, bool connected = false) const;
    bool connect(const std::string& from, const std::string& to) const;
    // The range the port reports for mode.
    jack_latency_range_t latency(const std::string& port, jack_latency_callback_mode_t mode) const;

    jack_nframes_t sampleRate() const;
    jack_nframes_t frameTime() const;  // now, estimated

    // Plays signal (then silence) and records frames frames of both inputs, from the first cycle
    // that begins at or after the frame time startFrame.
    void start(const std::vector<float>& signal, std::size_t frames, jack_nframes_t startFrame);
    // Waits until the recording is complete.
    bool waitRecorded(double seconds) const;

    // Sends controller `controller` with `value` (channel 1) at the start of the first cycle that
    // begins at or after atFrame; the cycle's frame time comes back from controllerCycle() once sent.
    void sendController(int controller, int value, jack_nframes_t atFrame);
    bool controllerSent() const { return controllerSent_.load(); }
    jack_nframes_t controllerCycle() const { return controllerCycle_.load(); }
    // Sends a controller message in every cycle (values running 0..127) while on.
    void streamControllers(int controller, bool on);
    std::uint64_t controllersStreamed() const { return streamed_.load(); }

    // The recording, and the frame time where it began. Playing and recording go on frame by
    // frame from there; gaps counts the cycles whose frame time did not follow on from the one
    // before (the server's clock jumps when it changes its buffer size).
    std::vector<float> left;
    std::vector<float> right;
    jack_nframes_t recordStart() const { return recordStart_.load(); }
    jack_nframes_t playStart() const { return playStart_.load(); }
    int gaps() const { return gaps_.load(); }

private:
    static int playThunk(jack_nframes_t frames, void* self);
    static int recordThunk(jack_nframes_t frames, void* self);
    int play(jack_nframes_t frames);
    int record(jack_nframes_t frames);

    jack_client_t* player_ = nullptr;
    jack_client_t* recorder_ = nullptr;
    jack_port_t* out_ = nullptr;
    jack_port_t* midiOut_ = nullptr;
    jack_port_t* in_[2] = {nullptr, nullptr};

    std::vector<float> signal_;
    std::size_t wanted_ = 0;
    std::atomic<bool> armed_{false};
    std::atomic<jack_nframes_t> startFrame_{0};
    std::atomic<bool> playing_{false};
    std::atomic<jack_nframes_t> playStart_{0};
    std::size_t played_ = 0;  // frames of the signal given so far
    std::atomic<bool> recording_{false};
    std::atomic<jack_nframes_t> recordStart_{0};
    std::atomic<std::size_t> recorded_{0};
    bool hadCycle_ = false;
    jack_nframes_t nextCycle_ = 0;
    std::atomic<int> gaps_{0};

    std::atomic<bool> controllerPending_{false};
    std::atomic<bool> controllerSent_{false};
    std::atomic<jack_nframes_t> controllerFrame_{0};
    std::atomic<jack_nframes_t> controllerCycle_{0};
    unsigned char controllerMessage_[3] = {0xB0, 0, 0};
    std::atomic<bool> streaming_{false};
    std::atomic<int> streamController_{0};
    std::atomic<std::uint64_t> streamed_{0};
};
