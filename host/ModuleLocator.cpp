/*
 * Finds the default plug-in relative to the running executable: first one folder above the
 * executable's own, then in the install folder. The first regular file wins; if there is none, an
 * empty string is returned and error names the paths tried.
 */
#include "host/ModuleLocator.h"

#include <climits>
#include <vector>

#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

#ifndef DROVASK_MODULE_FILE
#define DROVASK_MODULE_FILE "Drovask_fixed.so"
#endif
// The install folder of the module relative to the install folder of the tool.
#ifndef DROVASK_INSTALLED_MODULE_DIR
#define DROVASK_INSTALLED_MODULE_DIR "../lib/vst"
#endif

namespace {

bool isFile(const std::string& path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

std::string locateDefaultModule(std::string& error)
{
    char executable[PATH_MAX] = {};
    // readlink writes no terminator, so the returned length bounds the string built below.
    ssize_t length = readlink("/proc/self/exe", executable, sizeof executable - 1);
    if (length <= 0) {
        error = "cannot tell where the drovask executable lives; pass --module PATH";
        return "";
    }
    std::string folder(executable, static_cast<std::size_t>(length));
    folder = folder.substr(0, folder.find_last_of('/'));

    std::string installed = DROVASK_INSTALLED_MODULE_DIR;
    // With the default macros, /opt/bin/drovask gives /opt/bin/../Drovask_fixed.so and
    // /opt/bin/../lib/vst/Drovask_fixed.so. An absolute install folder is used without the
    // executable's folder.
    std::vector<std::string> candidates = {
        folder + "/../" DROVASK_MODULE_FILE,
        (installed.empty() || installed[0] != '/' ? folder + "/" + installed : installed) + "/" DROVASK_MODULE_FILE,
    };
    for (const std::string& candidate : candidates) {
        if (!isFile(candidate))
            continue;
        char resolved[PATH_MAX];
        // Resolves the .. parts and symbolic links; if that fails, the candidate is returned as it
        // is.
        return realpath(candidate.c_str(), resolved) != nullptr ? std::string(resolved) : candidate;
    }
    error = "cannot find the plug-in " DROVASK_MODULE_FILE " built alongside drovask (looked for";
    for (const std::string& candidate : candidates)
        error += " " + candidate;
    error += "); pass --module PATH";
    return "";
}
