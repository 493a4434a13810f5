// SPDX-License-Identifier: GPL-3.0-or-later
// A plug-in that exports its entry only as "main" and records what the host does to it in the file
// named by DROVASK_RECORDER_LOG, one line per event. It has two inputs, two outputs and one
// parameter, MASTER; processReplacing copies input 1 to output 1 and input 2 to output 2.

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vst/AEffect.h"
#include "vst/Opcodes.h"

namespace {

// The one instance this module hands out: every call of the entry refills and returns this same
// object, so the host must not free it. Static storage starts it zeroed, and fields the entry
// doesn't set stay zero. The callbacks ignore their AEffect argument and share master instead.
AEffect record;
float master = 0.5f;

void note(const char* format, ...) __attribute__((format(printf, 1, 2)));

void note(const char* format, ...)
{
    // The variable is looked up on every call; when it is unset or the file can't be opened, the
    // event is dropped silently and the plug-in works as usual.
    const char* path = std::getenv("DROVASK_RECORDER_LOG");
    if (path == nullptr)
        return;
    // Opening in append mode and closing after each line keeps earlier events and gets each one
    // out of the stdio buffer before the host carries on.
    FILE* file = std::fopen(path, "a");
    if (file == nullptr)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(file, format, args);
    va_end(args);
    std::fputc('\n', file);
    std::fclose(file);
}

VstIntPtr dispatcher(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
    case effOpen:
        note("open");
        return 0;
    case effClose:
        note("close");
        return 0;
    case effSetSampleRate:
        // %g prints whole rates without a decimal point, so 48000 becomes "rate 48000", the text
        // LiveExitTest looks for.
        note("rate %g", opt);
        return 0;
    case effSetBlockSize:
        note("block %ld", static_cast<long>(value));
        return 0;
    case effMainsChanged:
        note("mains %ld", static_cast<long>(value));
        return 0;
    case effGetEffectName:
        std::strcpy(text, "Recorder");
        return 1;
    case effGetVendorString:
        std::strcpy(text, "Drovask tests");
        return 1;
    case effGetProductString:
        std::strcpy(text, "Recorder product");
        return 1;
    case effGetVendorVersion:
        return 7;
    case effGetProgramName:
        std::strcpy(text, "only program");
        return 0;
    case effGetParamName:
        if (index == 0)
            std::strcpy(text, "MASTER");
        return 0;
    case effGetParamDisplay:
        if (index == 0)
            std::snprintf(text, 16, "%.2f", master);
        return 0;
    case effGetParamLabel:
        if (index == 0)
            std::strcpy(text, "units");
        return 0;
    default:
        return 0;
    }
}

void setParameter(AEffect*, VstInt32 index, float value)
{
    // Logged before the index check, so sets of nonexistent parameters show up too. Nine
    // significant digits identify a float exactly: 0.7f is written as 0.699999988.
    note("set %d %.9g", index, value);
    if (index == 0)
        master = value;
}

float getParameter(AEffect*, VstInt32 index) { return index == 0 ? master : 0.0f; }

void processReplacing(AEffect*, float** inputs, float** outputs, VstInt32 frames)
{
    // Compares sample values, while the pointer test below tells whether both channels are one
    // buffer; equal copies give "inputs-equal own-buffers". Zero frames count as equal.
    bool same = true;
    for (VstInt32 i = 0; i < frames; ++i)
        same = same && inputs[1][i] == inputs[0][i];
    note("process %d %s %s", frames, same ? "inputs-equal" : "inputs-differ",
         inputs[0] == inputs[1] ? "shared-buffer" : "own-buffers");
    std::memcpy(outputs[0], inputs[0], sizeof(float) * static_cast<std::size_t>(frames));
    std::memcpy(outputs[1], inputs[1], sizeof(float) * static_cast<std::size_t>(frames));
}

}  // namespace

// The assembler label exports the function as main while the C++ name stays different, because C++
// reserves main for a program's own entry.
extern "C" __attribute__((visibility("default"))) AEffect* recorderEntry(audioMasterCallback host) __asm__("main");

AEffect* recorderEntry(audioMasterCallback host)
{
    // Both host calls pass a null effect, since the record isn't filled yet, and their replies are
    // logged ahead of any dispatcher event.
    note("version %ld", static_cast<long>(host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f)));
    note("unsupported %ld", static_cast<long>(host(nullptr, audioMasterGetTime, 0, 0, nullptr, 0.0f)));
    record.magic = kEffectMagic;
    record.dispatcher = dispatcher;
    record.setParameter = setParameter;
    record.getParameter = getParameter;
    record.processReplacing = processReplacing;
    record.numPrograms = 1;
    record.numParams = 1;
    record.numInputs = 2;
    record.numOutputs = 2;
    record.flags = effFlagsCanReplacing;
    record.uniqueID = fourCharCode('R', 'e', 'c', '1');
    record.version = 1;
    return &record;
}
