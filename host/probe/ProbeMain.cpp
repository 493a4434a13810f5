// SPDX-License-Identifier: GPL-3.0-or-later
// drovask-probe: a minimal VST 2.4 host that builds unchanged for Linux and for Windows (no
// dependency beyond the C++ runtime), so the same program can inspect and render the Linux module
// natively and the Windows modules under wine, and the results can be compared byte for byte.
//
//   drovask-probe info MODULE [STATE]
//   drovask-probe render MODULE OUTPUT [--rate HZ] [--block FRAMES] [--frames N] [--level LEVEL]
//                                      [--input FILE] [--param INDEX=VALUE]... [STATE]
//   STATE: [--x87 CONTROL] [--mxcsr VALUE]
//
// info prints the module's identity and parameter table as `drovask info` does (without the
// module path, which differs between the platforms). render feeds the demo phrase
// (host/DemoPhrase.h, synthesised at the given rate), or the raw 32-bit float samples of FILE,
// scaled by LEVEL, through the effect in blocks of the given size and writes both outputs,
// interleaved, as raw 32-bit little-endian floats to OUTPUT; it prints the settings it used, each
// parameter as read back from the plug-in (in bits) and as it displays. A VALUE or LEVEL of the
// form 0xXXXXXXXX gives a float's bits exactly.
//
// On x86 the probe sets the thread's x87 control word and MXCSR to CONTROL and VALUE (hexadecimal)
// before it loads the module, checks after each call into the plug-in that the call gave them back
// unchanged, and prints a line "fpstate x87 CONTROL mxcsr VALUE: unchanged after N calls"; a call
// that changed them makes the probe fail.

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

#include "host/audio/DemoPhrase.h"
#include "host/probe/FloatingPointWatch.h"
#include "host/vsthost/BlockRunner.h"
#include "host/vsthost/EffectInfo.h"
#include "host/vsthost/HostCallback.h"
#include "host/vsthost/ModuleLoader.h"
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
                 "usage: drovask-probe info MODULE [--x87 CONTROL] [--mxcsr VALUE]\n"
                 "       drovask-probe render MODULE OUTPUT [--rate HZ] [--block FRAMES] [--frames N]\n"
                 "                                          [--level LEVEL] [--input FILE] [--param INDEX=VALUE]...\n"
                 "                                          [--x87 CONTROL] [--mxcsr VALUE]\n");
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

// 0x and up to eight hexadecimal digits, at most maximum.
bool parseHex(const char* text, unsigned long maximum, unsigned long& value)
{
    if (text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return false;
    char* end = nullptr;
    const unsigned long parsed = std::strtoul(text + 2, &end, 16);
    if (end == text + 2 || *end != 0 || parsed > maximum)
        return false;
    value = parsed;
    return true;
}

// The host thread's floating-point state that the options ask for, set before the module loads.
struct HostState {
    bool setX87 = false;
    bool setMxcsr = false;
    std::uint16_t x87Control = 0;
    std::uint32_t mxcsr = 0;

    // Takes --x87 or --mxcsr with its argument; false for any other option.
    bool parse(const std::string& option, const char* argument, bool& valid)
    {
        unsigned long value = 0;
        if (option == "--x87") {
            valid = parseHex(argument, 0xffff, value);
            setX87 = true;
            x87Control = static_cast<std::uint16_t>(value);
            return true;
        }
        if (option == "--mxcsr") {
            // Bits above 15 are reserved: loading them faults.
            valid = parseHex(argument, 0xffff, value);
            setMxcsr = true;
            mxcsr = static_cast<std::uint32_t>(value);
            return true;
        }
        return false;
    }

    bool requested() const { return setX87 || setMxcsr; }

    void apply() const
    {
        if (setX87)
            FloatingPointWatch::setX87Control(x87Control);
        if (setMxcsr)
            FloatingPointWatch::setMxcsr(mxcsr);
    }
};

// Loads the module in the requested state, checking that loading and the entry leave it as it
// was, and puts the checks in front of the record's entries.
bool loadWatched(ModuleLoader& loader, const char* modulePath, const HostState& state)
{
    state.apply();
    const FloatingPointWatch::State before = FloatingPointWatch::present();
    const bool loaded = loader.load(modulePath, hostCallback);
    FloatingPointWatch::check("loading the module and VSTPluginMain", before);
    if (loaded)
        FloatingPointWatch::watch(loader.effect());
    return loaded;
}

// The line that says the state was checked, or the failure when a call changed it.
int reportState(const FloatingPointWatch::State& loadState)
{
    if (!FloatingPointWatch::available())
        return 0;
    if (!FloatingPointWatch::firstChange().empty())
        return fail("the plug-in did not give the host's floating-point state back: " +
                    FloatingPointWatch::firstChange());
    std::printf("fpstate x87 0x%04x mxcsr 0x%04x: unchanged after %u calls\n",
                static_cast<unsigned>(loadState.x87Control), static_cast<unsigned>(loadState.mxcsr),
                static_cast<unsigned>(FloatingPointWatch::callsChecked()));
    return 0;
}

int info(const char* modulePath, int argc, char** argv)
{
    HostState state;
    for (int i = 0; i + 1 < argc; i += 2) {
        bool valid = false;
        if (!state.parse(argv[i], argv[i + 1], valid) || !valid) {
            std::fprintf(stderr, "drovask-probe: bad option '%s %s'\n", argv[i], argv[i + 1]);
            return usage();
        }
    }
    if (argc % 2 != 0)
        return usage();
    if (state.requested() && !FloatingPointWatch::available())
        return fail("--x87 and --mxcsr need an x86 processor");

    const FloatingPointWatch::State own = FloatingPointWatch::present();
    ModuleLoader loader;
    if (!loadWatched(loader, modulePath, state)) {
        FloatingPointWatch::setX87Control(own.x87Control);
        FloatingPointWatch::setMxcsr(own.mxcsr);
        return fail(loader.error());
    }
    const FloatingPointWatch::State loadState = FloatingPointWatch::present();
    loader.open(48000.0f, 512);
    const EffectInfo effectInfo = EffectInfo::read(loader);
    loader.close();
    FloatingPointWatch::setX87Control(own.x87Control);
    FloatingPointWatch::setMxcsr(own.mxcsr);
    effectInfo.print();
    return reportState(loadState);
}

// The raw 32-bit float samples of a file.
bool readSamples(const char* path, std::vector<float>& samples)
{
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return false;
    samples.clear();
    float buffer[4096];
    std::size_t count;
    while ((count = std::fread(buffer, sizeof(float), sizeof buffer / sizeof(float), file)) > 0)
        samples.insert(samples.end(), buffer, buffer + count);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    return !failed;
}

// What 'drovask-probe render' was asked for.
struct RenderRequest {
    float rate = 44100.0f;
    long blockSize = 512;
    long frames = -1;
    float level = 1.0f;
    const char* inputPath = nullptr;
    HostState state;
    std::vector<std::pair<VstInt32, float>> settings;
};

// Reads the option pairs of render; false (after saying which) on a bad one.
bool parseRenderOptions(int argc, char** argv, RenderRequest& request)
{
    for (int i = 0; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const char* argument = argv[i + 1];
        long number = 0;
        float value = 0.0f;
        bool valid = false;
        if (request.state.parse(option, argument, valid) && valid)
            continue;
        if (option == "--input") {
            request.inputPath = argument;
            continue;
        }
        if (option == "--rate" && parseFloat(argument, request.rate) && request.rate >= 1.0f && request.rate <= 1e6f)
            continue;
        if (option == "--block" && parseLong(argument, 1, 1L << 20, request.blockSize))
            continue;
        if (option == "--frames" && parseLong(argument, 0, 1L << 30, request.frames))
            continue;
        if (option == "--level" && parseFloat(argument, request.level))
            continue;
        const char* equals = std::strchr(argument, '=');
        if (option == "--param" && equals != nullptr &&
            parseLong(std::string(argument, equals).c_str(), 0, 1L << 16, number) && parseFloat(equals + 1, value)) {
            request.settings.emplace_back(static_cast<VstInt32>(number), value);
            continue;
        }
        std::fprintf(stderr, "drovask-probe: bad option '%s %s'\n", option.c_str(), argument);
        return false;
    }
    return argc % 2 == 0;
}

// The signal: the demo phrase or the input file's floats, cut or padded to the frames asked for
// and scaled by the level. It is made in the probe's own state, so that it has the same bits
// whatever state the plug-in is then run in.
bool makeSignal(const RenderRequest& request, std::vector<float>& signal)
{
    if (request.inputPath == nullptr)
        signal = renderDemoPhrase(request.rate);
    else if (!readSamples(request.inputPath, signal))
        return false;
    if (request.frames >= 0)
        signal.resize(static_cast<std::size_t>(request.frames), 0.0f);
    for (float& sample : signal)
        sample = sample * request.level;
    return true;
}

// The lines that say what the render ran with, every float as its bits.
void printSetup(const RenderRequest& request, const ModuleLoader& loader, std::size_t frames)
{
    AEffect* effect = loader.effect();
    std::printf("rate    %s\n", floatBits(request.rate).c_str());
    std::printf("block   %ld\n", request.blockSize);
    std::printf("frames  %u\n", static_cast<unsigned>(frames));
    std::printf("level   %s\n", floatBits(request.level).c_str());
    for (VstInt32 index = 0; index < effect->numParams; ++index)
        std::printf("param   %d %s %s %s\n", static_cast<int>(index),
                    effectText(loader, effGetParamName, index).c_str(),
                    floatBits(effect->getParameter(effect, index)).c_str(),
                    effectText(loader, effGetParamDisplay, index).c_str());
}

// The two outputs interleaved into outputPath as raw 32-bit floats; 0 or the exit code.
int writeInterleaved(const char* outputPath, const std::vector<float>& left, const std::vector<float>& right)
{
    std::vector<float> interleaved(2 * left.size());
    for (std::size_t frame = 0; frame < left.size(); ++frame) {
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

int render(const char* modulePath, const char* outputPath, int argc, char** argv)
{
    RenderRequest request;
    if (!parseRenderOptions(argc, argv, request))
        return usage();
    if (request.state.requested() && !FloatingPointWatch::available())
        return fail("--x87 and --mxcsr need an x86 processor");
    std::vector<float> signal;
    if (!makeSignal(request, signal))
        return fail(std::string("cannot read '") + request.inputPath + "'");

    const FloatingPointWatch::State own = FloatingPointWatch::present();
    ModuleLoader loader;
    if (!loadWatched(loader, modulePath, request.state)) {
        FloatingPointWatch::setX87Control(own.x87Control);
        FloatingPointWatch::setMxcsr(own.mxcsr);
        return fail(loader.error());
    }
    const FloatingPointWatch::State loadState = FloatingPointWatch::present();
    AEffect* effect = loader.effect();
    if (effect->processReplacing == nullptr || effect->numOutputs < 1)
        return fail("the plug-in has no replacing processing");
    loader.open(request.rate, static_cast<VstInt32>(request.blockSize));
    for (const auto& [index, value] : request.settings) {
        if (index >= effect->numParams)
            return fail("the plug-in has no parameter " + std::to_string(index));
        effect->setParameter(effect, index, value);
    }
    printSetup(request, loader, signal.size());

    std::vector<float> left(signal.size());
    std::vector<float> right(signal.size());
    BlockRunner runner(effect, static_cast<VstInt32>(request.blockSize));
    runner.process(signal.data(), left.data(), right.data(), signal.size());
    loader.close();
    FloatingPointWatch::setX87Control(own.x87Control);
    FloatingPointWatch::setMxcsr(own.mxcsr);
    if (int failed = writeInterleaved(outputPath, left, right))
        return failed;
    return reportState(loadState);
}

}  // namespace

int main(int argc, char** argv)
{
#if defined(_WIN32)
    // Plain \n line ends, the same bytes as on Linux.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    if (argc >= 3 && std::strcmp(argv[1], "info") == 0)
        return info(argv[2], argc - 3, argv + 3);
    if (argc >= 4 && std::strcmp(argv[1], "render") == 0)
        return render(argv[2], argv[3], argc - 4, argv + 4);
    return usage();
}
