// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An input sound file (or standard input for "-") read with libsndfile, one of whose channels (the
// first unless chosen) feeds the plug-in, or the average of all of them. A file whose header
// promises more frames than it holds (a truncated recording) is read as far as it goes;
// truncationWarning() then names both counts.

#include <sndfile.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "host/audio/TakeMetadata.h"
#include "host/audio/UnsizedAuReader.h"

class InputFile {
public:
    // The channel that stands for the average of all channels: per frame, the samples (as
    // libsndfile reads them into float) summed in double in channel order, divided by the channel
    // count and rounded to float once.
    static constexpr int kMix = 0;

    InputFile() = default;
    ~InputFile();

    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens the file and checks that it holds audio. On failure sets error and returns false.
    bool open(const std::string& path, std::string& error);

    int sampleRate() const { return info_.samplerate; }
    int channels() const { return info_.channels; }
    // The frames the file holds as far as libsndfile can tell; 0 when unknown (a pipe).
    long long frames() const { return knownLength_ ? info_.frames : 0; }
    const std::string& path() const { return path_; }
    bool isStandardInput() const { return path_ == "-"; }

    // Chooses the channel that readMono gives, from 1, or kMix; false with a message that names the
    // file's channel count when it has no such channel. Channel 1 until chosen.
    bool selectChannel(int channel, std::string& error);
    int selectedChannel() const { return channel_; }

    // Fills up to count frames of the chosen channel; returns how many, 0 at the end. A read error
    // sets error() and returns 0, except after a truncated file's last frame (see above).
    std::size_t readMono(float* signal, std::size_t count);
    const std::string& error() const { return error_; }

    // The bext chunk and cue points the input holds (see TakeMetadata).
    TakeMetadata takeMetadata() const { return TakeMetadata::read(file_); }

    // After the last read: "" or a message that names the promised and the present frame counts.
    std::string truncationWarning() const;

private:
    std::string path_;
    std::unique_ptr<UnsizedAuReader> unsizedAu_;  // an AU whose header claims 2^31 bytes or more
    SNDFILE* file_ = nullptr;
    SF_INFO info_{};
    bool knownLength_ = false;
    long long oversizePromise_ = 0;  // the frames an oversized AU header claims
    long long promised_ = 0;  // the header's count, when it is more than the file holds
    long long read_ = 0;
    int channel_ = 1;
    std::string stopReason_;  // why reading stopped short, from libsndfile
    std::vector<float> frames_;
    std::string error_;
};
