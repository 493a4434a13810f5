#pragma once
// The command line of 'drovask live': the JACK client's name and server, its connections, the
// MIDI controller map and the settings options it shares with render.

#include <string>
#include <vector>

#include "host/vsthost/ParameterSettings.h"

struct LiveOptions {
    std::string modulePath;   // empty: found by chooseModule
    std::string clientName = "drovask";
    std::string serverName;   // empty: libjack's default
    std::string inputPort;    // empty: the first physical capture port, unless noConnect
    std::vector<std::string> outputPorts;  // one or two; empty: the first two physical playback ports
    bool noConnect = false;
    std::vector<std::string> controllerMaps;  // the --cc words, N=NAME, in order
    ParameterSettings settings;
    bool help = false;

    // Parses args (the words after "live"). On a usage error returns false and sets error.
    bool parse(const std::vector<std::string>& args, std::string& error);
};
