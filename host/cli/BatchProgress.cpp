// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/cli/BatchProgress.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "host/cli/Console.h"
#include "host/cli/DurationText.h"

namespace {

// Render threads add to two atomic counters, and a drawing thread turns them into a status line.
// The constructor starts that thread only when the line is to be shown; the destructor sets
// stopping_ under the mutex, wakes the thread, joins it and only then clears the line, so no later
// redraw can bring it back.
constexpr auto kRedrawInterval = std::chrono::milliseconds(250);

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

BatchProgress::BatchProgress(std::size_t files, double totalSeconds)
    : files_(files),
      totalSeconds_(totalSeconds),
      shown_(files > 0 && isatty(STDERR_FILENO) == 1 && verbosity() != Verbosity::kQuiet),
      started_(now())
{
    if (shown_)
        drawer_ = std::thread([this] { run(); });
}

BatchProgress::~BatchProgress()
{
    if (!shown_)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    drawer_.join();
    clearStatusLine();
}

void BatchProgress::addAudio(double seconds) { microseconds_ += static_cast<long long>(seconds * 1e6); }

void BatchProgress::fileDone() { ++filesDone_; }

void BatchProgress::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        draw();
        // Waits for the next redraw, but returns at once when stopping_ is set.
        wake_.wait_for(lock, kRedrawInterval, [this] { return stopping_; });
    }
}

void BatchProgress::draw()
{
    double done = static_cast<double>(microseconds_.load()) * 1e-6;
    double elapsed = now() - started_;
    double speed = elapsed > 0.0 ? done / elapsed : 0.0;
    // With 30 of 120 s done after 10 s, speed is 3 and 90 / 3 = 30 s are left. Without a speed
    // yet, −1 is passed on.
    double left = speed > 0.0 ? std::max(0.0, totalSeconds_ - done) / speed : -1.0;
    char text[256];
    std::snprintf(text, sizeof text, "%zu/%zu files, %.1f of %.1f s of audio, %.1fx realtime, %s left",
                  filesDone_.load(), files_, std::min(done, totalSeconds_), totalSeconds_, speed,
                  durationText(left).c_str());
    showStatusLine(text);
}
