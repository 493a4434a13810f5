// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The connections 'drovask live' makes at the start: the ports asked for (checked to exist and
// to carry audio the right way) or, unless noConnect, the first physical capture port to the
// input and the first two physical playback ports to the outputs.

#include <string>
#include <vector>

#include "host/live/JackSession.h"

struct Connection {
    std::string from;
    std::string to;
};

struct ConnectionRequest {
    std::string inputPort;                 // empty: the first physical capture port
    std::vector<std::string> outputPorts;  // empty: the first two physical playback ports
    bool noConnect = false;
    bool sayMissing = true;  // say on stdout when there is no physical port to connect
};

// The connections to make, checked before anything starts. On a bad port returns false and sets
// error (a usage error).
bool planConnections(const ConnectionRequest& request, const JackSession& session, std::vector<Connection>& plan,
                     std::string& error);
