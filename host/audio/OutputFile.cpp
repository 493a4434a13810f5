// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/audio/OutputFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Named temporary files that the signal handler removes. A slot's path is written before its flag
// is set and the flag cleared before the slot is reused, so the handler (which reads only) sees
// whole paths; the flags are lock-free atomics, safe in a handler.
constexpr int kPendingSlots = 256;
// Fixed storage, because the handler may neither allocate nor take slotMutex: the interrupted
// thread could be holding it.
char pendingPaths[kPendingSlots][PATH_MAX];
std::atomic<int> pendingUsed[kPendingSlots];
std::mutex slotMutex;

const int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Calls only async-signal-safe functions. The signal is blocked while its own handler runs, so the
// raise takes effect on return, now with the default action: the process ends as killed by that
// signal, which is what a parent shell expects to see.
extern "C" void removePendingAndDie(int signalNumber)
{
    for (int slot = 0; slot < kPendingSlots; ++slot)
        if (pendingUsed[slot].load() != 0)
            unlink(pendingPaths[slot]);
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

void installCleanup()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action {};
        action.sa_handler = removePendingAndDie;
        // With all three signals in the mask, a second cleanup signal, say SIGTERM after SIGINT,
        // waits until the handler is done instead of interrupting the removal.
        sigemptyset(&action.sa_mask);
        for (int signalNumber : kCleanupSignals)
            sigaddset(&action.sa_mask, signalNumber);
        for (int signalNumber : kCleanupSignals)
            sigaction(signalNumber, &action, nullptr);
    });
}

// Blocks the cleanup signals in this thread while a name comes and goes.
class SignalGuard {
public:
    SignalGuard()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int signalNumber : kCleanupSignals)
            sigaddset(&set, signalNumber);
        // The old mask is saved, not assumed empty, so guards can nest: commit holds one when it
        // calls discard, which opens another, and the signals stay blocked until the outer guard
        // ends.
        pthread_sigmask(SIG_BLOCK, &set, &saved_);
    }
    ~SignalGuard() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

private:
    sigset_t saved_;
};

// Claims a slot for a temporary path; -1 when the path is too long or every slot is taken (the
// file is then left to the folder's owner, as any crash would leave it).
int claimSlot(const std::string& path)
{
    installCleanup();
    // A path of exactly PATH_MAX characters is refused too, since the copy below needs one more
    // byte for the terminator.
    if (path.size() >= PATH_MAX)
        return -1;
    std::lock_guard<std::mutex> lock(slotMutex);
    for (int slot = 0; slot < kPendingSlots; ++slot)
        if (pendingUsed[slot].load() == 0) {
            std::memcpy(pendingPaths[slot], path.c_str(), path.size() + 1);
            pendingUsed[slot].store(1);
            return slot;
        }
    return -1;
}

// Sets the caller's slot to -1, so releasing twice does nothing and cannot free a slot that
// another OutputFile has claimed since. Call it only once the temporary name is gone, or the
// handler loses track of the file.
void releaseSlot(int& slot)
{
    if (slot >= 0)
        pendingUsed[slot].store(0);
    slot = -1;
}

std::string folderOf(const std::string& path)
{
    // "out/a.wav" gives "out", "a.wav" gives "." and "/a.wav" gives "/", so the result can always
    // be opened as a folder and joined with a name.
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseNameOf(const std::string& path)
{
    // A path ending in a slash, such as "out/", gives an empty name, which create refuses.
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path with every symbolic link at its end replaced by the link's target.
bool resolveLinks(const std::string& path, std::string& target, std::string& error)
{
    target = path;
    // Follows one link per turn and gives up after 40. A path that does not exist ends the walk as
    // a success, so a link to a missing file resolves to the name that the output will create.
    for (int depth = 0; depth < 40; ++depth) {
        struct stat status {};
        if (lstat(target.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return true;
        std::vector<char> buffer(static_cast<std::size_t>(PATH_MAX));
        ssize_t length = readlink(target.c_str(), buffer.data(), buffer.size() - 1);
        if (length < 0) {
            error = "cannot follow the link '" + target + "': " + std::strerror(errno);
            return false;
        }
        // readlink writes no terminator, so the string is built from the returned length.
        std::string next(buffer.data(), static_cast<std::size_t>(length));
        // A relative target counts from the folder that holds the link: "out/a.wav" pointing to
        // "b.wav" becomes "out/b.wav".
        target = next[0] == '/' ? next : folderOf(target) + "/" + next;
    }
    error = "output '" + path + "' is a loop of symbolic links";
    return false;
}

bool inGroup(gid_t group)
{
    // The effective group is tested on its own because getgroups need not list it.
    if (getegid() == group)
        return true;
    int count = getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    // If this second call fails, count is -1, the loop does not run and the answer is false.
    count = getgroups(count, groups.data());
    for (int i = 0; i < count; ++i)
        if (groups[static_cast<std::size_t>(i)] == group)
            return true;
    return false;
}

// Whether the mode bits let this user write the file, for root as for anyone: the owner's bit
// for its owner, the group's for its group, the others' for the rest.
bool writableByMode(const struct stat& status)
{
    // The first class that matches decides alone, as in the kernel's own check: a file of mode
    // 0466 is read-only to its owner even though everyone else may write it.
    if (status.st_uid == geteuid())
        return (status.st_mode & S_IWUSR) != 0;
    if (inGroup(status.st_gid))
        return (status.st_mode & S_IWGRP) != 0;
    return (status.st_mode & S_IWOTH) != 0;
}

bool syncFolder(const std::string& folder)
{
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // EINVAL means that the filesystem cannot sync a folder; that counts as done, since there is
    // nothing more to ask of it.
    bool synced = fsync(fd) == 0 || errno == EINVAL;
    close(fd);
    return synced;
}

std::string randomSuffix()
{
    static std::mutex mutex;
    static std::mt19937_64 generator{std::random_device{}()};
    // The generator is shared by all threads, and drawing from it changes its state.
    std::lock_guard<std::mutex> lock(mutex);
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string suffix;
    // Six of 62 characters give about 57 billion names. A clash is still possible, so callers
    // create the name with a call that fails when it exists, then try another suffix.
    for (int i = 0; i < 6; ++i)
        suffix += kLetters[generator() % (sizeof kLetters - 1)];
    return suffix;
}

}  // namespace

OutputFile::~OutputFile() { discard(); }

// Tests the target before it creates anything, so a false return leaves no open file behind.
// refused_ is set only where an existing target is turned down, not for a missing folder or a
// system error.
bool OutputFile::create(const std::string& path, const Policy& policy, std::string& error)
{
    // Drops the unfinished file of an earlier create, so one object can serve several outputs in
    // turn.
    discard();
    path_ = path;
    policy_ = policy;
    refused_ = false;
    if (baseNameOf(path).empty()) {
        error = "output '" + path + "' names a folder, not a file";
        return false;
    }
    if (!resolveLinks(path, target_, error))
        return false;
    folder_ = folderOf(target_);
    std::string shown = target_ == path ? "'" + path + "'" : "'" + path + "' (a link to '" + target_ + "')";
    struct stat status {};
    if (stat(target_.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            error = "output " + shown + " is a folder";
            return false;
        }
        if (!S_ISREG(status.st_mode)) {
            error = "output " + shown + " exists and is not a regular file; drovask replaces files only";
            refused_ = true;
            return false;
        }
        if (policy.noClobber) {
            error = "output " + shown + " exists (--no-clobber keeps it)";
            refused_ = true;
            return false;
        }
        // The check has to be made here, because commit replaces the target by rename, which needs
        // write permission on the folder and ignores the mode of the file being replaced.
        if (!policy.force && !writableByMode(status)) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
            error = "output " + shown + " is read-only (mode " + mode + "); --force replaces it";
            refused_ = true;
            return false;
        }
    }
    struct stat folderStatus {};
    if (stat(folder_.c_str(), &folderStatus) != 0 || !S_ISDIR(folderStatus.st_mode)) {
        error = "cannot write " + shown + ": the folder '" + folder_ + "' does not exist";
        return false;
    }

    fd_ = open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd_ >= 0)
        return true;
    // These three errors are how a filesystem or kernel without O_TMPFILE answers, and they lead
    // to the named temporary. Others, such as EACCES or ENOSPC, would hit that one as well and are
    // reported.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        error = "cannot write to the folder '" + folder_ + "': " + std::strerror(errno);
        return false;
    }

    // No O_TMPFILE here: a named temporary that the signal handler knows.
    installCleanup();
    // Taken before the file is created, so that no signal reaches this thread between the open and
    // claimSlot, when the name exists but the handler does not know it yet.
    SignalGuard guard;
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        std::string candidate = folder_ + "/." + baseNameOf(target_) + ".drovask-" + randomSuffix();
        // O_EXCL makes the open fail with EEXIST instead of reusing someone else's file; only that
        // error is worth another suffix.
        fd_ = open(candidate.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            tempPath_ = candidate;
        } else if (errno != EEXIST) {
            error = "cannot write to the folder '" + folder_ + "': " + std::strerror(errno);
            return false;
        }
    }
    if (fd_ < 0) {
        error = "cannot find a free temporary name in the folder '" + folder_ + "'";
        return false;
    }
    slot_ = claimSlot(tempPath_);
    return true;
}

// On failure errno tells the caller what to do: EEXIST means the name is taken, by either attempt.
// Otherwise it holds the error of the first attempt, because the second can fail merely for lack
// of privilege.
bool OutputFile::linkTo(const std::string& name)
{
    // An O_TMPFILE gets its name through its /proc/self/fd link; AT_EMPTY_PATH does the same where
    // the process may use it.
    std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    int saved = errno;
    if (linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0)
        return true;
    if (errno != EEXIST)
        errno = saved;
    return false;
}

// linkat cannot overwrite, so an existing target takes two steps: link the file to a fresh name
// beside it, then rename that over it. Both names are in the same folder, hence on one filesystem,
// as rename requires.
bool OutputFile::replaceTarget(std::string& error)
{
    SignalGuard guard;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = folder_ + "/." + baseNameOf(target_) + ".drovask-" + randomSuffix();
        // Claimed before the name exists, so the handler has it from the first moment; a handler
        // that finds no such file loses nothing.
        int slot = claimSlot(name);
        if (!linkTo(name)) {
            releaseSlot(slot);
            // releaseSlot makes no system call, so errno is still the one linkTo left.
            if (errno == EEXIST)
                continue;
            error = "cannot name the finished render in '" + folder_ + "': " + std::strerror(errno);
            return false;
        }
        bool renamed = std::rename(name.c_str(), target_.c_str()) == 0;
        // Saved because unlink may overwrite errno before the message is built.
        int saved = errno;
        if (!renamed)
            unlink(name.c_str());
        releaseSlot(slot);
        if (!renamed) {
            error = "cannot move the finished render to '" + target_ + "': " + std::strerror(saved);
            return false;
        }
        return true;
    }
    error = "cannot find a free temporary name in the folder '" + folder_ + "'";
    return false;
}

bool OutputFile::commit(std::string& error)
{
    if (fd_ < 0) {
        error = "no output file to commit";
        return false;
    }
    // The data must reach the disk before the file gets its name; otherwise a power loss could
    // leave the target's name on incomplete contents. EINVAL means that this kind of file cannot
    // be synced.
    if (fsync(fd_) != 0 && errno != EINVAL) {
        error = "cannot write '" + target_ + "' to disk: " + std::strerror(errno);
        discard();
        return false;
    }
    bool done = false;
    if (tempPath_.empty()) {
        struct stat status {};
        bool exists = lstat(target_.c_str(), &status) == 0;
        // linkTo can still fail with EEXIST when the target appears after the lstat. That case
        // joins the one of a target seen at once: refused under noClobber, replaced otherwise.
        if (!exists && linkTo(target_)) {
            done = true;
        } else if (!exists && errno != EEXIST) {
            error = "cannot name the finished render '" + target_ + "': " + std::strerror(errno);
            discard();
            return false;
        } else if (policy_.noClobber) {
            error = "output '" + target_ + "' appeared during the render (--no-clobber keeps it)";
            refused_ = true;
            discard();
            return false;
        }
        if (!done && !replaceTarget(error)) {
            discard();
            return false;
        }
    } else {
        SignalGuard guard;
        bool moved = false;
        // link fails on an existing name while rename replaces it silently, so noClobber needs
        // link, followed by removing the temporary name.
        if (policy_.noClobber) {
            // link fails when the target appeared meanwhile; then the temporary goes.
            moved = link(tempPath_.c_str(), target_.c_str()) == 0;
            if (moved)
                unlink(tempPath_.c_str());
        } else {
            moved = std::rename(tempPath_.c_str(), target_.c_str()) == 0;
        }
        if (!moved) {
            int saved = errno;
            error = saved == EEXIST ? "output '" + target_ + "' appeared during the render (--no-clobber keeps it)"
                                    : "cannot move the finished render to '" + target_ + "': " + std::strerror(saved);
            refused_ = saved == EEXIST;
            discard();
            return false;
        }
        releaseSlot(slot_);
        // With the path cleared, a later discard or the destructor has nothing to unlink.
        tempPath_.clear();
    }
    close(fd_);
    fd_ = -1;
    // Makes the new folder entry itself durable. The target already has its name here, so a false
    // return at this point does not take the finished file away.
    if (!syncFolder(folder_)) {
        error = "cannot write the folder '" + folder_ + "' to disk: " + std::strerror(errno);
        return false;
    }
    return true;
}

// Can be called in any state and repeatedly. Closing the descriptor is enough to free an unnamed
// file; a named temporary must be unlinked too, and its slot is released only afterwards so that
// the handler covers it until then.
void OutputFile::discard()
{
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (!tempPath_.empty()) {
        SignalGuard guard;
        unlink(tempPath_.c_str());
        releaseSlot(slot_);
        tempPath_.clear();
    }
}

bool OutputFile::sameFile(const std::string& a, const std::string& b)
{
    struct stat first {};
    struct stat second {};
    // stat follows links, so a link and its target count as the same file. An inode number is
    // unique only within its device, hence both comparisons.
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}
