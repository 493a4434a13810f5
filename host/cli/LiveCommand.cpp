// drovask live: the plug-in in real time through JACK, its settings changed on standard input and
// by MIDI controllers while it plays.

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "host/live/CommandReader.h"
#include "host/cli/Commands.h"
#include "host/vsthost/EffectInfo.h"
#include "host/live/JackSession.h"
#include "host/live/LiveOptions.h"
#include "host/live/MidiMap.h"
#include "host/vsthost/ModuleLoader.h"
#include "host/vsthost/ModuleLocator.h"
#include "host/vsthost/ModuleParameters.h"
#include "host/live/ParameterQueue.h"
#include "host/vsthost/ParameterSettings.h"
#include "host/cli/RenderJob.h"
#include "vst/Opcodes.h"

namespace {

const char* const kLiveHelp =
    "usage: drovask live [OPTIONS]\n"
    "\n"
    "Runs the plug-in in real time as a JACK client: one audio input, two audio outputs and a\n"
    "MIDI input. By default it connects the first physical capture port (often a laptop's\n"
    "microphone) to its input and the first two physical playback ports to its outputs.\n"
    "It never starts a JACK server: start one first ('jackd -d alsa', qjackctl), or run it\n"
    "under PipeWire as 'pw-jack drovask live'.\n"
    "\n"
    "  --name NAME     the JACK client's name (default drovask)\n"
    "  --server NAME   the JACK server to join (default: $JACK_DEFAULT_SERVER, else 'default')\n"
    "  --in PORT       connect PORT to the input instead of the first capture port\n"
    "  --out PORT[,PORT]  connect the outputs to these ports instead of the first two playback\n"
    "                  ports (one port: the left output only)\n"
    "  --no-connect    make no connections of its own (--in and --out still connect)\n"
    "  --cc N=NAME     MIDI controller N (0..127, any channel) sets parameter NAME to value/127;\n"
    "                  repeatable. Default: CC 20 DRIVE, 21 BASS, 22 MID, 23 TREBLE, 24 POWER AMP,\n"
    "                  25 MASTER\n"
    "  --drive X, --bass X, --mid X, --treble X, --power X, --master X, --param NAME=VALUE,\n"
    "  --preset FILE, --allow-any-value\n"
    "                  the starting settings, as for render\n"
    "  --module PATH   the VST 2.4 module to load (default: the plug-in built alongside)\n"
    "\n"
    "Commands on standard input, one a line: 'drive 0.7', 'master 0.4', 'NAME VALUE' for any\n"
    "parameter, 'show', 'save FILE', 'load FILE', 'help', 'quit'. At the end of the input it\n"
    "keeps playing until Ctrl-C (SIGINT) or SIGTERM. Exit codes: 0 stopped, 1 failed (no\n"
    "server, the server went away), 2 usage error.\n";

const char* const kCommandsHelp =
    "commands: NAME VALUE (drive 0.7, master 0.4, 'POWER AMP 0.6'), show, save FILE, load FILE, help, quit\n";

void complain(const std::string& message)
{
    std::fprintf(stderr, "drovask live: %s\n", message.c_str());
}

// Everything the command loop works on.
struct LiveState {
    ModuleLoader* loader = nullptr;
    ModuleParameters parameters;
    std::string pluginName;
    bool allowAnyValue = false;
    ParameterQueue queue;
    std::unique_ptr<std::atomic<float>[]> values;  // the latest value of each parameter
    JackSession session;
};

// Sends the changes to the callback and publishes them; false when the callback took none for a
// second (the changes not yet queued are then dropped).
bool sendChanges(LiveState& state, const std::vector<ResolvedParameter>& resolved)
{
    std::vector<ParameterChange> changes;
    for (const ResolvedParameter& setting : resolved)
        changes.push_back({setting.index, setting.value});
    for (std::size_t start = 0; start < changes.size();) {
        std::size_t count = std::min(changes.size() - start, ParameterQueue::kCapacity);
        int waited = 0;
        while (!state.queue.push(changes.data() + start, count)) {
            if (++waited > 1000 || state.session.serverGone())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        start += count;
    }
    for (const ResolvedParameter& setting : resolved)
        state.values[static_cast<std::size_t>(setting.index)].store(setting.value);
    return true;
}

// "DRIVE" for "drive", "POWER AMP" for "power": the short words of the render flags.
std::string expandShortName(const LiveState& state, const std::string& line)
{
    std::size_t space = line.find_last_of(" \t");
    if (space == std::string::npos)
        return line;
    std::string key = normalisedParameterName(line.substr(0, space));
    if (key == "POWER" && state.parameters.find(key) < 0 && state.parameters.find("POWER AMP") >= 0)
        return "POWER AMP" + line.substr(space);
    return line;
}

std::string valueText(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

void show(LiveState& state)
{
    // Let the callback take what was sent before, so that the plug-in's own texts agree.
    for (int waited = 0; !state.queue.drained() && waited < 200 && !state.session.serverGone(); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard<std::mutex> guard(state.session.dispatcherMutex());
    for (std::size_t index = 0; index < state.parameters.names.size(); ++index) {
        std::string display = effectText(*state.loader, effGetParamDisplay, static_cast<VstInt32>(index));
        std::string label = effectText(*state.loader, effGetParamLabel, static_cast<VstInt32>(index));
        std::string shown = display + (label.empty() ? "" : " " + label);
        std::printf("  %-12s %-10s %s\n", state.parameters.names[index].c_str(),
                    valueText(state.values[index].load()).c_str(), shown.c_str());
    }
    std::printf("  %.0f Hz, %u frames a cycle; DSP load %.1f%% (drovask's peak %.1f%%); %d xrun%s\n",
                state.session.sampleRate(), state.session.bufferSize(), state.session.serverLoadPercent(),
                state.session.peakLoadPercent(), state.session.xruns(), state.session.xruns() == 1 ? "" : "s");
}

// Carries out one line; false for quit.
bool runCommandLine(LiveState& state, const std::string& line)
{
    LiveCommandLine command = parseLiveCommand(line);
    std::string error;
    switch (command.kind) {
    case LiveCommandLine::kNothing:
        return true;
    case LiveCommandLine::kQuit:
        return false;
    case LiveCommandLine::kHelp:
        std::fputs(kCommandsHelp, stdout);
        return true;
    case LiveCommandLine::kShow:
        show(state);
        return true;
    case LiveCommandLine::kMissingFile:
        complain(command.argument + " needs a file name: '" + command.argument + " FILE'");
        return true;
    case LiveCommandLine::kSave: {
        std::vector<float> values;
        for (std::size_t index = 0; index < state.parameters.names.size(); ++index)
            values.push_back(state.values[index].load());
        if (!writePresetFile(command.argument, presetText(state.parameters, values, state.pluginName), error))
            complain(error);
        else
            std::printf("saved %s\n", command.argument.c_str());
        return true;
    }
    case LiveCommandLine::kLoad:
    case LiveCommandLine::kSet: {
        if (command.kind == LiveCommandLine::kSet && command.argument.find_first_of(" \t") == std::string::npos) {
            complain("unknown command '" + command.argument + "' (type 'help' for the commands)");
            return true;
        }
        ParameterSettings settings;
        settings.allowAnyValue = state.allowAnyValue;
        bool parsed = command.kind == LiveCommandLine::kLoad
                          ? settings.readPreset(command.argument, error)
                          : settings.addSpaced(expandShortName(state, command.argument), "", error);
        std::vector<ResolvedParameter> resolved;
        if (!parsed || !settings.resolve(state.parameters, resolved, error)) {
            complain(error + (command.kind == LiveCommandLine::kSet ? " (type 'help' for the commands)" : ""));
            return true;
        }
        if (!sendChanges(state, resolved)) {
            complain("the audio callback took no changes for a second (is the JACK server stalled?); the rest were dropped");
            return true;
        }
        if (command.kind == LiveCommandLine::kLoad)
            std::printf("loaded %s\n", command.argument.c_str());
        for (const ResolvedParameter& setting : resolved)
            std::printf("%s %s\n", state.parameters.names[static_cast<std::size_t>(setting.index)].c_str(),
                        valueText(setting.value).c_str());
        return true;
    }
    }
    return true;
}

// The connections asked for (or the default ones), checked before anything starts.
struct Connection {
    std::string from;
    std::string to;
};

bool planConnections(const LiveOptions& options, JackSession& session, std::vector<Connection>& plan,
                     std::string& error)
{
    std::string input = options.inputPort;
    if (!input.empty()) {
        if (!session.checkAudioPort(input, true, error))
            return false;
    } else if (!options.noConnect) {
        std::vector<std::string> capture = session.physicalPorts(true);
        if (capture.empty())
            std::printf("No physical capture port: %s stays unconnected.\n", session.inputPortName().c_str());
        else
            input = capture[0];
    }
    if (!input.empty())
        plan.push_back({input, session.inputPortName()});

    std::vector<std::string> outputs = options.outputPorts;
    for (const std::string& port : outputs)
        if (!session.checkAudioPort(port, false, error))
            return false;
    if (outputs.empty() && !options.noConnect) {
        outputs = session.physicalPorts(false);
        if (outputs.size() > 2)
            outputs.resize(2);
        if (outputs.empty())
            std::printf("No physical playback port: the outputs stay unconnected.\n");
    }
    for (std::size_t i = 0; i < outputs.size(); ++i)
        plan.push_back({session.outputPortName(static_cast<int>(i)), outputs[i]});
    return true;
}

}  // namespace

int runLive(const std::vector<std::string>& args)
{
    LiveOptions options;
    std::string error;
    if (!options.parse(args, error))
        return reportUsageError("live", error);
    if (options.help) {
        std::fputs(kLiveHelp, stdout);
        return 0;
    }

    ModuleLoader loader;
    std::string modulePath;
    if (!loadChosenModule(options.modulePath, loader, modulePath, error))
        return reportError(error);
    AEffect* effect = loader.effect();
    if (effect->processReplacing == nullptr || (effect->flags & effFlagsCanReplacing) == 0)
        return reportError("the plug-in in '" + modulePath + "' offers no 32-bit processReplacing");
    if (effect->numOutputs < 1)
        return reportError("the plug-in in '" + modulePath + "' has no audio outputs");

    auto state = std::make_unique<LiveState>();
    state->loader = &loader;
    state->parameters = ModuleParameters::read(loader);
    state->pluginName = effectText(loader, effGetEffectName);
    state->allowAnyValue = options.settings.allowAnyValue;
    std::vector<ResolvedParameter> settings;
    if (!options.settings.resolve(state->parameters, settings, error))
        return reportUsageError("live", error);
    MidiMap midi(state->parameters);
    for (const std::string& word : options.controllerMaps)
        if (!midi.assign(word, state->parameters, error))
            return reportUsageError("live", error);

    // The signals end the command loop through a descriptor; every thread, JACK's included, keeps
    // them blocked. SIGPIPE must not end a session whose output reader went away.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    int signalDescriptor = signalfd(-1, &stopSignals, SFD_CLOEXEC);

    JackSession& session = state->session;
    if (!session.open(options.clientName, options.serverName, error))
        return reportError(error);
    loader.open(static_cast<float>(session.sampleRate()), static_cast<VstInt32>(session.bufferSize()));
    for (const ResolvedParameter& setting : settings)
        effect->setParameter(effect, setting.index, setting.value);
    std::size_t count = state->parameters.names.size();
    state->values = std::make_unique<std::atomic<float>[]>(count);
    for (std::size_t index = 0; index < count; ++index)
        state->values[index].store(effect->getParameter != nullptr
                                       ? effect->getParameter(effect, static_cast<VstInt32>(index))
                                       : 0.0f);

    std::vector<Connection> plan;
    if (!session.prepare(loader, state->queue, midi, state->values.get(), error)) {
        session.close();
        return reportError(error);
    }
    if (!planConnections(options, session, plan, error)) {
        session.close();
        return reportUsageError("live", error);
    }
    if (!session.activate(error)) {
        session.close();
        return reportError(error);
    }
    std::printf("%s on JACK at %.0f Hz, %u frames a cycle; ports %s, %s, %s, %s\n", session.clientName().c_str(),
                session.sampleRate(), session.bufferSize(), session.inputPortName().c_str(),
                session.outputPortName(0).c_str(), session.outputPortName(1).c_str(),
                session.midiPortName().c_str());
    for (const Connection& connection : plan) {
        if (session.connect(connection.from, connection.to, error))
            std::printf("connected %s -> %s\n", connection.from.c_str(), connection.to.c_str());
        else
            complain(error);
    }
    std::printf("MIDI: %s\n", midi.describe(state->parameters).c_str());
    std::fputs(kCommandsHelp, stdout);
    std::fflush(stdout);

    CommandReader reader;
    bool reading = true;
    bool quit = false;
    while (!quit && !session.serverGone()) {
        pollfd watched[3] = {{signalDescriptor, POLLIN, 0}, {session.wakeDescriptor(), POLLIN, 0},
                             {reading ? STDIN_FILENO : -1, POLLIN, 0}};
        int ready = poll(watched, 3, 100);
        session.serviceLatency();
        if (ready <= 0)
            continue;
        if (watched[0].revents & POLLIN) {
            signalfd_siginfo info{};
            if (read(signalDescriptor, &info, sizeof info) > 0)
                break;
        }
        if (watched[2].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
            char bytes[4096];
            ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
            if (got > 0) {
                reader.feed(bytes, static_cast<std::size_t>(got));
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                reader.finish();
                reading = false;
                std::printf("End of the commands: playing on until Ctrl-C (SIGINT) or SIGTERM.\n");
            }
            std::string line;
            bool tooLong = false;
            while (!quit && reader.nextLine(line, tooLong)) {
                if (tooLong)
                    complain("a command line longer than 4096 bytes was ignored");
                else
                    quit = !runCommandLine(*state, line);
                std::fflush(stdout);
            }
        }
    }

    bool serverGone = session.serverGone();
    std::string reason = session.shutdownReason();
    session.close();
    loader.close();
    if (signalDescriptor >= 0)
        close(signalDescriptor);
    std::printf("Stopped: %d xrun%s, peak DSP load %.1f%%\n", session.xruns(), session.xruns() == 1 ? "" : "s",
                session.peakLoadPercent());
    std::fflush(stdout);
    if (serverGone)
        return reportError("the JACK server went away (" + reason + ")");
    return 0;
}
