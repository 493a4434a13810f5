// drovask-probe: a minimal VST 2.4 host that builds unchanged for Linux and for Windows (no
// dependency beyond the C++ runtime), so the same program can inspect and render the Linux module
// natively and the Windows modules under wine, and the results can be compared byte for byte.
//
//   drovask-probe info MODULE
//   drovask-probe render MODULE OUTPUT [--rate HZ] [--block FRAMES] [--frames N] [--level LEVEL]
//                                      [--param INDEX=VALUE]...
//
// info prints the module's identity and parameter table as `drovask info` does (without the
// module path, which differs between the platforms). render feeds the demo phrase
// (host/DemoPhrase.h, synthesised at the given rate and scaled by LEVEL) through the effect in
// blocks of the given size and writes both outputs, interleaved, as raw 32-bit little-endian
// floats to OUTPUT; it prints the settings it used, each parameter as read back from the plug-in
// (in bits) and as it displays. A VALUE or LEVEL of the form 0xXXXXXXXX gives a float's bits exactly.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "host/BlockRunner.h"
#include "host/DemoPhrase.h"
#include "host/EffectInfo.h"
#include "host/HostCallback.h"
#include "host/ModuleLoader.h"
#include "vst/Opcodes.h"

namespace {

std::string floatBits(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(bits));
    return text;
}

int usage()
{
    std::fprintf(stderr,
                 "usage: drovask-probe info MODULE\n"
                 "       drovask-probe render MODULE OUTPUT [--rate HZ] [--block FRAMES] [--frames N]\n"
                 "                                          [--level LEVEL] [--param INDEX=VALUE]...\n");
    return 2;
}

int fail(const std::string& message)
{
    std::fprintf(stderr, "drovask-probe: %s\n", message.c_str());
    return 1;
}

bool parseLong(const char* text, long minimum, long maximum, long& value)
{
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != 0 || parsed < minimum || parsed > maximum)
        return false;
    value = parsed;
    return true;
}

// A decimal number, or 0x and the eight hexadecimal digits of a float's bits.
bool parseFloat(const char* text, float& value)
{
    char* end = nullptr;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const unsigned long bits = std::strtoul(text + 2, &end, 16);
        if (end == text + 2 || *end != 0 || bits > 0xffffffffUL)
            return false;
        const std::uint32_t bits32 = static_cast<std::uint32_t>(bits);
        std::memcpy(&value, &bits32, sizeof value);
        return true;
    }
    const double parsed = std::strtod(text, &end);
    if (end == text || *end != 0)
        return false;
    value = static_cast<float>(parsed);
    return true;
}

int info(const char* modulePath)
{
    ModuleLoader loader;
    if (!loader.load(modulePath, hostCallback))
        return fail(loader.error());
    loader.open(48000.0f, 512);
    const EffectInfo effectInfo = EffectInfo::read(loader);
    loader.close();
    effectInfo.print();
    return 0;
}

int render(const char* modulePath, const char* outputPath, int argc, char** argv)
{
    float rate = 44100.0f;
    long blockSize = 512;
    long frames = -1;
    float level = 1.0f;
    std::vector<std::pair<VstInt32, float>> settings;
    for (int i = 0; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const char* argument = argv[i + 1];
        long number = 0;
        float value = 0.0f;
        if (option == "--rate" && parseFloat(argument, rate) && rate >= 1.0f && rate <= 1e6f)
            continue;
        if (option == "--block" && parseLong(argument, 1, 1L << 20, blockSize))
            continue;
        if (option == "--frames" && parseLong(argument, 0, 1L << 30, frames))
            continue;
        if (option == "--level" && parseFloat(argument, level))
            continue;
        const char* equals = std::strchr(argument, '=');
        if (option == "--param" && equals != nullptr &&
            parseLong(std::string(argument, equals).c_str(), 0, 1L << 16, number) && parseFloat(equals + 1, value)) {
            settings.emplace_back(static_cast<VstInt32>(number), value);
            continue;
        }
        std::fprintf(stderr, "drovask-probe: bad option '%s %s'\n", option.c_str(), argument);
        return usage();
    }
    if (argc % 2 != 0)
        return usage();

    std::vector<float> signal = renderDemoPhrase(rate);
    if (frames >= 0)
        signal.resize(static_cast<std::size_t>(frames), 0.0f);
    for (float& sample : signal)
        sample = sample * level;

    ModuleLoader loader;
    if (!loader.load(modulePath, hostCallback))
        return fail(loader.error());
    AEffect* effect = loader.effect();
    if (effect->processReplacing == nullptr || effect->numOutputs < 1)
        return fail("the plug-in has no replacing processing");
    loader.open(rate, static_cast<VstInt32>(blockSize));
    for (const auto& [index, value] : settings) {
        if (index >= effect->numParams)
            return fail("the plug-in has no parameter " + std::to_string(index));
        effect->setParameter(effect, index, value);
    }

    std::printf("rate    %s\n", floatBits(rate).c_str());
    std::printf("block   %ld\n", blockSize);
    std::printf("frames  %u\n", static_cast<unsigned>(signal.size()));
    std::printf("level   %s\n", floatBits(level).c_str());
    for (VstInt32 index = 0; index < effect->numParams; ++index)
        std::printf("param   %d %s %s %s\n", static_cast<int>(index),
                    effectText(loader, effGetParamName, index).c_str(),
                    floatBits(effect->getParameter(effect, index)).c_str(),
                    effectText(loader, effGetParamDisplay, index).c_str());

    std::vector<float> left(signal.size());
    std::vector<float> right(signal.size());
    BlockRunner runner(effect, static_cast<VstInt32>(blockSize));
    runner.process(signal.data(), left.data(), right.data(), signal.size());
    loader.close();

    std::vector<float> interleaved(2 * signal.size());
    for (std::size_t frame = 0; frame < signal.size(); ++frame) {
        interleaved[2 * frame] = left[frame];
        interleaved[2 * frame + 1] = right[frame];
    }
    std::FILE* file = std::fopen(outputPath, "wb");
    if (file == nullptr)
        return fail(std::string("cannot write '") + outputPath + "'");
    const bool written = std::fwrite(interleaved.data(), sizeof(float), interleaved.size(), file) == interleaved.size();
    if (std::fclose(file) != 0 || !written)
        return fail(std::string("writing '") + outputPath + "' failed");
    std::printf("output  2 channels interleaved, 32-bit float\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
#if defined(_WIN32)
    // Plain \n line ends, the same bytes as on Linux.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    if (argc == 3 && std::strcmp(argv[1], "info") == 0)
        return info(argv[2]);
    if (argc >= 4 && std::strcmp(argv[1], "render") == 0)
        return render(argv[2], argv[3], argc - 4, argv + 4);
    return usage();
}
