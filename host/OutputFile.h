#pragma once
// An output written to a temporary file beside its final path (same folder, unique name) and
// renamed into place only on commit, so a failed or interrupted render leaves the final path as it
// was. SIGINT, SIGTERM and SIGHUP remove the temporary file before the process ends.

#include <string>

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();

    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary file; its descriptor is fd(). At most one OutputFile is open at a time.
    bool create(const std::string& finalPath, std::string& error);
    int fd() const { return fd_; }
    // The descriptor now belongs to someone who closes it (libsndfile).
    void releaseDescriptor() { fd_ = -1; }

    // Renames the temporary file to the final path.
    bool commit(std::string& error);
    // Removes the temporary file (also done by the destructor when not committed).
    void discard();

    // True when both paths exist and name the same file (same device and inode).
    static bool sameFile(const std::string& a, const std::string& b);

private:
    std::string finalPath_;
    std::string tempPath_;
    int fd_ = -1;
};
