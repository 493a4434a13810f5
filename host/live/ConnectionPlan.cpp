// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/live/ConnectionPlan.h"

#include <cstdio>

// Turns the request into pairs of port names, source first, and leaves the connecting to the
// caller. The input is settled before the outputs; ports asked for go through checkAudioPort,
// while physical ones come from the server's own list. A bad output port returns false with the
// input's pair already in plan, so plan counts only on true.
bool planConnections(const ConnectionRequest& request, const JackSession& session, std::vector<Connection>& plan,
                     std::string& error)
{
    std::string input = request.inputPort;
    if (!input.empty()) {
        if (!session.checkAudioPort(input, true, error))
            return false;
    } else if (!request.noConnect) {
        std::vector<std::string> capture = session.physicalPorts(true);
        if (capture.empty() && request.sayMissing)
            std::printf("No physical capture port: %s stays unconnected.\n", session.inputPortName().c_str());
        else if (!capture.empty())
            input = capture[0];
    }
    if (!input.empty())
        plan.push_back({input, session.inputPortName()});

    std::vector<std::string> outputs = request.outputPorts;
    for (const std::string& port : outputs)
        if (!session.checkAudioPort(port, false, error))
            return false;
    if (outputs.empty() && !request.noConnect) {
        outputs = session.physicalPorts(false);
        // Eight playback ports give the first two; a single one is fed by output 0 alone.
        if (outputs.size() > 2)
            outputs.resize(2);
        if (outputs.empty() && request.sayMissing)
            std::printf("No physical playback port: the outputs stay unconnected.\n");
    }
    for (std::size_t i = 0; i < outputs.size(); ++i)
        plan.push_back({session.outputPortName(static_cast<int>(i)), outputs[i]});
    return true;
}
