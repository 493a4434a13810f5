// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The progress bar of a render on stderr: shown on a terminal for signals longer than
// kProgressMinimumSeconds, with the time elapsed, the time left and the speed, redrawn when the
// percentage changes (or half a second has passed) and wiped at the end. In a batch it reports
// the audio processed to the batch's line instead.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "host/cli/BatchProgress.h"
#include "host/cli/DurationText.h"

constexpr double kProgressMinimumSeconds = 5.0;

class ProgressBar {
public:
    ProgressBar(bool wanted, long long total, double sampleRate, BatchProgress* batch = nullptr)
        : total_(total),
          rate_(sampleRate),
          shown_(batch == nullptr && wanted && isatty(STDERR_FILENO) == 1 && total > kProgressMinimumSeconds * sampleRate),
          batch_(batch),
          started_(std::chrono::steady_clock::now())
    {
    }

    void update(long long done)
    {
        if (batch_ != nullptr) {
            batch_->addAudio(static_cast<double>(done - reported_) / rate_);
            reported_ = done;
            return;
        }
        if (!shown_ || total_ <= 0)
            return;
        int percent = static_cast<int>(std::min<long long>(100, done * 100 / total_));
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        if (percent == lastPercent_ && elapsed - lastDrawn_ < 0.5)
            return;
        lastPercent_ = percent;
        lastDrawn_ = elapsed;
        double audio = static_cast<double>(done) / rate_;
        double speed = elapsed > 0.0 ? audio / elapsed : 0.0;
        double left = speed > 0.0 ? static_cast<double>(total_ - std::min(done, total_)) / rate_ / speed : -1.0;
        constexpr int kWidth = 40;
        int filled = percent * kWidth / 100;
        std::fprintf(stderr, "\r[%s%s] %3d%%  %s elapsed, %s left, %.1fx realtime\033[K",
                     std::string(static_cast<std::size_t>(filled), '#').c_str(),
                     std::string(static_cast<std::size_t>(kWidth - filled), '.').c_str(), percent,
                     durationText(elapsed).c_str(), durationText(left).c_str(), speed);
        std::fflush(stderr);
    }

    void finish()
    {
        if (shown_ && lastPercent_ >= 0)
            std::fputs("\r\033[K", stderr);
    }

private:
    long long total_;
    double rate_;
    bool shown_;
    BatchProgress* batch_;
    std::chrono::steady_clock::time_point started_;
    int lastPercent_ = -1;
    double lastDrawn_ = 0.0;
    long long reported_ = 0;
};
