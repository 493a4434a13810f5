#include "host/vsthost/ModuleLocator.h"

#include <climits>
#include <cstdlib>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/vsthost/HostCallback.h"
#include "host/vsthost/ModuleLoader.h"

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

std::string homeFolder()
{
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != 0)
        return home;
    const passwd* entry = getpwuid(getuid());
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

std::string inFolder(std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return (folder == "/" ? "" : folder) + "/" DROVASK_MODULE_FILE;
}

}  // namespace

std::vector<std::string> moduleCandidates()
{
    std::vector<std::string> candidates;
    char executable[PATH_MAX] = {};
    ssize_t length = readlink("/proc/self/exe", executable, sizeof executable - 1);
    if (length > 0) {
        std::string folder(executable, static_cast<std::size_t>(length));
        folder = folder.substr(0, folder.find_last_of('/'));
        std::string installed = DROVASK_INSTALLED_MODULE_DIR;
        candidates.push_back(folder + "/../" DROVASK_MODULE_FILE);
        candidates.push_back(inFolder(installed.empty() || installed[0] != '/' ? folder + "/" + installed : installed));
    }
    if (const char* vstPath = std::getenv("VST_PATH")) {
        std::string list = vstPath;
        for (std::size_t begin = 0; begin <= list.size();) {
            std::size_t colon = list.find(':', begin);
            if (colon == std::string::npos)
                colon = list.size();
            if (colon > begin)
                candidates.push_back(inFolder(list.substr(begin, colon - begin)));
            begin = colon + 1;
        }
    }
    std::string home = homeFolder();
    if (!home.empty()) {
        candidates.push_back(inFolder(home + "/.vst"));
        candidates.push_back(inFolder(home + "/.lxvst"));
    }
    candidates.push_back(inFolder("/usr/local/lib/vst"));
    candidates.push_back(inFolder("/usr/lib/vst"));
    return candidates;
}

std::string locateDefaultModule(std::string& error)
{
    std::vector<std::string> candidates = moduleCandidates();
    for (const std::string& candidate : candidates) {
        if (!isFile(candidate))
            continue;
        char resolved[PATH_MAX];
        return realpath(candidate.c_str(), resolved) != nullptr ? std::string(resolved) : candidate;
    }
    error = "cannot find the plug-in " DROVASK_MODULE_FILE " (looked for";
    for (const std::string& candidate : candidates)
        error += " " + candidate;
    error += "); pass --module PATH";
    return "";
}

std::string chooseModule(const std::string& given, std::string& error)
{
    return given.empty() ? locateDefaultModule(error) : given;
}

bool loadChosenModule(const std::string& given, ModuleLoader& loader, std::string& path, std::string& error)
{
    path = chooseModule(given, error);
    if (path.empty())
        return false;
    if (!loader.load(path, hostCallback)) {
        error = loader.error();
        return false;
    }
    return true;
}
