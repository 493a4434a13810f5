// SPDX-License-Identifier: GPL-3.0-or-later
// The host's control thread and its audio thread at once, as hosts run them: one thread sets and
// reads the parameters and asks for their texts in a loop while another runs processReplacing.
// Under ThreadSanitizer (scripts/sanitize.sh tsan) it must report nothing; in every build each
// value read back and each display text is one that was written, never a torn mix, and every block
// passes GuardedHost's checks.

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/GuardedHost.h"
#include "support/TestSignals.h"

namespace {

using drovask_test::GuardedHost;

TEST(ParameterRace, ControlThreadAgainstAudioThread)
{
    GuardedHost host;
    const float values[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    const std::set<std::string> displays = {"0.000000", "2.500000", "5.000000", "7.500000", "10.00000"};
    std::atomic<bool> done{false};
    std::atomic<long> rounds{0};

    std::thread control([&] {
        AEffect* effect = host.effect();
        char text[64];
        for (unsigned k = 0; !done.load(); ++k) {
            for (VstInt32 i = 0; i < 6; ++i) {
                effect->setParameter(effect, i, values[(k + i) % 5]);
                const float got = effect->getParameter(effect, i);
                EXPECT_TRUE(got == 0.0f || got == 0.25f || got == 0.5f || got == 0.75f || got == 1.0f) << got;
                effect->dispatcher(effect, effGetParamDisplay, i, 0, text, 0.0f);
                EXPECT_EQ(displays.count(std::string(text, strnlen(text, 9))), 1u) << text;
                effect->dispatcher(effect, effGetParamName, i, 0, text, 0.0f);
                effect->dispatcher(effect, effGetParamLabel, i, 0, text, 0.0f);
            }
            char name[] = "race";
            effect->dispatcher(effect, effSetProgramName, 0, 0, name, 0.0f);
            effect->dispatcher(effect, effGetProgramName, 0, 0, text, 0.0f);
            rounds.fetch_add(1);
            if (::testing::Test::HasFailure())
                break;
        }
    });

    const std::vector<float> signal = drovask_test::noise(64, 0.3f, 11u);
    for (int block = 0; block < 3000 && !::testing::Test::HasFailure(); ++block)
        host.block(signal.data(), 64);
    // Keep processing until the control thread has been through a few rounds.
    for (int block = 0; rounds.load() < 10 && block < 100000; ++block)
        host.block(signal.data(), 64);
    done.store(true);
    control.join();
    EXPECT_GE(rounds.load(), 10);
}

}  // namespace
