// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/live/JackSession.h"

#include <jack/midiport.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "host/vsthost/ChainLatency.h"
#include "vst/Opcodes.h"

// The callback shares these with other threads; they must never take a lock.
static_assert(std::atomic<float>::is_always_lock_free && std::atomic<double>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free && std::atomic<jack_nframes_t>::is_always_lock_free,
              "the process callback's atomics must be lock-free");

namespace {

// At file level because libjack's message callbacks get the text alone, with no pointer to a
// session.
std::atomic<bool> jackMessagesShown{false};

// libjack's error and info lines, from any of its threads: a line on the stack, one write.
void jackText(const char* text)
{
    if (!jackMessagesShown.load(std::memory_order_relaxed))
        return;
    char line[1024];
    int length = std::snprintf(line, sizeof line, "drovask: jack: %s\n", text);
    if (length <= 0)
        return;
    // snprintf returns the length the whole text needs, not what fitted: at 2000 the size becomes
    // 1023, and the last character kept gives way to the line break.
    std::size_t size = std::min(static_cast<std::size_t>(length), sizeof line - 1);
    if (line[size - 1] != '\n')
        line[size - 1] = '\n';
    if (write(STDERR_FILENO, line, size) < 0) {
        // Nowhere else to say it.
    }
}

std::string hexStatus(jack_status_t status)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(status));
    return text;
}

// Whether a client of that name is on the server, asked through a client of our own: jackd2
// answers an exact name in use with JackFailure|JackServerError, not JackNameNotUnique.
bool clientNameTaken(const std::string& name, int options, const std::string& serverName)
{
    // The options come without JackUseExactName, so a second probe at the same moment can be
    // renamed by the server rather than refused.
    jack_status_t status{};
    jack_client_t* probe = jack_client_open("drovask-probe", static_cast<jack_options_t>(options), &status,
                                            serverName.empty() ? nullptr : serverName.c_str());
    if (probe == nullptr)
        return false;
    char* uuid = jack_get_uuid_for_client_name(probe, name.c_str());
    jack_client_close(probe);
    // A null answer means no client has that name; otherwise the string belongs to the caller and
    // goes back through jack_free.
    if (uuid == nullptr)
        return false;
    jack_free(uuid);
    return true;
}

// The monotonic clock keeps a change of the system's time out of the load that process() measures
// and the silence that stalled() measures.
double secondsNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

const char* const kPortNames[] = {"out_left", "out_right"};

}  // namespace

// Both ends are non-blocking, so the write in shutdownThunk can't hold up libjack's thread. If the
// pipe can't be made, both stay -1, which the destructor and shutdownThunk test for.
JackSession::JackSession()
{
    if (pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        wakePipe_[0] = wakePipe_[1] = -1;
}

// The client goes before the pipe, because shutdownThunk writes into the pipe from a libjack
// thread. The plain close() is the member; ::close is the system call.
JackSession::~JackSession()
{
    close();
    for (int fd : wakePipe_)
        if (fd >= 0)
            ::close(fd);
}

void JackSession::showServerMessages(bool show) { jackMessagesShown.store(show); }

bool JackSession::open(const std::string& clientName, const std::string& serverName, bool exactName,
                       std::string& error)
{
    // libjack explains a missing server or a lost connection at length; the messages here say
    // what matters once, and libjack's lines show with -v.
    jack_set_error_function(jackText);
    jack_set_info_function(jackText);
    jack_status_t status{};
    // JackServerName makes libjack read the extra server name argument, so the flag and the name
    // must be given together. JackUseExactName is added only in the call below, which leaves these
    // options fit for the probe.
    int options = JackNoStartServer | (serverName.empty() ? 0 : JackServerName);
    client_ = jack_client_open(clientName.c_str(), static_cast<jack_options_t>(options | (exactName ? JackUseExactName : 0)),
                               &status, serverName.empty() ? nullptr : serverName.c_str());
    if (client_ == nullptr) {
        const char* environment = std::getenv("JACK_DEFAULT_SERVER");
        std::string server = !serverName.empty() ? serverName : environment != nullptr ? environment : "default";
        noServer_ = (status & JackServerFailed) != 0;
        if (noServer_)
            error = "no JACK server named '" + server +
                    "' is running; drovask does not start one. Start one first, e.g. 'jackd -d alsa' "
                    "(or qjackctl), or run under PipeWire as 'pw-jack drovask live'";
        else if (exactName && clientNameTaken(clientName, options, serverName))
            error = "the JACK client name '" + clientName + "' is taken on the server '" + server +
                    "' (another drovask live?): choose another with --name (status " + hexStatus(status) + ")";
        else
            error = "cannot open the JACK client '" + clientName + "' on the server '" + server + "' (status " +
                    hexStatus(status) + ")";
        return false;
    }
    // Without exactName the server may alter a name in use; the status bit or a differing name
    // shows it, and clientName() gives the name really held.
    nameChanged_ = (status & JackNameNotUnique) != 0 || clientName != jack_get_client_name(client_);
    sampleRate_ = static_cast<double>(jack_get_sample_rate(client_));
    bufferSize_ = jack_get_buffer_size(client_);
    return true;
}

std::string JackSession::clientName() const { return client_ != nullptr ? jack_get_client_name(client_) : ""; }

// Comes after a successful open() and before activate(), since process() uses what is stored here
// without testing it. The loader, queue, map, values and cabinet are kept as plain pointers, so
// they must outlive the callbacks.
bool JackSession::prepare(ModuleLoader& loader, ParameterQueue& queue, const MidiMap& midi,
                          std::atomic<float>* values, CabinetSwitch& cabinet, std::string& error)
{
    loader_ = &loader;
    effect_ = loader.effect();
    queue_ = &queue;
    midi_ = &midi;
    values_ = values;
    cabinet_ = &cabinet;
    // Sized for the server's present cycle; reconfigure() makes a new one when that changes.
    runner_ = std::make_unique<BlockRunner>(effect_, static_cast<VstInt32>(bufferSize_.load()));
    // One flag for each parameter, raised by process() on a MIDI change and lowered by
    // takeMidiChange(). A plug-in without parameters gets an empty array, and the count keeps
    // lookups out of it.
    midiTouchedCount_ = effect_->numParams > 0 ? static_cast<std::size_t>(effect_->numParams) : 0;
    midiTouched_ = std::make_unique<std::atomic<bool>[]>(midiTouchedCount_);

    input_ = jack_port_register(client_, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    for (int i = 0; i < 2; ++i)
        outputs_[i] = jack_port_register(client_, kPortNames[i], JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    midiInput_ = jack_port_register(client_, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (input_ == nullptr || outputs_[0] == nullptr || outputs_[1] == nullptr || midiInput_ == nullptr) {
        error = "cannot register the JACK ports of '" + clientName() + "'";
        return false;
    }
    // The chain stops at the first refusal. The callbacks are set while the client is still
    // inactive, as JACK requires.
    if (jack_set_process_callback(client_, processThunk, this) != 0 ||
        jack_set_buffer_size_callback(client_, bufferSizeThunk, this) != 0 ||
        jack_set_sample_rate_callback(client_, sampleRateThunk, this) != 0 ||
        jack_set_xrun_callback(client_, xrunThunk, this) != 0 ||
        jack_set_latency_callback(client_, latencyThunk, this) != 0 ||
        jack_set_freewheel_callback(client_, freewheelThunk, this) != 0) {
        error = "cannot set the JACK callbacks";
        return false;
    }
    jack_on_info_shutdown(client_, shutdownThunk, this);
    return true;
}

bool JackSession::activate(std::string& error)
{
    if (jack_activate(client_) != 0) {
        error = "cannot activate the JACK client '" + clientName() + "'";
        return false;
    }
    // Set only on success, since close() deactivates and stalled() watches on the strength of it.
    active_ = true;
    return true;
}

std::string JackSession::inputPortName() const { return jack_port_name(input_); }
std::string JackSession::outputPortName(int which) const { return jack_port_name(outputs_[which]); }
std::string JackSession::midiPortName() const { return jack_port_name(midiInput_); }

// JACK names a direction from the port's own side: a capture port gives audio to clients, so it is
// an output. With source true the port must therefore carry JackPortIsOutput.
bool JackSession::checkAudioPort(const std::string& name, bool source, std::string& error) const
{
    jack_port_t* port = jack_port_by_name(client_, name.c_str());
    if (port == nullptr) {
        error = "the JACK server has no port '" + name + "' (list them with 'jack_lsp')";
        return false;
    }
    if (std::strcmp(jack_port_type(port), JACK_DEFAULT_AUDIO_TYPE) != 0) {
        error = "the JACK port '" + name + "' does not carry audio";
        return false;
    }
    bool isSource = (jack_port_flags(port) & JackPortIsOutput) != 0;
    if (isSource != source) {
        error = "the JACK port '" + name + "' is " +
                (source ? "an input; the amplifier's input needs a capture (output) port"
                        : "an output; the amplifier's outputs need playback (input) ports");
        return false;
    }
    return true;
}

std::vector<std::string> JackSession::physicalPorts(bool source) const
{
    std::vector<std::string> names;
    unsigned long flags = JackPortIsPhysical | (source ? JackPortIsOutput : JackPortIsInput);
    const char** ports = jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE, flags);
    // No match comes back as null, not as an empty list. Otherwise the names are copied before the
    // array is freed.
    if (ports == nullptr)
        return names;
    for (const char** port = ports; *port != nullptr; ++port)
        names.emplace_back(*port);
    jack_free(ports);
    return names;
}

bool JackSession::connect(const std::string& from, const std::string& to, std::string& error)
{
    int result = jack_connect(client_, from.c_str(), to.c_str());
    // EEXIST means the two ports are connected already, which is the result wanted.
    if (result != 0 && result != EEXIST) {
        error = "cannot connect '" + from + "' to '" + to + "'";
        return false;
    }
    return true;
}

std::string JackSession::shutdownReason() const
{
    return shutdownReason_[0] != 0 ? std::string(shutdownReason_) : std::string("no reason given");
}

void JackSession::serviceLatency()
{
    // The flag is tested last, so a request stays pending while there is no server to ask. The
    // exchange clears it before the recomputation, so a rate change arriving meanwhile raises it
    // again for the next call. JACK answers by calling latency().
    if (client_ != nullptr && !serverGone_ && latencyChanged_.exchange(false))
        jack_recompute_total_latencies(client_);
}

// Tells whether cycles have stopped coming for kStallSeconds. It has to be polled more often than
// every half second, or each call starts the count afresh. Once true it stays true, even if the
// server resumes.
bool JackSession::stalled()
{
    if (stalled_)
        return true;
    double now = secondsNow();
    std::uint64_t cycles = cycles_.load(std::memory_order_relaxed);
    // A pause of the main loop itself (the process stopped, the machine asleep) starts afresh.
    bool watching = active_ && !serverGone_ && !freewheeling_.load() && cycles > 0 && now - lastWatch_ < 0.5;
    lastWatch_ = now;
    // The quiet time counts from the last poll that saw a new cycle or had no cause to watch.
    // Before the first cycle and during freewheeling nothing counts as a stall.
    if (!watching || cycles != watchedCycles_) {
        watchedCycles_ = cycles;
        quietSince_ = now;
        return false;
    }
    stalled_ = now - quietSince_ >= kStallSeconds;
    return stalled_;
}

// Leaves a server that no longer answers, where a plain close() could block the caller. The flag
// comes first, so that later calls of reconfigure() and latency() return at once; held_ then keeps
// process() off the plug-in. The wait for busy_ ends after about a second, because a callback may
// itself be stuck.
void JackSession::abandon()
{
    abandoned_.store(true);
    // A change of the server's under way finishes first (it clears held_ at its end).
    std::lock_guard<std::mutex> guard(dispatcherMutex_);
    held_.store(true);
    for (int waited = 0; busy_.load() && waited < 1000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A server that resumes soon gets the client closed properly (jackd would otherwise wait out
    // a cycle for a client that is gone, tens of seconds); one that stays stopped holds the close
    // for good, and the process ends without it.
    jack_client_t* client = client_;
    // Cleared before the thread starts, so close(), serviceLatency() and serverLoadPercent() leave
    // the client to that thread alone.
    client_ = nullptr;
    active_ = false;
    // Shared because the detached thread may outlast this call; a reference to a local flag would
    // then dangle.
    auto closed = std::make_shared<std::atomic<bool>>(false);
    std::thread([client, closed] {
        jack_client_close(client);
        closed->store(true);
    }).detach();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kCloseWaitSeconds);
    while (!closed->load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Reading and clearing in one step loses no change made between two polls. process() stores the
// value before it raises the flag, so after true the caller finds that value, or a newer one, in
// values_.
bool JackSession::takeMidiChange(std::size_t index)
{
    return index < midiTouchedCount_ && midiTouched_[index].exchange(false);
}

float JackSession::serverLoadPercent() const
{
    return client_ != nullptr && !serverGone_ ? jack_cpu_load(client_) : 0.0f;
}

// May be called again, and does nothing after abandon(). A lost server can't be asked to
// deactivate, but the client must still be closed to free libjack's side of it.
void JackSession::close()
{
    if (client_ == nullptr)
        return;
    if (active_ && !serverGone_)
        jack_deactivate(client_);
    active_ = false;
    jack_client_close(client_);
    client_ = nullptr;
}

// libjack takes plain functions, so each thunk gets back as self the pointer that prepare()
// registered.
int JackSession::processThunk(jack_nframes_t frames, void* self)
{
    return static_cast<JackSession*>(self)->process(frames);
}

int JackSession::bufferSizeThunk(jack_nframes_t frames, void* self)
{
    auto* session = static_cast<JackSession*>(self);
    // The current rate goes along unchanged, so reconfigure() sees only the size differ;
    // sampleRateThunk does the reverse.
    session->reconfigure(frames, session->sampleRate_.load());
    return 0;
}

int JackSession::sampleRateThunk(jack_nframes_t rate, void* self)
{
    auto* session = static_cast<JackSession*>(self);
    session->reconfigure(session->bufferSize_.load(), static_cast<double>(rate));
    return 0;
}

int JackSession::xrunThunk(void* self)
{
    static_cast<JackSession*>(self)->xruns_.fetch_add(1);
    return 0;
}

void JackSession::latencyThunk(jack_latency_callback_mode_t mode, void* self)
{
    static_cast<JackSession*>(self)->latency(mode);
}

void JackSession::shutdownThunk(jack_status_t, const char* reason, void* self)
{
    auto* session = static_cast<JackSession*>(self);
    if (reason != nullptr)
        std::snprintf(session->shutdownReason_, sizeof session->shutdownReason_, "%s", reason);
    // Raised after the reason is written, so whoever sees the flag finds the text in place. The
    // byte then wakes a loop waiting on the pipe.
    session->serverGone_ = true;
    char byte = 1;
    if (session->wakePipe_[1] >= 0 && write(session->wakePipe_[1], &byte, 1) < 0) {
        // The main loop also polls the flag on its timeout.
    }
}

void JackSession::freewheelThunk(int starting, void* self)
{
    static_cast<JackSession*>(self)->freewheeling_.store(starting != 0);
}

// JACK doesn't clear output buffers, so a cycle that wrote nothing could play stale samples.
void JackSession::silenceOutputs(jack_nframes_t frames)
{
    for (jack_port_t* port : outputs_)
        std::memset(jack_port_get_buffer(port, frames), 0, sizeof(float) * frames);
}

// Runs on JACK's realtime thread once a cycle: pending parameter changes first, then the block
// through the plug-in and the cabinet. It must not wait, so during a change it gives silence
// instead of taking dispatcherMutex_.
int JackSession::process(jack_nframes_t frames)
{
    // busy_ is raised before held_ is read, while reconfigure() raises held_ before it reads
    // busy_. In either order one side sees the other: if held_ reads false here, busy_ is already
    // up and reconfigure() waits. Swapping the two lines would let both into the plug-in at once.
    busy_.store(true);
    if (held_.load()) {
        silenceOutputs(frames);
        busy_.store(false);
        return 0;
    }
    double started = secondsNow();

    ParameterChange change;
    // Queued changes go before MIDI, so a controller moved in the same cycle has the last word on
    // a parameter.
    while (queue_->pop(change))
        effect_->setParameter(effect_, change.index, change.value);

    void* midi = jack_port_get_buffer(midiInput_, frames);
    jack_nframes_t events = jack_midi_get_event_count(midi);
    for (jack_nframes_t i = 0; i < events; ++i) {
        jack_midi_event_t event;
        // Only control changes pass, on any channel: bytes B3 07 40 are controller 7 at 64, which
        // becomes 64 / 127, about 0.504. The event's time within the cycle is not used; the value
        // holds for the whole block.
        if (jack_midi_event_get(&event, midi, i) != 0 || event.size < 3 || (event.buffer[0] & 0xF0) != 0xB0)
            continue;
        int index = midi_->parameter(event.buffer[1] & 0x7F);
        // A controller without a parameter gives a negative index, and the map may name one this
        // plug-in lacks; either would reach outside values_ and midiTouched_.
        if (index < 0 || index >= effect_->numParams)
            continue;
        float value = static_cast<float>(event.buffer[2] & 0x7F) / 127.0f;
        effect_->setParameter(effect_, index, value);
        values_[index].store(value);
        midiTouched_[static_cast<std::size_t>(index)].store(true, std::memory_order_release);
    }

    const float* input = static_cast<const float*>(jack_port_get_buffer(input_, frames));
    float* left = static_cast<float*>(jack_port_get_buffer(outputs_[0], frames));
    float* right = static_cast<float*>(jack_port_get_buffer(outputs_[1], frames));
    runner_->process(input, left, right, frames);
    float* outputs[2] = {left, right};
    // Works in place on JACK's own output buffers, so it has to follow the plug-in.
    cabinet_->process(outputs, static_cast<int>(frames));

    // The load is the share of the cycle's time used: 256 frames at 48000 Hz allow 5.33 ms, so 2
    // ms of work gives 0.375, and above 1 the deadline is missed.
    double budget = static_cast<double>(frames) / sampleRate_.load();
    float load = static_cast<float>((secondsNow() - started) / budget);
    if (load > peakLoad_.load(std::memory_order_relaxed))
        peakLoad_.store(load, std::memory_order_relaxed);
    // The count stalled() watches. Silenced cycles return earlier and don't add to it.
    cycles_.fetch_add(1, std::memory_order_relaxed);
    busy_.store(false);
    return 0;
}

// Takes the plug-in to a new block size or rate while process() plays silence. A report of the
// values already in use returns at once, without a gap in the sound. The mutex keeps it apart from
// abandon().
void JackSession::reconfigure(jack_nframes_t bufferSize, double sampleRate)
{
    if (abandoned_.load() || (bufferSize == bufferSize_.load() && sampleRate == sampleRate_.load()))
        return;
    std::lock_guard<std::mutex> guard(dispatcherMutex_);
    held_.store(true);
    // Once busy_ is seen down with held_ up, later cycles stay out of the plug-in until held_
    // falls.
    while (busy_.load())
        std::this_thread::yield();
    // VST 2 wants rate and block size set while the plug-in is suspended, hence 0 before and 1
    // after.
    loader_->dispatch(effMainsChanged, 0, 0);
    if (sampleRate != sampleRate_.load())
        loader_->dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
    if (bufferSize != bufferSize_.load()) {
        loader_->dispatch(effSetBlockSize, 0, static_cast<VstIntPtr>(bufferSize));
        // The old runner can be freed here because process() is being held off; it must match the
        // new block size before audio resumes.
        runner_ = std::make_unique<BlockRunner>(effect_, static_cast<VstInt32>(bufferSize));
    }
    loader_->dispatch(effMainsChanged, 0, 1);
    // Worked out before the store below, after which the two rates would compare equal.
    bool rateChanged = sampleRate != sampleRate_.load();
    sampleRate_.store(sampleRate);
    bufferSize_ = bufferSize;
    // Lowered after the new values are stored, so the first cycle to resume measures its load by
    // the new rate.
    held_.store(false);
    // Only noted here: the recomputation is asked for later by serviceLatency(), outside this
    // callback.
    if (rateChanged)
        latencyChanged_ = true;
    if (sayChanges_) {
        std::printf("The server now runs at %.0f Hz with %u frames a cycle.\n", sampleRate, bufferSize);
        std::fflush(stdout);
    }
}

// JACK asks once for each direction. Capture latency is passed on from the input to the outputs,
// playback latency from the outputs back to the input, with the chain's delay added each way.
void JackSession::latency(jack_latency_callback_mode_t mode)
{
    if (abandoned_.load())
        return;
    jack_nframes_t delay = static_cast<jack_nframes_t>(chainLatencyFrames(effect_, sampleRate_.load()));
    jack_latency_range_t range{};
    if (mode == JackCaptureLatency) {
        // What reaches the outputs left the capture ports the input's latency plus the chain's delay ago.
        jack_port_get_latency_range(input_, JackCaptureLatency, &range);
        // The delay shifts both ends alike: an input range of 256 to 512 with a delay of 64 gives
        // 320 to 576.
        range.min += delay;
        range.max += delay;
        for (jack_port_t* port : outputs_)
            jack_port_set_latency_range(port, JackCaptureLatency, &range);
    } else {
        // What enters the input reaches the playback ports the chain's delay plus the outputs' latency later.
        jack_latency_range_t left{};
        jack_latency_range_t right{};
        jack_port_get_latency_range(outputs_[0], JackPlaybackLatency, &left);
        jack_port_get_latency_range(outputs_[1], JackPlaybackLatency, &right);
        // The single input feeds both outputs, so its range must span both: left 256 to 256 and
        // right 512 to 1024 with a delay of 64 give 320 to 1088.
        range.min = std::min(left.min, right.min) + delay;
        range.max = std::max(left.max, right.max) + delay;
        jack_port_set_latency_range(input_, JackPlaybackLatency, &range);
    }
}
