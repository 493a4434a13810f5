#pragma once
// The JACK side of 'drovask live': one client with an audio input, two audio outputs and a MIDI
// input, whose process callback runs the plug-in on the port buffers. The callback allocates
// nothing, locks nothing and does no I/O: it applies the queued parameter changes and the mapped
// MIDI controllers of the cycle, calls processReplacing, then runs the cabinet switch on the two
// output buffers in place. A new buffer size or sample rate
// suspends the plug-in, tells it the new value and resumes it, between two cycles. The outputs
// report the chain's delay (chainLatencyFrames) to JACK.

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

    // Connects to the server (serverName empty: libjack's default, $JACK_DEFAULT_SERVER or
    // "default") without ever starting one. On failure returns false and sets error; noServer()
    // then tells whether no server was running.
    bool open(const std::string& clientName, const std::string& serverName, std::string& error);
    bool noServer() const { return noServer_; }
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

    int process(jack_nframes_t frames);
    void reconfigure(jack_nframes_t bufferSize, double sampleRate);
    void latency(jack_latency_callback_mode_t mode);
    void silenceOutputs(jack_nframes_t frames);

    jack_client_t* client_ = nullptr;
    bool noServer_ = false;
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
    char shutdownReason_[256] = {};
    int wakePipe_[2] = {-1, -1};
};
