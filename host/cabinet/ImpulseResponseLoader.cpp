// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/cabinet/ImpulseResponseLoader.h"

#include <samplerate.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Turns a sound file into taps ready for the cabinet. loadImpulseResponse reads the samples into
// one vector per channel and moves them into fitImpulseResponse, which resamples, trims, cuts and
// scales them in that order. checkImpulseResponse takes the same path with the file's own rate as
// the target, so nothing is resampled, and drops the result. A failure returns false with a
// message in error; fitImpulseResponse knows no path, so its callers put the path in front.
std::string format(const char* pattern, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// Interleaves the channels, converts them in one call and splits the result again. On failure taps
// is left as it was.
bool resample(std::vector<std::vector<double>>& taps, double fileRate, double rate, std::string& error)
{
    const std::size_t channels = taps.size();
    const std::size_t inFrames = taps[0].size();
    const double ratio = rate / fileRate;
    // Room for the rounded-up length and one frame more: 1000 frames from 48000 to 96000 Hz get
    // 2001.
    const std::size_t outFrames = static_cast<std::size_t>(std::ceil(static_cast<double>(inFrames) * ratio)) + 1;
    std::vector<float> in(inFrames * channels), out(outFrames * channels);
    for (std::size_t i = 0; i < inFrames; ++i)
        for (std::size_t c = 0; c < channels; ++c)
            in[i * channels + c] = static_cast<float>(taps[c][i]);
    SRC_DATA data{};
    data.data_in = in.data();
    data.data_out = out.data();
    data.input_frames = static_cast<long>(inFrames);
    data.output_frames = static_cast<long>(outFrames);
    data.src_ratio = ratio;
    data.end_of_input = 1;
    const int failure = src_simple(&data, SRC_SINC_BEST_QUALITY, static_cast<int>(channels));
    if (failure != 0) {
        error = std::string("cannot resample it: ") + src_strerror(failure);
        return false;
    }
    // Denser taps sum to more: file rate / session rate keeps the response's gain.
    const double scale = fileRate / rate;
    // The converter may make fewer frames than there is room for, so the taps take the length it
    // reports.
    const std::size_t made = static_cast<std::size_t>(data.output_frames_gen);
    for (std::size_t c = 0; c < channels; ++c) {
        taps[c].assign(made, 0.0);
        for (std::size_t i = 0; i < made; ++i)
            taps[c][i] = static_cast<double>(out[i * channels + c]) * scale;
    }
    return true;
}

}  // namespace

bool fitImpulseResponse(std::vector<std::vector<double>> taps, double fileRate, double rate,
                        const CabinetOptions& options, ImpulseResponse& out, std::string& error)
{
    // The negated comparison also refuses NaN, which compares false with everything.
    if (!(options.lengthMs > 0.0) || !std::isfinite(options.lengthMs)) {
        error = "the cabinet's length must be more than 0 ms";
        return false;
    }
    if (!std::isfinite(options.levelDb)) {
        error = "the cabinet's level must be a finite number of dB";
        return false;
    }
    // Equal rates skip the converter, which works in float, so the taps keep their double values.
    if (fileRate != rate && !resample(taps, fileRate, rate, error))
        return false;

    double peak = 0.0;
    for (const std::vector<double>& channel : taps)
        for (double tap : channel)
            peak = std::max(peak, std::fabs(tap));
    if (peak == 0.0) {
        error = "it is silent (every sample is 0)";
        return false;
    }
    // −90 dB is a factor of about 0.0000316: with a peak of 0.5, the floor is about 0.0000158.
    const double floor = peak * std::pow(10.0, kImpulseResponseTrimDb / 20.0);
    // Each channel is scanned from its end down to the length found so far, so the longer one
    // decides. With last taps above the floor at indices 99 and 149, length becomes 100, then 150.
    // The peak itself passes the floor, so length is at least 1.
    std::size_t length = 0;
    for (const std::vector<double>& channel : taps)
        for (std::size_t i = channel.size(); i > length; --i)
            if (std::fabs(channel[i - 1]) >= floor) {
                length = i;
                break;
            }
    // 20 ms at 48000 Hz gives 960 taps; 0.001 ms rounds to 0 and is raised to 1, so a tap always
    // remains.
    const double longest = std::max(1.0, std::round(options.lengthMs * rate / 1000.0));
    length = std::min(length, static_cast<std::size_t>(longest));

    const double gain = std::pow(10.0, options.levelDb / 20.0);
    for (std::vector<double>& channel : taps) {
        channel.resize(length);
        if (gain != 1.0)
            for (double& tap : channel)
                tap *= gain;
    }
    // out is first written here, after the last check, so a refusal leaves it untouched.
    out.rate = rate;
    out.channels = std::move(taps);
    return true;
}

namespace {

// Step 1: the file's taps per channel and its rate, or false with the message.
bool readImpulseResponse(const std::string& path, std::vector<std::vector<double>>& taps, SF_INFO& info,
                         std::string& error)
{
    const std::string what = "impulse response " + path + ": ";
    struct stat status;
    // Asked before libsndfile, so that a missing file gets the system's own reason and a folder a
    // plain message.
    if (stat(path.c_str(), &status) != 0) {
        error = what + std::strerror(errno);
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        error = what + "is a folder, not a sound file";
        return false;
    }
    info = SF_INFO{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        error = what + "not a sound file libsndfile can read (" + sf_strerror(nullptr) + ")";
        return false;
    }
    // Closes the file on each return below, the refusals included.
    struct Closer {
        SNDFILE* file;
        ~Closer() { sf_close(file); }
    } closer{file};

    if (info.channels < 1 || info.channels > 2) {
        error = what + "it has " + std::to_string(info.channels) + " channels; an impulse response has 1 or 2";
        return false;
    }
    if (info.frames <= 0 || info.samplerate <= 0) {
        error = what + "it has no frames";
        return false;
    }
    const double seconds = static_cast<double>(info.frames) / info.samplerate;
    // Checked before the sample buffer is allocated, so a very long file costs no memory.
    if (seconds > kMaxImpulseResponseSeconds) {
        error = what + format("it is %.1f s long; an impulse response may be at most ", seconds) +
                format("%.0f s", kMaxImpulseResponseSeconds);
        return false;
    }
    const std::size_t frames = static_cast<std::size_t>(info.frames);
    const std::size_t channels = static_cast<std::size_t>(info.channels);
    std::vector<double> interleaved(frames * channels);
    if (sf_readf_double(file, interleaved.data(), info.frames) != info.frames) {
        error = what + "cannot read all of it (" + sf_strerror(file) + ")";
        return false;
    }
    taps.assign(channels, std::vector<double>(frames));
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < channels; ++c) {
            const double sample = interleaved[i * channels + c];
            // The peak search would pass over a NaN, since std::max keeps its first argument when
            // the comparison is false, so it has to be caught here.
            if (!std::isfinite(sample)) {
                error = what + "frame " + std::to_string(i) + " of channel " + std::to_string(c + 1) +
                        " is not a finite number";
                return false;
            }
            taps[c][i] = sample;
        }
    return true;
}

}  // namespace

bool loadImpulseResponse(const std::string& path, double rate, const CabinetOptions& options, ImpulseResponse& out,
                         std::string& error)
{
    std::vector<std::vector<double>> taps;
    SF_INFO info{};
    if (!readImpulseResponse(path, taps, info, error))
        return false;
    const std::string what = "impulse response " + path + ": ";
    if (!fitImpulseResponse(std::move(taps), info.samplerate, rate, options, out, error)) {
        error = what + error;
        return false;
    }
    out.fileRate = info.samplerate;
    out.fileFrames = info.frames;
    return true;
}

bool checkImpulseResponse(const std::string& path, const CabinetOptions& options, std::string& error)
{
    std::vector<std::vector<double>> taps;
    SF_INFO info{};
    if (!readImpulseResponse(path, taps, info, error))
        return false;
    ImpulseResponse fitted;
    if (!fitImpulseResponse(std::move(taps), info.samplerate, info.samplerate, options, fitted, error)) {
        error = "impulse response " + path + ": " + error;
        return false;
    }
    return true;
}
