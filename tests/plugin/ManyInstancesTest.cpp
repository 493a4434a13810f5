// SPDX-License-Identifier: GPL-3.0-or-later
// 64 instances in 16 threads, each with its own settings, rate and block size: each instance's
// output is bit for bit the output of the same instance rendered alone. Under ThreadSanitizer
// (scripts/sanitize.sh tsan) nothing that instances share may race.

#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/GuardedHost.h"
#include "support/TestSignals.h"

namespace {

using drovask_test::GuardedHost;

// The counts divide evenly, so each thread gets four instances.
constexpr int kInstances = 64;
constexpr int kThreads = 16;
// Four blocks of the largest size, 4096. A size that does not divide it ends on a short block:
// with 7, the last one has 4 frames (2340 * 7 + 4).
constexpr std::size_t kFrames = 16384;

struct InstanceSetup {
    float rate;
    std::size_t block;
    float params[6];
    std::vector<float> signal;
};

InstanceSetup setupOf(int k)
{
    const float rates[] = {22050.0f, 44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f};
    const std::size_t blocks[] = {1, 7, 32, 64, 256, 512, 4096};
    // Six rates and seven block sizes have no common factor, so a pair of them comes back only
    // after 42 instances. The seed moves with k to give each instance its own noise.
    InstanceSetup setup{rates[k % 6], blocks[k % 7], {}, drovask_test::noise(kFrames, 0.5f, 1000u + k)};
    for (int i = 0; i < 6; ++i) {
        const double position = 0.37 * k + 0.11 * i;
        // Only the fractional part is kept, which brings the position into the 0 to 1 range: k =
        // 3, i = 2 gives 1.11 + 0.22 = 1.33, so 0.33.
        setup.params[i] = static_cast<float>(position - std::floor(position));
    }
    return setup;
}

std::unique_ptr<GuardedHost> open(const InstanceSetup& setup)
{
    auto host = std::make_unique<GuardedHost>(true, setup.rate, static_cast<VstInt32>(setup.block));
    for (int i = 0; i < 6; ++i)
        host->setParameter(i, setup.params[i]);
    return host;
}

TEST(ManyInstances, SixtyFourInSixteenThreadsEachAsIfAlone)
{
    std::vector<InstanceSetup> setups;
    std::vector<std::unique_ptr<GuardedHost>> hosts;
    for (int k = 0; k < kInstances; ++k) {
        setups.push_back(setupOf(k));
        hosts.push_back(open(setups.back()));
    }
    // Sized before any thread starts, so the outer vector never moves while threads append to
    // their own entries.
    std::vector<std::vector<float>> together(kInstances);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread interleaves the blocks of its instances.
        threads.emplace_back([&, t] {
            std::vector<std::size_t> position(kInstances, 0);
            for (bool more = true; more;) {
                more = false;
                // Thread 2 takes instances 2, 18, 34 and 50: no instance is driven by two threads.
                for (int k = t; k < kInstances; k += kThreads) {
                    const InstanceSetup& setup = setups[k];
                    if (position[k] >= kFrames)
                        continue;
                    const std::size_t n = std::min(setup.block, kFrames - position[k]);
                    hosts[k]->block(setup.signal.data() + position[k], static_cast<VstInt32>(n), &together[k]);
                    position[k] += n;
                    more = true;
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // The instances that ran together are destroyed first, so each reference below is rendered
    // with none of them alive.
    hosts.clear();

    for (int k = 0; k < kInstances; ++k) {
        // The same setup and block size cut the signal at the same frames, leaving the other
        // instances and threads as the only difference.
        const std::vector<float> alone = open(setups[k])->render(setups[k].signal, setups[k].block);
        ASSERT_EQ(together[k].size(), alone.size()) << "instance " << k;
        EXPECT_EQ(std::memcmp(together[k].data(), alone.data(), alone.size() * sizeof(float)), 0)
            << "instance " << k << " at " << setups[k].rate << " Hz, blocks of " << setups[k].block;
    }
}

}  // namespace
