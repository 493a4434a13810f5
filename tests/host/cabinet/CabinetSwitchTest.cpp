// SPDX-License-Identifier: GPL-3.0-or-later
// The live switch: a cabinet in place before the first cycle runs unfaded; a switch mid-stream
// crossfades without a click and then gives the new cabinet's own bits; nothing is allocated or
// freed in process; offers from another thread while the audio thread runs.

#include <gtest/gtest.h>

#include <thread>

#include "CabinetTestSupport.h"
#include "host/cabinet/CabinetSwitch.h"
#include "host/cabinet/ConvolutionCabinet.h"
#include "host/cabinet/SpeakerCabinet.h"
#include "support/AllocationCounting.h"

using namespace cabinet_test;

namespace {

constexpr double kRate = 48000.0;
constexpr int kFade = 480;  // 10 ms at 48000 Hz

std::unique_ptr<Cabinet> impulse(double gain, std::size_t delay = 0, std::size_t length = 1)
{
    ImpulseResponse ir;
    ir.rate = kRate;
    ir.channels.assign(1, std::vector<double>(std::max(length, delay + 1), 0.0));
    ir.channels[0][delay] = gain;
    return std::unique_ptr<Cabinet>(new ConvolutionCabinet(ir));
}

std::vector<float> sine(double frequency, double amplitude, std::size_t frames)
{
    std::vector<float> x(frames);
    for (std::size_t n = 0; n < frames; ++n)
        x[n] = static_cast<float>(amplitude * std::sin(6.283185307179586 * frequency * static_cast<double>(n) / kRate));
    return x;
}

double largestStep(const std::vector<float>& y, std::size_t from, std::size_t to)
{
    double step = 0.0;
    for (std::size_t n = from + 1; n < to; ++n)
        step = std::max(step, std::fabs(static_cast<double>(y[n]) - y[n - 1]));
    return step;
}

// Runs x through the switch in blocks; before block switchBlock, offers next.
Stereo runSwitch(CabinetSwitch& cabinets, std::vector<float> left, std::vector<float> right, int block,
                 std::size_t switchBlock, std::unique_ptr<Cabinet> next)
{
    for (std::size_t done = 0, index = 0; done < left.size(); done += static_cast<std::size_t>(block), ++index) {
        if (index == switchBlock)
            cabinets.offer(std::move(next));
        float* channels[2] = {left.data() + done, right.data() + done};
        cabinets.process(channels, static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), left.size() - done)));
    }
    return {left, right};
}

}  // namespace

// What the switch holds before its first cycle is the stream's cabinet from frame 0: the same bits
// as the cabinet on its own (as live must equal render).
TEST(CabinetSwitch, ACabinetTakenBeforeTheFirstCycleIsNotFaded)
{
    const std::vector<float> left = noise(41, 9000), right = noise(42, 9000);
    SpeakerCabinet alone(kRate);
    const Stereo want = run(alone, left, right, 64);

    CabinetSwitch given(kRate, std::unique_ptr<Cabinet>(new SpeakerCabinet(kRate)));
    const Stereo a = runSwitch(given, left, right, 64, 1000, nullptr);
    EXPECT_EQ(a.left, want.left);
    EXPECT_EQ(a.right, want.right);

    CabinetSwitch offered(kRate, nullptr);
    const Stereo b = runSwitch(offered, left, right, 64, 0, std::unique_ptr<Cabinet>(new SpeakerCabinet(kRate)));
    EXPECT_EQ(b.left, want.left);
    EXPECT_EQ(b.right, want.right);
    offered.collect();
    EXPECT_FALSE(offered.busy());
}

// From a cabinet to its polarity-flipped copy mid-stream: a hard switch would step by twice the
// amplitude; the fade's steps stay within the sine's own plus the fade's slope. After the fade the
// output is the new cabinet's, its stream starting at the frame it was taken, bit for bit; during
// it, the linear mix of the two.
TEST(CabinetSwitch, SwitchMidStreamIsClickFree)
{
    const double amplitude = 0.5;
    const std::vector<float> x = sine(220.0, amplitude, 24000);
    const int block = 64;
    const std::size_t switchBlock = 100, taken = switchBlock * block;

    CabinetSwitch cabinets(kRate, impulse(1.0));
    const Stereo y = runSwitch(cabinets, x, x, block, switchBlock, impulse(-1.0));
    EXPECT_TRUE(cabinets.busy());  // the old cabinet waits to be collected
    cabinets.collect();
    EXPECT_FALSE(cabinets.busy());

    const double sineStep = amplitude * 6.283185307179586 * 220.0 / kRate;
    EXPECT_LE(largestStep(y.left, 0, x.size()), sineStep + 2.0 * amplitude / kFade + 1e-6);
    for (std::size_t n = 0; n < taken; ++n)
        ASSERT_EQ(y.left[n], x[n]) << n;
    for (std::size_t n = taken; n < taken + kFade; ++n) {
        const double g = static_cast<double>(n - taken + 1) / kFade;
        ASSERT_NEAR(y.left[n], x[n] * (1.0 - g) - x[n] * g, 1e-7) << n;
    }
    for (std::size_t n = taken + kFade; n < x.size(); ++n)
        ASSERT_EQ(y.left[n], -x[n]) << n;
    EXPECT_EQ(y.left, y.right);

    // A long IR taken mid-block: after the fade its own output from the frame it was taken.
    const std::vector<float> left = noise(43, 20000), right = noise(44, 20000);
    CabinetSwitch mid(kRate, std::unique_ptr<Cabinet>(new SpeakerCabinet(kRate)));
    const Stereo got = runSwitch(mid, left, right, 100, 37, impulse(0.7, 300, 2000));
    std::unique_ptr<Cabinet> reference = impulse(0.7, 300, 2000);
    const Stereo want = run(*reference, std::vector<float>(left.begin() + 3700, left.end()),
                            std::vector<float>(right.begin() + 3700, right.end()), 4096);
    EXPECT_TRUE(std::equal(got.left.begin() + 3700 + kFade, got.left.end(), want.left.begin() + kFade));
    EXPECT_TRUE(std::equal(got.right.begin() + 3700 + kFade, got.right.end(), want.right.begin() + kFade));
}

// To `none`: a fade to the dry signal, then the input's bits.
TEST(CabinetSwitch, SwitchToNoneFadesToTheDrySignal)
{
    const std::vector<float> x = sine(330.0, 0.5, 6000);
    CabinetSwitch cabinets(kRate, std::unique_ptr<Cabinet>(new SpeakerCabinet(kRate)));
    const Stereo y = runSwitch(cabinets, x, x, 128, 10, nullptr);
    EXPECT_TRUE(std::equal(y.left.begin() + 1280 + kFade, y.left.end(), x.begin() + 1280 + kFade));
    EXPECT_LE(largestStep(y.left, 0, x.size()), 0.05);
}

// process allocates and frees nothing: not in a take, a fade, a hand-back, nor when a mono IR's two
// inputs first differ.
TEST(CabinetSwitch, ProcessAllocatesNothing)
{
    std::vector<float> left = noise(45, 16384), right = left;
    const std::vector<float> other = noise(46, 16384);
    std::copy(other.begin() + 9000, other.end(), right.begin() + 9000);
    CabinetSwitch cabinets(kRate, impulse(0.5, 10, 6000));
    long allocated = 0, released = 0;
    auto runBlocks = [&](std::size_t from, std::size_t to) {
        drovask_test::AllocationWindow window;
        for (std::size_t index = from; index < to; ++index) {
            float* channels[2] = {left.data() + 256 * index, right.data() + 256 * index};
            cabinets.process(channels, 256);
        }
        window.stop();
        allocated += window.allocated();
        released += window.released();
    };
    runBlocks(0, 8);
    cabinets.offer(std::unique_ptr<Cabinet>(new SpeakerCabinet(kRate)));
    runBlocks(8, 40);
    EXPECT_TRUE(cabinets.busy());
    cabinets.collect();
    cabinets.offer(impulse(0.25, 200, 24000));
    runBlocks(40, 64);
    EXPECT_EQ(allocated, 0);
    EXPECT_EQ(released, 0);
}

// A control thread offering and collecting while the audio thread runs: every offer is either
// taken or replaced and deleted by the next; nothing is lost or freed twice (run it under the
// sanitizers too).
TEST(CabinetSwitch, OffersFromAnotherThread)
{
    CabinetSwitch cabinets(kRate, nullptr);
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        std::vector<float> left = noise(47, 64), right = noise(48, 64);
        while (!stop.load()) {
            float* channels[2] = {left.data(), right.data()};
            cabinets.process(channels, 64);
        }
    });
    for (int i = 0; i < 200; ++i) {
        cabinets.collect();
        if (i % 3 == 0)
            cabinets.offer(nullptr);
        else
            cabinets.offer(impulse(0.5, static_cast<std::size_t>(i), 300));
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    for (int i = 0; i < 10000 && cabinets.busy(); ++i) {
        cabinets.collect();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    EXPECT_FALSE(cabinets.busy());
    stop = true;
    audio.join();
}
