// SPDX-License-Identifier: GPL-3.0-or-later
// Renders one second of the guitar part through processReplacing, called through the AEffect
// record as a host calls it, for counting instructions:
//   drovask_render_count engine|baseline|avx2|avx512|per-sample RATE BLOCK
// engine takes the kernel set the engine picks; baseline, avx2 and avx512 force that set (an error
// where this build or CPU lacks it). The set that ran is printed with the frames.
// Run under valgrind --tool=callgrind --toggle-collect='*processReplacingEffect*' and divide the
// collected instructions by the frames printed (see bench/README.md).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/GuitarSignal.h"
#include "plugin/AmpPlugin.h"

namespace {

VstIntPtr VSTCALLBACK silentHost(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float) { return 0; }

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s engine|baseline|avx2|avx512|per-sample RATE BLOCK\n", argv[0]);
        return 2;
    }
    const double rate = std::atof(argv[2]);
    const int block = std::atoi(argv[3]);
    if (!(rate > 0) || block <= 0)
        return 2;

    AmpPlugin plugin(silentHost);
    plugin.setSampleRate(static_cast<float>(rate));
    plugin.setParameter(kParamDrive, 0.7f);
    plugin.setParameter(kParamPowerAmp, 0.6f);
    bool known = std::strcmp(argv[1], "per-sample") == 0 || std::strcmp(argv[1], "engine") == 0;
    if (std::strcmp(argv[1], "per-sample") == 0)
        plugin.chain.renderer = AmpRenderer::kPerSample;
    for (BlockKernelSet set : BlockEngine::kKernelSets) {
        if (std::strcmp(argv[1], BlockEngine::nameOf(set)) != 0)
            continue;
        known = true;
        if (!plugin.chain.engine.useKernels(set)) {
            std::fprintf(stderr, "the %s kernel set: this build or CPU lacks it\n", argv[1]);
            return 2;
        }
    }
    if (!known)
        return 2;

    const std::vector<float> guitar = pluckedGuitar(rate, 1.0);
    AEffect* effect = plugin.getAeffect();
    std::vector<float> unused(block, 0.0f), out0(block), out1(block);
    double sum = 0.0;
    for (std::size_t position = 0; position + static_cast<std::size_t>(block) <= guitar.size();
         position += static_cast<std::size_t>(block)) {
        float* inputs[2] = {const_cast<float*>(guitar.data() + position), unused.data()};
        float* outputs[2] = {out0.data(), out1.data()};
        effect->processReplacing(effect, inputs, outputs, block);
        sum += out0[0];
    }
    std::printf("%s %s Hz, blocks of %d: %zu frames (checksum %.9g)\n", plugin.chain.renderer == AmpRenderer::kPerSample ? "per-sample" : plugin.chain.engine.kernels().name,
                argv[2], block, guitar.size() / static_cast<std::size_t>(block) * static_cast<std::size_t>(block), sum);
    return 0;
}
