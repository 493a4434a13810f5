// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reads an impulse response from any sound file libsndfile reads and fits it to the session:
//  1. refused (false, with a message for the user) when the file is missing, not a sound file,
//     has 0 frames, more than 2 channels, is longer than kMaxSeconds, or holds a non-finite sample,
//     or when every sample is 0;
//  2. resampled to the session rate when the file's rate differs, once, by libsamplerate's best
//     sinc converter, and scaled by file rate / session rate so that its frequency response
//     (not the sum of its taps) stays the same;
//  3. trimmed after its last sample at or above kTrimDb relative to its peak (over both channels),
//     then cut to at most options.lengthMs;
//  4. multiplied by 10^(levelDb / 20). There is no normalisation: at 0 dB the taps are the file's
//     samples (integer formats read as libsndfile scales them, full scale = 1).
// Runs off the audio thread: it allocates and does I/O.

#include <string>

#include "host/cabinet/CabinetOptions.h"
#include "host/cabinet/ImpulseResponse.h"

constexpr double kMaxImpulseResponseSeconds = 60.0;
constexpr double kImpulseResponseTrimDb = -90.0;

bool loadImpulseResponse(const std::string& path, double rate, const CabinetOptions& options, ImpulseResponse& out,
                         std::string& error);

// Step 1 and the checks of the later steps, at the file's own rate (no resampling): whether
// loadImpulseResponse would accept the file at any rate. For checking once before several loads.
bool checkImpulseResponse(const std::string& path, const CabinetOptions& options, std::string& error);

// Steps 2-4 on taps already read (channels of equal length, at fileRate): what the loader does after
// reading. False with a message when the resampler fails or the taps are all 0.
bool fitImpulseResponse(std::vector<std::vector<double>> taps, double fileRate, double rate,
                        const CabinetOptions& options, ImpulseResponse& out, std::string& error);
