// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one progress line of a batch on a terminal: files done, audio seconds done, the speed as a
// multiple of real time and the time left, redrawn a few times a second by a thread of its own
// (as Console's status line, so that the results print above it). Nothing on a non-terminal or
// with -q. The render jobs report the audio they processed from their own threads.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

class BatchProgress {
public:
    BatchProgress(std::size_t files, double totalSeconds);
    ~BatchProgress();
    BatchProgress(const BatchProgress&) = delete;
    BatchProgress& operator=(const BatchProgress&) = delete;

    void addAudio(double seconds);
    void fileDone();

private:
    void run();
    void draw();

    const std::size_t files_;
    const double totalSeconds_;
    const bool shown_;
    std::atomic<std::size_t> filesDone_{0};
    std::atomic<long long> microseconds_{0};  // of audio processed
    double started_ = 0.0;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread drawer_;
};
