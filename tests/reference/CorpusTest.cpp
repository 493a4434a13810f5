// SPDX-License-Identifier: GPL-3.0-or-later
// The built module against the stored reference renders of data/: same input, same settings,
// identical output bits.

#include "BitCompare.h"
#include "CorpusCases.h"
#include "support/ModuleInstance.h"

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

    // The harness checks on every block that the second output equals the first.
    drovask_test::ModuleInstance plugin;
    plugin.start(c.rate);
    for (int i = 0; i < 6; ++i)
        plugin.setParameter(i, c.params[i]);
    EXPECT_TRUE(sameBits(plugin.render(input, static_cast<std::size_t>(c.block)), expected)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Stored, Corpus, ::testing::ValuesIn(kCorpusCases),
                         [](const ::testing::TestParamInfo<CorpusCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace reference
