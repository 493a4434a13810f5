// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The JACK side of 'drovask live': one client with an audio input, two audio outputs and a MIDI
// input, whose process callback runs the plug-in on the port buffers. The callback allocates
// nothing, locks nothing and does no I/O: it applies the queued parameter changes and the mapped
// MIDI controllers of the cycle, calls processReplacing, then runs the cabinet switch on the two
// output buffers in place. A new buffer size or sample rate
// suspends the plug-in, tells it the new value and resumes it, between two cycles. The outputs
// report the chain's delay (chainLatencyFrames) to JACK. libjack's own messages go to stderr as
// "drovask: jack: ..." only when showServerMessages is on (-v); the tool says what matters itself.

#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/cabinet/CabinetSwitch.h"
#include "host/live/MidiMap.h"
#include "host/live/ParameterQueue.h"
#include "host/vsthost/BlockRunner.h"
#include "host/vsthost/ModuleLoader.h"

class JackSession {
public:
    JackSession();
    ~JackSession();
    JackSession(const JackSession&) = delete;
    JackSession& operator=(const JackSession&) = delete;

    // Whether libjack's own error and info lines are shown (on stderr); off by default.
    static void showServerMessages(bool show);

    // Connects to the server (serverName empty: libjack's default, $JACK_DEFAULT_SERVER or
    // "default") without ever starting one. With exactName the client gets clientName or
    // nothing: a name in use is an error that says so. Otherwise JACK may change a name in use
    // (drovask-01), which nameChanged() then tells. On failure returns false and sets error;
    // noServer() then tells whether no server was running.
    bool open(const std::string& clientName, const std::string& serverName, bool exactName, std::string& error);
    bool noServer() const { return noServer_; }
    bool nameChanged() const { return nameChanged_; }
    // Whether a new rate or buffer size of the server is said on stdout (not with -q).
    void sayChanges(bool say) { sayChanges_ = say; }

    std::string clientName() const;
    double sampleRate() const { return sampleRate_.load(); }
    jack_nframes_t bufferSize() const { return bufferSize_.load(); }

    // Registers the ports and the callbacks. The plug-in must be open (resumed) at the server's
    // rate and buffer size; values holds one published value per parameter, which MIDI updates;
    // the cabinet runs after the plug-in and must outlive the client.
    bool prepare(ModuleLoader& loader, ParameterQueue& queue, const MidiMap& midi, std::atomic<float>* values,
                 CabinetSwitch& cabinet, std::string& error);
    bool activate(std::string& error);

    // The full names of this client's ports.
    std::string inputPortName() const;
    std::string outputPortName(int which) const;
    std::string midiPortName() const;

    // An existing port of the server that carries audio and is a source (capture) or a sink.
    bool checkAudioPort(const std::string& name, bool source, std::string& error) const;
    // The physical audio capture (source) or playback ports, in the server's order.
    std::vector<std::string> physicalPorts(bool source) const;
    bool connect(const std::string& from, const std::string& to, std::string& error);

    // Readable when the server went away; the main loop polls it.
    int wakeDescriptor() const { return wakePipe_[0]; }
    bool serverGone() const { return serverGone_.load(); }
    std::string shutdownReason() const;
    // Called by the main loop: republishes the latency after a rate change.
    void serviceLatency();

    // The watchdog, called by the main loop a few times a second: true once the server, active
    // and not freewheeling, has delivered no cycle for kStallSeconds (stopped or hung without
    // closing the connection, which JACK then never reports). It counts only the time the main
    // loop itself ran, and only after a first cycle.
    static constexpr double kStallSeconds = 2.0;
    bool stalled();
    bool hasStalled() const { return stalled_; }  // what stalled() last found, without looking again
    bool abandoned() const { return abandoned_.load(); }
    // After a stall: keeps the callback out of the plug-in for good and closes the client,
    // waiting for the close at most kCloseWaitSeconds (a stopped server holds it); the object
    // must then outlive the process, since the server may yet call the callback.
    static constexpr double kCloseWaitSeconds = 2.0;
    void abandon();

    // Whether MIDI set the parameter since the last call (for the main loop's echo).
    bool takeMidiChange(std::size_t index);

    int xruns() const { return xruns_.load(); }
    // The share of a cycle's time spent in the process callback: at its peak, and JACK's own
    // measure of the whole graph's load now, both in percent.
    float peakLoadPercent() const { return peakLoad_.load() * 100.0f; }
    float serverLoadPercent() const;
    std::uint64_t cycles() const { return cycles_.load(); }

    // Held around the plug-in's dispatcher calls made outside the process callback (the server's
    // changes on JACK's thread, the texts of `show` on the main thread): a plug-in need not take
    // them from two threads at once. The process callback never takes it.
    std::mutex& dispatcherMutex() { return dispatcherMutex_; }

    // Deactivates and closes the client; the plug-in stays open. Safe to call twice.
    void close();

private:
    static int processThunk(jack_nframes_t frames, void* self);
    static int bufferSizeThunk(jack_nframes_t frames, void* self);
    static int sampleRateThunk(jack_nframes_t rate, void* self);
    static int xrunThunk(void* self);
    static void latencyThunk(jack_latency_callback_mode_t mode, void* self);
    static void shutdownThunk(jack_status_t code, const char* reason, void* self);
    static void freewheelThunk(int starting, void* self);

    int process(jack_nframes_t frames);
    void reconfigure(jack_nframes_t bufferSize, double sampleRate);
    void latency(jack_latency_callback_mode_t mode);
    void silenceOutputs(jack_nframes_t frames);

    jack_client_t* client_ = nullptr;
    bool noServer_ = false;
    bool nameChanged_ = false;
    bool sayChanges_ = true;
    bool active_ = false;
    jack_port_t* input_ = nullptr;
    jack_port_t* outputs_[2] = {nullptr, nullptr};
    jack_port_t* midiInput_ = nullptr;

    ModuleLoader* loader_ = nullptr;
    AEffect* effect_ = nullptr;
    ParameterQueue* queue_ = nullptr;
    const MidiMap* midi_ = nullptr;
    std::atomic<float>* values_ = nullptr;
    CabinetSwitch* cabinet_ = nullptr;
    std::unique_ptr<BlockRunner> runner_;  // replaced only while the callback is held off

    std::atomic<double> sampleRate_{0.0};
    std::atomic<jack_nframes_t> bufferSize_{0};
    // The callback sets busy_ while it runs and stays out while held_ is set; reconfigure sets
    // held_ and waits for busy_ to clear (both sequentially consistent, so one sees the other).
    std::atomic<bool> busy_{false};
    std::atomic<bool> held_{false};
    std::atomic<bool> latencyChanged_{false};
    std::mutex dispatcherMutex_;

    std::atomic<int> xruns_{0};
    std::atomic<float> peakLoad_{0.0f};
    std::atomic<std::uint64_t> cycles_{0};
    std::atomic<bool> serverGone_{false};
    std::atomic<bool> freewheeling_{false};
    std::atomic<bool> abandoned_{false};  // after abandon(): no callback touches the plug-in
    std::unique_ptr<std::atomic<bool>[]> midiTouched_;  // one per parameter, set by the callback
    std::size_t midiTouchedCount_ = 0;
    // The watchdog's state, the main loop's only.
    std::uint64_t watchedCycles_ = 0;
    double quietSince_ = 0.0;
    double lastWatch_ = 0.0;
    bool stalled_ = false;
    char shutdownReason_[256] = {};
    int wakePipe_[2] = {-1, -1};
};
