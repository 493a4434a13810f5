#include "host/cli/Commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sndfile.h>

#include "host/audio/DemoPhrase.h"
#include "host/audio/InputFile.h"
#include "host/audio/OutputFile.h"
#include "host/audio/PeakChunk.h"
#include "host/audio/SampleWriter.h"
#include "host/audio/SoundFormat.h"
#include "host/cli/BatchRender.h"
#include "host/cli/CommandOptions.h"
#include "host/cli/Console.h"
#include "host/cli/HelpText.h"
#include "host/cli/RenderJob.h"
#include "host/vsthost/ChainLatency.h"
#include "host/vsthost/EffectInfo.h"
#include "host/vsthost/LatencyProbe.h"
#include "host/vsthost/ModuleLoader.h"
#include "host/vsthost/ModuleLocator.h"
#include "host/vsthost/ModuleParameters.h"
#include "host/vsthost/ParameterSettings.h"
#include "vst/Opcodes.h"

#ifndef DROVASK_VERSION
#define DROVASK_VERSION "1.0.0"
#endif

namespace {

int usageError(const char* command, const std::string& message) { return reportUsageError(command, message); }

}  // namespace

bool answeredHelp(const CommandOptions& options, const char* command)
{
    if (options.help)
        std::fputs(commandHelp(*findCommand(command)).c_str(), stdout);
    else if (options.version)
        printVersion();
    return options.help || options.version;
}

namespace {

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

// Our module's delay at the same rates, as LV2 hosts and JACK are told and render uses.
std::string chainDelayText()
{
    std::string text;
    for (double rate : {44100.0, 48000.0, 96000.0})
        text += (text.empty() ? "" : ", ") + std::to_string(chainDelayFrames(rate)) + " at " +
                std::to_string(static_cast<int>(rate)) + " Hz";
    return text + " (what LV2 hosts and JACK are told; render uses it)";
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
    if (!options.parse(args, kInfoCommand, error))
        return usageError("info", error);
    if (answeredHelp(options, "info"))
        return 0;
    setVerbosity(options.verbosity);
    if (!options.positional.empty())
        return usageError("info", "unexpected argument '" + options.positional[0] + "'");

    ModuleLoader loader;
    std::string modulePath;
    if (!loadChosenModule(options.modulePath, loader, modulePath, error))
        return reportError(error);
    sayDetail("plug-in " + modulePath);
    loader.open(48000.0f, 512);
    EffectInfo info = EffectInfo::read(loader);
    bool ours = isChainModule(loader.effect());
    loader.close();
    if (info.numOutputs > 0)
        info.measuredDelay = measuredDelaysText(modulePath);
    if (ours)
        info.chainDelay = chainDelayText();

    printInfoRow("Module:", modulePath);
    info.print();
    return 0;
}

int runRender(const std::vector<std::string>& args)
{
    RenderJob job;
    std::string error;
    if (!job.options.parse(args, kRenderCommand, error))
        return usageError("render", error);
    if (answeredHelp(job.options, "render"))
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
    if (!job.options.parse(args, kDemoCommand, error))
        return usageError("demo", error);
    if (answeredHelp(job.options, "demo"))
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
    if (!options.parse(args, kPresetCommand, error))
        return usageError("preset", error);
    if (answeredHelp(options, "preset"))
        return 0;
    setVerbosity(options.verbosity);
    if (!options.positional.empty())
        return usageError("preset", "unexpected argument '" + options.positional[0] +
                                        "' (the preset goes to standard output: drovask preset ... > FILE)");

    ModuleLoader loader;
    std::string modulePath;
    if (!loadChosenModule(options.modulePath, loader, modulePath, error))
        return reportError(error);
    sayDetail("plug-in " + modulePath);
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
