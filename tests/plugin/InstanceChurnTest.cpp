// SPDX-License-Identifier: GPL-3.0-or-later
// Open/close churn through the module's entry: 10,000 instances created, opened, run, suspended
// and closed leave exactly the bytes allocated that there were before. The allocator's own count
// measures it (AddressSanitizer's under scripts/sanitize.sh, where LeakSanitizer must also find no
// leak; glibc's otherwise); the control leaves instances open with their pointers hidden and must
// see both report them.

#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/HostCallback.h"
#include "support/LoadedModule.h"
#include "support/TestSignals.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DROVASK_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define DROVASK_UNDER_ASAN 1
#endif
#if defined(DROVASK_UNDER_ASAN)
#include <sanitizer/lsan_interface.h>
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#else
// g++'s runtime has the allocator's count but ships no header for it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif
#endif

namespace {

std::size_t allocatedBytes()
{
#if defined(DROVASK_UNDER_ASAN)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// Whether LeakSanitizer finds a leak now; false where it does not run.
bool leakFound()
{
#if defined(DROVASK_UNDER_ASAN)
    return __lsan_do_recoverable_leak_check() != 0;
#else
    return false;
#endif
}

struct Buffers {
    std::vector<float> in = drovask_test::noise(64, 0.3f, 3u);
    std::vector<float> other = std::vector<float>(64, 0.0f);
    std::vector<float> out0 = std::vector<float>(64), out1 = std::vector<float>(64);
};

// Creates an instance and runs it as a host does, up to the point of closing it.
AEffect* openAndRun(Buffers& buffers, float rate)
{
    AEffect* effect = drovask_test::LoadedModule::built().entry()(drovask_test::HostCallback::answer);
    if (effect == nullptr)
        return nullptr;
    effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, rate);
    effect->dispatcher(effect, effSetBlockSize, 0, 64, nullptr, 0.0f);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
    effect->setParameter(effect, 0, 0.8f);
    float* inputs[2] = {buffers.in.data(), buffers.other.data()};
    float* outputs[2] = {buffers.out0.data(), buffers.out1.data()};
    effect->processReplacing(effect, inputs, outputs, 64);
    effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
    return effect;
}

void close(AEffect* effect) { effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f); }

constexpr std::uintptr_t kHide = 0x5a5a5a5a5a5a5a5aull & UINTPTR_MAX;

// An instance whose only pointer is kept scrambled, so that no scan of memory can find it. Under
// LeakSanitizer it is created on a thread of its own, whose stack and registers are gone once it
// has been joined: a stale copy of the pointer on this thread's stack would keep it reachable.
// (glibc's count would see a thread's own arena, so the plain build stays on this thread.)
std::uintptr_t openHidden(Buffers& buffers)
{
    std::uintptr_t hidden = 0;
    auto open = [&] { hidden = reinterpret_cast<std::uintptr_t>(openAndRun(buffers, 44100.0f)) ^ kHide; };
#if defined(DROVASK_UNDER_ASAN)
    std::thread(open).join();
#else
    open();
#endif
    return hidden;
}

}  // namespace

TEST(InstanceChurn, TenThousandOpenCloseCyclesLeaveNothingAllocated)
{
    Buffers buffers;
    AEffect* warmUp = openAndRun(buffers, 44100.0f);
    ASSERT_NE(warmUp, nullptr) << DROVASK_MODULE_PATH;
    close(warmUp);

    const std::size_t before = allocatedBytes();
    for (int cycle = 0; cycle < 10000; ++cycle) {
        AEffect* effect = openAndRun(buffers, cycle % 2 == 0 ? 44100.0f : 96000.0f);
        if (effect == nullptr) {
            FAIL() << "no instance at cycle " << cycle;
        }
        close(effect);
    }
    EXPECT_EQ(allocatedBytes(), before);
    EXPECT_FALSE(leakFound());
}

TEST(InstanceChurn, InstancesLeftOpenAreReported)
{
    Buffers buffers;
    close(reinterpret_cast<AEffect*>(openHidden(buffers) ^ kHide));  // the first thread's own allocations
    const std::size_t before = allocatedBytes();
    // LeakSanitizer scans memory conservatively: a stale word that happens to hold an instance's
    // address keeps it reachable, so of four instances left open at least one must be reported.
    // glibc's count takes the small blocks its per-thread cache keeps after a free as in use, and
    // matches only what one instance frees against the warm-up's: there, one is left open.
#if defined(DROVASK_UNDER_ASAN)
    std::uintptr_t hidden[4];
#else
    std::uintptr_t hidden[1];
#endif
    for (std::uintptr_t& h : hidden) {
        h = openHidden(buffers);
        ASSERT_NE(h, kHide);
    }
    EXPECT_GT(allocatedBytes(), before + 1000 * sizeof hidden / sizeof hidden[0]);
#if defined(DROVASK_UNDER_ASAN)
    const bool found = leakFound();
#endif
    for (std::uintptr_t h : hidden)
        close(reinterpret_cast<AEffect*>(h ^ kHide));
    EXPECT_EQ(allocatedBytes(), before);
#if defined(DROVASK_UNDER_ASAN)
    EXPECT_TRUE(found) << "LeakSanitizer did not see the instances left open";
#endif
}
