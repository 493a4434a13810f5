// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The five drovask commands as the help texts present them: the usage lines, the one-line
// summary of the tool's help, the description before the options and the notes after them.
// Paragraphs are separated by a blank line and wrapped by HelpText; a figure the product fixes is
// written as a field in braces ({delayTicks}, {delayFramesBelow}, {delayFramesAbove},
// {oversamplingLimit}), which HelpText fills in from product/.

#include <cstddef>

#include "host/cli/OptionTable.h"

// Holds the commands' texts as constant rows and finds a row by its exact name. The same rows feed
// the tool's help, each command's own help, the man page and the bash completion, so an edit here
// reaches them together. commandHelp() joins a row's usage, description and notes with the options
// that carry the row's bit, and answeredHelp() gets that row through findCommand(). The generators
// walk the table from first to last, so the order of the rows is the order in which readers see
// the commands. Nothing here changes at run time.
struct CommandRow {
    // At most 10 characters: toolHelp() pads the name with 10 - size spaces, an unsigned
    // difference that would wrap round for a longer one.
    const char* name;
    // Tested against each option's commands mask, so it decides which options the help, the man
    // page and the completion list for this command.
    CommandBit bit;
    // Split at each '\n'; the help puts "usage: " before the first form and seven spaces before
    // the later ones. It does not pass through withProductFigures(), so a field in braces would be
    // printed as it stands.
    const char* usage;        // the lines after "usage: ", one per form
    // Also the first sentence of the command's man page section, where a full stop is added, so it
    // is written without one. Fields in braces are not filled in here either.
    const char* summary;      // for 'drovask --help'
    // Must not be null: paragraphsOf() makes a std::string of it without a test. A blank line,
    // "\n\n" in the literal, begins a new paragraph; a lone '\n' does not.
    const char* description;  // paragraphs before the options
    // Both generators test for nullptr before they use it, which leaves the section out. An empty
    // string would instead give one empty paragraph.
    const char* notes;        // paragraphs after the options, or nullptr
};

// Adjacent literals are joined with nothing between them, so each continued line must end in its
// own space or two words run together. Options are not listed in these texts as a table, because
// the generators insert them from kOptionTable between description and notes. A new row needs a
// bit of its own that the option rows name in their masks.
inline constexpr CommandRow kCommandTable[] = {
    {"info", kInfoCommand, "drovask info [--module PATH]",
     "show the plug-in's identity, channels, flags, delay, program and parameters",
     "Loads the plug-in as a host does and prints its effect name, vendor, product, versions, unique ID, inputs "
     "and outputs, flags, initial delay (with the delay measured at 44100, 48000 and 96000 Hz beside it, and for "
     "Drovask_fixed the chain's delay that drovask uses), program name and a table of its parameters (index, "
     "name, display text, label).",
     nullptr},
    {"render", kRenderCommand,
     "drovask render IN OUT [OPTIONS]\n"
     "drovask render IN... -o DIR [-j N] [OPTIONS]",
     "render audio files through the plug-in",
     "Renders IN (any format libsndfile reads; '-' reads standard input) through the plug-in at IN's sample rate; "
     "the first channel of IN feeds the plug-in (--channel chooses another, or their average). OUT gets the "
     "plug-in's two outputs, which are equal for Drovask_fixed.\n\n"
     "--cab puts a speaker cabinet after the plug-in, on each of its outputs: an impulse response file (resampled "
     "once to IN's rate, its tail below -90 dB cut, at most --cab-length ms; a stereo one's channels go to the two "
     "outputs) or the built-in 'speaker' filter. It runs before --gain, --normalize, dither and quantisation, adds "
     "no delay (OUT's length and --align stay the plug-in's) and gives the same bits for every --block. A file it "
     "refuses (missing, unreadable, empty, not finite, more than 2 channels, longer than 60 s) is a usage error "
     "before anything is written.\n\n"
     "The plug-in's response comes late: Drovask_fixed's filters delay it by {delayTicks} ticks of its internal "
     "rate, {delayFramesBelow} frames below {oversamplingLimit} Hz and {delayFramesAbove} at or above, the delay "
     "that LV2 hosts and JACK are told and that drovask uses (the other filters add a few frames: an impulse "
     "peaks a little later). Without --align, OUT is as long as IN plus that delay, so that nothing of the "
     "response is lost. With --align, OUT starts the delay later, lines up with IN sample for sample and has IN's "
     "length. --tail adds to either. For another plug-in the delay is its initialDelay when it reports one; "
     "otherwise drovask measures it once per render on a separate instance with the same settings and rate (an "
     "impulse at -60 dBFS, the frame of the response's peak) and says which it used; when the response is silent "
     "or has no clear peak it uses 0, and --latency N sets it by hand.\n\n"
     "-o DIR (--output-dir DIR) renders each IN into DIR under its own name (or --out-name's), -j N jobs at a "
     "time (default: one per core), each with its own plug-in instance; one line per file and a total, and on a "
     "terminal one progress line. Several presets give one output per input and preset. A failed file does not stop "
     "the others; then the exit code is 1.",
     "OUT is rendered into an unnamed file in its folder, named OUT only once complete and synced, so a crash or "
     "an interrupted render leaves nothing behind and OUT as it was; a symbolic link is written through to its "
     "target. '-' as OUT writes standard output, for --format au or raw. The same render gives the same bytes for "
     "wav, w64, rf64, aiff, caf, au and flac; Ogg Vorbis and Opus files carry a random stream serial number from "
     "libsndfile."},
    {"demo", kDemoCommand, "drovask demo [OUT] [--dry FILE] [OPTIONS]", "render a built-in guitar riff through the plug-in",
     "Renders a built-in riff (plucked-string synthesis, 10 s at 48000 Hz, peak -6 dBFS) through the plug-in and "
     "the built-in speaker cabinet into OUT (default drovask-demo.wav); --cab none gives the bare amp head, --cab "
     "FILE an impulse response. Listen with 'aplay OUT'.",
     nullptr},
    {"preset", kPresetCommand,
     "drovask preset [OPTIONS] > FILE\n"
     "drovask preset --lv2 NAME [OPTIONS]",
     "print settings as a preset file, for render --preset, or write an LV2 preset",
     "Prints every parameter of the plug-in as a preset on standard output: the values the options give, the "
     "plug-in's defaults for the rest. 'drovask render --preset FILE' reads it back, so that a sound can be kept "
     "and shared.\n\n"
     "With --lv2 NAME it writes the same values as the LV2 preset bundle NAME.preset.lv2 (a folder with its "
     "manifest.ttl and the preset) for Drovask_fixed's LV2 plug-in; copied into ~/.lv2, LV2 hosts list it under the "
     "plug-in. --preset reads such a bundle back (the folder, or its .ttl file), and a Turtle file of several "
     "presets as FILE.ttl#LABEL (the bundle's presets.ttl#Crunch).",
     nullptr},
    {"live", kLiveCommand, "drovask live [OPTIONS]", "play through the plug-in in real time as a JACK client",
     "Runs the plug-in in real time as a JACK client: one audio input, two audio outputs and a MIDI input. By "
     "default it connects the first physical capture port (often a laptop's microphone) to its input and the "
     "first two physical playback ports to its outputs. It never starts a JACK server: start one first ('jackd -d "
     "alsa', qjackctl), or run it under PipeWire as 'pw-jack drovask live'. Its outputs report the chain's delay "
     "to JACK ({delayFramesBelow} frames below {oversamplingLimit} Hz, {delayFramesAbove} at or above).",
     "--cab FILE (or speaker) runs a cabinet after the plug-in from the first cycle; the default is none.\n\n"
     "Commands on standard input, one a line: 'drive 0.7', 'master 0.4', 'NAME VALUE' for any parameter, 'cab "
     "FILE', 'cab speaker' or 'cab none' (the cabinet made off the audio thread with the --cab-length and "
     "--cab-level given at the start, switched at a cycle's start by a 10 ms crossfade), 'show', "
     "'save FILE', 'load FILE', 'help', 'quit'. At the end of the input it keeps playing until Ctrl-C (SIGINT) or "
     "SIGTERM. MIDI controllers' changes are said as typed ones are.\n\n"
     "A second drovask under the default name gets another from JACK, says so and makes no connections of its "
     "own unless --connect (--in and --out still connect). A server that has delivered no cycle for 2 s (not "
     "freewheeling) ends the session. Exit codes: 0 stopped, 1 failed (no server, the server went away or "
     "stalled, the --name in use), 2 usage error."},
};

// Derived from the array, so it follows when a row is added or removed.
inline constexpr std::size_t kCommandCount = sizeof kCommandTable / sizeof kCommandTable[0];

// The row of the command called name, or nullptr.
inline const CommandRow* findCommand(const char* name)
{
    // The rows are few and their names differ, so a walk from the top is enough and the first
    // match is the only one.
    for (const CommandRow& command : kCommandTable) {
        const char* a = command.name;
        const char* b = name;
        // Testing *a for the terminator is enough to keep both pointers inside their strings: if b
        // ends first, its 0 differs from *a and the loop stops. name itself must not be null.
        while (*a != 0 && *a == *b) {
            ++a;
            ++b;
        }
        // Equal here only when both strings ended together. For "rend" against "render" the loop
        // stops at 0 and 'e', and for "infos" against "info" at 's' and 0, so neither a prefix nor
        // a longer word matches.
        if (*a == *b)
            return &command;
    }
    // Also the answer for an empty name, since each row's name has at least one character.
    return nullptr;
}
