// SPDX-License-Identifier: GPL-3.0-or-later
// drovask render: one input into one output, or several into a folder.

#include <string>
#include <vector>

#include "host/audio/InputFile.h"
#include "host/audio/SoundFormat.h"
#include "host/cli/BatchRender.h"
#include "host/cli/CommandOptions.h"
#include "host/cli/Commands.h"
#include "host/cli/Console.h"
#include "host/cli/RenderJob.h"
#include "host/vsthost/ModuleLocator.h"

int runRender(const std::vector<std::string>& args)
{
    RenderJob job;
    std::string error;
    if (!job.options.parse(args, kRenderCommand, error))
        return reportUsageError("render", error);
    if (answeredHelp(job.options, "render"))
        return 0;
    const CommandOptions& options = job.options;
    setVerbosity(options.verbosity);
    bool batch = !options.outputFolder.empty();
    if (batch && options.positional.empty())
        return reportUsageError("render", "needs at least one input file before -o DIR");
    if (!batch && options.positional.size() != 2)
        return reportUsageError("render", options.positional.size() > 2
                                        ? "takes one input and one output file; for several inputs, -o DIR"
                                        : "needs an input file and an output file");
    if (!options.format.empty() && !SoundFormat::knownExtension(options.format))
        return reportUsageError("render", "--format " + options.format +
                                        " is no format drovask writes: wav, w64, rf64, aiff, au, caf, flac, ogg, "
                                        "opus, mp3 or raw");
    if (!batch && options.positional[1] == "-")
        resultsToStandardError();

    job.modulePath = chooseModule(options.modulePath, error);
    if (job.modulePath.empty())
        return reportError(error);
    sayDetail("plug-in " + job.modulePath);
    if (batch)
        return runBatch(options, job.modulePath);

    InputFile input;
    if (!input.open(options.positional[0], error))
        return reportError(error);
    if (input.channels() > 1 && options.channel == 1)
        sayNote((input.isStandardInput() ? std::string("standard input") : "'" + input.path() + "'") + " has " +
                std::to_string(input.channels()) +
                " channels; only the first feeds the plug-in (--channel N or --channel mix chooses)");
    job.input = &input;
    job.outputPath = options.positional[1];
    job.outputExtension = options.format;
    return job.run();
}
