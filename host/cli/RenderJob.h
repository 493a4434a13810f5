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

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "host/cabinet/Cabinet.h"
#include "host/cli/CommandOptions.h"

class InputFile;

struct RenderJob {
    std::string command = "render";  // for usage errors
    CommandOptions options;
    std::string modulePath;  // found by the caller
    std::string outputPath;  // "-": standard output
    std::string outputExtension;  // the format's extension (--format); empty: OUT's own
    bool showProgress = true;
    std::string errorPrefix;  // put before every error message, e.g. "IN: " in a batch

    // The signal: an input file, or samples given here.
    InputFile* input = nullptr;
    double sampleRate = 0.0;
    std::vector<float> samples;

    // After run: the error when it failed (also said on stderr), and whether it was a usage error.
    std::string failure;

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
