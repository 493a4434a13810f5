// SPDX-License-Identifier: GPL-3.0-or-later
// glibc picks CPU-specific variants of exp, pow, sin and cos at load time (FMA ones where the CPU
// has FMA and AVX2), and they disagree by an ulp on some arguments. The module computes its own, so
// a render with a parameter change in every block must give the same bits with the FMA variants
// and with the generic ones, which GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA forces on a child
// process.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "BitCompare.h"

extern char** environ;

namespace reference {
namespace {

struct Render {
    std::vector<float> samples;
    std::vector<std::uint64_t> probes;  // the C library's results, as bits
};

// Runs the render program in a child process, with extra environment variables.
Render renderInChild(const std::string& output, const std::vector<std::string>& extraEnvironment)
{
    std::vector<std::string> variables(extraEnvironment);
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "GLIBC_TUNABLES=", 15) != 0)
            variables.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& v : variables)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string program = DROVASK_RANDOM_CHANGES_RENDER;
    std::string module = DROVASK_MODULE_PATH;
    std::string path = output;
    char* argv[] = {program.data(), module.data(), path.data(), nullptr};
    pid_t child;
    Render render;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
        ADD_FAILURE() << "cannot start " << program;
        return render;
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << program << " failed (status " << status << ")";
        return render;
    }
    std::ifstream file(output, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::remove(output.c_str());
    const std::size_t probeBytes = 4 * sizeof(double);
    if (bytes.size() < probeBytes) {
        ADD_FAILURE() << output << " is too short";
        return render;
    }
    render.samples.resize((bytes.size() - probeBytes) / sizeof(float));
    std::memcpy(render.samples.data(), bytes.data(), render.samples.size() * sizeof(float));
    render.probes.resize(4);
    std::memcpy(render.probes.data(), bytes.data() + bytes.size() - probeBytes, probeBytes);
    return render;
}

TEST(LibmVariants, RandomChangesEveryBlockGiveTheSameBitsWithoutTheFmaVariants)
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("fma") || !__builtin_cpu_supports("avx2"))
        GTEST_SKIP() << "this CPU has no FMA and AVX2, so the C library runs its generic exp, pow, sin and cos "
                        "with or without the tunable: there is nothing to tell apart";
#else
    GTEST_SKIP() << "the C library's FMA and generic variants of exp, pow, sin and cos, which the tunable "
                    "chooses between, are those of x86-64";
#endif
    const std::string base = ::testing::TempDir() + "drovask-libm-variants-" + std::to_string(getpid());
    const Render withFma = renderInChild(base + "-fma.raw", {});
    const Render generic = renderInChild(base + "-generic.raw", {"GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA"});
    ASSERT_FALSE(HasFailure());
    ASSERT_GT(withFma.samples.size(), 100000u);
    if (withFma.probes == generic.probes)
        GTEST_SKIP() << "this C library gives the same exp, pow, sin and cos bits with and without the tunable on "
                        "the probe arguments: it does not switch variants here";
    EXPECT_TRUE(sameBits(generic.samples, withFma.samples));
}

}  // namespace
}  // namespace reference
