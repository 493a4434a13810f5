// SPDX-License-Identifier: GPL-3.0-or-later
// The settings one host rate gives the chain: the oversampling factor switches at 65000 Hz, and the
// DC blocker's 3 Hz pole follows the effective rate, not the host's.

#include <gtest/gtest.h>

#include <cmath>

#include "product/Parameters.h"
#include "chain/ChainSettings.h"
#include "MpfrMath.h"

namespace {

TEST(ChainSettings, OversamplingAndDcBlockerFollowTheHostRate)
{
    struct Case {
        float hostRate;
        std::uint32_t oversampling;
    };
    const Case cases[] = {
        {8000.0f, 2u},  {22050.0f, 2u}, {44100.0f, 2u}, {48000.0f, 2u},
        {64999.0f, 2u}, {std::nextafter(65000.0f, 0.0f), 2u},
        {65000.0f, 1u}, {std::nextafter(65000.0f, 1e9f), 1u},
        {88200.0f, 1u}, {96000.0f, 1u}, {192000.0f, 1u},
    };
    const double params[kNumParams] = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "host rate " << c.hostRate);
        const ChainSettings s = ChainSettings::of(params, c.hostRate);
        const double effectiveRate = c.oversampling * static_cast<double>(c.hostRate);
        EXPECT_EQ(s.oversampling, c.oversampling);
        EXPECT_EQ(s.effectiveRate, effectiveRate);
        const double pole = mpfr_math::exp(-18.84955592153876 / effectiveRate);  // −2π · 3 Hz
        EXPECT_EQ(s.dcBlockerPole, pole);
        EXPECT_EQ(s.dcBlockerGain, (pole + 1) * 0.5);
    }
}

}  // namespace
