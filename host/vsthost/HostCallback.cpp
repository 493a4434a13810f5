// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/vsthost/HostCallback.h"

#include <cstring>

#include "vst/Opcodes.h"

namespace {

// The vendor and product buffers a plug-in passes hold kVstMaxVendorStrLen/kVstMaxProductStrLen
// characters and a terminator.
void answerText(void* ptr, const char* text)
{
    if (ptr != nullptr)
        std::strcpy(static_cast<char*>(ptr), text);
}

}  // namespace

VstIntPtr VSTCALLBACK hostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float)
{
    switch (opcode) {
    case audioMasterVersion:
        return kVstVersion;
    case audioMasterGetVendorString:
        answerText(ptr, "Quenmoor");
        return 1;
    case audioMasterGetProductString:
        answerText(ptr, "drovask");
        return 1;
    case audioMasterGetVendorVersion:
        return 1000;
    default:
        return 0;
    }
}
