// SPDX-License-Identifier: GPL-3.0-or-later
#include "vst/AudioEffectX.h"

#include "vst/Opcodes.h"

// Turns host opcodes into calls on virtual methods, so a plug-in overrides those methods rather
// than the dispatcher. Boolean answers go back to the host as 1 or 0, numeric ones unchanged.
// Opcodes without a case here fall through to the base class.
AudioEffectX::AudioEffectX(audioMasterCallback audioMasterIn, VstInt32 programs, VstInt32 params)
    : AudioEffect(audioMasterIn, programs, params)
{
}

VstIntPtr AudioEffectX::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    // The cast is harmless for opcodes that carry no text; the cases that use it check for null
    // first and answer 0 without calling the method.
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
    case effCanBeAutomated:
        return canParameterBeAutomated(index) ? 1 : 0;
    // The program number travels in value and the category in index, so value 5 with index 0 asks
    // for program 5 of category 0.
    case effGetProgramNameIndexed:
        return text != nullptr && getProgramNameIndexed(static_cast<VstInt32>(value), index, text) ? 1 : 0;
    case effGetPlugCategory:
        return getPlugCategory();
    // One request carries both settings: block size in value, sample rate in opt.
    case effSetBlockSizeAndSampleRate:
        setBlockSize(static_cast<VstInt32>(value));
        setSampleRate(opt);
        return 0;
    case effSetBypass:
        return setBypass(value != 0) ? 1 : 0;
    case effGetEffectName:
        return text != nullptr && getEffectName(text) ? 1 : 0;
    case effGetVendorString:
        return text != nullptr && getVendorString(text) ? 1 : 0;
    case effGetProductString:
        return text != nullptr && getProductString(text) ? 1 : 0;
    case effGetVendorVersion:
        return getVendorVersion();
    case effCanDo:
        return text != nullptr ? canDo(text) : 0;
    case effGetTailSize:
        return getGetTailSize();
    case effGetVstVersion:
        return getVstVersion();
    case effStartProcess:
        return startProcess();
    case effStopProcess:
        return stopProcess();
    default:
        return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}
