// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The libsndfile format of an output file, chosen from its extension and the bit depth asked for.

#include <string>
#include <vector>

struct SoundFormat {
    int format = 0;           // libsndfile major format | subtype
    int pcmBits = 0;          // 16 or 24 for PCM, 0 for float and lossy subtypes
    bool streamable = false;  // writable to a pipe (AU and raw)
    std::string description;  // e.g. "WAV, 32-bit float"
    std::string note;         // said on stderr when the subtype differs from what was asked

    // bits 0 asks for 32-bit float, 16 or 24 for PCM. Fails with a message when the extension is
    // unknown, or when the format cannot hold the bits, the sample rate or the channel count.
    static bool choose(const std::string& path, int bits, int sampleRate, int channels, SoundFormat& chosen,
                       std::string& error);
    // The same for an extension without the dot, lower case ("wav", "flac").
    static bool chooseForExtension(const std::string& extension, int bits, int sampleRate, int channels,
                                   SoundFormat& chosen, std::string& error);
    // True when the extension names a format drovask can write.
    static bool knownExtension(const std::string& extension);
    // Every extension drovask writes, in its table's order.
    static std::vector<std::string> extensions();
};

// The extension of a path, lower case and without the dot; "" when it has none.
std::string pathExtension(const std::string& path);
