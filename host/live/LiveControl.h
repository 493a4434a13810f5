// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The settings of a playing 'drovask live' session, changed by the lines read on standard input:
// each line is carried out (a setting, show, save, load, help, quit) and answered on stdout, a bad
// one refused on stderr with the reason. Changes reach the process callback through the
// parameter queue; the latest value of each parameter is published in values, which MIDI updates.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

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
    JackSession session;

    // The list of commands, printed at the start and for 'help'.
    static const char* commandsHelp();
    // "drovask live: message" on stderr.
    static void complain(const std::string& message);

    // Carries out one line; false for quit.
    bool runLine(const std::string& line);
    // Says the changes that MIDI controllers made since the last call, as a typed change is said.
    void echoMidiChanges();

private:
    bool sendChanges(const std::vector<ResolvedParameter>& resolved);
    std::string expandShortName(const std::string& line) const;
    bool namesParameter(const std::string& text) const;
    void show();
    void save(const std::string& path);
    void change(const std::string& argument, bool fromPreset);
};
