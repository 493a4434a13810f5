// The built module against the stored reference renders of data/: same input, same settings,
// identical output bits.

#include "BitCompare.h"
#include "CorpusCases.h"
#include "LoadedPlugin.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace reference {

void PrintTo(const CorpusCase& c, std::ostream* os) { *os << c.name; }

namespace {

class Corpus : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(Corpus, ModuleMatchesStoredRender)
{
    const CorpusCase& c = GetParam();
    std::vector<float> input = readFloats(corpusPath(DROVASK_CORPUS_DIR, "input"));
    std::vector<float> expected = readFloats(corpusPath(DROVASK_CORPUS_DIR, c.name));
    ASSERT_EQ(input.size(), kCorpusFrames) << "missing or damaged corpus input; see data/README.md";
    ASSERT_EQ(expected.size(), kCorpusFrames) << "missing or damaged corpus file for " << c.name;

    LoadedPlugin plugin;
    plugin.setSampleRate(c.rate);
    for (int i = 0; i < 6; ++i)
        plugin.setParameter(i, c.params[i]);
    std::vector<float> left(input.size()), right(input.size());
    for (std::size_t start = 0; start < input.size(); start += c.block) {
        int frames = static_cast<int>(std::min<std::size_t>(c.block, input.size() - start));
        plugin.process(input.data() + start, left.data() + start, right.data() + start, frames);
    }
    EXPECT_TRUE(sameBits(left, expected)) << c.name;
    EXPECT_TRUE(sameBits(right, expected)) << c.name << ", second output";
}

INSTANTIATE_TEST_SUITE_P(Stored, Corpus, ::testing::ValuesIn(kCorpusCases),
                         [](const ::testing::TestParamInfo<CorpusCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace reference
