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
#include <vector>

// The commands, as bits of OptionRow::commands.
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
    kCab,  // the cabinet stage and the input channel
    kCabLength,
    kCabLevel,
    kChannel,
    kQuiet,
    kVerbose,
    kModule,
    kOutputDir,
    kJobs,
    kHelp,
    kVersion,
    kEndOfOptions,
    // The reamping workflow's options: naming, parts of a take, quality, loudness, scripts, shards.
    kOutName,
    kStart,
    kDuration,
    kQuality,
    kLoudness,
    kTruePeak,
    kJson,
    kShard,
};

struct OptionRow {
    OptionId id;
    const char* longName;   // "--drive"
    const char* shortName;  // "-q", or nullptr
    const char* argument;   // "X", "PATH", ...; nullptr for a flag
    const char* help;       // one paragraph; nullptr: described with the row before
    unsigned commands;      // CommandBit values
};

inline constexpr OptionRow kOptionTable[] = {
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
    {OptionId::kPreset, "--preset", nullptr, "FILE|DIR",
     "read settings from a preset (NAME=VALUE lines, '#' comments, at most 1 MB; '-' reads standard input), as "
     "'drovask preset' writes; the other settings options change it. Given several times, or as a folder (its "
     "*.preset files), render writes one output per input and preset, named by {preset}",
     kSettingCommands},
    {OptionId::kAllowAnyValue, "--allow-any-value", nullptr, nullptr,
     "pass values outside 0 to 1 to the plug-in instead of refusing them", kSettingCommands},
    {OptionId::kAlign, "--align", nullptr, nullptr, "line the output up with the input, sample for sample, and give it the input's length",
     kRenderingCommands},
    {OptionId::kLatency, "--latency", nullptr, "N",
     "the plug-in's delay in frames (0 to 10000000), instead of the one drovask knows, the plug-in's report or the "
     "measurement",
     kRenderingCommands},
    {OptionId::kTail, "--tail", nullptr, "SECONDS",
     "render on for the plug-in's decay after the input ends (fed silence; 0 to 3600)", kRenderingCommands},
    {OptionId::kMono, "--mono", nullptr, nullptr, "write one channel instead of two (the plug-in's outputs are equal)",
     kRenderingCommands},
    {OptionId::kBits, "--bits", nullptr, "16|24", "write PCM of that depth (default: 32-bit float; FLAC: 24-bit)",
     kRenderingCommands},
    {OptionId::kNoDither, "--no-dither", nullptr, nullptr,
     "no TPDF dither on 16-bit PCM (there is by default, the same each run)", kRenderingCommands},
    {OptionId::kGain, "--gain", nullptr, "DB", "gain after the plug-in, on its float output (-100 to 100, default 0)",
     kRenderingCommands},
    {OptionId::kNormalize, "--normalize", nullptr, "DB", "scale the render so that its peak is DB dBFS (-100 to 0)",
     kRenderingCommands},
    {OptionId::kFormat, "--format", nullptr, "EXT",
     "the output format by extension: wav, w64, rf64, aiff, au, caf, flac, ogg, opus, mp3, raw (default: OUT's "
     "extension)",
     kRenderingCommands},
    {OptionId::kNoClobber, "--no-clobber", "-n", nullptr, "refuse an output file that exists (exit 1, the file untouched)",
     kRenderingCommands},
    {OptionId::kForce, "--force", nullptr, nullptr, "replace an output file whose mode bits make it read-only",
     kRenderingCommands},
    {OptionId::kBlock, "--block", nullptr, "N", "frames per processReplacing call (1 to 65536, default 512)", kRenderingCommands},
    {OptionId::kCab, "--cab", nullptr, "FILE",
     "the speaker cabinet after the plug-in, on each of its outputs: an impulse response (any sound file libsndfile "
     "reads, mono or stereo, any rate), 'speaker' (the built-in speaker filter) or 'none' (default; demo: speaker). "
     "A file called speaker or none is given with a path (./speaker)",
     kRenderingCommands | kLiveCommand},
    {OptionId::kCabLength, "--cab-length", nullptr, "MS",
     "keep at most MS milliseconds of the impulse response, after its tail below -90 dB is cut (default 500)",
     kRenderingCommands | kLiveCommand},
    {OptionId::kCabLevel, "--cab-level", nullptr, "DB",
     "the cabinet's level (default 0: the impulse response as it is, not normalised)", kRenderingCommands | kLiveCommand},
    {OptionId::kChannel, "--channel", nullptr, "N|mix",
     "the channel of IN that feeds the plug-in, from 1 (default 1), or mix: the average of all of IN's channels",
     kRenderCommand},
    {OptionId::kQuiet, "--quiet", "-q", nullptr, "say nothing but errors", kEveryCommand},
    {OptionId::kVerbose, "--verbose", "-v", nullptr, "say the module, its identity, the settings and the delay first",
     kEveryCommand},
    {OptionId::kModule, "--module", nullptr, "PATH",
     "the VST 2.4 module to load (default: Drovask_fixed.so next to drovask, then in $VST_PATH, ~/.vst, ~/.lxvst, "
     "/usr/local/lib/vst, /usr/lib/vst)",
     kEveryCommand},
    {OptionId::kOutputDir, "--output-dir", "-o", "DIR", "render every IN into DIR (made with its parents when missing)", kRenderCommand},
    {OptionId::kJobs, "--jobs", "-j", "N", "render N files at a time (1 to 256, default: one per core)", kRenderCommand},
    {OptionId::kHelp, "--help", "-h", nullptr, "show this help", kEveryCommand},
    {OptionId::kVersion, "--version", nullptr, nullptr, "print drovask's version", kEveryCommand},
    {OptionId::kEndOfOptions, "--", nullptr, nullptr,
     "end of options: every word after it is an argument, even one starting with '-'", kEveryCommand},
    {OptionId::kOutName, "--out-name", nullptr, "TEMPLATE",
     "with -o DIR, each output's name: {stem} the input's name without its extension, {ext} the output's extension "
     "(the input's unless --format), {preset} the preset's name, {n} the input's place in the sorted list from 1 "
     "(default {stem}.{ext}; a '/' makes subfolders)",
     kRenderCommand},
    {OptionId::kStart, "--start", nullptr, "TIME",
     "write the output from TIME into the input on (seconds, h:m:s or frames as Nf); the plug-in still runs from the "
     "input's start, so the part equals that span of a whole render",
     kRenderCommand},
    {OptionId::kDuration, "--duration", nullptr, "TIME", "write at most TIME of output (as --start)", kRenderCommand},
    {OptionId::kQuality, "--quality", nullptr, "Q",
     "Ogg Vorbis, Opus and MP3: from 0 (smallest file) to 10 (best sound), default libsndfile's", kRenderingCommands},
    {OptionId::kLoudness, "--loudness", nullptr, "LUFS",
     "scale the render to this integrated loudness (ITU-R BS.1770, -70 to 0), lowered where the true-peak ceiling "
     "binds; not with --gain or --normalize",
     kRenderingCommands},
    {OptionId::kTruePeak, "--true-peak", nullptr, "DB",
     "the true-peak ceiling of --loudness in dBTP (-70 to 0, default -1)", kRenderingCommands},
    {OptionId::kJson, "--json", nullptr, "FILE",
     "also write one JSON object per output and line into FILE ('-': standard output, unless the audio goes there)",
     kRenderingCommands},
    {OptionId::kShard, "--shard", nullptr, "K/N",
     "with -o DIR, of the inputs sorted by path as bytes render every N-th from the K-th (K from 1 to N), so that N "
     "machines or the tasks of a cluster job array share a library without overlap",
     kRenderCommand},
};

inline constexpr std::size_t kOptionCount = sizeof kOptionTable / sizeof kOptionTable[0];

constexpr const OptionRow& optionRow(OptionId id) { return kOptionTable[static_cast<std::size_t>(id)]; }

// One entry of a command's option list, as the help and the man page show it: the rows it names
// (a row without help text joins the entry before it) and their help text.
struct OptionEntry {
    std::vector<const OptionRow*> rows;
    const char* help;
};

// The entries of the options a command takes, in the table's order, "--" last (later rows follow
// it in the table).
std::vector<OptionEntry> optionEntries(CommandBit command);

// The parameter index of a parameter option (--drive ... --master), or -1.
constexpr int parameterOf(OptionId id)
{
    return id >= OptionId::kDrive && id <= OptionId::kMaster ? static_cast<int>(id) - static_cast<int>(OptionId::kDrive)
                                                             : -1;
}
