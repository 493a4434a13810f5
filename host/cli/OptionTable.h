// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every option of the five drovask commands, in one table that the parser, the help texts (and a
// man page or a shell completion made from it) read. A row gives the option's long name, its
// short name, the name of its argument (none for a flag), its help text and the commands that
// take it. A row whose help is nullptr is described together with the row before it
// (--drive X, --bass X, ...). The help texts list a command's options in the table's order.
//
// A new option is one row here and its case in CommandOptions. OptionTable.cpp checks the rows
// against OptionId and the parameter options against product/Parameters.h at compile time.

#include <cstddef>

// The commands, as bits of OptionSpec::commands.
enum CommandBit : unsigned {
    kInfoCommand = 1u << 0,
    kRenderCommand = 1u << 1,
    kDemoCommand = 1u << 2,
    kPresetCommand = 1u << 3,
    kLiveCommand = 1u << 4,
};
constexpr unsigned kRenderingCommands = kRenderCommand | kDemoCommand;
constexpr unsigned kSettingCommands = kRenderingCommands | kPresetCommand | kLiveCommand;
constexpr unsigned kEveryCommand = kInfoCommand | kSettingCommands;

enum class OptionId {
    kDry,
    kLv2,
    kFactory,
    kConnect,
    kName,
    kServer,
    kIn,
    kOut,
    kNoConnect,
    kCc,
    kDrive,  // the six parameters, in product/Parameters.h's order
    kBass,
    kMid,
    kTreble,
    kPower,
    kMaster,
    kParam,
    kPreset,
    kAllowAnyValue,
    kAlign,
    kLatency,
    kTail,
    kMono,
    kBits,
    kNoDither,
    kGain,
    kNormalize,
    kFormat,
    kNoClobber,
    kForce,
    kBlock,
    kQuiet,
    kVerbose,
    kModule,
    kOutputDir,
    kJobs,
    kHelp,
    kVersion,
    kEndOfOptions,
};

struct OptionSpec {
    OptionId id;
    const char* longName;   // "--drive"
    const char* shortName;  // "-q", or nullptr
    const char* argument;   // "X", "PATH", ...; nullptr for a flag
    const char* help;       // one paragraph; nullptr: described with the row before
    unsigned commands;      // CommandBit values
};

inline constexpr OptionSpec kOptionTable[] = {
    {OptionId::kDry, "--dry", nullptr, "FILE", "also write the riff itself into FILE, to try 'drovask render' on",
     kDemoCommand},
    {OptionId::kLv2, "--lv2", nullptr, "NAME",
     "write the settings as the LV2 preset bundle NAME.preset.lv2 (NAME its label) instead of printing them; copy it "
     "into ~/.lv2 and LV2 hosts list it under the plug-in. --preset reads it back (the folder or its .ttl), and "
     "FILE.ttl#LABEL one preset of several",
     kPresetCommand},
    {OptionId::kFactory, "--factory", nullptr, "NAME",
     "start from the factory preset NAME (Default, Clean, Crunch, Lead, Heavy; any case), as --preset does",
     kSettingCommands},
    {OptionId::kConnect, "--connect", nullptr, nullptr,
     "make the default connections even when JACK gave the client another name than drovask (another drovask "
     "runs)",
     kLiveCommand},
    {OptionId::kName, "--name", nullptr, "NAME",
     "the JACK client's name, exactly: a name in use is an error (default drovask, or what JACK makes of it when "
     "taken)",
     kLiveCommand},
    {OptionId::kServer, "--server", nullptr, "NAME",
     "the JACK server to join (default: $JACK_DEFAULT_SERVER, else 'default')", kLiveCommand},
    {OptionId::kIn, "--in", nullptr, "PORT", "connect PORT to the input instead of the first capture port",
     kLiveCommand},
    {OptionId::kOut, "--out", nullptr, "PORT[,PORT]",
     "connect the outputs to these ports instead of the first two playback ports (one port: the left output only)",
     kLiveCommand},
    {OptionId::kNoConnect, "--no-connect", nullptr, nullptr, "make no connections of its own (--in and --out still connect)",
     kLiveCommand},
    {OptionId::kCc, "--cc", nullptr, "N=NAME",
     "MIDI controller N (0..127, any channel) sets parameter NAME to value/127; repeatable. Default: CC 20 DRIVE, "
     "21 BASS, 22 MID, 23 TREBLE, 24 POWER AMP, 25 MASTER",
     kLiveCommand},
    {OptionId::kDrive, "--drive", nullptr, "X",
     "the amplifier's settings as host values from 0 to 1 (default 0.5; --power sets POWER AMP)", kSettingCommands},
    {OptionId::kBass, "--bass", nullptr, "X", nullptr, kSettingCommands},
    {OptionId::kMid, "--mid", nullptr, "X", nullptr, kSettingCommands},
    {OptionId::kTreble, "--treble", nullptr, "X", nullptr, kSettingCommands},
    {OptionId::kPower, "--power", nullptr, "X", nullptr, kSettingCommands},
    {OptionId::kMaster, "--master", nullptr, "X", nullptr, kSettingCommands},
    {OptionId::kParam, "--param", nullptr, "NAME=VALUE",
     "set any parameter of the plug-in, by name (case and surrounding spaces aside) or by index as 'drovask info' "
     "lists them (INDEX=VALUE); repeatable",
     kSettingCommands},
    {OptionId::kPreset, "--preset", nullptr, "FILE",
     "read settings from a preset (NAME=VALUE lines, '#' comments), as 'drovask preset' writes; the other settings "
     "options change it",
     kSettingCommands},
    {OptionId::kAllowAnyValue, "--allow-any-value", nullptr, nullptr,
     "pass values outside 0 to 1 to the plug-in instead of refusing them", kSettingCommands},
    {OptionId::kAlign, "--align", nullptr, nullptr, "line OUT up with IN, sample for sample, and give it IN's length",
     kRenderingCommands},
    {OptionId::kLatency, "--latency", nullptr, "N",
     "the plug-in's delay in frames, instead of the one drovask knows, the plug-in's report or the measurement",
     kRenderingCommands},
    {OptionId::kTail, "--tail", nullptr, "SECONDS",
     "render on for the plug-in's decay after the input ends (fed silence)", kRenderingCommands},
    {OptionId::kMono, "--mono", nullptr, nullptr, "write one channel instead of two (the plug-in's outputs are equal)",
     kRenderingCommands},
    {OptionId::kBits, "--bits", nullptr, "16|24", "write PCM of that depth (default: 32-bit float; FLAC: 24-bit)",
     kRenderingCommands},
    {OptionId::kNoDither, "--no-dither", nullptr, nullptr,
     "no TPDF dither on 16-bit PCM (there is by default, the same each run)", kRenderingCommands},
    {OptionId::kGain, "--gain", nullptr, "DB", "gain after the plug-in, on its float output (default 0)",
     kRenderingCommands},
    {OptionId::kNormalize, "--normalize", nullptr, "DB", "scale the render so that its peak is DB dBFS (-100 to 0)",
     kRenderingCommands},
    {OptionId::kFormat, "--format", nullptr, "EXT",
     "the output format by extension: wav, w64, rf64, aiff, au, caf, flac, ogg, opus, mp3, raw (default: OUT's "
     "extension)",
     kRenderingCommands},
    {OptionId::kNoClobber, "--no-clobber", "-n", nullptr, "refuse an OUT that exists (exit 1, OUT untouched)",
     kRenderingCommands},
    {OptionId::kForce, "--force", nullptr, nullptr, "replace an OUT whose mode bits make it read-only",
     kRenderingCommands},
    {OptionId::kBlock, "--block", nullptr, "N", "frames per processReplacing call (default 512)", kRenderingCommands},
    {OptionId::kQuiet, "--quiet", "-q", nullptr, "say nothing but errors", kEveryCommand},
    {OptionId::kVerbose, "--verbose", "-v", nullptr, "say the module, its identity, the settings and the delay first",
     kEveryCommand},
    {OptionId::kModule, "--module", nullptr, "PATH",
     "the VST 2.4 module to load (default: Drovask_fixed.so next to drovask, then in $VST_PATH, ~/.vst, ~/.lxvst, "
     "/usr/local/lib/vst, /usr/lib/vst)",
     kEveryCommand},
    {OptionId::kOutputDir, "--output-dir", "-o", "DIR", "render every IN into DIR (made when missing)", kRenderCommand},
    {OptionId::kJobs, "--jobs", "-j", "N", "render N files at a time (default: one per core)", kRenderCommand},
    {OptionId::kHelp, "--help", "-h", nullptr, "show this help", kEveryCommand},
    {OptionId::kVersion, "--version", nullptr, nullptr, "print drovask's version", kEveryCommand},
    {OptionId::kEndOfOptions, "--", nullptr, nullptr,
     "end of options: every word after it is an argument, even one starting with '-'", kEveryCommand},
};

inline constexpr std::size_t kOptionCount = sizeof kOptionTable / sizeof kOptionTable[0];

constexpr const OptionSpec& optionSpec(OptionId id) { return kOptionTable[static_cast<std::size_t>(id)]; }

// The parameter index of a parameter option (--drive ... --master), or -1.
constexpr int parameterOf(OptionId id)
{
    return id >= OptionId::kDrive && id <= OptionId::kMaster ? static_cast<int>(id) - static_cast<int>(OptionId::kDrive)
                                                             : -1;
}
