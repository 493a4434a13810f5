// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the stored corpus from the reference renderer: the fixed input and one output file per
// case of CorpusCases.h. Run by hand only, when the corpus is meant to change (data/README.md).
//   reference_make_corpus [output folder]   (default: the source tree's tests/reference/data)

#include "CorpusCases.h"
#include "ReferenceChain.h"
#include "Signals.h"

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    using namespace reference;
    std::string dir = argc > 1 ? argv[1] : DROVASK_CORPUS_DIR;

    // Plucked notes over light noise, with a louder stretch that drives the clip.
    std::vector<float> input = guitar(kCorpusFrames, 44100, 2024);
    for (std::size_t i = 2048; i < 3072; ++i)
        input[i] *= 6.0f;
    if (!writeFloats(corpusPath(dir, "input"), input)) {
        std::fprintf(stderr, "cannot write %s\n", corpusPath(dir, "input").c_str());
        return 1;
    }

    for (const CorpusCase& c : kCorpusCases) {
        auto chain = std::make_unique<ReferenceChain>();
        chain->setSampleRate(c.rate);
        for (int i = 0; i < 6; ++i)
            chain->setParameter(i, c.params[i]);
        std::vector<float> output(input.size());
        for (std::size_t start = 0; start < input.size(); start += c.block) {
            int frames = static_cast<int>(std::min<std::size_t>(c.block, input.size() - start));
            chain->processBlock(input.data() + start, output.data() + start, frames);
            if (chain->unstableSections() != 0 || chain->divergedInLastBlock()) {
                std::fprintf(stderr, "%s: setting outside the documented range\n", c.name);
                return 1;
            }
        }
        if (!writeFloats(corpusPath(dir, c.name), output)) {
            std::fprintf(stderr, "cannot write %s\n", corpusPath(dir, c.name).c_str());
            return 1;
        }
        std::printf("%s\n", corpusPath(dir, c.name).c_str());
    }
    return 0;
}
