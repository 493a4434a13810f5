// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the cabinet tests share: seeded noise, running a cabinet in blocks of given sizes, a plain
// direct-form convolution in long double, a DFT magnitude, and sound files in a scratch folder.

#include <sndfile.h>
#include <stdlib.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "host/cabinet/Cabinet.h"

namespace cabinet_test {

// Uniform noise in [-amplitude, amplitude) from a seeded 64-bit Mersenne twister (no library
// distribution, so the values are the same with every standard library).
inline std::vector<float> noise(std::uint64_t seed, std::size_t frames, double amplitude = 0.5)
{
    std::mt19937_64 generator(seed);
    std::vector<float> x(frames);
    for (float& v : x)
        v = static_cast<float>(amplitude * (static_cast<double>(generator() >> 11) * 0x1.0p-52 - 1.0));
    return x;
}

// The two outputs of a cabinet fed left and right, cut into calls by nextBlock (sizes > 0).
struct Stereo {
    std::vector<float> left, right;
};

inline Stereo run(Cabinet& cabinet, std::vector<float> left, std::vector<float> right,
                  const std::function<int()>& nextBlock)
{
    for (std::size_t done = 0; done < left.size();) {
        const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(nextBlock()), left.size() - done));
        float* channels[2] = {left.data() + done, right.data() + done};
        cabinet.process(channels, n);
        done += static_cast<std::size_t>(n);
    }
    return {left, right};
}

inline Stereo run(Cabinet& cabinet, const std::vector<float>& left, const std::vector<float>& right, int block)
{
    return run(cabinet, left, right, [block] { return block; });
}

// y[n] = Σ_k h[k]·x[n − k], in long double.
inline std::vector<long double> directConvolution(const std::vector<float>& x, const std::vector<double>& h)
{
    std::vector<long double> y(x.size(), 0.0L);
    for (std::size_t n = 0; n < x.size(); ++n) {
        long double sum = 0.0L;
        for (std::size_t k = 0; k < h.size() && k <= n; ++k)
            sum += static_cast<long double>(h[k]) * static_cast<long double>(x[n - k]);
        y[n] = sum;
    }
    return y;
}

// |Σ x[n]·e^(−j2πfn/rate)|, in long double.
inline double dftMagnitude(const std::vector<float>& x, double frequency, double rate)
{
    std::complex<long double> sum = 0.0L;
    const long double w = -2.0L * 3.14159265358979323846L * frequency / rate;
    for (std::size_t n = 0; n < x.size(); ++n)
        sum += static_cast<long double>(x[n]) * std::polar(1.0L, w * static_cast<long double>(n));
    return static_cast<double>(std::abs(sum));
}

inline double decibels(double gain) { return 20.0 * std::log10(gain); }

// The response of an impulse through a fresh cabinet, frames long.
inline std::vector<float> impulseResponseOf(Cabinet& cabinet, std::size_t frames, int block = 512)
{
    std::vector<float> impulse(frames, 0.0f);
    impulse[0] = 1.0f;
    return run(cabinet, impulse, impulse, block).left;
}

// A folder under /tmp, removed with its files afterwards.
class Scratch {
public:
    Scratch()
    {
        char pattern[] = "/tmp/drovask-cabinet-test-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~Scratch()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Writes interleaved samples; false when libsndfile refuses.
inline bool writeSound(const std::string& path, int rate, int channels, const std::vector<double>& interleaved,
                       int format = SF_FORMAT_WAV | SF_FORMAT_DOUBLE)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        return false;
    const sf_count_t frames = static_cast<sf_count_t>(interleaved.size()) / channels;
    const sf_count_t written = interleaved.empty() ? 0 : sf_writef_double(file, interleaved.data(), frames);
    sf_close(file);
    return written == frames;
}

}  // namespace cabinet_test
