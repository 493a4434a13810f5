#pragma once
// The command line of one drovask command: its positional arguments and the options it takes.

#include <string>
#include <utility>
#include <vector>

struct CommandOptions {
    std::vector<std::string> positional;
    std::string modulePath;  // empty: the plug-in built alongside the tool
    // Plug-in parameter name (e.g. "POWER AMP") and host value, in command-line order.
    std::vector<std::pair<std::string, double>> parameters;
    int blockSize = 512;
    bool mono = false;
    int bits = 0;  // 0: 32-bit float
    double tailSeconds = 0.0;
    bool allowAnyValue = false;
    bool help = false;

    // Which options a command accepts.
    enum Set { kInfoOptions, kRenderOptions };

    // Parses args (the words after the command name). On a usage error returns false and sets error.
    bool parse(const std::vector<std::string>& args, Set set, std::string& error);
};
