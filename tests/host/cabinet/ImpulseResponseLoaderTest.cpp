// SPDX-License-Identifier: GPL-3.0-or-later
// Loading impulse responses: the files refused and their messages, trimming, the length cap, the
// level, and a resampled IR's response against its analytic magnitude.

#include <gtest/gtest.h>

#include <fstream>

#include "CabinetTestSupport.h"
#include "host/cabinet/CabinetFactory.h"
#include "host/cabinet/ConvolutionCabinet.h"
#include "host/cabinet/ImpulseResponseLoader.h"
#include "host/cabinet/SpeakerCabinet.h"

using namespace cabinet_test;

namespace {

struct BadFile {
    const char* name;
    std::function<void(const std::string& path)> make;  // nothing for a missing file
    const char* message;                                 // what follows "impulse response PATH: "
};

}  // namespace

TEST(ImpulseResponseLoader, RefusesBadFilesWithAMessage)
{
    const double nan = std::nan("");
    // The whole message for each (libsndfile gives the reason it cannot read a file).
    const BadFile table[] = {
        {"missing.wav", nullptr, "No such file or directory"},
        {"empty.wav", [](const std::string& p) { ASSERT_TRUE(writeSound(p, 48000, 1, {})); }, "it has no frames"},
        {"nan.wav",
         [nan](const std::string& p) { ASSERT_TRUE(writeSound(p, 48000, 1, {0.5, 0.25, nan, 0.1})); },
         "frame 2 of channel 1 is not a finite number"},
        {"inf.wav",
         [](const std::string& p) { ASSERT_TRUE(writeSound(p, 48000, 2, {0.5, 0.25, 0.1, -INFINITY})); },
         "frame 1 of channel 2 is not a finite number"},
        {"eight.wav",
         [](const std::string& p) { ASSERT_TRUE(writeSound(p, 48000, 8, std::vector<double>(8 * 100, 0.1))); },
         "it has 8 channels; an impulse response has 1 or 2"},
        {"ten-minutes.wav",
         [](const std::string& p) {
             ASSERT_TRUE(writeSound(p, 1000, 1, std::vector<double>(600000, 0.01), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
         },
         "it is 600.0 s long; an impulse response may be at most 60 s"},
        {"notes.txt",
         [](const std::string& p) { std::ofstream(p) << "a cabinet, close-miked, 57 on axis\n"; },
         "not a sound file libsndfile can read (Format not recognised.)"},
        {"silent.wav", [](const std::string& p) { ASSERT_TRUE(writeSound(p, 48000, 1, std::vector<double>(64, 0.0))); },
         "it is silent (every sample is 0)"},
    };
    Scratch folder;
    for (const BadFile& bad : table) {
        const std::string path = folder / bad.name;
        if (bad.make)
            bad.make(path);
        ImpulseResponse ir;
        std::string error;
        EXPECT_FALSE(loadImpulseResponse(path, 48000.0, CabinetOptions(), ir, error)) << bad.name;
        EXPECT_EQ(error, "impulse response " + path + ": " + bad.message) << bad.name;
        // The factory passes the same refusal on and makes nothing.
        std::unique_ptr<Cabinet> cabinet;
        std::string factoryError;
        EXPECT_FALSE(makeCabinet(path, 48000.0, CabinetOptions(), cabinet, factoryError)) << bad.name;
        EXPECT_EQ(factoryError, error);
        EXPECT_EQ(cabinet, nullptr);
    }
}

// 60 s is allowed; a folder is refused.
TEST(ImpulseResponseLoader, SixtySecondsIsTheLimitAndAFolderIsNoFile)
{
    Scratch folder;
    std::vector<double> taps(60 * 1000, 0.0);
    taps[0] = 1.0;
    ASSERT_TRUE(writeSound(folder / "long.wav", 1000, 1, taps));
    ImpulseResponse ir;
    std::string error;
    EXPECT_TRUE(loadImpulseResponse(folder / "long.wav", 1000.0, CabinetOptions(), ir, error)) << error;
    EXPECT_EQ(ir.frames(), 1u);
    std::filesystem::create_directory(folder / "a.wav");
    EXPECT_FALSE(loadImpulseResponse(folder / "a.wav", 1000.0, CabinetOptions(), ir, error));
    EXPECT_EQ(error, "impulse response " + (folder / "a.wav") + ": is a folder, not a sound file");
}

// The tail below −90 dB of the peak goes (the peak over both channels, the last frame of either
// channel at or above it stays), then the length cap applies; the level multiplies every tap and
// 0 dB leaves the file's samples as they are.
TEST(ImpulseResponseLoader, TrimsLimitsAndAppliesTheLevel)
{
    const double floor = std::pow(10.0, -90.0 / 20.0);
    std::vector<double> interleaved;
    for (int i = 0; i < 2000; ++i) {
        double left = 0.0, right = 0.0;
        if (i == 3)
            left = -0.8;  // the peak
        else if (i < 1000)
            left = 0.001 * std::sin(i * 0.1);
        if (i == 1499)
            right = 0.8 * floor * 1.001;  // the last frame at or above the floor
        if (i > 1499)
            right = 0.8 * floor * 0.999;
        interleaved.push_back(left);
        interleaved.push_back(right);
    }
    Scratch folder;
    ASSERT_TRUE(writeSound(folder / "ir.wav", 48000, 2, interleaved));

    ImpulseResponse ir;
    std::string error;
    ASSERT_TRUE(loadImpulseResponse(folder / "ir.wav", 48000.0, CabinetOptions(), ir, error)) << error;
    ASSERT_EQ(ir.channels.size(), 2u);
    EXPECT_EQ(ir.frames(), 1500u);
    EXPECT_EQ(ir.channels[1].size(), 1500u);
    for (int i = 0; i < 1500; ++i) {
        ASSERT_EQ(ir.channels[0][static_cast<std::size_t>(i)], interleaved[static_cast<std::size_t>(2 * i)]) << i;
        ASSERT_EQ(ir.channels[1][static_cast<std::size_t>(i)], interleaved[static_cast<std::size_t>(2 * i + 1)]) << i;
    }

    CabinetOptions options;
    options.lengthMs = 10.0;  // 480 frames at 48000 Hz
    options.levelDb = -6.0;
    ASSERT_TRUE(loadImpulseResponse(folder / "ir.wav", 48000.0, options, ir, error)) << error;
    EXPECT_EQ(ir.frames(), 480u);
    const double gain = 0.50118723362727224;  // 10^(−6/20)
    for (int i = 0; i < 480; ++i)
        ASSERT_NEAR(ir.channels[0][static_cast<std::size_t>(i)], interleaved[static_cast<std::size_t>(2 * i)] * gain,
                    1e-15)
            << i;

    // A length that cuts inside the sound keeps that many frames: 0.5 ms is 24.
    options.lengthMs = 0.5;
    options.levelDb = 0.0;
    ASSERT_TRUE(loadImpulseResponse(folder / "ir.wav", 48000.0, options, ir, error)) << error;
    EXPECT_EQ(ir.frames(), 24u);

    options.lengthMs = 0.0;
    EXPECT_FALSE(loadImpulseResponse(folder / "ir.wav", 48000.0, options, ir, error));
    EXPECT_EQ(error, "impulse response " + (folder / "ir.wav") + ": the cabinet's length must be more than 0 ms");
}

// A 1 kHz low-pass (second order, Q 0.707) IR made at 44100 Hz after 64 frames of silence, loaded
// at 96000 Hz: the cabinet's measured magnitude equals the filter's analytic one at 44100 Hz.
TEST(ImpulseResponseLoader, ResampledIrKeepsItsResponse)
{
    const double fileRate = 44100.0, rate = 96000.0;
    // Cookbook low-pass, computed here.
    const long double w0 = 2.0L * 3.14159265358979323846L * 1000.0L / fileRate;
    const long double alpha = std::sin(w0) / (2.0L * 0.707L), cosw = std::cos(w0);
    const long double a0 = 1.0L + alpha;
    const long double b[3] = {(1.0L - cosw) / 2.0L / a0, (1.0L - cosw) / a0, (1.0L - cosw) / 2.0L / a0};
    const long double a[3] = {1.0L, -2.0L * cosw / a0, (1.0L - alpha) / a0};
    std::vector<double> taps(64, 0.0);
    long double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (int n = 0; n < 4000; ++n) {
        const long double x = n == 0 ? 1.0L : 0.0L;
        const long double y = b[0] * x + b[1] * x1 + b[2] * x2 - a[1] * y1 - a[2] * y2;
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        taps.push_back(static_cast<double>(y));
    }
    Scratch folder;
    ASSERT_TRUE(writeSound(folder / "lowpass.wav", 44100, 1, taps, SF_FORMAT_WAV | SF_FORMAT_FLOAT));

    std::unique_ptr<Cabinet> cabinet;
    std::string error;
    ASSERT_TRUE(makeCabinet(folder / "lowpass.wav", rate, CabinetOptions(), cabinet, error)) << error;
    const std::vector<float> response = impulseResponseOf(*cabinet, 96000);

    for (double f : {50.0, 200.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0, 12000.0, 16000.0}) {
        const std::complex<long double> z = std::polar(1.0L, -2.0L * 3.14159265358979323846L * f / fileRate);
        const long double want = std::abs((b[0] + b[1] * z + b[2] * z * z) / (a[0] + a[1] * z + a[2] * z * z));
        const double got = dftMagnitude(response, f, rate);
        EXPECT_NEAR(decibels(got), decibels(static_cast<double>(want)), 0.01) << f << " Hz";
    }
}

TEST(CabinetFactory, BuiltInNamesAndPaths)
{
    std::unique_ptr<Cabinet> cabinet;
    std::string error;
    EXPECT_TRUE(makeCabinet("none", 48000.0, CabinetOptions(), cabinet, error));
    EXPECT_EQ(cabinet, nullptr);
    EXPECT_TRUE(makeCabinet("speaker", 48000.0, CabinetOptions(), cabinet, error));
    EXPECT_NE(dynamic_cast<SpeakerCabinet*>(cabinet.get()), nullptr);

    // A file named like a built-in is given with a path.
    Scratch folder;
    ASSERT_TRUE(writeSound(folder / "speaker", 48000, 1, {0.5, 0.25}));
    ASSERT_TRUE(makeCabinet(folder / "speaker", 48000.0, CabinetOptions(), cabinet, error)) << error;
    EXPECT_NE(dynamic_cast<ConvolutionCabinet*>(cabinet.get()), nullptr);
    EXPECT_FALSE(makeCabinet("./none", 48000.0, CabinetOptions(), cabinet, error));
    EXPECT_EQ(error, "impulse response ./none: No such file or directory");
}
