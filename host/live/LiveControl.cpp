// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/live/LiveControl.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "host/cabinet/CabinetFactory.h"
#include "host/cabinet/CabinetKind.h"
#include "host/live/CommandReader.h"
#include "host/vsthost/EffectInfo.h"
#include "vst/Opcodes.h"

namespace {

// Carries out the typed commands of a live session. runLine parses a line and hands it to the
// handler for its kind; parameter changes go through the queue to the audio callback, while values
// holds the published copy that show, save and the MIDI echo read. Cabinets are built here and
// passed to the callback through the cabinet switch, which startCabinet must create before
// switchCabinet can run. A handler that fails reports on stderr and the session goes on.
std::string valueText(float value)
{
    char text[32];
    // Six significant digits hide the float's rounding: 0.7f widens to 0.699999988 and still
    // prints as 0.7.
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

}  // namespace

const char* LiveControl::commandsHelp()
{
    return "commands: NAME VALUE (drive 0.7, master 0.4, 'POWER AMP 0.6'), cab FILE|speaker|none, show, save FILE, "
           "load FILE, help, quit\n";
}

void LiveControl::complain(const std::string& message) { std::fprintf(stderr, "drovask live: %s\n", message.c_str()); }

// Sends the changes to the callback and publishes them; false when the callback took none for a
// second (the changes not yet queued are then dropped).
bool LiveControl::sendChanges(const std::vector<ResolvedParameter>& resolved)
{
    std::vector<ParameterChange> changes;
    for (const ResolvedParameter& setting : resolved)
        changes.push_back({setting.index, setting.value});
    for (std::size_t start = 0; start < changes.size();) {
        std::size_t count = std::min(changes.size() - start, ParameterQueue::kCapacity);
        int waited = 0;
        // A retry offers the same batch from the same start, so this relies on push taking either
        // the whole batch or nothing.
        while (!queue.push(changes.data() + start, count)) {
            // The count restarts with each batch: the 1001st refusal, after 1000 sleeps of at
            // least 1 ms, gives up. A lost server ends the wait at once, as no callback is left to
            // empty the queue.
            if (++waited > 1000 || session.serverGone())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        start += count;
    }
    for (const ResolvedParameter& setting : resolved)
        values[static_cast<std::size_t>(setting.index)].store(setting.value);
    return true;
}

// "DRIVE" for "drive", "POWER AMP" for "power": the short words of the render flags.
std::string LiveControl::expandShortName(const std::string& line) const
{
    // The value follows the last blank, because names may contain blanks themselves: 'power amp
    // 0.6' splits into 'power amp' and '0.6'.
    std::size_t space = line.find_last_of(" \t");
    if (space == std::string::npos)
        return line;
    std::string key = normalisedParameterName(line.substr(0, space));
    // A parameter really called POWER wins over the short form. Otherwise 'power 0.6' becomes
    // 'POWER AMP 0.6', the blank coming along with the tail of the line.
    if (key == "POWER" && parameters.find(key) < 0 && parameters.find("POWER AMP") >= 0)
        return "POWER AMP" + line.substr(space);
    return line;
}

// Whether text alone names a parameter ("treble", "POWER AMP", "power"), a setting without its value.
bool LiveControl::namesParameter(const std::string& text) const
{
    std::string key = normalisedParameterName(text);
    return parameters.find(key) >= 0 || (key == "POWER" && parameters.find("POWER AMP") >= 0);
}

void LiveControl::show()
{
    // Let the callback take what was sent before, so that the plug-in's own texts agree.
    for (int waited = 0; !queue.drained() && waited < 200 && !session.serverGone(); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Taken only after the wait above, so that up to 200 sleeps don't hold up a rate or buffer
    // change on JACK's thread.
    std::lock_guard<std::mutex> guard(session.dispatcherMutex());
    for (std::size_t index = 0; index < parameters.names.size(); ++index) {
        std::string display = effectText(*loader, effGetParamDisplay, static_cast<VstInt32>(index));
        std::string label = effectText(*loader, effGetParamLabel, static_cast<VstInt32>(index));
        std::string shown = display + (label.empty() ? "" : " " + label);
        std::printf("  %-12s %-10s %s\n", parameters.names[index].c_str(), valueText(values[index].load()).c_str(),
                    shown.c_str());
    }
    std::printf("  cabinet      %s\n", cabinetText().c_str());
    std::printf("  %.0f Hz, %u frames a cycle; DSP load %.1f%% (drovask's peak %.1f%%); %d xrun%s\n",
                session.sampleRate(), session.bufferSize(), session.serverLoadPercent(), session.peakLoadPercent(),
                session.xruns(), session.xruns() == 1 ? "" : "s");
}

void LiveControl::save(const std::string& path)
{
    // Reads the published values rather than asking the plug-in, so MIDI changes are included and
    // the dispatcher mutex isn't needed.
    std::vector<float> current;
    for (std::size_t index = 0; index < parameters.names.size(); ++index)
        current.push_back(values[index].load());
    std::string error;
    if (!writePresetFile(path, presetText(parameters, current, pluginName), error))
        complain(error);
    else if (confirm)
        std::printf("saved %s\n", path.c_str());
}

// A setting line ("drive 0.7"), or the preset at argument for load.
void LiveControl::change(const std::string& argument, bool fromPreset)
{
    // Must precede the next test, which would call a bare 'treble' an unknown command. A preset's
    // argument is a path, so neither test applies to it.
    if (!fromPreset && namesParameter(argument)) {
        complain("'" + argument + "' needs a value: '" + argument + " 0.7' (0 to 1)");
        return;
    }
    if (!fromPreset && argument.find_first_of(" \t") == std::string::npos) {
        complain("unknown command '" + argument + "' (type 'help' for the commands)");
        return;
    }
    ParameterSettings settings;
    settings.allowAnyValue = allowAnyValue;
    std::string error;
    bool parsed = fromPreset ? settings.readPreset(argument, error)
                             : settings.addSpaced(expandShortName(argument), "", error);
    std::vector<ResolvedParameter> resolved;
    // Nothing is sent until the whole input has parsed and resolved, so a preset with one bad
    // entry changes no parameter.
    if (!parsed || !settings.resolve(parameters, resolved, error)) {
        complain(error + (fromPreset ? "" : " (type 'help' for the commands)"));
        return;
    }
    if (!sendChanges(resolved)) {
        complain("the audio callback took no changes for a second (is the JACK server stalled?); the rest were dropped");
        return;
    }
    if (!confirm)
        return;
    if (fromPreset)
        std::printf("loaded %s\n", argument.c_str());
    for (const ResolvedParameter& setting : resolved)
        std::printf("%s %s\n", parameters.names[static_cast<std::size_t>(setting.index)].c_str(),
                    valueText(setting.value).c_str());
}

// How show and the confirmations name the cabinet.
std::string LiveControl::cabinetText() const
{
    // Stays empty at 0 dB, which drops the level from the text. With -3 dB and 20 ms a file shows
    // as 'x.wav (at most 20 ms, level -3 dB)'.
    char level[48] = "";
    if (cabinetOptions.levelDb != 0.0)
        std::snprintf(level, sizeof level, ", level %g dB", cabinetOptions.levelDb);
    switch (cabinetKind(cabinetName_)) {
    case CabinetKind::kNone: return "none";
    case CabinetKind::kSpeaker: return "speaker (the built-in speaker filter" + std::string(level) + ")";
    case CabinetKind::kFile: break;
    }
    char length[48];
    std::snprintf(length, sizeof length, "at most %g ms", cabinetOptions.lengthMs);
    return cabinetName_ + " (" + length + level + ")";
}

// Has to run before the session's prepare, which takes the switch by reference, and not again
// while the client lives: a second call would destroy the switch the callback uses. On failure the
// members stay as they were.
bool LiveControl::startCabinet(const std::string& name, std::string& error)
{
    std::unique_ptr<Cabinet> initial;
    const double rate = session.sampleRate();
    if (!makeCabinet(name, rate, cabinetOptions, initial, error))
        return false;
    cabinet = std::make_unique<CabinetSwitch>(rate, std::move(initial));
    cabinetName_ = name;
    cabinetRate_ = rate;
    return true;
}

void LiveControl::switchCabinet(const std::string& name)
{
    if (name.empty()) {
        complain("cab needs an impulse response file, 'speaker' or 'none': 'cab FILE'");
        return;
    }
    std::unique_ptr<Cabinet> next;
    std::string error;
    // Read once, so the rate recorded below is the one the cabinet was built for. If the server
    // changes it meanwhile, serviceCabinet sees the difference and rebuilds.
    const double rate = session.sampleRate();
    // Building happens on the calling thread, outside the callback. A failure returns before the
    // name changes, so the message still names the old cabinet.
    if (!makeCabinet(name, rate, cabinetOptions, next, error)) {
        complain(error + "; the cabinet stays " + cabinetText());
        return;
    }
    cabinet->collect();
    cabinet->offer(std::move(next));
    cabinetName_ = name;
    cabinetRate_ = rate;
    if (confirm)
        std::printf("cab %s\n", cabinetText().c_str());
}

void LiveControl::serviceCabinet()
{
    if (!cabinet)
        return;
    cabinet->collect();
    const double rate = session.sampleRate();
    // Exact comparison is fine here, since cabinetRate_ is a copy of an earlier reading, not a
    // computed value.
    if (rate == cabinetRate_)
        return;
    // Recorded before the build, so a failing one is reported once and not retried on each call.
    cabinetRate_ = rate;
    std::unique_ptr<Cabinet> remade;
    std::string error;
    if (!makeCabinet(cabinetName_, rate, cabinetOptions, remade, error)) {
        complain(error + "; no cabinet from now on");
        // Later rate changes then rebuild 'none'; the file comes back only with a new cab command.
        cabinetName_ = "none";
    }
    cabinet->offer(std::move(remade));
}

void LiveControl::echoMidiChanges()
{
    for (std::size_t index = 0; index < parameters.names.size(); ++index)
        if (session.takeMidiChange(index) && confirm)
            std::printf("%s %s\n", parameters.names[index].c_str(), valueText(values[index].load()).c_str());
}

// Returns false only for quit; a mistyped or failed command returns true, so it can't end the
// session.
bool LiveControl::runLine(const std::string& line)
{
    LiveCommandLine command = parseLiveCommand(line);
    switch (command.kind) {
    case LiveCommandLine::kNothing:
        return true;
    case LiveCommandLine::kQuit:
        return false;
    case LiveCommandLine::kHelp:
        std::fputs(commandsHelp(), stdout);
        return true;
    case LiveCommandLine::kShow:
        show();
        return true;
    case LiveCommandLine::kMissingFile:
        // Here argument holds the command word, not a file: 'save' alone gives "save needs a file
        // name: 'save FILE'".
        complain(command.argument + " needs a file name: '" + command.argument + " FILE'");
        return true;
    case LiveCommandLine::kSave:
        save(command.argument);
        return true;
    case LiveCommandLine::kCab:
        switchCabinet(command.argument);
        return true;
    case LiveCommandLine::kLoad:
    case LiveCommandLine::kSet:
        change(command.argument, command.kind == LiveCommandLine::kLoad);
        return true;
    }
    return true;
}
