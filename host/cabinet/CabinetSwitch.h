// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The live cabinet: the audio thread runs the current cabinet and takes a new one, prepared on
// another thread, at the start of a cycle, without a lock.
//
// Handover: offer() puts the new cabinet into a one-slot mailbox (an atomic pointer; an offer the
// audio thread has not taken yet is replaced and deleted by offer itself). process() takes it at the
// start of a call when no fade is running and the previous cabinet has been collected. The one it
// lets go goes into a second atomic slot, and collect() (any thread but the audio thread) deletes
// it, so the audio thread never frees memory.
//
// The switch: a linear crossfade over kFadeSeconds, both cabinets fed the same input, the old one's
// gain going from 1 to 0 and the new one's from 0 to 1 (their sum is 1: the two outputs are of the
// same input, so they are correlated). The new cabinet's stream starts at the frame it is taken.
// A cabinet taken before the first call to process (the one given to the constructor, or an offer
// made before the first cycle) is used from the first frame without a fade, so the output equals
// that cabinet's own output bit for bit.

#include <atomic>
#include <memory>

#include "host/cabinet/Cabinet.h"

class CabinetSwitch {
public:
    static constexpr double kFadeSeconds = 0.010;
    static constexpr int kScratchFrames = 256;  // frames per pass while fading

    // initial may be empty: no cabinet.
    CabinetSwitch(double rate, std::unique_ptr<Cabinet> initial);
    ~CabinetSwitch();  // after the audio thread has stopped calling process
    CabinetSwitch(const CabinetSwitch&) = delete;
    CabinetSwitch& operator=(const CabinetSwitch&) = delete;

    // Control thread: switch to next (empty: no cabinet). Safe while process runs.
    void offer(std::unique_ptr<Cabinet> next);
    // Control thread: deletes the cabinets the audio thread has let go.
    void collect();
    // Control thread: true while an offer waits to be taken or a fade runs, or one let go waits to
    // be collected.
    bool busy() const;

    // Audio thread: filters two distinct buffers in place. No allocation, lock or I/O.
    void process(float* const* channels, int frames);

private:
    int fadeFrames_;
    Cabinet* current_;
    Cabinet* fading_ = nullptr;  // the old cabinet during a fade
    int fadeDone_ = 0;
    bool started_ = false;
    std::atomic<Cabinet*> offered_{nullptr};
    std::atomic<Cabinet*> released_{nullptr};
    std::atomic<bool> switching_{false};
    float scratch_[2][kScratchFrames];
};
