// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/audio/InputFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Returns 0 for encodings without a fixed sample size listed here, so callers must test the result
// before dividing by it.
int bytesPerSample(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
        return 1;
    case SF_FORMAT_PCM_16:
        return 2;
    case SF_FORMAT_PCM_24:
        return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        return 4;
    case SF_FORMAT_DOUBLE:
        return 8;
    default:
        return 0;
    }
}

// The frame count that the header promises, from libsndfile's log of the header: a "Frames : N"
// row (AIFF, RF64), or a data size that it corrected, "data : N (should be M)" (WAV, AU). 0
// when the log says neither.
long long promisedByHeader(SNDFILE* file, const SF_INFO& info)
{
    // The zeroed buffer bounds how much of the log is examined, and strtok_r cuts it into lines in
    // place.
    char log[8192] = {};
    sf_command(file, SFC_GET_LOG_INFO, log, sizeof log);
    long long promised = 0;
    char* rest = nullptr;
    for (char* line = strtok_r(log, "\n", &rest); line != nullptr; line = strtok_r(nullptr, "\n", &rest)) {
        while (*line == ' ')
            ++line;
        const char* colon = std::strchr(line, ':');
        if (colon == nullptr)
            continue;
        std::string key(line, static_cast<std::size_t>(colon - line));
        while (!key.empty() && key.back() == ' ')
            key.pop_back();
        // strtoll stops at the first character that is not a digit, so "data : 400000 (should be
        // 200000)" yields the header's own 400000. For 16-bit stereo, at 4 bytes a frame, that is
        // 100000 frames.
        long long number = std::strtoll(colon + 1, nullptr, 10);
        if (key == "Frames") {
            promised = std::max(promised, number);
        } else if ((key == "data" || key == "Data Size") && std::strstr(colon, "(should be") != nullptr) {
            int bytes = bytesPerSample(info.format) * info.channels;
            if (bytes > 0)
                promised = std::max(promised, number / bytes);
        }
    }
    return promised;
}

}  // namespace

// unsizedAu_ is destroyed after this body, so the reader that supplied the handle still exists
// during sf_close.
InputFile::~InputFile()
{
    if (file_ != nullptr)
        sf_close(file_);
}

bool InputFile::open(const std::string& path, std::string& error)
{
    path_ = path;
    if (isStandardInput()) {
        // SF_FALSE leaves the process's standard input open when the sound file is closed.
        file_ = sf_open_fd(STDIN_FILENO, SFM_READ, &info_, SF_FALSE);
        if (file_ == nullptr) {
            error = "cannot read standard input as sound: it does not start with the header of a format drovask reads "
                    "from a pipe (WAV, W64, RF64, AIFF, CAF or AU); give FLAC and the others as a file";
            return false;
        }
    } else {
        struct stat status {};
        if (stat(path.c_str(), &status) != 0) {
            error = "cannot read input '" + path + "': " + std::strerror(errno);
            return false;
        }
        if (S_ISDIR(status.st_mode)) {
            error = "input '" + path + "' is a folder";
            return false;
        }
        // Only a regular file's size shows that it is empty, since a named pipe or a device can
        // report 0 and still deliver data.
        if (S_ISREG(status.st_mode) && status.st_size == 0) {
            error = "input '" + path + "' is empty";
            return false;
        }
        std::uint64_t oversize = UnsizedAuReader::claimedOversize(path);
        // A claim above 0 sends the file through UnsizedAuReader, and any other takes the ordinary
        // libsndfile route.
        if (oversize > 0) {
            unsizedAu_ = std::make_unique<UnsizedAuReader>();
            file_ = unsizedAu_->open(path, info_);
        } else {
            file_ = sf_open(path.c_str(), SFM_READ, &info_);
        }
        if (file_ != nullptr && oversize > 0) {
            // This has to wait until opening has filled info_. A claim of 2147483648 bytes in
            // 16-bit stereo becomes 536870912 frames.
            int bytes = bytesPerSample(info_.format) * info_.channels;
            oversizePromise_ = bytes > 0 ? static_cast<long long>(oversize / static_cast<std::uint64_t>(bytes)) : 0;
        }
        if (file_ == nullptr) {
            error = "cannot read input '" + path + "': " + sf_strerror(nullptr);
            return false;
        }
    }
    if (info_.samplerate <= 0 || info_.channels <= 0) {
        error = "input '" + path + "' has no valid sample rate or channel count";
        return false;
    }
    // A pipe's length is unknown (libsndfile says SF_COUNT_MAX or 0).
    knownLength_ = info_.frames > 0 && info_.frames != SF_COUNT_MAX && !isStandardInput();
    // Standard input is exempt because a frame count of 0 there can just mean that the length is
    // unknown.
    if (!isStandardInput() && info_.frames <= 0) {
        error = "input '" + path + "' holds no audio frames";
        return false;
    }
    long long header = std::max(promisedByHeader(file_, info_), oversizePromise_);
    // A promise is kept only when it exceeds the frames found: 96000 against 48000 is stored,
    // while equal counts store 0, meaning nothing is missing.
    promised_ = knownLength_ && header > info_.frames ? header : 0;
    return true;
}

bool InputFile::selectChannel(int channel, std::string& error)
{
    // The range comes from info_, so the file must be open first. A refused channel leaves the
    // earlier choice in force.
    if (channel != kMix && (channel < 1 || channel > info_.channels)) {
        std::string name = isStandardInput() ? std::string("standard input") : "input '" + path_ + "'";
        const std::string count = std::to_string(info_.channels);
        error = name + " has " + count + " channel" + (info_.channels == 1 ? "" : "s") + ", no channel " +
                std::to_string(channel) + " (--channel takes 1" + (info_.channels == 1 ? "" : " to " + count) +
                ", or mix)";
        return false;
    }
    channel_ = channel;
    return true;
}

std::size_t InputFile::readMono(float* signal, std::size_t count)
{
    // Once a truncated file has stopped, later calls keep returning 0 without touching it again.
    if (!stopReason_.empty())
        return 0;
    std::size_t channels = static_cast<std::size_t>(info_.channels);
    frames_.resize(count * channels);
    // This counts frames, not samples, so the buffer holds count times the channel count, while
    // signal needs room for count only.
    sf_count_t got = sf_readf_float(file_, frames_.data(), static_cast<sf_count_t>(count));
    // The error is examined only when no frames came back, so a short read still delivers what it
    // got.
    if (got <= 0 && sf_error(file_) != SF_ERR_NO_ERROR) {
        std::string reason = sf_strerror(file_);
        // A truncated file ends in a read error where the data stops (FLAC, for one).
        if (knownLength_ && read_ > 0 && read_ < info_.frames) {
            stopReason_ = reason;
            promised_ = std::max<long long>(promised_, info_.frames);
            return 0;
        }
        error_ = "cannot read input '" + path_ + "': " + reason;
        return 0;
    }
    if (got <= 0) {
        // Data can also run out without an error. With 48000 frames expected and 30000 read, the
        // promise becomes 48000, so the warning can name both.
        if (knownLength_ && read_ < info_.frames)
            promised_ = std::max<long long>(promised_, info_.frames);
        return 0;
    }
    if (channel_ == kMix) {
        const double count = static_cast<double>(channels);
        for (sf_count_t frame = 0; frame < got; ++frame) {
            const float* samples = &frames_[static_cast<std::size_t>(frame) * channels];
            double sum = 0.0;
            for (std::size_t c = 0; c < channels; ++c)
                sum += static_cast<double>(samples[c]);
            // Stereo samples of 0.5 and -0.25 give 0.125.
            signal[frame] = static_cast<float>(sum / count);
        }
    } else {
        // Channels are numbered from 1 but stored from 0, so channel 2 of a stereo file takes
        // samples 1, 3, 5 and so on.
        const std::size_t chosen = static_cast<std::size_t>(channel_ - 1);
        for (sf_count_t frame = 0; frame < got; ++frame)
            signal[frame] = frames_[static_cast<std::size_t>(frame) * channels + chosen];
    }
    read_ += got;
    return static_cast<std::size_t>(got);
}

std::string InputFile::truncationWarning() const
{
    // A promised_ of 0 also ends here, giving no warning. Called before the last read, read_ would
    // still lag and frames yet to come would be reported as lost.
    if (promised_ <= read_)
        return "";
    std::string text = "'" + path_ + "' is shorter than its header says: it promises " + std::to_string(promised_) +
                       " frames and holds " + std::to_string(read_) + "; rendered the " + std::to_string(read_) +
                       " it holds";
    // The reason is present only when libsndfile reported an error, not when the data simply ran
    // out.
    if (!stopReason_.empty())
        text += " (reading stopped: " + stopReason_ + ")";
    return text;
}
