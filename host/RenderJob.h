#pragma once
// One offline render: a mono signal through the plug-in into an output file, written beside the
// output under a temporary name and renamed into place when everything succeeded.

#include <cstddef>
#include <functional>
#include <string>

#include "host/CommandOptions.h"

struct RenderJob {
    std::string command = "render";  // for usage errors
    std::string outputPath;
    double sampleRate = 0.0;
    long long frames = 0;  // the signal's length, for the progress bar
    // Fills up to count frames of the signal and returns how many it gave; 0 at the end.
    std::function<std::size_t(float* signal, std::size_t count)> read;
    // Set by read when the signal could not be read to its end.
    std::string readError;
    CommandOptions options;

    // Returns the process exit code, having said what went wrong on stderr.
    int run();
};

// Says "drovask: error: message" on stderr and returns 1.
int reportError(const std::string& message);
// Says "drovask COMMAND: message" and where to find help on stderr and returns 2.
int reportUsageError(const std::string& command, const std::string& message);
