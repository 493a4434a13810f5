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
#include "host/cli/JsonReport.h"
#include "host/cli/RenderJob.h"
#include "host/vsthost/ModuleLocator.h"

namespace {

// The options that name or share out several outputs, against the command's form; 0 or the exit
// code of a usage error.
int checkSeveralOutputs(const CommandOptions& options)
{
    bool batch = !options.outputFolder.empty();
    if (!batch && !options.outName.empty())
        return reportUsageError("render", "--out-name names the outputs of -o DIR; without it, OUT is the name");
    if (!batch && options.shardCount > 0)
        return reportUsageError("render", "--shard shares out the inputs of -o DIR: give -o DIR");
    // Indexes two positional arguments, so it relies on runRender having checked their number for
    // a render without -o. Standard input can be read through only once, while several presets
    // each need the whole input.
    if (!batch && options.presets.size() > 1 && (options.positional[0] == "-" || options.positional[1] == "-"))
        return reportUsageError("render", "several presets need a file for the input and a name with {preset} for OUT");
    return 0;
}

}  // namespace

// Checks the command line, then sends the work one of two ways: runBatch for a folder or several
// presets, or a single RenderJob run here. The checks that need only the options come before a
// plug-in is looked for, so a mistake in them is reported without touching a module or an output
// file.
int runRender(const std::vector<std::string>& args)
{
    RenderJob job;
    std::string error;
    if (!job.options.parse(args, kRenderCommand, error))
        return reportUsageError("render", error);
    if (answeredHelp(job.options, "render"))
        return 0;
    // An alias into the job: the options are parsed straight into job.options, so the job and the
    // checks below read the same values.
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
    // Has to follow the count of positional arguments above, because it reads the first two of
    // them.
    if (int refused = checkSeveralOutputs(options))
        return refused;
    // With OUT as \"-\" the audio itself goes to standard output, and a result line printed there
    // would land in the middle of the stream.
    if (!batch && options.positional[1] == "-")
        resultsToStandardError();
    JsonReport report;
    if (int failed = openJsonReport(options, !batch && options.positional[1] == "-", "render", report))
        return failed;
    // Null when --json was not given; the code below tests this pointer before it adds an entry.
    JsonReport* json = options.jsonPath.empty() ? nullptr : &report;

    // Only the path is settled here. A single render loads the module later, in
    // RenderSession::loadPlugin.
    job.modulePath = chooseModule(options.modulePath, error);
    if (job.modulePath.empty())
        return reportError(error);
    sayDetail("plug-in " + job.modulePath);
    if (batch)
        return runBatch(options, job.modulePath,
                        {options.positional, options.outputFolder, options.outName.empty() ? "{stem}.{ext}" : options.outName},
                        json);
    // Several presets, or one named into OUT: OUT is a template.
    if (options.presets.size() > 1 ||
        (!options.presets.empty() && options.positional[1].find("{preset}") != std::string::npos))
        return runBatch(options, job.modulePath, {{options.positional[0]}, "", options.positional[1]}, json);

    // An input that cannot be opened still gets its entry in the JSON report, with an empty
    // outcome and the error text.
    InputFile input;
    if (!input.open(options.positional[0], error)) {
        if (json != nullptr)
            json->add(options.positional[0], options.positional[1], "", RenderOutcome{}, error);
        return reportError(error);
    }
    if (input.channels() > 1 && options.channel == 1)
        sayNote((input.isStandardInput() ? std::string("standard input") : "'" + input.path() + "'") + " has " +
                std::to_string(input.channels()) +
                " channels; only the first feeds the plug-in (--channel N or --channel mix chooses)");
    // The job borrows the input, which has to stay open until run() returns.
    job.input = &input;
    job.outputPath = options.positional[1];
    job.outputExtension = options.format;
    int code = job.run();
    // Added after success and failure alike: a failed run leaves its message in job.failure, and
    // outcome.done is set only when a run reaches its summary. The preset's name is given only if
    // exactly one was chosen.
    if (json != nullptr)
        json->add(options.positional[0], options.positional[1],
                  options.presets.size() == 1 ? options.presets.front().name : "", job.outcome, job.failure);
    return code;
}
