#include "host/cli/Commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sndfile.h>

#include "host/cli/BatchRender.h"
#include "host/cli/CommandOptions.h"
#include "host/cli/Console.h"
#include "host/audio/DemoPhrase.h"
#include "host/vsthost/EffectInfo.h"
#include "host/audio/InputFile.h"
#include "host/vsthost/LatencyProbe.h"
#include "host/vsthost/ModuleLoader.h"
#include "host/vsthost/ModuleLocator.h"
#include "host/vsthost/ModuleParameters.h"
#include "host/audio/OutputFile.h"
#include "host/vsthost/ParameterSettings.h"
#include "host/audio/PeakChunk.h"
#include "host/cli/RenderJob.h"
#include "host/audio/SampleWriter.h"
#include "host/audio/SoundFormat.h"
#include "vst/Opcodes.h"

#ifndef DROVASK_VERSION
#define DROVASK_VERSION "1.0.0"
#endif

const char* const kToolHelp =
    "usage: drovask COMMAND [OPTIONS]\n"
    "\n"
    "A VST 2.4 host that runs the Drovask_fixed amplifier (or another VST 2.4 plug-in) offline,\n"
    "or live through JACK.\n"
    "\n"
    "commands:\n"
    "  info      show the plug-in's identity, channels, flags, delay, program and parameters\n"
    "  render    render audio files through the plug-in\n"
    "  demo      render a built-in guitar riff through the plug-in\n"
    "  preset    print settings as a preset file, for render --preset\n"
    "  live      play through the plug-in in real time as a JACK client\n"
    "\n"
    "'drovask COMMAND --help' tells more; 'drovask --version' gives the version.\n"
    "Exit codes: 0 done, 1 failed, 2 usage error.\n";

namespace {

#define DROVASK_MODULE_OPTION                                                                     \
    "  --module PATH   the VST 2.4 module to load (default: Drovask_fixed.so next to drovask,\n"   \
    "                  then in $VST_PATH, ~/.vst, ~/.lxvst, /usr/local/lib/vst, /usr/lib/vst)\n"

const char* const kInfoHelp =
    "usage: drovask info [--module PATH]\n"
    "\n"
    "Loads the plug-in as a host does and prints its effect name, vendor, product, versions,\n"
    "unique ID, inputs and outputs, flags, initial delay (with the delay measured at 44100,\n"
    "48000 and 96000 Hz beside it), program name and a table of its parameters (index, name,\n"
    "display text, label).\n"
    "\n" DROVASK_MODULE_OPTION;

#define DROVASK_SETTINGS_OPTIONS                                                                  \
    "  --drive X, --bass X, --mid X, --treble X, --power X, --master X\n"                         \
    "                  the amplifier's settings as host values from 0 to 1 (default 0.5;\n"         \
    "                  --power sets POWER AMP)\n"                                                 \
    "  --param NAME=VALUE, --param INDEX=VALUE\n"                                                 \
    "                  set any parameter of the plug-in, by name (case and surrounding spaces\n"   \
    "                  aside) or by index as 'drovask info' lists them; repeatable\n"            \
    "  --preset FILE   read settings from a preset (NAME=VALUE lines, '#' comments), as\n"        \
    "                  'drovask preset' writes; the other settings options change it\n"           \
    "  --allow-any-value  pass values outside 0 to 1 to the plug-in instead of refusing them\n"

#define DROVASK_RENDER_OPTIONS                                                                    \
    DROVASK_SETTINGS_OPTIONS                                                                      \
    "  --align         line OUT up with IN, sample for sample, and give it IN's length\n"        \
    "  --latency N     the plug-in's delay in frames, instead of its report or the measurement\n" \
    "  --tail SECONDS  render on for the plug-in's decay after the input ends (fed silence)\n"    \
    "  --mono          write one channel instead of two (the plug-in's outputs are equal)\n"     \
    "  --bits 16|24    write PCM of that depth (default: 32-bit float; FLAC: 24-bit)\n"           \
    "  --no-dither     no TPDF dither on 16-bit PCM (there is by default, the same each run)\n"   \
    "  --gain DB       gain after the plug-in, on its float output (default 0)\n"               \
    "  --normalize DB  scale the render so that its peak is DB dBFS (-100 to 0)\n"              \
    "  --format EXT    the output format by extension: wav, w64, rf64, aiff, au, caf, flac,\n"    \
    "                  ogg, opus, mp3, raw (default: OUT's extension)\n"                          \
    "  -n, --no-clobber  refuse an OUT that exists (exit 1, OUT untouched)\n"                     \
    "  --force         replace an OUT whose mode bits make it read-only\n"                        \
    "  --block N       frames per processReplacing call (default 512)\n"                          \
    "  -q, --quiet     say nothing but errors\n"                                                  \
    "  -v, --verbose   say the module, its identity, the settings and the delay first\n"         \
    DROVASK_MODULE_OPTION

#define DROVASK_END_OF_OPTIONS "  --              end of options: every word after it is a file\n"

const char* const kRenderHelp =
    "usage: drovask render IN OUT [OPTIONS]\n"
    "       drovask render IN... -o DIR [-j N] [OPTIONS]\n"
    "\n"
    "Renders IN (any format libsndfile reads; '-' reads standard input) through the plug-in at\n"
    "IN's sample rate; the first channel of IN feeds the plug-in. OUT gets two equal channels.\n"
    "\n"
    "The plug-in's response comes late: Drovask_fixed's filters delay it by 378 ticks of its\n"
    "internal rate, 189 frames below 65000 Hz and 378 at or above, and an impulse peaks 192\n"
    "frames late at 44100 and 48000 Hz and 385 at 96000 Hz. Without --align, OUT is as long as IN\n"
    "plus that delay, so that nothing of the response is lost. With --align, OUT starts the delay\n"
    "later, lines up with IN sample for sample and has IN's length. --tail adds to either. The\n"
    "delay is the plug-in's initialDelay when it reports one; otherwise drovask measures it once\n"
    "per render on a separate instance with the same settings and rate (an impulse at -60 dBFS,\n"
    "the frame of the response's peak) and says which it used; when the response is silent or has\n"
    "no clear peak it uses 0, and --latency N sets it by hand.\n"
    "\n"
    "-o DIR (--output-dir DIR) renders each IN into DIR under its own name, -j N jobs at a time\n"
    "(default: one per core), each with its own plug-in instance; one line per file and a total.\n"
    "A failed file does not stop the others; then the exit code is 1.\n"
    "\n" DROVASK_RENDER_OPTIONS
    "  -o, --output-dir DIR  render every IN into DIR (made when missing)\n"
    "  -j, --jobs N    render N files at a time\n"
    DROVASK_END_OF_OPTIONS
    "\n"
    "OUT is rendered into an unnamed file in its folder, named OUT only once complete and synced,\n"
    "so a crash or an interrupted render leaves nothing behind and OUT as it was; a symbolic link\n"
    "is written through to its target. '-' as OUT writes standard output, for --format au or raw.\n"
    "The same render gives the same bytes for wav, w64, rf64, aiff, caf, au and flac; Ogg Vorbis\n"
    "and Opus files carry a random stream serial number from libsndfile.\n";

const char* const kPresetHelp =
    "usage: drovask preset [OPTIONS] > FILE\n"
    "\n"
    "Prints every parameter of the plug-in as a preset on standard output: the values the\n"
    "options give, the plug-in's defaults for the rest. 'drovask render --preset FILE' reads it\n"
    "back, so that a sound can be kept and shared.\n"
    "\n" DROVASK_SETTINGS_OPTIONS DROVASK_MODULE_OPTION;

const char* const kDemoHelp =
    "usage: drovask demo [OUT] [--dry FILE] [OPTIONS]\n"
    "\n"
    "Renders a built-in riff (plucked-string synthesis, 10 s at 48000 Hz, peak -6 dBFS) through\n"
    "the plug-in into OUT (default drovask-demo.wav). Listen with 'aplay OUT'.\n"
    "\n"
    "  --dry FILE      also write the riff itself into FILE, to try 'drovask render' on\n"
    DROVASK_RENDER_OPTIONS DROVASK_END_OF_OPTIONS;

int usageError(const char* command, const std::string& message) { return reportUsageError(command, message); }

// Handles --help and --version; returns true when one of them was given.
bool answeredHelp(const CommandOptions& options, const char* help)
{
    if (options.help)
        std::fputs(help, stdout);
    else if (options.version)
        std::puts("drovask " DROVASK_VERSION);
    return options.help || options.version;
}

std::string measuredDelaysText(const std::string& modulePath)
{
    std::string text;
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        DelayMeasurement measured = measureDelay(modulePath, rate, 512, {});
        std::string value = measured.outcome == DelayMeasurement::kFound         ? std::to_string(measured.frames)
                            : measured.outcome == DelayMeasurement::kSilent       ? "silent"
                            : measured.outcome == DelayMeasurement::kNoClearPeak ? "no clear peak"
                                                                                  : "not measurable";
        text += (text.empty() ? "" : ", ") + value + " at " + std::to_string(static_cast<int>(rate)) + " Hz";
    }
    return text;
}

// Writes the dry demo phrase into path, in the format its extension names.
int writeDry(const std::string& path, const std::vector<float>& phrase, const CommandOptions& options)
{
    SoundFormat format;
    std::string error;
    bool chosen = options.format.empty()
                      ? SoundFormat::choose(path, options.bits, static_cast<int>(kDemoRate), 1, format, error)
                      : SoundFormat::chooseForExtension(options.format, options.bits, static_cast<int>(kDemoRate), 1,
                                                        format, error);
    if (!chosen)
        return usageError("demo", error);
    OutputFile output;
    OutputFile::Policy policy;
    policy.noClobber = options.noClobber;
    policy.force = options.force;
    if (!output.create(path, policy, error))
        return reportError(error);
    SF_INFO info{};
    info.samplerate = static_cast<int>(kDemoRate);
    info.channels = 1;
    info.format = format.format;
    SNDFILE* file = sf_open_fd(output.fd(), SFM_WRITE, &info, SF_FALSE);
    if (file == nullptr)
        return reportError("cannot write " + format.description + " to '" + path + "': " + sf_strerror(nullptr));
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    SampleWriter writer(file, format, 1, 1.0, options.dither);
    bool written = writer.write(phrase.data(), phrase.size());
    if (sf_close(file) != 0 || !written || !clearPeakTimestamp(output.fd()))
        return reportError("cannot write '" + path + "' ('" + path + "' left as it was)");
    if (!output.commit(error))
        return reportError(error);
    sayResult(path + ": the dry riff, 10.000 s, 48000 Hz, 1 channel, " + format.description);
    return 0;
}

}  // namespace

int runInfo(const std::vector<std::string>& args)
{
    CommandOptions options;
    std::string error;
    if (!options.parse(args, CommandOptions::kInfoOptions, error))
        return usageError("info", error);
    if (answeredHelp(options, kInfoHelp))
        return 0;
    if (!options.positional.empty())
        return usageError("info", "unexpected argument '" + options.positional[0] + "'");

    ModuleLoader loader;
    std::string modulePath;
    if (!loadChosenModule(options.modulePath, loader, modulePath, error))
        return reportError(error);
    loader.open(48000.0f, 512);
    EffectInfo info = EffectInfo::read(loader);
    loader.close();
    if (info.numOutputs > 0)
        info.measuredDelay = measuredDelaysText(modulePath);

    printInfoRow("Module:", modulePath);
    info.print();
    return 0;
}

int runRender(const std::vector<std::string>& args)
{
    RenderJob job;
    std::string error;
    if (!job.options.parse(args, CommandOptions::kRenderOptions, error))
        return usageError("render", error);
    if (answeredHelp(job.options, kRenderHelp))
        return 0;
    const CommandOptions& options = job.options;
    setVerbosity(options.verbosity);
    bool batch = !options.outputFolder.empty();
    if (batch && options.positional.empty())
        return usageError("render", "needs at least one input file before -o DIR");
    if (!batch && options.positional.size() != 2)
        return usageError("render", options.positional.size() > 2
                                        ? "takes one input and one output file; for several inputs, -o DIR"
                                        : "needs an input file and an output file");
    if (!options.format.empty() && !SoundFormat::knownExtension(options.format))
        return usageError("render", "--format " + options.format +
                                        " is no format drovask writes: wav, w64, rf64, aiff, au, caf, flac, ogg, "
                                        "opus, mp3 or raw");
    if (!batch && options.positional[1] == "-")
        resultsToStandardError();

    job.modulePath = chooseModule(options.modulePath, error);
    if (job.modulePath.empty())
        return reportError(error);
    sayDetail("plug-in " + job.modulePath);
    if (batch)
        return runBatch(options, job.modulePath);

    InputFile input;
    if (!input.open(options.positional[0], error))
        return reportError(error);
    if (input.channels() > 1)
        sayNote((input.isStandardInput() ? std::string("standard input") : "'" + input.path() + "'") + " has " +
                std::to_string(input.channels()) +
                " channels; only the first feeds the plug-in");
    job.input = &input;
    job.outputPath = options.positional[1];
    job.outputExtension = options.format;
    return job.run();
}

int runDemo(const std::vector<std::string>& args)
{
    RenderJob job;
    job.command = "demo";
    std::string error;
    if (!job.options.parse(args, CommandOptions::kDemoOptions, error))
        return usageError("demo", error);
    if (answeredHelp(job.options, kDemoHelp))
        return 0;
    setVerbosity(job.options.verbosity);
    if (job.options.positional.size() > 1)
        return usageError("demo", "takes at most one output file");
    job.outputPath = job.options.positional.empty() ? "drovask-demo.wav" : job.options.positional[0];
    job.outputExtension = job.options.format;
    if (job.outputPath == "-")
        resultsToStandardError();

    std::vector<float> phrase = renderDemoPhrase(kDemoRate);
    if (!job.options.dryPath.empty()) {
        int written = writeDry(job.options.dryPath, phrase, job.options);
        if (written != 0)
            return written;
    }
    job.modulePath = chooseModule(job.options.modulePath, error);
    if (job.modulePath.empty())
        return reportError(error);
    job.sampleRate = kDemoRate;
    job.samples = std::move(phrase);
    return job.run();
}

int runPreset(const std::vector<std::string>& args)
{
    CommandOptions options;
    std::string error;
    if (!options.parse(args, CommandOptions::kPresetOptions, error))
        return usageError("preset", error);
    if (answeredHelp(options, kPresetHelp))
        return 0;
    if (!options.positional.empty())
        return usageError("preset", "unexpected argument '" + options.positional[0] +
                                        "' (the preset goes to standard output: drovask preset ... > FILE)");

    ModuleLoader loader;
    std::string modulePath;
    if (!loadChosenModule(options.modulePath, loader, modulePath, error))
        return reportError(error);
    ModuleParameters parameters = ModuleParameters::read(loader);
    std::vector<ResolvedParameter> settings;
    if (!options.settings.resolve(parameters, settings, error))
        return usageError("preset", error);
    loader.open(48000.0f, 512);
    AEffect* effect = loader.effect();
    std::vector<float> values;
    for (std::size_t index = 0; index < parameters.names.size(); ++index)
        values.push_back(effect->getParameter != nullptr ? effect->getParameter(effect, static_cast<VstInt32>(index))
                                                         : 0.0f);
    for (const ResolvedParameter& setting : settings)
        values[static_cast<std::size_t>(setting.index)] = setting.value;
    std::string name = effectText(loader, effGetEffectName);
    loader.close();

    std::string text = presetText(parameters, values, name);
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        return reportError(std::string("cannot write the preset to standard output: ") + std::strerror(errno));
    return 0;
}

void printVersion() { std::puts("drovask " DROVASK_VERSION); }
