// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/vsthost/ModuleLocator.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/vsthost/HostCallback.h"
#include "host/vsthost/ModuleLoader.h"
#include "host/vsthost/PluginLock.h"

#ifndef DROVASK_MODULE_FILE
// Used when the build defines no name. It has to be a string literal, since inFolder and the error
// message join it to neighbouring literals at compile time.
#define DROVASK_MODULE_FILE "Drovask_fixed.so"
#endif
// The install folder of the module relative to the install folder of the tool.
#ifndef DROVASK_INSTALLED_MODULE_DIR
#define DROVASK_INSTALLED_MODULE_DIR "../lib/vst"
#endif

namespace {

// Null keeps the search silent. It is a plain pointer without a lock, so set it before a search
// can run on another thread.
ModuleSearchNotice searchNotice = nullptr;

// How many folders the "cannot find" message names, and how long a name it shows whole.
constexpr std::size_t kFoldersShown = 12;
// A longer name keeps its first and last 80 characters around "...", so both where it starts and
// where it ends stay readable.
constexpr std::size_t kFolderNameShown = 160;

// stat follows symbolic links, so a link to a regular file counts, while a folder or a dangling
// link does not.
bool isFile(const std::string& path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::string homeFolder()
{
    // An empty HOME counts as unset and the password database is asked instead. The result is ""
    // when neither knows, and moduleCandidates then leaves out the home folders.
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != 0)
        return home;
    const passwd* entry = getpwuid(getuid());
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

std::string inFolder(std::string folder)
{
    // "/opt/vst//" is cut to "/opt/vst". The size check spares a lone "/", which the return line
    // turns into "" so that the path does not begin with two slashes.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return (folder == "/" ? "" : folder) + "/" DROVASK_MODULE_FILE;
}

}  // namespace

std::vector<std::string> moduleCandidates()
{
    std::vector<std::string> candidates;
    char executable[PATH_MAX] = {};
    // readlink returns a length and writes no terminating zero. When it fails, the two candidates
    // beside the tool are left out and the search goes on.
    ssize_t length = readlink("/proc/self/exe", executable, sizeof executable - 1);
    if (length > 0) {
        std::string folder(executable, static_cast<std::size_t>(length));
        folder = folder.substr(0, folder.find_last_of('/'));
        std::string installed = DROVASK_INSTALLED_MODULE_DIR;
        candidates.push_back(folder + "/../" DROVASK_MODULE_FILE);
        // A relative install folder hangs off the executable's folder, an absolute one stands
        // alone: "/usr/bin" with "../lib/vst" gives "/usr/bin/../lib/vst", which
        // locateDefaultModule normalises.
        candidates.push_back(inFolder(installed.empty() || installed[0] != '/' ? folder + "/" + installed : installed));
    }
    if (const char* vstPath = std::getenv("VST_PATH")) {
        std::string list = vstPath;
        // For "a:b" (size 3) begin is 0, then 2, then 4, which ends the loop. Empty entries, as in
        // "a::b", add no candidate and do not mean the current folder.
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

void setModuleSearchNotice(ModuleSearchNotice notice) { searchNotice = notice; }

// Whether the module at path loads as a VST 2.4 plug-in; error says why not.
static bool loadsAsPlugin(const std::string& path, std::string& error)
{
    // This is a trial: open is not called, and the module is unloaded again on return, so the
    // caller has to load the chosen path itself. closer is declared after loader and is therefore
    // destroyed while loader still exists.
    ModuleLoader loader;
    LockedClose closer(loader);
    bool loaded = false;
    {
        // Held for the load alone; the inner block releases it before closer's destructor runs.
        std::lock_guard<std::mutex> lock(pluginLock());
        loaded = loader.load(path, hostCallback);
    }
    if (!loaded)
        error = loader.error();
    return loaded;
}

std::string locateDefaultModule(std::string& error)
{
    std::vector<std::string> folders;  // each once, normalised, in search order
    for (const std::string& candidate : moduleCandidates()) {
        // Works on the text without touching the disk: "/usr/bin/../lib/vst" becomes
        // "/usr/lib/vst", so it matches the standard folder and is named once in the message.
        std::string normal = std::filesystem::path(candidate).lexically_normal().string();
        std::string folder = normal.substr(0, normal.find_last_of('/'));
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder.empty() ? "/" : folder);
        if (!isFile(normal))
            continue;
        // A module that does not load (another build, a broken copy) is passed over, as a host does.
        std::string why;
        if (!loadsAsPlugin(normal, why)) {
            if (searchNotice != nullptr)
                searchNotice("passed over '" + normal + "': " + why);
            continue;
        }
        char resolved[PATH_MAX];
        // realpath resolves links and makes a path from a relative VST_PATH entry absolute; if it
        // fails, the normalised path still serves.
        return realpath(normal.c_str(), resolved) != nullptr ? std::string(resolved) : normal;
    }
    error = "cannot find the plug-in " DROVASK_MODULE_FILE "; looked in:";
    for (std::size_t i = 0; i < folders.size() && i < kFoldersShown; ++i) {
        const std::string& folder = folders[i];
        error += "\n  " + (folder.size() <= kFolderNameShown
                               ? folder
                               : folder.substr(0, kFolderNameShown / 2) + "..." +
                                     folder.substr(folder.size() - kFolderNameShown / 2));
    }
    // With 15 folders, 12 are named and this line counts the other 3.
    if (folders.size() > kFoldersShown)
        error += "\n  and " + std::to_string(folders.size() - kFoldersShown) + " more folders of $VST_PATH";
    error += "\nPut " DROVASK_MODULE_FILE " into ~/.vst, add its folder to VST_PATH (VST_PATH=/path/to/folder), or "
             "pass --module PATH.";
    return "";
}

std::string chooseModule(const std::string& given, std::string& error)
{
    // A given path is returned unchecked, so error is set here by a failed search alone.
    return given.empty() ? locateDefaultModule(error) : given;
}

bool loadChosenModule(const std::string& given, ModuleLoader& loader, std::string& path, std::string& error)
{
    path = chooseModule(given, error);
    if (path.empty())
        return false;
    // path stays set when the load fails, so the caller can still name the module. On success the
    // effect is loaded but not yet opened.
    if (!loader.load(path, hostCallback)) {
        error = loader.error();
        return false;
    }
    return true;
}
