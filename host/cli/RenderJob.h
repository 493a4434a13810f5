// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One offline render: a mono signal (an input file, standard input or the demo phrase) through
// its own instance of the plug-in into an output file written safely (see OutputFile), or into
// standard output.
//
// The plug-in delays its response; the render runs on for that delay after the signal ends, so
// that nothing of the response is lost, and with --align drops the delay from the start, so that
// OUT lines up with IN. The delay is --latency when given, else the one PluginDelay chooses.
//
// The cabinet (--cab) filters the plug-in's two outputs inside the block loop, on every frame the
// plug-in gives (the frames --align drops too, so that its stream starts at the render's first
// frame, as live's does), before the gain, --normalize, dither and quantisation. It adds no delay:
// the delay above is the plug-in's alone, and OUT's length does not change (its decay after the
// signal is rendered by --tail, as the plug-in's is).

#include <cmath>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "host/cabinet/Cabinet.h"
#include "host/cli/CommandOptions.h"

class BatchProgress;
class InputFile;

// What one render gave, for the summary line and --json.
struct RenderOutcome {
    bool done = false;
    long long frames = 0;  // written into OUT
    double sampleRate = 0.0;
    int channels = 0;
    long long delay = 0;   // the plug-in's delay used, in frames
    double peakDb = -INFINITY;      // sample peak, dBFS
    double truePeakDb = -INFINITY;  // dBTP
    double loudnessLufs = -INFINITY;  // integrated, BS.1770; -inf when undefined
    long long overFullScale = 0;    // frames over full scale
    bool clipped = false;           // and clipped in the file (PCM)
    double seconds = 0.0;           // the render's wall-clock time
};

struct RenderJob {
    std::string command = "render";  // for usage errors
    CommandOptions options;
    std::string modulePath;  // found by the caller
    std::string outputPath;  // "-": standard output
    std::string outputExtension;  // the format's extension (--format); empty: OUT's own
    bool showProgress = true;
    std::string errorPrefix;  // put before every error message, e.g. "IN: " in a batch
    BatchProgress* batchProgress = nullptr;  // in a batch: where the audio processed is counted

    // The signal: an input file, or samples given here.
    InputFile* input = nullptr;
    double sampleRate = 0.0;
    std::vector<float> samples;

    // After run: the error when it failed (also said on stderr), and whether it was a usage error.
    std::string failure;
    RenderOutcome outcome;

    // Makes the cabinet options.cabinet names (empty: none) at the signal's rate, once; run() calls
    // it when the caller has not. Returns 0, or 2 when the impulse response is refused (said on
    // stderr): before anything is written.
    int prepareCabinet();

    // Returns the process exit code: 0 done, 1 failed, 2 usage error.
    int run();

private:
    friend class RenderSession;
    std::unique_ptr<Cabinet> cabinet_;  // empty: none
    bool cabinetReady_ = false;

    int fail(const std::string& message);
    int usage(const std::string& message);
};
