// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The stored corpus: one fixed input and the settings it is rendered with. data/input.f32 holds
// the input, data/<name>.f32 the reference output for each case, as raw little-endian float32.
// Changing anything here means regenerating the corpus (see data/README.md).

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace reference {

constexpr std::size_t kCorpusFrames = 4096;

struct CorpusCase {
    const char* name;
    float rate;
    std::array<float, 6> params;  // DRIVE, BASS, MID, TREBLE, POWER AMP, MASTER
    int block;
};

const CorpusCase kCorpusCases[] = {
    {"defaults_44100", 44100, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, 512},
    {"hot_48000", 48000, {1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.7f}, 64},
    {"mixed_96000", 96000, {0.8f, 0.3f, 0.65f, 0.2f, 0.9f, 0.6f}, 1000},
    {"breakpoints_64999", 64999, {0.7f, 0.25f, 0.5f, 0.5f, 0.5f, 0.5f}, 4096},
    {"clean_65000", 65000, {0.1f, 0.6f, 0.4f, 0.55f, 0.0f, 1.0f}, 1},
    {"out_of_range_22050", 22050, {2.0f, -0.1f, 0.5f, 3.0f, 1.3f, 0.5f}, 333},
};

inline std::string corpusPath(const std::string& dir, const std::string& name) { return dir + "/" + name + ".f32"; }

inline bool writeFloats(const std::string& path, const std::vector<float>& samples)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = true;
    for (float v : samples) {
        std::uint32_t b;
        std::memcpy(&b, &v, sizeof b);
        unsigned char bytes[4] = {static_cast<unsigned char>(b), static_cast<unsigned char>(b >> 8),
                                  static_cast<unsigned char>(b >> 16), static_cast<unsigned char>(b >> 24)};
        ok = ok && std::fwrite(bytes, 1, 4, f) == 4;
    }
    return std::fclose(f) == 0 && ok;
}

// Empty when the file is missing or its length is not a whole number of samples.
inline std::vector<float> readFloats(const std::string& path)
{
    std::vector<float> samples;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return samples;
    unsigned char bytes[4];
    std::size_t got;
    while ((got = std::fread(bytes, 1, 4, f)) == 4) {
        std::uint32_t b = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                          static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
        float v;
        std::memcpy(&v, &b, sizeof v);
        samples.push_back(v);
    }
    std::fclose(f);
    if (got != 0)
        samples.clear();
    return samples;
}

}  // namespace reference
