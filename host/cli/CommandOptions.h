#pragma once
// The command line of one drovask command: its positional arguments and the options it takes.
// The settings options (the six named flags, --param, --preset, --allow-any-value) are shared by
// every command that sets parameters; applySettingOption handles them for other command lines.

#include <string>
#include <vector>

#include "host/cli/Console.h"
#include "host/vsthost/ParameterSettings.h"

struct CommandOptions {
    std::vector<std::string> positional;
    std::string modulePath;  // empty: found by locateDefaultModule
    // Presets first, then the named flags and --param in command-line order.
    ParameterSettings settings;
    int blockSize = 512;
    bool mono = false;
    int bits = 0;  // 0: 32-bit float
    double tailSeconds = 0.0;
    bool align = false;
    long long latency = -1;  // frames; -1: the module's initialDelay, else measured
    double gainDb = 0.0;
    bool normalize = false;
    double normalizeDb = 0.0;
    bool dither = true;  // TPDF dither on 16-bit PCM
    bool noClobber = false;
    bool force = false;  // replace an OUT that its mode bits make read-only
    std::string outputFolder;  // -o DIR: every positional argument is an input
    std::string format;        // --format EXT, lower case; empty: from OUT's (or IN's) extension
    int jobs = 0;              // 0: the number of cores
    std::string dryPath;       // demo --dry FILE
    Verbosity verbosity = Verbosity::kNormal;
    bool help = false;
    bool version = false;

    // Which options a command accepts.
    enum Set { kInfoOptions, kRenderOptions, kDemoOptions, kPresetOptions };

    // Parses args (the words after the command name). On a usage error returns false and sets error.
    bool parse(const std::vector<std::string>& args, Set set, std::string& error);

    // True for the flags that take a setting: --drive ... --master, --param, --preset.
    static bool isSettingOption(const std::string& flag);
    // Adds the setting that flag and value give (a preset's settings for --preset). Set
    // settings.allowAnyValue first.
    static bool applySettingOption(const std::string& flag, const std::string& value, ParameterSettings& settings,
                                   std::string& error);
};
