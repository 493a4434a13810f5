// SPDX-License-Identifier: GPL-3.0-or-later
// A minimal host for memcheck: loads the module, opens three instances through VSTPluginMain,
// runs blocks with changing settings and rates through each, closes them with effClose and unloads
// the module. With --leave-one-open the last instance is dropped without effClose, which memcheck
// must report as lost. Exit status 0 unless the module cannot be used.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "support/LoadedModule.h"
#include "support/ModuleInstance.h"

using drovask_test::LoadedModule;
using drovask_test::ModuleInstance;

namespace {

void run(ModuleInstance& instance, float rate)
{
    instance.start(rate, 256);
    std::vector<float> in(256);
    for (int block = 0; block < 40; ++block) {
        for (int i = 0; i < 256; ++i)
            in[i] = static_cast<float>(0.5 * std::sin(0.05 * (block * 256 + i)));
        instance.setParameter(block % 6, static_cast<float>((block % 5) * 0.25));
        if (block == 20)
            instance.setSampleRate(96000.0f);
        instance.processBlock(in.data(), 256);
    }
    char text[64];
    instance.dispatch(effGetParamDisplay, 0, 0, text);
    instance.dispatch(effGetEffectName, 0, 0, text);
    instance.dispatch(effMainsChanged, 0, 0);
}

}  // namespace

int main(int argc, char** argv)
{
    const bool leaveOneOpen = argc > 1 && std::strcmp(argv[1], "--leave-one-open") == 0;
    try {
        LoadedModule module(DROVASK_MODULE_PATH);
        std::unique_ptr<ModuleInstance> instances[3];
        const float rates[3] = {44100.0f, 48000.0f, 192000.0f};
        for (int i = 0; i < 3; ++i) {
            instances[i] = std::make_unique<ModuleInstance>(module);
            run(*instances[i], rates[i]);
        }
        if (leaveOneOpen)
            instances[2]->abandon();
        for (auto& instance : instances)
            instance.reset();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    return 0;
}
