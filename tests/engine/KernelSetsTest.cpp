// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's choice of kernel set: its CPU check against the compiler runtime's own (libgcc's
// cpuid and XCR0 reading, written independently of engine/CpuFeatures.h), and forcing a set
// through the engine's selection really switches the table. A check that said no where the CPU
// has a set would make every test of that set skip.

#include <gtest/gtest.h>

#include "engine/BlockEngine.h"
#include "engine/CpuFeatures.h"

namespace {

#if defined(__x86_64__) || defined(__i386__)
TEST(KernelSets, CpuCheckAgreesWithTheCompilerRuntime)
{
    __builtin_cpu_init();
    EXPECT_EQ(cpu_features::hasAvx2(), static_cast<bool>(__builtin_cpu_supports("avx2")));
    EXPECT_EQ(cpu_features::hasAvx512(), __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                                             __builtin_cpu_supports("avx512vl"));
}
#endif

TEST(KernelSets, ForcingASetRunsItsTableAndOnlyWhereTheCpuHasIt)
{
    const auto cpuHas = [](BlockKernelSet set) {
        return set == BlockKernelSet::kAvx512 ? cpu_features::hasAvx512()
               : set == BlockKernelSet::kAvx2 ? cpu_features::hasAvx2()
                                              : true;
    };
    BlockEngine engine;
    for (BlockKernelSet set : BlockEngine::kKernelSets) {
        SCOPED_TRACE(BlockEngine::nameOf(set));
        const bool available = BlockEngine::isAvailable(set);
        EXPECT_TRUE(!available || cpuHas(set));
        EXPECT_EQ(engine.useKernels(set), available);
        if (available)
            EXPECT_STREQ(engine.kernels().name, BlockEngine::nameOf(set));
        else
            EXPECT_STRNE(engine.kernels().name, BlockEngine::nameOf(set));
    }
}

}  // namespace
