// SPDX-License-Identifier: GPL-3.0-or-later
// drovask demo: the built-in riff through the plug-in and the speaker cabinet, and with --dry the
// riff itself.

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <sndfile.h>

#include "host/audio/DemoPhrase.h"
#include "host/audio/OutputFile.h"
#include "host/audio/PeakChunk.h"
#include "host/audio/SampleWriter.h"
#include "host/audio/SoundFormat.h"
#include "host/cli/CommandOptions.h"
#include "host/cli/Commands.h"
#include "host/cli/Console.h"
#include "host/cli/JsonReport.h"
#include "host/cli/RenderJob.h"
#include "host/vsthost/ModuleLocator.h"

namespace {

// Writes the dry demo phrase into path, in the format its extension names.
int writeDry(const std::string& path, const std::vector<float>& phrase, const CommandOptions& options)
{
    SoundFormat format;
    std::string error;
    bool chosen = options.format.empty()
                      ? SoundFormat::choose(path, options.bits, static_cast<int>(kDemoRate), 1, format, error)
                      : SoundFormat::chooseForExtension(options.format, options.bits, static_cast<int>(kDemoRate), 1,
                                                        format, error);
    if (!chosen)
        return reportUsageError("demo", error);
    OutputFile output;
    OutputFile::Policy policy;
    policy.noClobber = options.noClobber;
    policy.force = options.force;
    if (!output.create(path, policy, error))
        return reportError(error);
    SF_INFO info{};
    info.samplerate = static_cast<int>(kDemoRate);
    info.channels = 1;
    info.format = format.format;
    SNDFILE* file = sf_open_fd(output.fd(), SFM_WRITE, &info, SF_FALSE);
    if (file == nullptr)
        return reportError("cannot write " + format.description + " to '" + path + "': " + sf_strerror(nullptr));
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    SampleWriter writer(file, format, 1, 1.0, options.dither);
    bool written = writer.write(phrase.data(), phrase.size());
    if (sf_close(file) != 0 || !written || !clearPeakTimestamp(output.fd()))
        return reportError("cannot write '" + path + "' ('" + path + "' left as it was)");
    if (!output.commit(error))
        return reportError(error);
    sayResult(path + ": the dry riff, 10.000 s, 48000 Hz, 1 channel, " + format.description);
    return 0;
}

// Whether two output paths name one file: the same file when both exist, else the same path
// once made absolute and normal (a file that does not exist yet has no identity to compare).
bool sameOutput(const std::string& a, const std::string& b)
{
    if (OutputFile::sameFile(a, b))
        return true;
    std::error_code ignored;
    return std::filesystem::weakly_canonical(std::filesystem::absolute(a, ignored), ignored) ==
           std::filesystem::weakly_canonical(std::filesystem::absolute(b, ignored), ignored);
}

}  // namespace

int runDemo(const std::vector<std::string>& args)
{
    RenderJob job;
    job.command = "demo";
    std::string error;
    if (!job.options.parse(args, kDemoCommand, error))
        return reportUsageError("demo", error);
    if (answeredHelp(job.options, "demo"))
        return 0;
    setVerbosity(job.options.verbosity);
    if (job.options.positional.size() > 1)
        return reportUsageError("demo", "takes at most one output file");
    job.outputPath = job.options.positional.empty() ? "drovask-demo.wav" : job.options.positional[0];
    job.outputExtension = job.options.format;
    if (job.outputPath == "-")
        resultsToStandardError();

    if (!job.options.dryPath.empty() && job.options.dryPath != "-" && job.outputPath != "-" &&
        sameOutput(job.options.dryPath, job.outputPath))
        return reportUsageError("demo", "--dry " + job.options.dryPath + " and the output '" + job.outputPath +
                                            "' are one file: give the dry riff a name of its own");

    // The demo sounds like an amplifier through a speaker: the built-in one unless --cab says
    // otherwise (--cab none: the bare amp head). Checked before --dry writes anything.
    if (job.options.cabinet.empty())
        job.options.cabinet = "speaker";
    job.sampleRate = kDemoRate;
    if (int refused = job.prepareCabinet())
        return refused;

    std::vector<float> phrase = renderDemoPhrase(kDemoRate);
    if (!job.options.dryPath.empty()) {
        int written = writeDry(job.options.dryPath, phrase, job.options);
        if (written != 0)
            return written;
    }
    job.modulePath = chooseModule(job.options.modulePath, error);
    if (job.modulePath.empty())
        return reportError(error);
    job.samples = std::move(phrase);
    JsonReport report;
    if (int failed = openJsonReport(job.options, job.outputPath == "-", "demo", report))
        return failed;
    int code = job.run();
    if (!job.options.jsonPath.empty())
        report.add("", job.outputPath, job.options.presets.empty() ? "" : job.options.presets.front().name, job.outcome,
                   job.failure);
    return code;
}
