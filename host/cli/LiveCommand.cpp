// SPDX-License-Identifier: GPL-3.0-or-later
// drovask live: the plug-in and the cabinet in real time through JACK, its settings and cabinet
// changed on standard input, its settings by MIDI controllers, while it plays. runLive goes through named steps: the module, the session,
// the command loop, the end.

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <memory>

#include "host/cli/CommandOptions.h"
#include "host/cli/Commands.h"
#include "host/cli/Console.h"
#include "host/cli/ModuleDetails.h"
#include "host/live/CommandReader.h"
#include "host/live/ConnectionPlan.h"
#include "host/live/LiveControl.h"
#include "host/live/MidiMap.h"
#include "host/vsthost/ChainLatency.h"
#include "host/vsthost/EffectInfo.h"
#include "host/vsthost/ModuleLocator.h"
#include "product/Identity.h"
#include "vst/Opcodes.h"

namespace {

// The session of a client left to the end of the process after the server stalled. volatile: the
// store must stay although nothing reads it, so that the session is still reachable at exit (and
// no leak checker takes it for lost).
LiveControl* volatile abandonedSession = nullptr;

// A message on stdout unless -q; the command loop's answers have their own switch.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));

void say(const char* format, ...)
{
    if (verbosity() == Verbosity::kQuiet)
        return;
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
}

// Loads the module and reads what the session needs of it: its parameters, its name, the
// starting settings and the MIDI map. Returns 0, or the exit code of the failure.
int loadModule(const CommandOptions& options, ModuleLoader& loader, std::string& modulePath, LiveControl& control,
               std::vector<ResolvedParameter>& settings, std::unique_ptr<MidiMap>& midi)
{
    std::string error;
    if (!loadChosenModule(options.modulePath, loader, modulePath, error))
        return reportError(error);
    sayDetail("plug-in " + modulePath);
    AEffect* effect = loader.effect();
    if (effect->processReplacing == nullptr || (effect->flags & effFlagsCanReplacing) == 0)
        return reportError("the plug-in in '" + modulePath + "' offers no 32-bit processReplacing");
    if (effect->numOutputs < 1)
        return reportError("the plug-in in '" + modulePath + "' has no audio outputs");

    control.loader = &loader;
    control.parameters = ModuleParameters::read(loader);
    control.pluginName = effectText(loader, effGetEffectName);
    control.allowAnyValue = options.settings.allowAnyValue;
    control.confirm = verbosity() != Verbosity::kQuiet;
    control.cabinetOptions = options.cabinetOptions;
    if (!options.settings.resolve(control.parameters, settings, error))
        return reportUsageError("live", error);
    midi = std::make_unique<MidiMap>(control.parameters);
    for (const std::string& word : options.controllerMaps)
        if (!midi->assign(word, control.parameters, error))
            return reportUsageError("live", error);
    return 0;
}

// The signals end the command loop through the descriptor returned; every thread, JACK's
// included, keeps them blocked. SIGPIPE must not end a session whose output reader went away.
int blockStopSignals()
{
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    return signalfd(-1, &stopSignals, SFD_CLOEXEC);
}

// Opens the JACK client, opens the plug-in at the server's rate and buffer size with the starting
// settings, makes the starting cabinet at that rate, registers the ports and callbacks, checks the
// connections and activates the client. Returns 0, or the exit code of the failure (the client
// closed).
int startSession(const CommandOptions& options, ModuleLoader& loader, const std::string& modulePath, LiveControl& control,
                 const std::vector<ResolvedParameter>& settings, const MidiMap& midi, std::vector<Connection>& plan)
{
    JackSession& session = control.session;
    std::string error;
    JackSession::showServerMessages(verbosity() == Verbosity::kVerbose);
    if (!session.open(options.clientName, options.serverName, options.exactName, error))
        return reportError(error);
    // A second drovask under a name JACK made up must not take the first one's connections: the
    // guitar would play through both.
    bool renamed = session.nameChanged();
    if (renamed)
        sayWarning("the JACK client name '" + options.clientName + "' is taken (another drovask live?): JACK named this one '" +
                   session.clientName() + "'" +
                   (options.connect || options.noConnect
                        ? std::string()
                        : "; it makes no connections of its own (--connect makes them; --in and --out connect what they name)"));
    session.sayChanges(verbosity() != Verbosity::kQuiet);
    AEffect* effect = loader.effect();
    loader.open(static_cast<float>(session.sampleRate()), static_cast<VstInt32>(session.bufferSize()));
    for (const ResolvedParameter& setting : settings)
        effect->setParameter(effect, setting.index, setting.value);
    std::size_t count = control.parameters.names.size();
    control.values = std::make_unique<std::atomic<float>[]>(count);
    for (std::size_t index = 0; index < count; ++index)
        control.values[index].store(
            effect->getParameter != nullptr ? effect->getParameter(effect, static_cast<VstInt32>(index)) : 0.0f);
    if (verbosity() == Verbosity::kVerbose)
        sayModuleDetails(loader, modulePath, control.parameters);
    if (!options.cabinet.empty() && options.cabinet != "none")
        sayDetail("cabinet " + options.cabinet);
    sayDetail("delay " + std::to_string(chainLatencyFrames(effect, session.sampleRate())) + " frames, reported to JACK (" +
              (isChainModule(effect) ? std::string(kEffectName) + "'s chain delay"
                                     : effect->initialDelay > 0 ? "reported by the plug-in" : "the plug-in reports none") +
              ")");

    ConnectionRequest request{options.inputPort, options.outputPorts, options.noConnect || (renamed && !options.connect),
                              verbosity() != Verbosity::kQuiet};
    const std::string cabinet = options.cabinet.empty() ? std::string("none") : options.cabinet;
    int failure = 0;
    if (!control.startCabinet(cabinet, error))
        failure = reportUsageError("live", error);
    else if (!session.prepare(loader, control.queue, midi, control.values.get(), *control.cabinet, error))
        failure = reportError(error);
    else if (!planConnections(request, session, plan, error))
        failure = reportUsageError("live", error);
    else if (!session.activate(error))
        failure = reportError(error);
    if (failure != 0)
        session.close();
    return failure;
}

// Says where the session runs and makes the planned connections.
void announce(LiveControl& control, const std::vector<Connection>& plan, const MidiMap& midi)
{
    JackSession& session = control.session;
    say("%s on JACK at %.0f Hz, %u frames a cycle; ports %s, %s, %s, %s\n", session.clientName().c_str(),
        session.sampleRate(), session.bufferSize(), session.inputPortName().c_str(), session.outputPortName(0).c_str(),
        session.outputPortName(1).c_str(), session.midiPortName().c_str());
    for (const Connection& connection : plan) {
        std::string error;
        if (session.connect(connection.from, connection.to, error))
            say("connected %s -> %s\n", connection.from.c_str(), connection.to.c_str());
        else
            LiveControl::complain(error);
    }
    if (control.cabinetText() != "none")
        say("cabinet %s\n", control.cabinetText().c_str());
    say("MIDI: %s\n", midi.describe(control.parameters).c_str());
    if (verbosity() != Verbosity::kQuiet)
        std::fputs(LiveControl::commandsHelp(), stdout);
    std::fflush(stdout);
}

// Carries out the lines that arrive on standard input until quit, a stop signal, the server's
// departure or its stall; at the end of the input it plays on. Says MIDI's changes as they come.
void commandLoop(LiveControl& control, int signalDescriptor)
{
    JackSession& session = control.session;
    CommandReader reader;
    bool reading = true;
    bool quit = false;
    while (!quit && !session.serverGone()) {
        pollfd watched[3] = {{signalDescriptor, POLLIN, 0}, {session.wakeDescriptor(), POLLIN, 0},
                             {reading ? STDIN_FILENO : -1, POLLIN, 0}};
        int ready = poll(watched, 3, 100);
        session.serviceLatency();
        control.serviceCabinet();
        control.echoMidiChanges();
        std::fflush(stdout);
        if (session.stalled())
            break;
        if (ready <= 0)
            continue;
        if (watched[0].revents & POLLIN) {
            signalfd_siginfo info{};
            if (read(signalDescriptor, &info, sizeof info) > 0)
                break;
        }
        if ((watched[2].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0)
            continue;
        char bytes[4096];
        ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
        bool ended = false;
        if (got > 0) {
            reader.feed(bytes, static_cast<std::size_t>(got));
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
            reader.finish();
            reading = false;
            ended = true;
        }
        std::string line;
        bool tooLong = false;
        while (!quit && reader.nextLine(line, tooLong)) {
            if (tooLong)
                LiveControl::complain("a command line longer than 4096 bytes was ignored");
            else
                quit = !control.runLine(line);
            std::fflush(stdout);
        }
        // After the last line's answer, an unterminated one included.
        if (ended && !quit)
            say("End of the commands: playing on until Ctrl-C (SIGINT) or SIGTERM.\n");
    }
}

// Closes the client and the plug-in and says how the session went; the exit code.
int finishSession(LiveControl& control, ModuleLoader& loader, int signalDescriptor)
{
    JackSession& session = control.session;
    bool serverGone = session.serverGone();
    bool stalled = !serverGone && session.hasStalled();
    std::string reason = session.shutdownReason();
    if (stalled)
        session.abandon();
    else
        session.close();
    loader.close();
    if (signalDescriptor >= 0)
        close(signalDescriptor);
    say("Stopped: %d xrun%s, peak DSP load %.1f%%\n", session.xruns(), session.xruns() == 1 ? "" : "s",
        session.peakLoadPercent());
    std::fflush(stdout);
    if (serverGone)
        return reportError("the JACK server went away (" + reason + ")");
    if (stalled)
        return reportError("the JACK server has delivered no cycle for " +
                           std::to_string(static_cast<int>(JackSession::kStallSeconds)) +
                           " s although drovask is active and the server is not freewheeling: it has stopped or hangs "
                           "(a killed PipeWire daemon, a stopped jackd); giving up");
    return 0;
}

}  // namespace

int runLive(const std::vector<std::string>& args)
{
    CommandOptions options;
    std::string error;
    if (!options.parse(args, kLiveCommand, error))
        return reportUsageError("live", error);
    if (answeredHelp(options, "live"))
        return 0;
    if (!options.positional.empty())
        return reportUsageError("live", "unexpected argument '" + options.positional[0] + "'");
    setVerbosity(options.verbosity);

    ModuleLoader loader;
    std::string modulePath;
    auto control = std::make_unique<LiveControl>();
    std::vector<ResolvedParameter> settings;
    std::unique_ptr<MidiMap> midi;
    if (int failed = loadModule(options, loader, modulePath, *control, settings, midi))
        return failed;
    int signalDescriptor = blockStopSignals();
    std::vector<Connection> plan;
    if (int failed = startSession(options, loader, modulePath, *control, settings, *midi, plan))
        return failed;
    announce(*control, plan, *midi);
    commandLoop(*control, signalDescriptor);
    int code = finishSession(*control, loader, signalDescriptor);
    // An abandoned client's callbacks may still come from the server: its session stays to the
    // end of the process.
    if (control->session.abandoned())
        abandonedSession = control.release();
    return code;
}
