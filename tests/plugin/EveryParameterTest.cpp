// SPDX-License-Identifier: GPL-3.0-or-later
// Every parameter of the product description changes the sound: for each one, the built module
// renders the same guitar-like phrase with that parameter at 0.2 and at 0.8 (the others at their
// defaults), at a rate with oversampling and one without, and the two renders must differ by a
// clear margin. A parameter that reaches the shells but not the chain (a dead knob) gives two
// identical renders and fails here.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "product/Parameters.h"
#include "support/ModuleInstance.h"
#include "support/SignalMeasures.h"
#include "support/TestSignals.h"

namespace {

using drovask_test::ModuleInstance;

constexpr double kLow = 0.2;
constexpr double kHigh = 0.8;

// The smallest difference allowed between the two renders, as the RMS of their difference over
// the RMS of the louder one: -30 dB. A dead knob gives exactly 0. Measured on this phrase (x86-64,
// AMD EPYC), the weakest parameter, BASS, moves the output by -17 dB at both rates, MID and POWER
// AMP by -14 dB, DRIVE, TREBLE and MASTER by -9 to -6 dB: the bound leaves 13 dB of room below the
// weakest, so that a small change of the phrase or of a voicing does not trip it.
constexpr double kMinimumRelativeDifference = 0.031622776601683794;  // -30 dB

// A quarter of a second of 196 Hz and 1230 Hz partials with a little noise, after the chain's
// delay and its first transients have passed (the first 2048 frames are left out).
constexpr std::size_t kSkippedFrames = 2048;

std::vector<float> renderWith(int parameter, double value, float rate)
{
    ModuleInstance instance;
    instance.start(rate);
    for (int i = 0; i < kNumParams; ++i)
        instance.setParameter(i, static_cast<float>(i == parameter ? value : kParameters[i].defaultValue));
    const std::size_t frames = kSkippedFrames + static_cast<std::size_t>(rate / 4);
    return instance.render(drovask_test::testSignal(frames, rate), 256);
}

double relativeDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    const std::size_t n = a.size() - kSkippedFrames;
    std::vector<float> difference(a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        difference[i] = a[i] - b[i];
    const double louder = std::max(drovask_test::rms(a, kSkippedFrames, n), drovask_test::rms(b, kSkippedFrames, n));
    return louder > 0.0 ? drovask_test::rms(difference, kSkippedFrames, n) / louder : 0.0;
}

class EveryParameter : public ::testing::TestWithParam<std::tuple<int, float>> {};

TEST_P(EveryParameter, ChangesTheSound)
{
    const auto [parameter, rate] = GetParam();
    const std::vector<float> low = renderWith(parameter, kLow, rate);
    const std::vector<float> high = renderWith(parameter, kHigh, rate);
    ASSERT_TRUE(drovask_test::allFinite(low) && drovask_test::allFinite(high));
    const double difference = relativeDifference(low, high);
    EXPECT_GT(difference, kMinimumRelativeDifference)
        << kParameters[parameter].name << " at " << kLow << " and " << kHigh << ", " << rate << " Hz: "
        << 20.0 * std::log10(difference) << " dB";
}

INSTANTIATE_TEST_SUITE_P(ProductParameters, EveryParameter,
                         ::testing::Combine(::testing::Range(0, static_cast<int>(kNumParams)),
                                            ::testing::Values(44100.0f, 96000.0f)),
                         [](const ::testing::TestParamInfo<std::tuple<int, float>>& info) {
                             return std::string(kParameters[std::get<0>(info.param)].symbol) + "_at_" +
                                    std::to_string(static_cast<int>(std::get<1>(info.param)));
                         });

}  // namespace
