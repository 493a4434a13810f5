// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command line of one drovask command: its positional arguments and the options it gives,
// parsed by one grammar for the five commands from the option table (OptionTable.h): long
// options as --name VALUE or --name=VALUE, short ones as -j 4 or -j4, "--" ending the options and
// "-" alone an argument (standard input or output). Settings options (the parameter flags,
// --param, --preset) are applied presets first, then in command-line order.

#include <string>
#include <vector>

#include "host/cabinet/CabinetOptions.h"
#include "host/cli/Console.h"
#include "host/cli/OptionTable.h"
#include "host/vsthost/ParameterSettings.h"

// A time given to --start or --duration: seconds (or h:m:s), or frames with an 'f' suffix.
struct TimeAmount {
    bool given = false;
    bool inFrames = false;
    double seconds = 0.0;
    long long frames = 0;

    // The frame count at sampleRate (seconds rounded to the nearest frame).
    long long framesAt(double sampleRate) const;
};

// One preset of several (--preset given more than once, or a folder): its name for {preset} and
// the settings it makes with the other settings options.
struct PresetVariant {
    std::string name;
    ParameterSettings settings;
};

struct CommandOptions {
    std::vector<std::string> positional;
    std::string modulePath;  // empty: found by locateDefaultModule
    // Presets first, then the named flags and --param in command-line order.
    ParameterSettings settings;
    Verbosity verbosity = Verbosity::kNormal;
    bool help = false;
    bool version = false;

    // render and demo
    int blockSize = 512;
    bool mono = false;
    int bits = 0;  // 0: 32-bit float
    double tailSeconds = 0.0;
    bool align = false;
    long long latency = -1;  // frames; -1: the delay drovask knows, the plug-in reports or measures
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

    // the cabinet after the plug-in (render, demo, live) and the input channel (render)
    std::string cabinet;            // --cab: a file, "speaker" or "none"; empty: the command's default
    CabinetOptions cabinetOptions;  // --cab-length, --cab-level
    int channel = 1;                // --channel, from 1; InputFile::kMix: the average of all channels

    // The reamping workflow (rows at the end of the option table).
    std::vector<PresetVariant> presets;  // every preset given; more than one: one output per preset
    std::string outName;                 // --out-name TEMPLATE; empty: {stem}.{ext}
    TimeAmount start;
    TimeAmount duration;
    int quality = -1;  // 0..10; -1: libsndfile's default
    bool loudness = false;
    double loudnessLufs = 0.0;
    bool truePeakGiven = false;
    double truePeakDb = -1.0;
    std::string jsonPath;  // --json FILE; "-": standard output
    int shardIndex = 0;    // --shard K/N: K from 1; 0: no shard
    int shardCount = 0;

    // preset
    std::string lv2Preset;  // --lv2 NAME: write the bundle NAME.preset.lv2

    // live
    std::string clientName = "drovask";
    bool exactName = false;  // --name given: JACK must not change it
    bool connect = false;    // --connect: the default connections even under a changed name
    std::string serverName;   // empty: libjack's default
    std::string inputPort;    // empty: the first physical capture port, unless noConnect
    std::vector<std::string> outputPorts;  // one or two; empty: the first two physical playback ports
    bool noConnect = false;
    std::vector<std::string> controllerMaps;  // the --cc words, N=NAME, in order

    // Parses args (the words after the command name) for command, which takes the options whose
    // row names it. On a usage error returns false and sets error.
    bool parse(const std::vector<std::string>& args, CommandBit command, std::string& error);

private:
    struct Given {
        OptionId id;
        std::string flag;  // as written, for messages
        std::string value;
    };
    bool readWords(const std::vector<std::string>& args, CommandBit command, std::vector<Given>& given,
                   std::string& error);
    void applyFlag(OptionId id);
    bool applySetting(const Given& option, ParameterSettings& target, std::string& error);
    bool applyPresets(const std::vector<Given>& given, std::string& error);
    bool applyWorkflowValue(const Given& option, std::string& error);
    bool checkWorkflow(const std::vector<Given>& given, CommandBit command, std::string& error) const;
    bool applyValue(const Given& option, std::string& error);
    bool applyLiveValue(const Given& option, std::string& error);
};
