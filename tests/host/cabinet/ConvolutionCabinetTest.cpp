// SPDX-License-Identifier: GPL-3.0-or-later
// The partitioned convolution against a plain direct-form one in long double, its independence of
// the block partition, and the exact paths: taps inside the direct-form head.

#include <gtest/gtest.h>

#include <cstring>

#include "CabinetTestSupport.h"
#include "host/cabinet/ConvolutionCabinet.h"

using namespace cabinet_test;

namespace {

constexpr int kB = ConvolutionCabinet::kPartition;

ImpulseResponse makeIr(std::vector<std::vector<double>> channels)
{
    ImpulseResponse ir;
    ir.rate = 48000.0;
    ir.channels = std::move(channels);
    return ir;
}

// A cabinet-like IR: decaying noise, frames long.
std::vector<double> decayingNoise(std::uint64_t seed, std::size_t frames)
{
    const std::vector<float> n = noise(seed, frames, 1.0);
    std::vector<double> h(frames);
    for (std::size_t i = 0; i < frames; ++i)
        h[i] = n[i] * std::exp(-5.0 * static_cast<double>(i) / static_cast<double>(frames));
    return h;
}

std::vector<double> delayedImpulse(std::size_t delay)
{
    std::vector<double> h(delay + 1, 0.0);
    h[delay] = 1.0;
    return h;
}

double peakOf(const std::vector<long double>& y)
{
    long double peak = 0.0L;
    for (long double v : y)
        peak = std::max(peak, std::fabs(v));
    return static_cast<double>(peak);
}

double worstError(const std::vector<float>& got, const std::vector<long double>& want)
{
    long double worst = 0.0L;
    for (std::size_t i = 0; i < got.size(); ++i)
        worst = std::max(worst, std::fabs(static_cast<long double>(got[i]) - want[i]));
    return static_cast<double>(worst);
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

}  // namespace

// Stereo IR of 3000 taps (23 tail partitions): each output within 1e-6 of the peak of the
// long-double convolution, and the same bits for every way of cutting the stream into calls.
TEST(ConvolutionCabinet, MatchesDirectFormAndIgnoresThePartition)
{
    const std::vector<double> h0 = decayingNoise(11, 3000), h1 = decayingNoise(12, 3000);
    const std::vector<float> left = noise(1, 20000), right = noise(2, 20000);
    const std::vector<long double> want0 = directConvolution(left, h0), want1 = directConvolution(right, h1);

    ConvolutionCabinet whole(makeIr({h0, h1}));
    const Stereo reference = run(whole, left, right, static_cast<int>(left.size()));
    EXPECT_LE(worstError(reference.left, want0), 1e-6 * peakOf(want0));
    EXPECT_LE(worstError(reference.right, want1), 1e-6 * peakOf(want1));

    for (int block : {1, 7, 32, 64, 4096}) {
        ConvolutionCabinet cabinet(makeIr({h0, h1}));
        const Stereo got = run(cabinet, left, right, block);
        EXPECT_TRUE(sameBits(got.left, reference.left)) << "block " << block;
        EXPECT_TRUE(sameBits(got.right, reference.right)) << "block " << block;
    }
    std::mt19937 sizes(5);
    ConvolutionCabinet cabinet(makeIr({h0, h1}));
    const Stereo got = run(cabinet, left, right, [&sizes] { return 1 + static_cast<int>(sizes() % 700); });
    EXPECT_TRUE(sameBits(got.left, reference.left)) << "random blocks";
    EXPECT_TRUE(sameBits(got.right, reference.right)) << "random blocks";
}

// A mono IR on equal inputs runs once; when the inputs part mid-stream (and mid-block) the result
// must still be the bits of convolving each, here a stereo IR of the same taps twice.
TEST(ConvolutionCabinet, MonoIrOnEqualThenDifferentInputsEqualsConvolvingEach)
{
    const std::vector<double> h = decayingNoise(21, 1500);
    std::vector<float> left = noise(3, 12000), right = left;
    const std::vector<float> other = noise(4, 12000);
    std::copy(other.begin() + 5000, other.end(), right.begin() + 5000);

    ConvolutionCabinet mono(makeIr({h}));
    ConvolutionCabinet stereo(makeIr({h, h}));
    ASSERT_EQ(stereo.tailPartitions(), mono.tailPartitions());
    const Stereo a = run(mono, left, right, 96);
    const Stereo b = run(stereo, left, right, 96);
    EXPECT_TRUE(sameBits(a.left, b.left));
    EXPECT_TRUE(sameBits(a.right, b.right));
    EXPECT_FALSE(sameBits(a.left, a.right));
    const std::vector<long double> want = directConvolution(right, h);
    EXPECT_LE(worstError(a.right, want), 1e-6 * peakOf(want));
}

// An impulse at frame d: inside the head the output is the input's bits d frames late; beyond it
// (through the FFT) the same delay within 1e-6 of the peak.
TEST(ConvolutionCabinet, DelayedImpulse)
{
    const std::vector<float> x = noise(7, 6000);
    float peak = 0.0f;
    for (float v : x)
        peak = std::max(peak, std::fabs(v));
    for (std::size_t delay : {0u, 1u, 5u, 64u, 127u, 128u, 129u, 300u, 1000u, 2047u}) {
        ConvolutionCabinet cabinet(makeIr({delayedImpulse(delay)}));
        const std::vector<float> y = run(cabinet, x, x, 100).left;
        double worst = 0.0;
        bool exact = true;
        for (std::size_t n = 0; n < y.size(); ++n) {
            const float want = n < delay ? 0.0f : x[n - delay];
            exact = exact && y[n] == want;
            worst = std::max(worst, std::fabs(static_cast<double>(y[n]) - want));
        }
        if (delay < static_cast<std::size_t>(kB))
            EXPECT_TRUE(exact) << "delay " << delay << " worst " << worst;
        else
            EXPECT_LE(worst, 1e-6 * peak) << "delay " << delay;
    }
}

// A single impulse of gain 1 gives the input's bits, signed zeros, denormals and all.
TEST(ConvolutionCabinet, UnitImpulseGivesTheInputBits)
{
    std::vector<float> x = noise(8, 5000);
    x[10] = -0.0f;
    x[11] = 1e-40f;
    x[12] = -1e-42f;
    ConvolutionCabinet cabinet(makeIr({{1.0}}));
    const Stereo y = run(cabinet, x, x, 333);
    EXPECT_TRUE(sameBits(y.left, x));
    EXPECT_TRUE(sameBits(y.right, x));
}
