// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An output file written where no partial file can ever show: into an unnamed O_TMPFILE in the
// target's folder, given its name only once it is complete and synced. When the target does not
// exist the file is linked straight to it (linkat fails if it appeared meanwhile, the atomic form
// of --no-clobber); when it exists, the file is linked to a temporary name and renamed over it at
// once. A crash, SIGKILL or power loss during the render therefore leaves nothing behind. Where
// the filesystem has no O_TMPFILE, the file is written under a temporary name in the folder
// instead, which SIGINT, SIGTERM and SIGHUP remove before the process ends.
//
// An output path that is a symbolic link is written through to the link's target (the link stays
// a link). Several OutputFiles may be open at once, in several threads.

#include <string>

class OutputFile {
public:
    struct Policy {
        bool noClobber = false;  // refuse an existing target
        bool force = false;      // replace a target that its mode bits make read-only
    };

    OutputFile() = default;
    ~OutputFile();

    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Checks the target against the policy and creates the file to write; its descriptor is fd()
    // (kept open until commit or discard). refused() tells whether the policy refused the target.
    bool create(const std::string& path, const Policy& policy, std::string& error);
    int fd() const { return fd_; }
    bool refused() const { return refused_; }

    // Syncs the file, gives it the target's name and syncs the folder.
    bool commit(std::string& error);
    // Drops the file (also done by the destructor when not committed).
    void discard();

    // The file the output goes to: the path, or the target of the link that the path is.
    const std::string& targetPath() const { return target_; }

    // True when both paths exist and name the same file (same device and inode).
    static bool sameFile(const std::string& a, const std::string& b);

private:
    bool linkTo(const std::string& name);
    bool replaceTarget(std::string& error);

    std::string path_;
    std::string target_;
    std::string folder_;
    std::string tempPath_;  // the named temporary of the fallback; empty for an O_TMPFILE
    Policy policy_;
    int fd_ = -1;
    int slot_ = -1;  // the signal handler's record of tempPath_
    bool refused_ = false;
};
