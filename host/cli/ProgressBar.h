// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The progress bar of a render on stderr: shown on a terminal for signals longer than
// kProgressMinimumSeconds, redrawn when the percentage changes and wiped at the end.

#include <algorithm>
#include <cstdio>
#include <string>

#include <unistd.h>

constexpr double kProgressMinimumSeconds = 5.0;

class ProgressBar {
public:
    ProgressBar(bool wanted, long long total, double sampleRate)
        : total_(total), shown_(wanted && isatty(STDERR_FILENO) == 1 && total > kProgressMinimumSeconds * sampleRate)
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
