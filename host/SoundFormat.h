#pragma once
// The libsndfile format of an output file, chosen from its extension and the bit depth asked for.

#include <string>

struct SoundFormat {
    int format = 0;           // libsndfile major format | subtype
    std::string description;  // e.g. "WAV, 32-bit float"
    std::string note;         // said on stderr when the subtype differs from what was asked

    // bits 0 asks for 32-bit float, 16 or 24 for PCM. Fails with a message when the extension is
    // unknown, or when the format cannot hold the bits, the sample rate or the channel count.
    static bool choose(const std::string& path, int bits, int sampleRate, int channels, SoundFormat& chosen,
                       std::string& error);
};
