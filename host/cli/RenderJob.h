#pragma once
// One offline render: a mono signal (an input file, standard input or the demo phrase) through
// its own instance of the plug-in into an output file written safely (see OutputFile), or into
// standard output.
//
// The plug-in delays its response; the render runs on for that delay after the signal ends, so
// that nothing of the response is lost, and with --align drops the delay from the start, so that
// OUT lines up with IN. The delay is --latency when given, else the one PluginDelay chooses.

#include <cstddef>
#include <string>
#include <vector>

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

    // Returns the process exit code: 0 done, 1 failed, 2 usage error.
    int run();

private:
    friend class RenderSession;
    int fail(const std::string& message);
    int usage(const std::string& message);
};
