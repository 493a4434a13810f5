// SPDX-License-Identifier: GPL-3.0-or-later
// --shard K/N: N runs over one library render every input exactly once, each run every N-th input
// of the list sorted by path as bytes, whatever order the inputs are given in.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>

#include "ScratchFolder.h"
#include "SoundFile.h"
#include "ToolRun.h"

namespace {

// Renders a library of 100 small files in 1, 3 and 7 shards and checks which files each run makes.
// The test sorts the names by bytes itself and takes every n-th one as the expected share, while
// the tool gets the same names shuffled. The shares of one n are then gathered to show that
// nothing is lost or rendered twice. Last come a share with no inputs, malformed shard values, and
// a shard given without an output folder.
TEST(Shard, NShardsPartitionTheLibrary)
{
    ScratchFolder scratch;
    std::filesystem::create_directory(scratch / "library");
    std::vector<std::string> names;
    for (int i = 0; i < 100; ++i) {
        // Upper and lower case and UTF-8 bytes: a locale's collation would order them otherwise.
        const char* prefixes[] = {"Take", "take", "\xC3\xA9tude", "_riff", "Z"};
        // The number makes each name unique, which the sets of file names below rely on.
        names.push_back(std::string(prefixes[i % 5]) + std::to_string(i) + ".wav");
    }
    // 64 frames are only 8 ms of sound; the loop below renders the whole library three times, so
    // the files are kept tiny.
    Sound tone = testTone(8000, 64);
    for (const std::string& name : names)
        ASSERT_TRUE(writeSound(scratch / ("library/" + name), tone));
    std::vector<std::string> sorted = names;
    // memcmp compares unsigned bytes, giving the order T, Z, _, t and then 0xC3 for the first
    // letters. When one name is a prefix of the other, the shorter comes first. Sorting bare names
    // matches sorting paths, because all the paths share the same folder.
    std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
        int order = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
        return order != 0 ? order < 0 : a.size() < b.size();
    });
    std::vector<std::string> shuffled = names;
    // The fixed seed gives the same shuffle on each run, so a failure can be repeated.
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));

    // 100 is not divisible by 3 or 7, so the shares differ in size: 34, 33 and 33 files, or two of
    // 15 and five of 14.
    for (int n : {1, 3, 7}) {
        SCOPED_TRACE(n);
        // A multiset keeps duplicates, so a file made by two shards would show up twice and break
        // the comparison with names.
        std::multiset<std::string> all;
        for (int k = 1; k <= n; ++k) {
            // Each shard gets its own folder; in a shared one its files could not be told from
            // those of the other runs.
            std::string folder = scratch / ("out-" + std::to_string(n) + "-" + std::to_string(k));
            std::vector<std::string> args = {"render", "--module", DROVASK_MODULE_PATH, "-q", "-j", "4", "-o", folder,
                                             "--shard", std::to_string(k) + "/" + std::to_string(n)};
            for (const std::string& name : shuffled)
                args.push_back(scratch / ("library/" + name));
            ToolResult run = runTool(args);
            ASSERT_EQ(run.exitCode, 0) << describe(run);
            std::set<std::string> made;
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                made.insert(entry.path().filename().string());
            std::set<std::string> expected;
            // K counts from 1 and the index from 0: shard 2 of 3 takes the sorted names 1, 4, 7
            // and so on up to 97, which is 33 files.
            for (std::size_t i = static_cast<std::size_t>(k - 1); i < sorted.size(); i += static_cast<std::size_t>(n))
                expected.insert(sorted[i]);
            EXPECT_EQ(made, expected);
            all.insert(made.begin(), made.end());
        }
        // Disjoint, and together all of them.
        EXPECT_EQ(all, std::multiset<std::string>(names.begin(), names.end()));
    }

    // More shards than inputs: an empty share is no failure.
    ToolResult empty = runTool({"render", "--module", DROVASK_MODULE_PATH, scratch / ("library/" + names[0]), "-o",
                                scratch / "none", "--shard", "2/5"});
    // With a single input, shard 2 of 5 would start at index 1, which does not exist.
    EXPECT_EQ(empty.exitCode, 0) << describe(empty);
    EXPECT_NE(empty.out.find("0 files into"), std::string::npos) << empty.out;

    // K must lie between 1 and N, and both must be plain whole numbers with exactly one slash
    // between them.
    for (const char* bad : {"0/3", "4/3", "3", "1/0", "a/b", "1/3/5", "-1/3"}) {
        ToolResult refused = runTool({"render", "--module", DROVASK_MODULE_PATH, scratch / ("library/" + names[0]), "-o",
                                      scratch / "bad", "--shard", bad});
        EXPECT_EQ(refused.exitCode, 2) << bad << "\n" << describe(refused);
        EXPECT_NE(refused.err.find("--shard needs K/N"), std::string::npos) << refused.err;
    }
    // Here the output is one named file instead of a folder given with -o, so there is no list to
    // share out, and even a well-formed 1/2 is refused.
    ToolResult single = runTool({"render", "--module", DROVASK_MODULE_PATH, scratch / ("library/" + names[0]),
                                 scratch / "one.wav", "--shard", "1/2"});
    EXPECT_EQ(single.exitCode, 2) << describe(single);
    EXPECT_NE(single.err.find("--shard shares out the inputs of -o DIR"), std::string::npos) << single.err;
}

}  // namespace
