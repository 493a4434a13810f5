// SPDX-License-Identifier: GPL-3.0-or-later
// Linked into a test program that drives a module built with one block-kernel set alone
// (DROVASK_KERNEL_SET, the set's name as DROVASK_KERNELS takes it): where this CPU cannot run that
// set, every test of the program is skipped, naming the set, before anything loads the module.
// The question is the engine's own (engine/CpuFeatures.h). GoogleTest 1.12 counts the tests of a
// program whose environment skipped as passed: ctest tells them apart by the message
// (SKIP_REGULAR_EXPRESSION in tests/reference/CMakeLists.txt).

#include <gtest/gtest.h>

#include <string>

#include "engine/CpuFeatures.h"

namespace {

class KernelSetGuard : public ::testing::Environment {
public:
    void SetUp() override
    {
        const std::string set = DROVASK_KERNEL_SET;
        if (set == "baseline")
            return;
        if (set != "avx2" && set != "avx512")
            FAIL() << "unknown kernel set " << set;
        if (!(set == "avx2" ? cpu_features::hasAvx2() : cpu_features::hasAvx512()))
            GTEST_SKIP() << set << ": kernel set missing on this CPU or system";
    }
};

::testing::Environment* const kGuard = ::testing::AddGlobalTestEnvironment(new KernelSetGuard);

}  // namespace
