// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/audio/SoundFormat.h"

#include <cctype>

#include <sndfile.h>

namespace {

// Maps a file extension and a requested bit depth to a libsndfile format. The table gives each
// extension its container and the kind of samples it takes; choose gets the extension from a path
// and passes it to chooseForExtension, which picks the subtype and then asks libsndfile whether
// the combination works with the sample rate and channel count. Failures return false with a
// message for the user.
enum Depth { kFloatDepth, kPcmOnly, kLossy };

struct Container {
    const char* extension;
    int major;
    const char* name;
    Depth depth;
    int lossySubtype;
};

// Lookups, the public list and the error messages all read this table, so a new extension needs
// only a row here. lossySubtype is read for kLossy rows alone.
const Container kContainers[] = {
    {"wav", SF_FORMAT_WAV, "WAV", kFloatDepth, 0},
    {"wave", SF_FORMAT_WAV, "WAV", kFloatDepth, 0},
    {"w64", SF_FORMAT_W64, "Wave64", kFloatDepth, 0},
    {"rf64", SF_FORMAT_RF64, "RF64", kFloatDepth, 0},
    {"aiff", SF_FORMAT_AIFF, "AIFF", kFloatDepth, 0},
    {"aif", SF_FORMAT_AIFF, "AIFF", kFloatDepth, 0},
    {"aifc", SF_FORMAT_AIFF, "AIFF", kFloatDepth, 0},
    {"au", SF_FORMAT_AU, "AU", kFloatDepth, 0},
    {"snd", SF_FORMAT_AU, "AU", kFloatDepth, 0},
    {"caf", SF_FORMAT_CAF, "CAF", kFloatDepth, 0},
    {"flac", SF_FORMAT_FLAC, "FLAC", kPcmOnly, 0},
    {"ogg", SF_FORMAT_OGG, "Ogg Vorbis", kLossy, SF_FORMAT_VORBIS},
    {"oga", SF_FORMAT_OGG, "Ogg Vorbis", kLossy, SF_FORMAT_VORBIS},
    {"opus", SF_FORMAT_OGG, "Ogg Opus", kLossy, SF_FORMAT_OPUS},
    {"mp3", SF_FORMAT_MPEG, "MP3", kLossy, SF_FORMAT_MPEG_LAYER_III},
    {"raw", SF_FORMAT_RAW, "raw (headerless)", kFloatDepth, 0},
};

const Container* findContainer(const std::string& extension)
{
    // The comparison is exact and the table is in lower case, so "WAV" is not found unless the
    // caller lowers it first, as pathExtension does.
    for (const Container& candidate : kContainers)
        if (extension == candidate.extension)
            return &candidate;
    return nullptr;
}

}  // namespace

std::string pathExtension(const std::string& path)
{
    std::size_t slash = path.find_last_of('/');
    std::size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "v1.2/take" has no extension, and neither
    // has "take.". "Mix.WAV" gives "wav".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == path.size())
        return "";
    std::string extension = path.substr(dot + 1);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char can hold in a UTF-8 name.
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

namespace {

// Rates a format lists explicitly; libsndfile only finds out when the file is opened.
bool rateAllowed(int format, int sampleRate)
{
    static const int kOpusRates[] = {8000, 12000, 16000, 24000, 48000};
    static const int kMp3Rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    auto listed = [sampleRate](const auto& rates) {
        for (int rate : rates)
            if (rate == sampleRate)
                return true;
        return false;
    };
    // Opus is told by its subtype, because its container, Ogg, is shared with Vorbis, which these
    // rates do not bind. MP3 and FLAC are told by the container.
    if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS)
        return listed(kOpusRates);
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG)
        return listed(kMp3Rates);
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC)
        return sampleRate <= 655350;
    return true;
}

// Needs no file: the rate is compared with the lists above, then sf_format_check judges the
// format, rate and channels together.
bool formatHolds(int format, int sampleRate, int channels)
{
    if (!rateAllowed(format, sampleRate))
        return false;
    SF_INFO info{};
    info.format = format;
    info.samplerate = sampleRate;
    info.channels = channels;
    return sf_format_check(&info) != 0;
}

std::string knownExtensions()
{
    std::string list;
    for (const Container& container : kContainers)
        list += (list.empty() ? "" : ", ") + std::string(container.extension);
    return list;
}

}  // namespace

bool SoundFormat::knownExtension(const std::string& extension) { return findContainer(extension) != nullptr; }

std::vector<std::string> SoundFormat::extensions()
{
    std::vector<std::string> list;
    for (const Container& container : kContainers)
        list.push_back(container.extension);
    return list;
}

bool SoundFormat::choose(const std::string& path, int bits, int sampleRate, int channels, SoundFormat& chosen,
                         std::string& error)
{
    // Tested here as well as in chooseForExtension so that the message can quote the path and
    // mention --format.
    if (!knownExtension(pathExtension(path))) {
        error = "cannot tell the output format from '" + path + "': use one of the extensions " + knownExtensions() +
                " (or --format EXT)";
        return false;
    }
    return chooseForExtension(pathExtension(path), bits, sampleRate, channels, chosen, error);
}

bool SoundFormat::chooseForExtension(const std::string& extension, int bits, int sampleRate, int channels,
                                     SoundFormat& chosen, std::string& error)
{
    const Container* container = findContainer(extension);
    if (container == nullptr) {
        error = "unknown output format '" + extension + "': use one of " + knownExtensions();
        return false;
    }

    // Starts from the defaults, so nothing of an earlier choice survives. An unknown extension
    // returns before this and leaves chosen as it was; later failures leave it partly filled, so
    // use it only after a true return.
    chosen = SoundFormat{};
    std::string name = container->name;
    if (container->depth == kLossy) {
        if (bits != 0) {
            error = name + " is a lossy format without a bit depth: leave out --bits " + std::to_string(bits);
            return false;
        }
        // The major format and the subtype occupy separate bits of the number, so or-ing them
        // makes the full format, and the masks in rateAllowed take it apart again.
        chosen.format = container->major | container->lossySubtype;
        chosen.description = name;
    } else if (bits == 0 && container->depth == kPcmOnly) {
        chosen.format = container->major | SF_FORMAT_PCM_24;
        chosen.pcmBits = 24;
        chosen.description = name + ", 24-bit";
        // The caller gave no depth, so the note explains why the file is not float.
        chosen.note = name + " holds no float samples: writing 24-bit PCM (--bits 16 for 16-bit)";
    } else {
        // With no depth given this picks float; a PCM-only container gets here only with a depth.
        int subtype = bits == 16 ? SF_FORMAT_PCM_16 : bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT;
        chosen.format = container->major | subtype;
        chosen.pcmBits = bits;
        chosen.description = name + (bits == 0 ? ", 32-bit float" : ", " + std::to_string(bits) + "-bit");
    }

    chosen.streamable = container->major == SF_FORMAT_AU || container->major == SF_FORMAT_RAW;
    if (!formatHolds(chosen.format, sampleRate, channels)) {
        // Finds the cause by relaxing one demand at a time. 48000 Hz passes each rate rule above,
        // so if it works with the same channels the rate was at fault: MP3 at 96000 Hz in stereo
        // ends here. If only mono works, the channel count is to blame; if not even that, the
        // format itself.
        if (formatHolds(chosen.format, 48000, channels))
            error = name + " cannot hold a sample rate of " + std::to_string(sampleRate) + " Hz";
        else if (formatHolds(chosen.format, 48000, 1))
            error = name + " cannot hold " + std::to_string(channels) + " channels";
        else
            error = "this libsndfile cannot write " + chosen.description;
        return false;
    }
    return true;
}
