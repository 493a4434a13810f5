// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/vsthost/EffectInfo.h"

#include <algorithm>
#include <cstdio>

#include "vst/Opcodes.h"

namespace {

// Collects what a loaded effect says about itself and prints it as rows of text. EffectInfo::read
// asks through the loader's dispatch, with effectText turning each text answer into a string, and
// copies the numbers straight from the AEffect record. print then works from those copies and does
// not call the effect. read leaves measuredDelay and chainDelay empty, so a caller that wants them
// shown fills them in between the two calls.
constexpr std::size_t kTextBufferSize = 256;

}  // namespace

std::string effectText(const ModuleLoader& loader, VstInt32 opcode, VstInt32 index)
{
    // Zeroed, so that an opcode the effect does not answer gives an empty string.
    char buffer[kTextBufferSize] = {};
    loader.dispatch(opcode, index, 0, buffer);
    // Ends the text within the buffer when the effect filled it without a terminator; at most 255
    // characters are returned.
    buffer[kTextBufferSize - 1] = 0;
    return buffer;
}

EffectInfo EffectInfo::read(const ModuleLoader& loader)
{
    const AEffect* effect = loader.effect();
    EffectInfo info;
    info.effectName = effectText(loader, effGetEffectName);
    info.vendor = effectText(loader, effGetVendorString);
    info.product = effectText(loader, effGetProductString);
    info.vendorVersion = loader.dispatch(effGetVendorVersion);
    info.vstVersion = loader.dispatch(effGetVstVersion);
    info.uniqueID = effect->uniqueID;
    info.version = effect->version;
    info.numInputs = effect->numInputs;
    info.numOutputs = effect->numOutputs;
    info.flags = effect->flags;
    info.initialDelay = effect->initialDelay;
    info.numPrograms = effect->numPrograms;
    info.programName = effectText(loader, effGetProgramName);
    for (VstInt32 index = 0; index < effect->numParams; ++index) {
        ModuleParameterInfo parameter;
        parameter.name = effectText(loader, effGetParamName, index);
        parameter.display = effectText(loader, effGetParamDisplay, index);
        parameter.label = effectText(loader, effGetParamLabel, index);
        // An effect without getParameter gets the value 0, while its texts are still kept.
        parameter.value = effect->getParameter != nullptr ? effect->getParameter(loader.effect(), index) : 0.0f;
        info.parameters.push_back(parameter);
    }
    return info;
}

std::string uniqueIdText(VstInt32 id)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        // The highest byte comes first: 0x4476346b gives 0x44, 0x76, 0x34 and 0x6b, which read
        // "Dv4k".
        char c = static_cast<char>((static_cast<std::uint32_t>(id) >> shift) & 0xffu);
        // One byte outside printable ASCII turns the whole ID into hexadecimal, so 0 gives
        // "0x00000000". Bytes from 0x80 up fail one of the two tests whether char is signed or
        // not.
        if (c < 0x20 || c > 0x7e) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%08x", static_cast<unsigned>(id));
            return hex;
        }
        text += c;
    }
    return text;
}

std::string flagsText(VstInt32 flags)
{
    static const struct {
        VstInt32 bit;
        const char* name;
    } kNames[] = {
        {effFlagsHasEditor, "hasEditor"},
        {effFlagsCanReplacing, "canReplacing"},
        {effFlagsProgramChunks, "programChunks"},
        {effFlagsIsSynth, "isSynth"},
        {effFlagsNoSoundInStop, "noSoundInStop"},
        {effFlagsCanDoubleReplacing, "canDoubleReplacing"},
    };
    std::string text;
    // Named bits are struck off as they are found, and what is left is printed as one hexadecimal
    // number: canReplacing with an unnamed bit 0x400 gives "canReplacing 0x400".
    VstInt32 rest = flags;
    for (const auto& flag : kNames)
        if ((flags & flag.bit) != 0) {
            text += (text.empty() ? "" : " ") + std::string(flag.name);
            rest &= ~flag.bit;
        }
    if (rest != 0) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(rest));
        text += (text.empty() ? "" : " ") + std::string(hex);
    }
    return text.empty() ? "none" : text;
}

void printInfoRow(const char* label, const std::string& value)
{
    // The label is padded to 16 columns, so it must be shorter than that to keep a gap before the
    // value.
    std::printf("%-16s%s\n", label, value.c_str());
}

void EffectInfo::print() const
{
    printInfoRow("Effect name:", effectName);
    printInfoRow("Vendor:", vendor);
    printInfoRow("Product:", product);
    printInfoRow("Vendor version:", std::to_string(vendorVersion));
    printInfoRow("VST version:", std::to_string(vstVersion));
    printInfoRow("Unique ID:", uniqueIdText(uniqueID));
    printInfoRow("Version:", std::to_string(version));
    printInfoRow("Inputs:", std::to_string(numInputs));
    printInfoRow("Outputs:", std::to_string(numOutputs));
    char flagsHex[16];
    std::snprintf(flagsHex, sizeof flagsHex, "0x%x", static_cast<unsigned>(flags));
    printInfoRow("Flags:", std::string(flagsHex) + " (" + flagsText(flags) + ")");
    printInfoRow("Initial delay:", std::to_string(initialDelay) + " samples" +
                                       (measuredDelay.empty() ? "" : " (measured: " + measuredDelay + ")"));
    if (!chainDelay.empty())
        printInfoRow("Chain delay:", chainDelay);
    printInfoRow("Programs:", std::to_string(numPrograms));
    printInfoRow("Program name:", programName);
    printInfoRow("Parameters:", std::to_string(parameters.size()));
    if (parameters.empty())
        return;
    // The widths start at the lengths of the headings "Name" and "Display" and grow to the longest
    // entry.
    std::size_t nameWidth = 4;
    std::size_t displayWidth = 7;
    for (const ModuleParameterInfo& parameter : parameters) {
        nameWidth = std::max(nameWidth, parameter.name.size());
        displayWidth = std::max(displayWidth, parameter.display.size());
    }
    // The * in a printf format takes its width as an int, not as a size_t.
    const int nw = static_cast<int>(nameWidth);
    const int dw = static_cast<int>(displayWidth);
    std::printf("  %5s  %-*s  %-*s  %s\n", "Index", nw, "Name", dw, "Display", "Label");
    for (std::size_t index = 0; index < parameters.size(); ++index) {
        const ModuleParameterInfo& parameter = parameters[index];
        std::printf("  %5u  %-*s  %-*s  %s\n", static_cast<unsigned>(index), nw, parameter.name.c_str(), dw,
                    parameter.display.c_str(), parameter.label.c_str());
    }
}
