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

#include <sys/stat.h>

#include "host/audio/InputFile.h"
#include "host/audio/SoundFormat.h"
#include "host/cabinet/CabinetFactory.h"
#include "host/cli/Console.h"
#include "host/cli/RenderJob.h"
#include "host/vsthost/HostCallback.h"
#include "host/vsthost/ModuleLoader.h"
#include "host/vsthost/ModuleParameters.h"
#include "host/vsthost/PluginLock.h"

namespace {

std::string baseNameOf(const std::string& path)
{
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string stemOf(const std::string& name)
{
    std::size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

struct BatchFile {
    std::string input;
    std::string output;
    std::string extension;
    int exitCode = -1;
    std::string failure;
    double seconds = 0.0;
};

// Each input's output in the folder, under its own name and the format's extension; returns 0 or
// the usage error's exit code.
int planFiles(const CommandOptions& options, std::vector<BatchFile>& files)
{
    std::map<std::string, std::string> outputs;  // output path -> input
    for (const std::string& input : options.positional) {
        if (input == "-")
            return reportUsageError("render", "standard input cannot be one of several inputs; render it alone");
        BatchFile file;
        file.input = input;
        file.extension = options.format.empty() ? pathExtension(input) : options.format;
        if (file.extension.empty() || !SoundFormat::knownExtension(file.extension))
            return reportUsageError("render", "cannot tell the output format for '" + input +
                                                  "' from its extension: give --format EXT");
        std::string name = baseNameOf(input);
        if (name.empty())
            return reportUsageError("render", "input '" + input + "' names a folder");
        file.output = options.outputFolder + "/" + stemOf(name) + "." + file.extension;
        auto [previous, fresh] = outputs.emplace(file.output, input);
        if (!fresh)
            return reportUsageError("render", "'" + previous->second + "' and '" + input + "' would both be written to '" +
                                                  file.output + "'");
        files.push_back(file);
    }
    return 0;
}

// The settings checked once, against the module, and the cabinet, before any render; then the
// output folder, made when missing. Returns 0 or the exit code. Each job then makes its own
// cabinet at its input's rate.
int checkSettingsAndFolder(const CommandOptions& options, const std::string& modulePath)
{
    {
        ModuleLoader loader;
        LockedClose closer(loader);
        if (!loader.load(modulePath, hostCallback))
            return reportError(loader.error());
        std::vector<ResolvedParameter> resolved;
        std::string error;
        if (!options.settings.resolve(ModuleParameters::read(loader), resolved, error))
            return reportUsageError("render", error);
    }
    std::string error;
    if (!options.cabinet.empty() && !checkCabinet(options.cabinet, options.cabinetOptions, error))
        return reportUsageError("render", error);
    const std::string& folder = options.outputFolder;
    struct stat status {};
    if (stat(folder.c_str(), &status) != 0) {
        if (errno != ENOENT || mkdir(folder.c_str(), 0777) != 0)
            return reportError("cannot make the output folder '" + folder + "': " + std::strerror(errno));
        sayNote("made the output folder '" + folder + "'");
    } else if (!S_ISDIR(status.st_mode)) {
        return reportError("the output folder '" + folder + "' is not a folder");
    }
    return 0;
}

// Renders file, each job with its own input and plug-in instance.
void renderFile(const CommandOptions& options, const std::string& modulePath, BatchFile& file)
{
    InputFile input;
    std::string error;
    if (!input.open(file.input, error)) {
        file.exitCode = 1;
        file.failure = error;
        sayError(error);
        return;
    }
    RenderJob job;
    job.options = options;
    job.modulePath = modulePath;
    job.input = &input;
    job.outputPath = file.output;
    job.outputExtension = file.extension;
    job.showProgress = false;
    job.errorPrefix = file.input + ": ";
    file.exitCode = job.run();
    file.failure = job.failure;
    file.seconds = static_cast<double>(input.frames()) / input.sampleRate();
}

// The total line (and, with -q, the failures as an error); the exit code.
int reportTotal(const CommandOptions& options, const std::vector<BatchFile>& files, std::size_t jobs, double elapsed)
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
    std::snprintf(total, sizeof total, "%zu file%s into %s: %zu rendered, %zu failed; %.1f s of audio in %.2f s with %zu job%s",
                  files.size(), files.size() == 1 ? "" : "s", options.outputFolder.c_str(), files.size() - failed, failed,
                  seconds, elapsed, jobs, jobs == 1 ? "" : "s");
    sayResult(std::string(total) + (failed > 0 ? "; failed: " + failures : ""));
    if (failed > 0 && verbosity() == Verbosity::kQuiet)
        sayError(std::to_string(failed) + " of " + std::to_string(files.size()) + " files failed: " + failures);
    return failed > 0 ? 1 : 0;
}

}  // namespace

int runBatch(const CommandOptions& options, const std::string& modulePath)
{
    std::vector<BatchFile> files;
    if (int failed = planFiles(options, files))
        return failed;
    if (int failed = checkSettingsAndFolder(options, modulePath))
        return failed;

    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::size_t jobs = options.jobs > 0 ? static_cast<std::size_t>(options.jobs) : cores;
    jobs = std::min(jobs, files.size());
    auto started = std::chrono::steady_clock::now();
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t index; (index = next.fetch_add(1)) < files.size();)
            renderFile(options, modulePath, files[index]);
    };
    std::vector<std::thread> threads;
    for (std::size_t j = 1; j < jobs; ++j)
        threads.emplace_back(work);
    work();
    for (std::thread& thread : threads)
        thread.join();
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return reportTotal(options, files, jobs, elapsed);
}
