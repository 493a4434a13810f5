/*
 * Keeps the final path untouched until a render is complete. create makes a uniquely named hidden
 * file in the target folder, the caller writes to its descriptor, and commit renames it over the
 * target or discard deletes it. The temporary path is held twice: in tempPath_ for the object, and
 * in the static pendingPath and pendingSet for the signal handler. Both copies change with the
 * cleanup signals blocked, so the handler sees a consistent pair.
 */
#include "host/OutputFile.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The temporary path the signal handler removes: empty when there is none. The handler reads it
// only, with async-signal-safe calls.
char pendingPath[4096];
volatile std::sig_atomic_t pendingSet = 0;

const int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void removePendingAndDie(int signalNumber)
{
    if (pendingSet != 0)
        unlink(pendingPath);
    // Restoring the default action and raising again makes the process end by the signal itself,
    // so its parent sees that cause rather than an ordinary exit.
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

void installCleanup()
{
    struct sigaction action {};
    action.sa_handler = removePendingAndDie;
    sigemptyset(&action.sa_mask);
    // Masking all three during the handler keeps a second cleanup signal from interrupting the
    // first.
    for (int signalNumber : kCleanupSignals)
        sigaddset(&action.sa_mask, signalNumber);
    for (int signalNumber : kCleanupSignals)
        sigaction(signalNumber, &action, nullptr);
}

// Blocks the cleanup signals while the pending path changes.
class SignalGuard {
public:
    SignalGuard()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int signalNumber : kCleanupSignals)
            sigaddset(&set, signalNumber);
        sigprocmask(SIG_BLOCK, &set, &saved_);
    }
    ~SignalGuard() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

private:
    sigset_t saved_;
};

// "out/take.wav" gives "out", "take.wav" gives ".", and "/take.wav" gives "/" rather than an empty
// string.
std::string folderOf(const std::string& path)
{
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseNameOf(const std::string& path)
{
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

OutputFile::~OutputFile() { discard(); }

bool OutputFile::create(const std::string& finalPath, std::string& error)
{
    discard();
    finalPath_ = finalPath;
    std::string folder = folderOf(finalPath);
    std::string base = baseNameOf(finalPath);
    struct stat status {};
    if (base.empty()) {
        error = "output '" + finalPath + "' names a folder, not a file";
        return false;
    }
    if (stat(finalPath.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        error = "output '" + finalPath + "' is a folder";
        return false;
    }
    if (stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        error = "cannot write '" + finalPath + "': the folder '" + folder + "' does not exist";
        return false;
    }

    // "out/take.wav" becomes "out/.take.wav.drovask-XXXXXX", and mkstemp replaces the X's. Staying
    // in the same folder keeps the later rename within one file system.
    std::string pattern = folder + "/." + base + ".drovask-XXXXXX";
    if (pattern.size() >= sizeof pendingPath) {
        error = "output path '" + finalPath + "' is too long";
        return false;
    }
    installCleanup();
    {
        // Without the guard, a signal between mkstemp and setting pendingSet would leave the new
        // file behind.
        SignalGuard guard;
        std::memcpy(pendingPath, pattern.c_str(), pattern.size() + 1);
        fd_ = mkstemp(pendingPath);
        if (fd_ >= 0)
            pendingSet = 1;
    }
    if (fd_ < 0) {
        error = "cannot write to the folder '" + folder + "': " + std::strerror(errno);
        return false;
    }
    tempPath_ = pendingPath;
    // mkstemp makes the file private; give it the mode any new file of the user gets.
    mode_t mask = umask(0);
    // umask can only be read by setting it, so this second call puts the old value back. A mask of
    // 022 then gives mode 0644.
    umask(mask);
    fchmod(fd_, 0666 & ~mask);
    return true;
}

bool OutputFile::commit(std::string& error)
{
    if (tempPath_.empty()) {
        error = "no output file to commit";
        return false;
    }
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    // rename replaces an existing target in one step, so a reader of that path finds either the
    // old file or the whole new one.
    if (std::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) {
        error = "cannot move the finished render to '" + finalPath_ + "': " + std::strerror(errno);
        discard();
        return false;
    }
    SignalGuard guard;
    pendingSet = 0;
    tempPath_.clear();
    return true;
}

void OutputFile::discard()
{
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    // An empty tempPath_ means nothing is pending, so discard may be repeated and the destructor
    // does nothing after a commit.
    if (!tempPath_.empty()) {
        SignalGuard guard;
        unlink(tempPath_.c_str());
        pendingSet = 0;
        tempPath_.clear();
    }
}

// stat follows symbolic links, so a link and its target count as the same file. A path that cannot
// be examined gives false.
bool OutputFile::sameFile(const std::string& a, const std::string& b)
{
    struct stat first {};
    struct stat second {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}
