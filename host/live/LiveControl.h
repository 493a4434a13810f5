// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The settings of a playing 'drovask live' session, changed by the lines read on standard input:
// each line is carried out (a setting, cab, show, save, load, help, quit) and answered on stdout, a
// bad one refused on stderr with the reason. Changes reach the process callback through the
// parameter queue; the latest value of each parameter is published in values, which MIDI updates.
// A cabinet is made on this thread (read, resampled, its FFTs planned) and handed to the callback
// through the cabinet switch, which crossfades to it over 10 ms; the ones let go are deleted here.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "host/cabinet/CabinetOptions.h"
#include "host/cabinet/CabinetSwitch.h"
#include "host/live/JackSession.h"
#include "host/live/ParameterQueue.h"
#include "host/vsthost/ModuleLoader.h"
#include "host/vsthost/ModuleParameters.h"
#include "host/vsthost/ParameterSettings.h"

class LiveControl {
public:
    ModuleLoader* loader = nullptr;
    ModuleParameters parameters;
    std::string pluginName;
    bool allowAnyValue = false;
    bool confirm = true;  // answer each change on stdout (not with -q)
    ParameterQueue queue;
    std::unique_ptr<std::atomic<float>[]> values;  // the latest value of each parameter
    CabinetOptions cabinetOptions;                 // --cab-length and --cab-level, for every cabinet
    std::unique_ptr<CabinetSwitch> cabinet;        // made by startCabinet; outlives the session's client
    JackSession session;

    // The list of commands, printed at the start and for 'help'.
    static const char* commandsHelp();
    // "drovask live: message" on stderr.
    static void complain(const std::string& message);

    // Carries out one line; false for quit.
    bool runLine(const std::string& line);
    // Says the changes that MIDI controllers made since the last call, as a typed change is said.
    void echoMidiChanges();

    // The cabinet the session starts with, at the session's rate (used from the first cycle,
    // without a fade); false with the message when it is refused.
    bool startCabinet(const std::string& name, std::string& error);
    // Called by the main loop: deletes the cabinets the callback let go, and after a change of the
    // server's rate switches to the cabinet made again at the new rate.
    void serviceCabinet();
    // The cabinet as show names it: "none", "speaker (...)" or the file and its options.
    std::string cabinetText() const;

private:
    bool sendChanges(const std::vector<ResolvedParameter>& resolved);
    std::string expandShortName(const std::string& line) const;
    bool namesParameter(const std::string& text) const;
    void show();
    void save(const std::string& path);
    void change(const std::string& argument, bool fromPreset);
    void switchCabinet(const std::string& name);

    std::string cabinetName_ = "none";
    double cabinetRate_ = 0.0;  // the rate the current cabinet was made for
};
