// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/cli/BatchRender.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <filesystem>
#include <system_error>

#include <sndfile.h>

#include "host/audio/InputFile.h"
#include "host/audio/SoundFormat.h"
#include "host/cabinet/CabinetFactory.h"
#include "host/cli/BatchProgress.h"
#include "host/cli/JsonReport.h"
#include "host/cli/Console.h"
#include "host/cli/RenderJob.h"
#include "host/vsthost/HostCallback.h"
#include "host/vsthost/ModuleLoader.h"
#include "host/vsthost/ModuleParameters.h"
#include "host/vsthost/PluginLock.h"

namespace {

// Renders many inputs, each with every preset, on several threads. runBatch first expands the
// request into a list of BatchFile entries, then checks the settings, the cabinet and the folders,
// and only then starts the workers, so a usage error shows before anything is rendered. The
// workers take entries by index from one atomic counter and write each result into its entry;
// reportTotal reads them after the join. A file that fails does not stop the others, but makes the
// exit code 1.
std::string baseNameOf(const std::string& path)
{
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Cuts at the last dot unless it is the first character: "a.tar.gz" gives "a.tar", and ".hidden"
// stays whole.
std::string stemOf(const std::string& name)
{
    std::size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// One input with one preset. planFiles fills in what to render, and renderFile adds exitCode,
// failure and seconds. Only the thread that took an entry's index writes to it, so the entries
// need no lock.
struct BatchFile {
    std::string input;
    std::size_t n = 0;    // the input's place in the sorted list, from 1
    int preset = -1;      // index into options.presets; -1: none
    std::string output;
    std::string extension;
    int exitCode = -1;
    std::string failure;
    double seconds = 0.0;
};

// The audio seconds an input holds, from its header (0 when unreadable), for the progress line.
double inputSeconds(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        return 0.0;
    sf_close(file);
    // A length libsndfile does not know comes as SF_COUNT_MAX; counted as it stands, it would
    // swamp the total.
    return info.samplerate > 0 && info.frames > 0 && info.frames != SF_COUNT_MAX
               ? static_cast<double>(info.frames) / info.samplerate
               : 0.0;
}

// Each input (sorted, the shard's share) times each preset, named by the template; returns 0 or
// the usage error's exit code.
int planFiles(const CommandOptions& options, const BatchRequest& request, std::vector<BatchFile>& files)
{
    std::vector<std::string> inputs = request.inputs;
    // The order decides both n and the shard split, so sorting makes them independent of the order
    // in which the inputs were given.
    std::sort(inputs.begin(), inputs.end());  // as bytes: std::string compares like memcmp
    const std::string& nameTemplate = request.nameTemplate;
    bool severalPresets = options.presets.size() > 1;
    if (severalPresets && nameTemplate.find("{preset}") == std::string::npos)
        return reportUsageError("render", request.folder.empty()
                                              ? "several presets make several outputs: put {preset} into OUT's name"
                                              : "several presets make several outputs: put {preset} into --out-name");
    // Two renders with the same output path would overwrite each other, perhaps at the same time
    // from two threads, so a repeated path ends the planning.
    std::map<std::string, std::string> outputs;  // output path -> input
    for (std::size_t index = 0; index < inputs.size(); ++index) {
        const std::string& input = inputs[index];
        if (input == "-")
            return reportUsageError("render", "standard input cannot be one of several inputs; render it alone");
        // shardIndex counts from 1: with 3 shards, shard 2 takes the indices 1, 4, 7 and so on. A
        // shardCount of 0 takes every input.
        if (options.shardCount > 0 && static_cast<int>(index % static_cast<std::size_t>(options.shardCount)) !=
                                          options.shardIndex - 1)
            continue;
        std::string name = baseNameOf(input);
        if (name.empty())
            return reportUsageError("render", "input '" + input + "' names a folder");
        std::string inputExtension = pathExtension(input);
        // Without presets the loop still runs once, with preset −1 and an empty name.
        std::size_t presetCount = std::max<std::size_t>(1, options.presets.size());
        for (std::size_t preset = 0; preset < presetCount; ++preset) {
            BatchFile file;
            file.input = input;
            // Counted over the whole sorted list and not the shard's share, so an input has the
            // same {n} however the batch is split.
            file.n = index + 1;
            file.preset = options.presets.empty() ? -1 : static_cast<int>(preset);
            std::string presetName = options.presets.empty() ? "" : options.presets[preset].name;
            std::string extension = options.format.empty() ? inputExtension : options.format;
            std::string expanded;
            std::string error;
            if (!expandOutputName(nameTemplate, stemOf(name), extension, presetName, file.n, expanded, error))
                return reportUsageError("render", error);
            file.output = request.folder.empty() ? expanded : request.folder + "/" + expanded;
            // Without a given format the output's own name decides, not the input's, since a
            // template may end in a fixed extension.
            file.extension = options.format.empty() ? pathExtension(file.output) : options.format;
            if (file.extension.empty() || !SoundFormat::knownExtension(file.extension))
                return reportUsageError("render", "cannot tell the output format of '" + file.output + "' (for '" +
                                                      input + "') from its extension: give --format EXT");
            // emplace leaves an existing entry alone, so previous->second is the input that
            // claimed the path first and the message can name both.
            auto [previous, fresh] = outputs.emplace(file.output, input);
            if (!fresh)
                return reportUsageError("render", "'" + previous->second + "' and '" + input +
                                                      "' would both be written to '" + file.output + "'");
            files.push_back(file);
        }
    }
    return 0;
}

// Makes folder with its parents; returns 0 or the exit code.
int makeFolder(const std::string& folder, bool announce)
{
    if (folder.empty())
        return 0;
    std::error_code error;
    if (std::filesystem::is_directory(folder, error))
        return 0;
    if (std::filesystem::exists(folder, error))
        return reportError("the output folder '" + folder + "' is not a folder");
    // create_directories also returns false, without an error, when the folder already exists by
    // now, for instance made by another process since the check above. Only false with an error
    // set is a failure.
    if (!std::filesystem::create_directories(folder, error) && error)
        return reportError("cannot make the output folder '" + folder + "': " + error.message());
    if (announce)
        sayNote("made the output folder '" + folder + "'");
    return 0;
}

// The settings checked once, against the module, and the cabinet, before any render; then the
// output folders (with their parents), made when missing. Returns 0 or the exit code. Each job
// then makes its own cabinet at its input's rate.
int checkSettingsAndFolders(const CommandOptions& options, const std::string& modulePath, const BatchRequest& request,
                            const std::vector<BatchFile>& files)
{
    {
        // The module is loaded here just to check the settings against its parameters. closer is
        // declared after loader, so it is destroyed first, while the loader it was given still
        // exists.
        ModuleLoader loader;
        LockedClose closer(loader);
        if (!loader.load(modulePath, hostCallback))
            return reportError(loader.error());
        ModuleParameters parameters = ModuleParameters::read(loader);
        // Only whether resolving succeeds matters here; the values end with this block.
        std::vector<ResolvedParameter> resolved;
        std::string error;
        if (!options.settings.resolve(parameters, resolved, error))
            return reportUsageError("render", error);
        for (const PresetVariant& preset : options.presets)
            if (!preset.settings.resolve(parameters, resolved, error))
                return reportUsageError("render", error);
    }
    std::string error;
    if (!options.cabinet.empty() && !checkCabinet(options.cabinet, options.cabinetOptions, error))
        return reportUsageError("render", error);
    // Folders come last, so a wrong setting or cabinet leaves no new folder behind.
    if (int failed = makeFolder(request.folder, true))
        return failed;
    for (const BatchFile& file : files) {
        std::size_t slash = file.output.find_last_of('/');
        // A path directly under the root, such as "/a.wav", has its slash at 0 and an empty folder
        // part, so there is nothing to make.
        if (slash != std::string::npos && slash > 0)
            if (int failed = makeFolder(file.output.substr(0, slash), false))
                return failed;
    }
    return 0;
}

// Renders file, each job with its own input and plug-in instance.
void renderFile(const CommandOptions& options, const std::string& modulePath, BatchFile& file, BatchProgress& progress,
                JsonReport* report)
{
    RenderOutcome outcome;
    // Counts and reports the file on both ways out, after a failed open and after a finished
    // render. It holds file and outcome by reference, so its destructor sees what is assigned to
    // them later; outcome is declared first and so outlives it.
    struct Done {
        BatchProgress& progress;
        JsonReport* report;
        const BatchFile& file;
        const RenderOutcome& outcome;
        const std::string preset;
        ~Done()
        {
            progress.fileDone();
            if (report != nullptr)
                report->add(file.input, file.output, preset, outcome, file.failure);
        }
    } done{progress, report, file, outcome,
           file.preset >= 0 ? options.presets[static_cast<std::size_t>(file.preset)].name : std::string()};
    InputFile input;
    std::string error;
    if (!input.open(file.input, error)) {
        file.exitCode = 1;
        file.failure = error;
        sayError(error);
        return;
    }
    RenderJob job;
    // A copy for each job, because a preset's settings replace the common ones for this render
    // alone.
    job.options = options;
    if (file.preset >= 0)
        job.options.settings = options.presets[static_cast<std::size_t>(file.preset)].settings;
    job.modulePath = modulePath;
    job.batchProgress = &progress;
    job.input = &input;
    job.outputPath = file.output;
    job.outputExtension = file.extension;
    job.showProgress = false;
    // The preset is named only when there are several, as one input then has several jobs whose
    // messages must be told apart.
    job.errorPrefix = file.input + (file.preset >= 0 && options.presets.size() > 1
                                        ? " with " + options.presets[static_cast<std::size_t>(file.preset)].name
                                        : std::string()) +
                      ": ";
    file.exitCode = job.run();
    file.failure = job.failure;
    outcome = job.outcome;
    // Set after a failed render too, but reportTotal adds it up only where exitCode is 0.
    file.seconds = static_cast<double>(input.frames()) / input.sampleRate();
}

// The total line (and, with -q, the failures as an error); the exit code.
int reportTotal(const BatchRequest& request, const std::vector<BatchFile>& files, std::size_t jobs, double elapsed)
{
    std::size_t failed = 0;
    double seconds = 0.0;
    std::string failures;
    for (const BatchFile& file : files) {
        if (file.exitCode == 0) {
            seconds += file.seconds;
            continue;
        }
        ++failed;
        failures += (failures.empty() ? "" : "; ") + file.input + " (" + file.failure + ")";
    }
    char total[256];
    std::string into = request.folder.empty() ? "" : " into " + request.folder;
    std::snprintf(total, sizeof total, "%zu file%s%s: %zu rendered, %zu failed; %.1f s of audio in %.2f s with %zu job%s",
                  files.size(), files.size() == 1 ? "" : "s", into.c_str(), files.size() - failed, failed, seconds,
                  elapsed, jobs, jobs == 1 ? "" : "s");
    // The list of failures is joined on outside the fixed buffer, so its length is not limited by
    // it.
    sayResult(std::string(total) + (failed > 0 ? "; failed: " + failures : ""));
    if (failed > 0 && verbosity() == Verbosity::kQuiet)
        sayError(std::to_string(failed) + " of " + std::to_string(files.size()) + " files failed: " + failures);
    return failed > 0 ? 1 : 0;
}

}  // namespace

int runBatch(const CommandOptions& options, const std::string& modulePath, const BatchRequest& request,
             JsonReport* report)
{
    std::vector<BatchFile> files;
    if (int failed = planFiles(options, request, files))
        return failed;
    if (int failed = checkSettingsAndFolders(options, modulePath, request, files))
        return failed;

    // hardware_concurrency may return 0 when it cannot tell.
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::size_t jobs = options.jobs > 0 ? static_cast<std::size_t>(options.jobs) : cores;
    // No more threads than files: 3 files on 8 cores run as 3 jobs. With no files, as when a
    // shard's share is empty, one job remains and finds nothing to do.
    jobs = std::max<std::size_t>(1, std::min(jobs, files.size()));
    double totalSeconds = 0.0;
    for (const BatchFile& file : files)
        totalSeconds += inputSeconds(file.input);
    auto started = std::chrono::steady_clock::now();
    std::atomic<std::size_t> next{0};
    {
        // This block ends before the total is printed, so that the destructor has stopped the
        // drawing thread and cleared its line by then.
        BatchProgress progress(files.size(), totalSeconds);
        auto work = [&] {
            // fetch_add hands each index to one thread only, and a thread that finishes early
            // simply takes the next. The first index past the end stops the loop.
            for (std::size_t index; (index = next.fetch_add(1)) < files.size();)
                renderFile(options, modulePath, files[index], progress, report);
        };
        std::vector<std::thread> threads;
        // Starts at 1 because the calling thread works too: 4 jobs mean 3 new threads.
        for (std::size_t j = 1; j < jobs; ++j)
            threads.emplace_back(work);
        work();
        for (std::thread& thread : threads)
            thread.join();
    }
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return reportTotal(request, files, jobs, elapsed);
}

// Copies the template and replaces its fields: "{stem}-{n}.{ext}" with stem "a", n 3 and extension
// "wav" gives "a-3.wav". A closing brace outside a field is copied as it stands. On failure name
// may hold a partial result.
bool expandOutputName(const std::string& nameTemplate, const std::string& stem, const std::string& extension,
                      const std::string& preset, std::size_t n, std::string& name, std::string& error)
{
    name.clear();
    for (std::size_t at = 0; at < nameTemplate.size();) {
        if (nameTemplate[at] != '{') {
            name += nameTemplate[at++];
            continue;
        }
        std::size_t close = nameTemplate.find('}', at);
        // The field keeps both braces. Without a closing one it runs to the template's end,
        // matches none of the names and is shown in the error as unknown.
        std::string field = nameTemplate.substr(at, close == std::string::npos ? std::string::npos : close - at + 1);
        if (field == "{stem}")
            name += stem;
        else if (field == "{ext}")
            name += extension;
        else if (field == "{n}")
            name += std::to_string(n);
        else if (field == "{preset}" && !preset.empty())
            name += preset;
        else {
            // {preset} also ends up here when the preset's name is empty, and gets a message of
            // its own.
            error = field == "{preset}" ? "{preset} in an output name needs --preset"
                                        : "the output name '" + nameTemplate + "' has an unknown field " + field +
                                              " ({stem}, {ext}, {preset} and {n} are known)";
            return false;
        }
        // Moves on by the field's length in the template, not the replacement's, so inserted text
        // is not searched for fields: a stem of "{n}" stays "{n}".
        at += field.size();
    }
    // "{ext}" alone with an empty extension expands to nothing, and a name ending in a slash is
    // only a folder.
    if (name.empty() || name.back() == '/') {
        error = "the output name '" + nameTemplate + "' makes an empty file name";
        return false;
    }
    return true;
}
