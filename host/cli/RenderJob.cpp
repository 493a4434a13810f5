#include "host/cli/RenderJob.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include <sndfile.h>
#include <unistd.h>

#include "host/vsthost/BlockRunner.h"
#include "host/cli/Console.h"
#include "host/vsthost/EffectInfo.h"
#include "host/vsthost/HostCallback.h"
#include "host/audio/InputFile.h"
#include "host/vsthost/LatencyProbe.h"
#include "host/vsthost/ModuleLoader.h"
#include "host/vsthost/ModuleParameters.h"
#include "host/audio/OutputFile.h"
#include "host/audio/PeakChunk.h"
#include "host/vsthost/PluginLock.h"
#include "host/audio/SampleWriter.h"
#include "host/audio/SoundFormat.h"
#include "vst/Opcodes.h"

namespace {

constexpr double kProgressMinimumSeconds = 5.0;
constexpr std::size_t kFramesPerRead = 8192;

class ProgressBar {
public:
    ProgressBar(bool wanted, long long total, double sampleRate)
        : total_(total),
          shown_(wanted && isatty(STDERR_FILENO) == 1 && total > kProgressMinimumSeconds * sampleRate)
    {
    }

    void update(long long done)
    {
        if (!shown_ || total_ <= 0)
            return;
        int percent = static_cast<int>(std::min<long long>(100, done * 100 / total_));
        if (percent == lastPercent_)
            return;
        lastPercent_ = percent;
        constexpr int kWidth = 40;
        int filled = percent * kWidth / 100;
        std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                     std::string(static_cast<std::size_t>(kWidth - filled), '.').c_str(), percent);
        std::fflush(stderr);
    }

    void finish()
    {
        if (shown_ && lastPercent_ >= 0)
            std::fprintf(stderr, "\r%*s\r", 48, "");
    }

private:
    long long total_;
    bool shown_;
    int lastPercent_ = -1;
};

std::string decibelText(double peak)
{
    if (!(peak > 0.0))
        return "-inf dBFS";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f dBFS", 20.0 * std::log10(peak));
    return text;
}

// Rendered floats kept in an unnamed temporary file between the two passes of --normalize.
class FloatSpool {
public:
    FloatSpool() : file_(std::tmpfile()) {}
    ~FloatSpool()
    {
        if (file_ != nullptr)
            std::fclose(file_);
    }
    bool ok() const { return file_ != nullptr; }
    bool write(const float* data, std::size_t count)
    {
        return std::fwrite(data, sizeof(float), count, file_) == count;
    }
    bool rewind() { return std::fflush(file_) == 0 && std::fseek(file_, 0, SEEK_SET) == 0; }
    std::size_t read(float* data, std::size_t count) { return std::fread(data, sizeof(float), count, file_); }

private:
    std::FILE* file_;
};

// The module, its identity and every parameter's value, for -v.
void sayIdentity(const ModuleLoader& loader, const std::string& modulePath, const ModuleParameters& parameters)
{
    AEffect* effect = loader.effect();
    sayDetail("module " + modulePath + ": \"" + effectText(loader, effGetEffectName) + "\" by \"" +
              effectText(loader, effGetVendorString) + "\", version " +
              std::to_string(loader.dispatch(effGetVendorVersion)) + ", ID " + uniqueIdText(effect->uniqueID));
    std::string values;
    for (std::size_t index = 0; index < parameters.names.size(); ++index) {
        char value[32];
        float current =
            effect->getParameter != nullptr ? effect->getParameter(effect, static_cast<VstInt32>(index)) : 0.0f;
        std::snprintf(value, sizeof value, "%g", static_cast<double>(current));
        values += (values.empty() ? "" : ", ") + parameters.names[index] + "=" + value;
    }
    sayDetail("settings: " + (values.empty() ? std::string("none") : values));
}

}  // namespace

int reportError(const std::string& message)
{
    sayError(message);
    return 1;
}

int reportUsageError(const std::string& command, const std::string& message)
{
    std::fprintf(stderr, "drovask %s: %s\nTry 'drovask %s --help'.\n", command.c_str(), message.c_str(),
                 command.c_str());
    return 2;
}

int RenderJob::fail(const std::string& message)
{
    failure = message;
    return reportError(errorPrefix + message);
}

int RenderJob::usage(const std::string& message)
{
    failure = message;
    if (!errorPrefix.empty()) {
        reportError(errorPrefix + message);
        return 2;
    }
    return reportUsageError(command, message);
}

long long RenderJob::pluginDelay(AEffect* effect, double rate, const std::vector<ResolvedParameter>& settings,
                                 std::string& how) const
{
    if (options.latency >= 0) {
        how = "given by --latency";
        return options.latency;
    }
    if (effect->initialDelay > 0) {
        how = "reported by the plug-in";
        return effect->initialDelay;
    }
    DelayMeasurement measured = measureDelay(modulePath, rate, options.blockSize, settings);
    switch (measured.outcome) {
    case DelayMeasurement::kFound:
        how = "measured: the peak of the response to an impulse, the plug-in reports none";
        return measured.frames;
    case DelayMeasurement::kSilent:
        how = "the plug-in reports none and its impulse response is silent; --latency N sets it";
        return 0;
    case DelayMeasurement::kNoClearPeak:
        how = "the plug-in reports none and its impulse response has no clear peak; --latency N sets it";
        return 0;
    case DelayMeasurement::kFailed:
        break;
    }
    how = "the plug-in reports none and its impulse response could not be measured (" + measured.error +
          "); --latency N sets it";
    return 0;
}

int RenderJob::run()
{
    const CommandOptions& opts = options;
    const int channels = opts.mono ? 1 : 2;
    const double rate = input != nullptr ? input->sampleRate() : sampleRate;
    const long long signalFrames = input != nullptr ? input->frames() : static_cast<long long>(samples.size());
    const bool toStandardOutput = outputPath == "-";
    // How messages name the output: 'OUT', or standard output.
    const std::string shown = toStandardOutput ? std::string("standard output") : "'" + outputPath + "'";
    std::string error;

    if (toStandardOutput && outputExtension.empty())
        return usage("standard output needs the format named: --format au or --format raw");
    SoundFormat format;
    bool chosen = outputExtension.empty()
                      ? SoundFormat::choose(outputPath, opts.bits, static_cast<int>(rate), channels, format, error)
                      : SoundFormat::chooseForExtension(outputExtension, opts.bits, static_cast<int>(rate), channels,
                                                        format, error);
    if (!chosen)
        return usage(error);
    if (toStandardOutput && !format.streamable)
        return usage(format.description.substr(0, format.description.find(',')) +
                     " cannot be written to a pipe: standard output takes --format au or --format raw");
    if (input != nullptr && !input->isStandardInput() && !toStandardOutput &&
        OutputFile::sameFile(input->path(), outputPath))
        return fail("output '" + outputPath + "' is the input file '" + input->path() +
                    "'; drovask never writes over its input");

    ModuleLoader loader;
    LockedClose closer(loader);
    bool loaded = false;
    {
        std::lock_guard<std::mutex> lock(pluginLock());
        loaded = loader.load(modulePath, hostCallback);
    }
    if (!loaded)
        return fail(loader.error());
    AEffect* effect = loader.effect();
    if (effect->processReplacing == nullptr || (effect->flags & effFlagsCanReplacing) == 0)
        return fail("the plug-in in '" + modulePath + "' offers no 32-bit processReplacing");
    if (effect->numOutputs < 1)
        return fail("the plug-in in '" + modulePath + "' has no audio outputs");
    if (effect->numOutputs < 2 && !opts.mono)
        sayNote("the plug-in has one output; both channels carry it");
    ModuleParameters parameters = ModuleParameters::read(loader);
    std::vector<ResolvedParameter> settings;
    if (!opts.settings.resolve(parameters, settings, error))
        return usage(error);

    OutputFile output;
    int descriptor = STDOUT_FILENO;
    if (!toStandardOutput) {
        OutputFile::Policy policy;
        policy.noClobber = opts.noClobber;
        policy.force = opts.force;
        if (!output.create(outputPath, policy, error))
            return fail(error);
        descriptor = output.fd();
    }
    SF_INFO outInfo{};
    outInfo.samplerate = static_cast<int>(rate);
    outInfo.channels = channels;
    outInfo.format = format.format;
    SNDFILE* out = sf_open_fd(descriptor, SFM_WRITE, &outInfo, SF_FALSE);
    if (out == nullptr)
        return fail("cannot write " + format.description + " to " + shown + ": " + sf_strerror(nullptr));
    // No PEAK chunk: libsndfile stamps it with the time, and the same render must give the same bytes.
    sf_command(out, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    sf_command(out, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    if (!format.note.empty())
        sayNote(format.note);

    {
        std::lock_guard<std::mutex> lock(pluginLock());
        loader.open(static_cast<float>(rate), opts.blockSize);
        for (const ResolvedParameter& setting : settings)
            effect->setParameter(effect, setting.index, setting.value);
    }

    if (verbosity() == Verbosity::kVerbose) {
        sayIdentity(loader, modulePath, parameters);
        sayDetail("input " + (input != nullptr ? "'" + input->path() + "'" : std::string("the demo phrase")) + ": " +
                  std::to_string(static_cast<int>(rate)) + " Hz; output " + shown + ": " + format.description);
    }

    std::string how;
    const long long delay = pluginDelay(effect, rate, settings, how);
    if (opts.align)
        sayNote("aligning " + shown + " with its input: a delay of " + std::to_string(delay) + " frames (" + how + ")");
    else
        sayDetail("delay " + std::to_string(delay) + " frames (" + how + "); OUT runs on for it");

    auto started = std::chrono::steady_clock::now();
    const long long tailFrames = std::llround(opts.tailSeconds * rate);
    const long long afterSignal = delay + tailFrames;  // frames of silence fed after the signal
    long long toDrop = opts.align ? delay : 0;
    std::size_t blockSize = static_cast<std::size_t>(opts.blockSize);
    std::size_t chunk = blockSize * std::max<std::size_t>(1, kFramesPerRead / blockSize);
    std::vector<float> signal(chunk);
    std::vector<float> left(chunk);
    std::vector<float> right(chunk);
    std::vector<float> interleaved(chunk * static_cast<std::size_t>(channels));
    BlockRunner runner(effect, opts.blockSize);
    ProgressBar progress(showProgress && signalFrames > 0, signalFrames + afterSignal, rate);

    double gain = std::pow(10.0, opts.gainDb / 20.0);
    std::unique_ptr<FloatSpool> spool;
    if (opts.normalize) {
        spool = std::make_unique<FloatSpool>();
        if (!spool->ok()) {
            sf_close(out);
            return fail("cannot create a temporary file for --normalize: " + std::string(std::strerror(errno)));
        }
    }
    SampleWriter writer(out, format, channels, opts.normalize ? 1.0 : gain, opts.dither);

    long long processed = 0;
    long long written = 0;
    long long silenceLeft = afterSignal;
    std::size_t position = 0;  // in samples
    bool signalEnded = false;
    bool failed = false;
    while (!failed) {
        std::size_t count = 0;
        if (!signalEnded) {
            if (input != nullptr) {
                count = input->readMono(signal.data(), chunk);
                if (!input->error().empty()) {
                    failed = true;
                    error = input->error();
                    break;
                }
            } else {
                count = std::min(chunk, samples.size() - position);
                std::copy(samples.begin() + static_cast<std::ptrdiff_t>(position),
                          samples.begin() + static_cast<std::ptrdiff_t>(position + count), signal.begin());
                position += count;
            }
            signalEnded = count == 0;
        }
        if (signalEnded) {
            if (silenceLeft == 0)
                break;
            count = static_cast<std::size_t>(std::min<long long>(silenceLeft, static_cast<long long>(chunk)));
            std::fill(signal.begin(), signal.begin() + static_cast<std::ptrdiff_t>(count), 0.0f);
            silenceLeft -= static_cast<long long>(count);
        }
        runner.process(signal.data(), left.data(), opts.mono ? nullptr : right.data(), count);
        processed += static_cast<long long>(count);
        std::size_t first = static_cast<std::size_t>(std::min<long long>(toDrop, static_cast<long long>(count)));
        toDrop -= static_cast<long long>(first);
        std::size_t kept = count - first;
        for (std::size_t frame = 0; frame < kept; ++frame) {
            interleaved[frame * static_cast<std::size_t>(channels)] = left[first + frame];
            if (channels == 2)
                interleaved[frame * 2 + 1] = right[first + frame];
        }
        bool ok = spool ? spool->write(interleaved.data(), kept * static_cast<std::size_t>(channels))
                        : writer.write(interleaved.data(), kept);
        if (!ok) {
            failed = true;
            error = "cannot write to " + shown + ": " + (spool ? std::strerror(errno) : sf_strerror(out));
            break;
        }
        written += static_cast<long long>(kept);
        progress.update(processed);
    }
    progress.finish();
    closer.close();

    // --normalize: the second pass, from the spooled floats.
    double normalizeGain = 1.0;
    float renderedPeak = 0.0f;
    if (spool && !failed) {
        if (!spool->rewind()) {
            failed = true;
            error = "cannot read back the temporary file of --normalize";
        }
        for (std::size_t got; !failed && (got = spool->read(interleaved.data(), interleaved.size())) > 0;)
            for (std::size_t i = 0; i < got; ++i)
                if (std::isfinite(interleaved[i]))
                    renderedPeak = std::fmax(renderedPeak, std::fabs(interleaved[i]));
        if (renderedPeak > 0.0f)
            normalizeGain = std::pow(10.0, opts.normalizeDb / 20.0) / static_cast<double>(renderedPeak);
        else
            sayNote("the render is silent: nothing to normalise");
        writer = SampleWriter(out, format, channels, normalizeGain, opts.dither);
        if (!failed && !spool->rewind()) {
            failed = true;
            error = "cannot read back the temporary file of --normalize";
        }
        for (std::size_t got; !failed && (got = spool->read(interleaved.data(), interleaved.size())) > 0;) {
            if (!writer.write(interleaved.data(), got / static_cast<std::size_t>(channels))) {
                failed = true;
                error = "cannot write to " + shown + ": " + sf_strerror(out);
            }
        }
    }

    if (sf_close(out) != 0 && !failed) {
        failed = true;
        error = "cannot finish " + shown + ": " + sf_strerror(nullptr);
    }
    if (!failed && !toStandardOutput && !clearPeakTimestamp(descriptor)) {
        failed = true;
        error = "cannot finish " + shown + ": " + std::strerror(errno);
    }
    if (failed) {
        output.discard();
        return fail(error + (toStandardOutput ? "" : " ('" + outputPath + "' left as it was)"));
    }
    if (!toStandardOutput && !output.commit(error))
        return fail(error);

    if (input != nullptr) {
        std::string truncated = input->truncationWarning();
        if (!truncated.empty())
            sayWarning(truncated);
    }
    double seconds = static_cast<double>(written) / rate;
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    char speed[32];
    if (elapsed > 0.0)
        std::snprintf(speed, sizeof speed, "%.1fx realtime", static_cast<double>(processed) / rate / elapsed);
    else
        std::snprintf(speed, sizeof speed, "instant");
    long long over = writer.framesOverFullScale();
    bool clipped = over > 0 && format.pcmBits != 0;
    char summary[1024];
    std::snprintf(summary, sizeof summary, "%s: %.3f s, %d Hz, %d channel%s, %s; peak %s, %lld sample%s over full scale%s; %s",
                  toStandardOutput ? "standard output" : outputPath.c_str(), seconds, static_cast<int>(rate), channels, channels == 1 ? "" : "s",
                  format.description.c_str(), decibelText(writer.peak()).c_str(), over, over == 1 ? "" : "s",
                  clipped ? " (clipped in the file)" : "", speed);
    sayResult(summary);
    if (clipped) {
        double headroom = std::ceil((20.0 * std::log10(static_cast<double>(writer.peak())) + 0.1) * 10.0) / 10.0;
        char advice[64];
        std::snprintf(advice, sizeof advice, "--gain %.1f", opts.gainDb - headroom);
        sayWarning(shown + ": " + std::to_string(over) + " sample" + (over == 1 ? "" : "s") +
                   " clipped at full scale; " + advice + " (or --normalize -0.1) keeps them");
    }
    if (writer.nonFiniteSamples() > 0)
        sayWarning("the plug-in produced " + std::to_string(writer.nonFiniteSamples()) +
                   " samples that are not finite numbers");
    return 0;
}
