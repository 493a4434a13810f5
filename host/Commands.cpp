/*
 * Runs the four commands of the tool, each taking its argument words and returning an exit code.
 * Each parses its options first, answers --help next, and only then checks the positional
 * arguments. runInfo and runPreset load the module themselves and query it; runRender and runDemo
 * instead fill a RenderJob with a rate, a length and a read callback, and leave the rest to its
 * run. Usage mistakes go through usageError and other failures through reportError.
 */
#include "host/Commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sndfile.h>
#include <sys/stat.h>

#include "host/CommandOptions.h"
#include "host/DemoPhrase.h"
#include "host/EffectInfo.h"
#include "host/HostCallback.h"
#include "host/ModuleLoader.h"
#include "host/ModuleLocator.h"
#include "host/ModuleParameters.h"
#include "host/ParameterSettings.h"
#include "host/OutputFile.h"
#include "host/RenderJob.h"
#include "vst/Opcodes.h"

const char* const kToolHelp =
    "usage: drovask COMMAND [OPTIONS]\n"
    "\n"
    "A VST 2.4 host that runs the Drovask_fixed amplifier (or another VST 2.4 plug-in) offline.\n"
    "\n"
    "commands:\n"
    "  info      show the plug-in's identity, channels, flags, program and parameters\n"
    "  render    render an audio file through the plug-in\n"
    "  demo      render a built-in guitar riff through the plug-in\n"
    "  preset    print settings as a preset file, for render --preset\n"
    "\n"
    "'drovask COMMAND --help' tells more. Exit codes: 0 done, 1 failed, 2 usage error.\n";

namespace {

const char* const kInfoHelp =
    "usage: drovask info [--module PATH]\n"
    "\n"
    "Loads the plug-in as a host does and prints its effect name, vendor, product, versions,\n"
    "unique ID, inputs and outputs, flags, initial delay, program name and a table of its\n"
    "parameters (index, name, display text, label).\n"
    "\n"
    "  --module PATH   the VST 2.4 module to load (default: the Drovask_fixed plug-in built\n"
    "                  or installed alongside drovask)\n";

// A macro rather than a constant, because the help texts join it to their own literals at compile
// time. The flags listed have to match what takesValue and isSwitch accept for the render and
// preset sets.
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

// Options of render and demo, which parse with the same set. The default of 512 frames repeats
// CommandOptions::blockSize.
#define DROVASK_RENDER_OPTIONS                                                                    \
    DROVASK_SETTINGS_OPTIONS                                                                      \
    "  --mono          write one channel instead of two (the plug-in's outputs are equal)\n"     \
    "  --bits 16|24    write PCM of that depth (default: 32-bit float; FLAC: 24-bit)\n"           \
    "  --tail SECONDS  append the plug-in's decay after the input ends (fed with silence)\n"     \
    "  --block N       frames per processReplacing call (default 512)\n"                          \
    "  --module PATH   the VST 2.4 module to load (default: the plug-in built alongside)\n"       \
    "\n"                                                                                          \
    "The format follows OUT's extension: wav, w64, rf64, aiff/aif, au, caf, flac, ogg (Vorbis),\n" \
    "opus, mp3. OUT is written under a temporary name in its folder and renamed when the render\n"  \
    "succeeded, so a failed or interrupted render leaves no partial file.\n"

const char* const kRenderHelp =
    "usage: drovask render IN OUT [OPTIONS]\n"
    "\n"
    "Renders IN (any format libsndfile reads) through the plug-in at IN's sample rate. The first\n"
    "channel of IN feeds the plug-in; OUT has IN's length (plus --tail) and never replaces IN.\n"
    "\n" DROVASK_RENDER_OPTIONS;

// Takes the settings block alone, since the preset set refuses --mono, --bits, --tail and --block.
const char* const kPresetHelp =
    "usage: drovask preset [OPTIONS] > FILE\n"
    "\n"
    "Prints every parameter of the plug-in as a preset on standard output: the values the\n"
    "options give, the plug-in's defaults for the rest. 'drovask render --preset FILE' reads it\n"
    "back, so that a sound can be kept and shared.\n"
    "\n" DROVASK_SETTINGS_OPTIONS
    "  --module PATH   the VST 2.4 module to load (default: the plug-in built alongside)\n";

const char* const kDemoHelp =
    "usage: drovask demo [OUT] [OPTIONS]\n"
    "\n"
    "Renders a built-in riff (plucked-string synthesis, 10 s at 48000 Hz, peak -6 dBFS) through\n"
    "the plug-in into OUT (default drovask-demo.wav). Listen with 'aplay OUT' or 'play OUT'.\n"
    "\n" DROVASK_RENDER_OPTIONS;

int usageError(const char* command, const std::string& message) { return reportUsageError(command, message); }


}  // namespace

int runInfo(const std::vector<std::string>& args)
{
    CommandOptions options;
    std::string error;
    if (!options.parse(args, CommandOptions::kInfoOptions, error))
        return usageError("info", error);
    if (options.help) {
        std::fputs(kInfoHelp, stdout);
        return 0;
    }
    if (!options.positional.empty())
        return usageError("info", "unexpected argument '" + options.positional[0] + "'");

    std::string modulePath = chooseModule(options.modulePath, error);
    if (modulePath.empty())
        return reportError(error);
    ModuleLoader loader;
    if (!loader.load(modulePath, hostCallback))
        return reportError(loader.error());
    loader.open(48000.0f, 512);
    EffectInfo info = EffectInfo::read(loader);
    // The module is unloaded before info is printed, so info must not keep pointers into the
    // plug-in.
    loader.close();

    printInfoRow("Module:", modulePath);
    info.print();
    return 0;
}

// Checks the input first by path and then through libsndfile, so that a bad input, or an output
// equal to the input, ends the command before the job runs. The reader lambda captures locals by
// reference, which holds because job.run is called within this function.
int runRender(const std::vector<std::string>& args)
{
    RenderJob job;
    std::string error;
    if (!job.options.parse(args, CommandOptions::kRenderOptions, error))
        return usageError("render", error);
    if (job.options.help) {
        std::fputs(kRenderHelp, stdout);
        return 0;
    }
    if (job.options.positional.size() != 2)
        return usageError("render", "needs an input file and an output file");
    const std::string& inputPath = job.options.positional[0];
    job.outputPath = job.options.positional[1];

    struct stat status {};
    if (stat(inputPath.c_str(), &status) != 0)
        return reportError("cannot read input '" + inputPath + "': " + std::strerror(errno));
    if (S_ISDIR(status.st_mode))
        return reportError("input '" + inputPath + "' is a folder");
    // Only regular files are judged by size, as a pipe can report 0 even when data is coming.
    if (S_ISREG(status.st_mode) && status.st_size == 0)
        return reportError("input '" + inputPath + "' is empty");
    if (OutputFile::sameFile(inputPath, job.outputPath))
        return reportError("output '" + job.outputPath + "' is the input file '" + inputPath +
                           "'; drovask never writes over its input");

    SF_INFO inInfo{};
    SNDFILE* in = sf_open(inputPath.c_str(), SFM_READ, &inInfo);
    if (in == nullptr)
        return reportError("cannot read input '" + inputPath + "': " + sf_strerror(nullptr));
    // Closes the file on each return below, including the one that runs the job. It is set up
    // after the null check, so sf_close gets a real handle.
    struct Closer {
        SNDFILE* file;
        ~Closer() { sf_close(file); }
    } closer{in};
    if (inInfo.frames <= 0)
        return reportError("input '" + inputPath + "' holds no audio frames");
    if (inInfo.samplerate <= 0 || inInfo.channels <= 0)
        return reportError("input '" + inputPath + "' has no valid sample rate or channel count");
    if (inInfo.channels > 1)
        std::fprintf(stderr, "drovask: note: '%s' has %d channels; only the first feeds the plug-in\n",
                     inputPath.c_str(), inInfo.channels);

    job.sampleRate = inInfo.samplerate;
    job.frames = inInfo.frames;
    std::vector<float> frames;
    std::size_t channels = static_cast<std::size_t>(inInfo.channels);
    // Fills signal with up to count mono samples and returns how many it wrote; 0 means the end or
    // a failure, told apart by job.readError.
    job.read = [&](float* signal, std::size_t count) -> std::size_t {
        frames.resize(count * channels);
        sf_count_t got = sf_readf_float(in, frames.data(), static_cast<sf_count_t>(count));
        // A return of 0 is also the normal end of the file, so sf_error decides whether it was a
        // failure.
        if (got < 0 || (got == 0 && sf_error(in) != SF_ERR_NO_ERROR)) {
            job.readError = "cannot read input '" + inputPath + "': " + sf_strerror(in);
            return 0;
        }
        // Picks the first sample of each interleaved frame: with 2 channels, indices 0, 2, 4 and
        // so on.
        for (sf_count_t frame = 0; frame < got; ++frame)
            signal[frame] = frames[static_cast<std::size_t>(frame) * channels];
        return static_cast<std::size_t>(got);
    };
    return job.run();
}

// Ends in the same RenderJob as runRender, but the signal comes from memory, so no input checks
// are needed and the output name is optional.
int runDemo(const std::vector<std::string>& args)
{
    RenderJob job;
    job.command = "demo";
    std::string error;
    if (!job.options.parse(args, CommandOptions::kRenderOptions, error))
        return usageError("demo", error);
    if (job.options.help) {
        std::fputs(kDemoHelp, stdout);
        return 0;
    }
    if (job.options.positional.size() > 1)
        return usageError("demo", "takes at most one output file");
    job.outputPath = job.options.positional.empty() ? "drovask-demo.wav" : job.options.positional[0];

    std::vector<float> phrase = renderDemoPhrase(kDemoRate);
    job.sampleRate = kDemoRate;
    job.frames = static_cast<long long>(phrase.size());
    std::size_t position = 0;
    job.read = [&](float* signal, std::size_t count) -> std::size_t {
        // position never passes the end, so the subtraction cannot wrap. A phrase of 1000 samples
        // read 512 at a time gives 512, 488 and then 0 from there on.
        std::size_t given = std::min(count, phrase.size() - position);
        std::copy(phrase.begin() + static_cast<std::ptrdiff_t>(position),
                  phrase.begin() + static_cast<std::ptrdiff_t>(position + given), signal);
        position += given;
        return given;
    };
    return job.run();
}

// Builds the preset from two layers: the values the opened plug-in reports, then the user's
// settings over them by index. The settings are merged into the list here and not sent to the
// plug-in. On success only the preset text goes to standard output, so that it can be redirected
// to a file.
int runPreset(const std::vector<std::string>& args)
{
    CommandOptions options;
    std::string error;
    if (!options.parse(args, CommandOptions::kPresetOptions, error))
        return usageError("preset", error);
    if (options.help) {
        std::fputs(kPresetHelp, stdout);
        return 0;
    }
    if (!options.positional.empty())
        return usageError("preset", "unexpected argument '" + options.positional[0] +
                                        "' (the preset goes to standard output: drovask preset ... > FILE)");

    std::string modulePath = chooseModule(options.modulePath, error);
    if (modulePath.empty())
        return reportError(error);
    ModuleLoader loader;
    if (!loader.load(modulePath, hostCallback))
        return reportError(loader.error());
    ModuleParameters parameters = ModuleParameters::read(loader);
    std::vector<ResolvedParameter> settings;
    // Refused settings leave before the plug-in is opened; the loader's destructor then closes it
    // and unloads the module.
    if (!options.settings.resolve(parameters, settings, error))
        return usageError("preset", error);
    loader.open(48000.0f, 512);
    AEffect* effect = loader.effect();
    std::vector<float> values;
    // One value per parameter name, in index order, so that an index means the same parameter in
    // values and in parameters.names. A plug-in without getParameter yields 0 throughout.
    for (std::size_t index = 0; index < parameters.names.size(); ++index)
        values.push_back(effect->getParameter != nullptr ? effect->getParameter(effect, static_cast<VstInt32>(index))
                                                         : 0.0f);
    // If two settings resolve to the same index, the later one wins.
    for (const ResolvedParameter& setting : settings)
        values[static_cast<std::size_t>(setting.index)] = setting.value;
    // Must be fetched while the module is loaded; after close the text is built from what was
    // gathered here.
    std::string name = effectText(loader, effGetEffectName);
    loader.close();

    std::string text = presetText(parameters, values, name);
    // fwrite may only fill the buffer, so fflush is what reveals a full disk or a closed pipe
    // behind the redirection.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        return reportError(std::string("cannot write the preset to standard output: ") + std::strerror(errno));
    return 0;
}
