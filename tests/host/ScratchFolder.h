// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A fresh folder under /tmp for one test, removed with everything in it afterwards.

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

// Makes a uniquely named folder on construction and deletes it on destruction, so that a test's
// files last as long as the object.
class ScratchFolder {
public:
    ScratchFolder()
    {
        // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array.
        char pattern[] = "/tmp/drovask-host-test-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        // Emptying the folder needs write access, which a test may have taken away; the error
        // codes keep the destructor from throwing.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    // The names in the folder, sorted.
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string path_;
};

inline bool fileExists(const std::string& path)
{
    struct stat status {};
    // stat follows links, so a dangling symlink counts as absent.
    return stat(path.c_str(), &status) == 0;
}
