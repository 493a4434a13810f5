// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/cabinet/CabinetSwitch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/cabinet/PassThroughCabinet.h"

namespace {

// Passes cabinets between threads by exchanging atomic pointers, so that each has one owner at a
// time. A cabinet moves from offered_ to current_, through fading_ if audio has already run, and
// then to released_ for deletion. An empty pointer becomes a pass-through here, so process can
// call current_ without a null test and fade to or from no cabinet like any other.
Cabinet* orPassThrough(std::unique_ptr<Cabinet> cabinet)
{
    return cabinet ? cabinet.release() : new PassThroughCabinet;
}

}  // namespace

// At least one frame, since process divides by this count; a rate of 48000 gives 480.
CabinetSwitch::CabinetSwitch(double rate, std::unique_ptr<Cabinet> initial)
    : fadeFrames_(std::max(1, static_cast<int>(std::lround(kFadeSeconds * rate)))), current_(orPassThrough(std::move(initial)))
{
}

CabinetSwitch::~CabinetSwitch()
{
    delete current_;
    delete fading_;
    delete offered_.exchange(nullptr);
    delete released_.exchange(nullptr);
}

// The exchange returns an offer not yet taken, or null, which delete ignores.
void CabinetSwitch::offer(std::unique_ptr<Cabinet> next) { delete offered_.exchange(orPassThrough(std::move(next))); }

void CabinetSwitch::collect() { delete released_.exchange(nullptr); }

bool CabinetSwitch::busy() const
{
    // In this order: the audio thread sets switching_ before it empties offered_, and fills
    // released_ before it clears switching_.
    return offered_.load() != nullptr || switching_.load() || released_.load() != nullptr;
}

void CabinetSwitch::process(float* const* channels, int frames)
{
    // released_ must be empty because it holds one pointer, and storing over another would leak
    // that cabinet.
    if (fading_ == nullptr && released_.load() == nullptr && offered_.load() != nullptr) {
        // Marked before the offer leaves its slot, so that busy() never sees neither.
        switching_.store(true);
        Cabinet* next = offered_.exchange(nullptr);
        if (started_) {
            fading_ = current_;
            fadeDone_ = 0;
        } else {
            released_.store(current_);
        }
        current_ = next;
    }
    started_ = true;

    int done = 0;
    while (fading_ != nullptr && done < frames) {
        // With a 480-frame fade and a call of 512 frames, the passes are 256 and 224, and the last
        // 32 go to current_ alone below.
        const int n = std::min({frames - done, kScratchFrames, fadeFrames_ - fadeDone_});
        float* old[2] = {scratch_[0], scratch_[1]};
        float* now[2] = {channels[0] + done, channels[1] + done};
        // The input is copied before either cabinet runs, because both filter in place and need
        // the same samples.
        std::memcpy(old[0], now[0], sizeof(float) * static_cast<std::size_t>(n));
        std::memcpy(old[1], now[1], sizeof(float) * static_cast<std::size_t>(n));
        fading_->process(old, n);
        current_->process(now, n);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i) {
                // Adding 1 makes the last fade frame reach exactly 1, so the new cabinet continues
                // alone without a step.
                const double g = static_cast<double>(fadeDone_ + i + 1) / fadeFrames_;
                now[c][i] = static_cast<float>(old[c][i] * (1.0 - g) + now[c][i] * g);
            }
        fadeDone_ += n;
        done += n;
        if (fadeDone_ == fadeFrames_) {
            released_.store(fading_);
            fading_ = nullptr;
        }
    }
    if (done < frames) {
        float* rest[2] = {channels[0] + done, channels[1] + done};
        current_->process(rest, frames - done);
    }
    if (fading_ == nullptr)
        switching_.store(false);
}
