/*
 * Pulls a mono signal chunk by chunk, runs it through the plug-in and writes the result with
 * libsndfile. The sound format, the plug-in and the parameter settings are checked before the
 * output file is created, so an early refusal touches nothing on disk. After the signal ends,
 * silence is fed for the tail so that decaying sound is captured. The sound file must close
 * without error before the temporary file is committed, because closing completes it.
 */
#include "host/RenderJob.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include <sndfile.h>
#include <unistd.h>

#include "host/BlockRunner.h"
#include "host/EffectInfo.h"
#include "host/HostCallback.h"
#include "host/ModuleLoader.h"
#include "host/ModuleLocator.h"
#include "host/ModuleParameters.h"
#include "host/OutputFile.h"
#include "host/SoundFormat.h"
#include "vst/Opcodes.h"

namespace {

constexpr double kProgressMinimumSeconds = 5.0;
constexpr std::size_t kFramesPerRead = 8192;

// Draws on stderr, and only when that is a terminal and the render exceeds the minimum length: at
// 48000 Hz, more than 240000 frames.
class ProgressBar {
public:
    ProgressBar(long long total, double sampleRate)
        : total_(total), shown_(isatty(STDERR_FILENO) == 1 && total > kProgressMinimumSeconds * sampleRate)
    {
    }

    void update(long long done)
    {
        if (!shown_ || total_ <= 0)
            return;
        // The source may give more frames than it announced, so the value stops at 100.
        int percent = static_cast<int>(std::min<long long>(100, done * 100 / total_));
        // Redrawing only when the whole percentage changes limits the terminal output to about a
        // hundred lines per render.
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
        // The bar takes 47 columns, so 48 spaces erase it and the cursor returns to the start of
        // the line.
        if (shown_ && lastPercent_ >= 0)
            std::fprintf(stderr, "\r%*s\r", 48, "");
    }

private:
    long long total_;
    bool shown_;
    int lastPercent_ = -1;
};

std::string decibelText(float peak)
{
    // log10 has no finite result for zero, so silence gets its own text. A peak of 0.5 gives
    // "-6.02 dBFS".
    if (!(peak > 0.0f))
        return "-inf dBFS";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f dBFS", 20.0 * std::log10(static_cast<double>(peak)));
    return text;
}

}  // namespace

int reportError(const std::string& message)
{
    std::fprintf(stderr, "drovask: error: %s\n", message.c_str());
    return 1;
}

int reportUsageError(const std::string& command, const std::string& message)
{
    std::fprintf(stderr, "drovask %s: %s\nTry 'drovask %s --help'.\n", command.c_str(), message.c_str(),
                 command.c_str());
    return 2;
}

int RenderJob::run()
{
    const CommandOptions& opts = options;
    int channels = opts.mono ? 1 : 2;
    int rate = static_cast<int>(sampleRate);
    std::string error;

    SoundFormat format;
    if (!SoundFormat::choose(outputPath, opts.bits, rate, channels, format, error))
        return reportError(error);

    std::string modulePath = chooseModule(opts.modulePath, error);
    if (modulePath.empty())
        return reportError(error);
    ModuleLoader loader;
    if (!loader.load(modulePath, hostCallback))
        return reportError(loader.error());
    AEffect* effect = loader.effect();
    // Both the function pointer and the flag must be present, since the render relies on this
    // entry point alone.
    if (effect->processReplacing == nullptr || (effect->flags & effFlagsCanReplacing) == 0)
        return reportError("the plug-in in '" + modulePath + "' offers no 32-bit processReplacing");
    if (effect->numOutputs < 1)
        return reportError("the plug-in in '" + modulePath + "' has no audio outputs");
    if (effect->numOutputs < 2 && !opts.mono)
        std::fprintf(stderr, "drovask: note: the plug-in has one output; both channels carry it\n");

    // Resolving against the loaded plug-in's own parameters lets a bad setting end with the usage
    // exit code before any output exists.
    std::vector<ResolvedParameter> settings;
    if (!opts.settings.resolve(ModuleParameters::read(loader), settings, error))
        return reportUsageError(command, error);

    OutputFile output;
    if (!output.create(outputPath, error))
        return reportError(error);
    SF_INFO outInfo{};
    outInfo.samplerate = rate;
    outInfo.channels = channels;
    outInfo.format = format.format;
    // SF_TRUE hands the descriptor to libsndfile, which closes it in sf_close. releaseDescriptor
    // below stops OutputFile from closing it a second time.
    SNDFILE* out = sf_open_fd(output.fd(), SFM_WRITE, &outInfo, SF_TRUE);
    if (out == nullptr)
        return reportError("cannot write " + format.description + " to '" + outputPath + "': " + sf_strerror(nullptr));
    output.releaseDescriptor();
    if (!format.note.empty())
        std::fprintf(stderr, "drovask: note: %s\n", format.note.c_str());
    // PCM files must clip what lies beyond full scale, not wrap it around.
    sf_command(out, SFC_SET_CLIPPING, nullptr, SF_TRUE);

    loader.open(static_cast<float>(sampleRate), opts.blockSize);
    // Settings are applied before the first block, so they hold for the whole render.
    for (const ResolvedParameter& setting : settings)
        effect->setParameter(effect, setting.index, setting.value);

    auto started = std::chrono::steady_clock::now();
    long long tailFrames = std::llround(opts.tailSeconds * sampleRate);
    std::size_t blockSize = static_cast<std::size_t>(opts.blockSize);
    // A chunk is a whole number of blocks, so only a short read or the end of the tail leaves a
    // partial block. A block size of 512 gives 16 blocks or 8192 frames, 3000 gives 6000, and
    // 10000 gives one block of 10000. The block size must be positive, as it is the divisor.
    std::size_t chunk = blockSize * std::max<std::size_t>(1, kFramesPerRead / blockSize);
    std::vector<float> signal(chunk);
    std::vector<float> left(chunk);
    std::vector<float> right(chunk);
    std::vector<float> interleaved(chunk * static_cast<std::size_t>(channels));
    BlockRunner runner(effect, opts.blockSize);
    ProgressBar progress(frames + tailFrames, sampleRate);

    float peak = 0.0f;
    long long overFullScale = 0;  // infinities included
    long long nonFinite = 0;
    long long written = 0;
    long long tailLeft = tailFrames;
    bool signalEnded = false;
    bool failed = false;
    while (!failed) {
        std::size_t count = 0;
        if (!signalEnded) {
            count = read(signal.data(), chunk);
            // This check comes before a count of 0 is taken as the end, so a failed read is not
            // mistaken for a finished signal.
            if (!readError.empty()) {
                failed = true;
                error = readError;
                break;
            }
            signalEnded = count == 0;
        }
        // Once the signal has ended, read is not called again and the tail runs in chunks: 20000
        // tail frames with a chunk of 8192 go as 8192, 8192 and 3616.
        if (signalEnded) {
            if (tailLeft == 0)
                break;
            count = static_cast<std::size_t>(std::min<long long>(tailLeft, static_cast<long long>(chunk)));
            std::fill(signal.begin(), signal.begin() + static_cast<std::ptrdiff_t>(count), 0.0f);
            tailLeft -= static_cast<long long>(count);
        }
        runner.process(signal.data(), left.data(), opts.mono ? nullptr : right.data(), count);
        for (std::size_t frame = 0; frame < count; ++frame)
            for (int channel = 0; channel < channels; ++channel) {
                float sample = channel == 0 ? left[frame] : right[frame];
                float magnitude = std::fabs(sample);
                // Comparisons with NaN are false, so a NaN adds to nonFinite only, while an
                // infinity counts here, as over full scale and as not finite. These are counts of
                // samples, so a stereo frame can add two.
                if (magnitude > peak)
                    peak = magnitude;
                if (magnitude > 1.0f)
                    ++overFullScale;
                if (!std::isfinite(sample))
                    ++nonFinite;
                interleaved[frame * static_cast<std::size_t>(channels) + static_cast<std::size_t>(channel)] = sample;
            }
        // A short write, as on a full disk, ends the render as a failure.
        if (sf_writef_float(out, interleaved.data(), static_cast<sf_count_t>(count)) !=
            static_cast<sf_count_t>(count)) {
            failed = true;
            error = "cannot write to '" + outputPath + "': " + sf_strerror(out);
            break;
        }
        written += static_cast<long long>(count);
        progress.update(written);
    }
    progress.finish();
    loader.close();

    // sf_close comes first in the condition so that it runs after a failure too, while !failed
    // keeps the earlier error message.
    if (sf_close(out) != 0 && !failed) {
        failed = true;
        error = "cannot finish '" + outputPath + "': " + sf_strerror(nullptr);
    }
    if (failed) {
        output.discard();
        return reportError(error + " ('" + outputPath + "' left as it was)");
    }
    if (!output.commit(error))
        return reportError(error);

    // The duration counts the tail as well as the signal. 30 s written in 1.5 s is reported as
    // "20.0x realtime".
    double seconds = static_cast<double>(written) / sampleRate;
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    char speed[32];
    if (elapsed > 0.0)
        std::snprintf(speed, sizeof speed, "%.1fx realtime", seconds / elapsed);
    else
        std::snprintf(speed, sizeof speed, "instant");
    std::printf("%s: %.3f s, %d Hz, %d channel%s, %s; peak %s, %lld sample%s over full scale%s; %s\n",
                outputPath.c_str(), seconds, rate, channels, channels == 1 ? "" : "s", format.description.c_str(),
                decibelText(peak).c_str(), overFullScale, overFullScale == 1 ? "" : "s",
                overFullScale > 0 && (format.format & SF_FORMAT_SUBMASK) != SF_FORMAT_FLOAT ? " (clipped in the file)"
                                                                                             : "",
                speed);
    // This is a warning only: the file is already in place and the exit code stays 0.
    if (nonFinite > 0)
        std::fprintf(stderr, "drovask: warning: the plug-in produced %lld samples that are not finite numbers\n",
                     nonFinite);
    return 0;
}
