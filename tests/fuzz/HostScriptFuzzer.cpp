// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the input bytes are a script of host operations on the built module, which is
// loaded with dlopen and driven only through its entry and its AEffect record, as a host drives it.
//
// Script: a sequence of operations, each led by one byte whose value modulo 4 picks it:
//   0 dispatcher: opcode (1 byte, modulo 81), index (4 bytes), value (8 bytes), opt (4 bytes, any
//     float), a byte whose low bit chooses a null ptr or a buffer of the size the opcode's convention
//     gives; opcodes that read a text (effSetProgramName, effString2Parameter, effCanDo) take a length
//     byte and that many text bytes. value is never a pointer (effSetChunk's is the buffer's size).
//   1 setParameter: index (1 byte: 0..7 less 1, or 4 more bytes for any index), value (4 bytes).
//   2 getParameter: index as for setParameter.
//   3 processReplacing: frames (2 bytes: a negative count, 0..256, or 0..4096 when bits 8..11 are
//     all set), an audio byte (low two bits:
//     raw floats from the script, silence, full-scale noise, a small signal), in-place when bit 2 is
//     set, then for raw floats 4 bytes per sample as far as the script goes.
// Bytes past the end read as zeros; a script runs at most 64 operations. effClose ends the
// instance, and the operations after it go to a new one.
//
// It traps (abort with a message) on a non-finite output sample, an output frame left unwritten,
// outputs that differ, a write into an input (audio or text), a write before a buffer, a value
// from getParameter that is not the one stored, and any access past a buffer's end: every buffer
// ends at an inaccessible page, so such an access faults. Text buffers have the opcode's bound
// (effGetParamName 9 bytes, 10 for the deliberate "POWER AMP"); the second input channel, which is
// never read, and the opaque handles point at no accessible byte at all.
//
// Run: see tests/fuzz/README.md.

#include <dlfcn.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/GuardedBuffer.h"
#include "vst/Opcodes.h"

namespace {

using drovask_test::GuardedBuffer;

constexpr int kMaxOperations = 64;
constexpr int kMaxFrames = 4096;
constexpr std::uint32_t kUnwritten = 0x7fa5a5a5u;  // a signalling NaN no float rounding produces
constexpr unsigned char kTextFill = 0x5a;

#define FUZZ_CHECK(condition, ...)                                       \
    do {                                                                 \
        if (!(condition)) {                                              \
            std::fprintf(stderr, "host script fault: " __VA_ARGS__);    \
            std::fprintf(stderr, "\n");                                  \
            std::abort();                                                \
        }                                                                \
    } while (0)

class ScriptReader {
public:
    ScriptReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool done() const { return position_ >= size_; }

    template <typename T>
    T take()
    {
        unsigned char bytes[sizeof(T)] = {};
        for (std::size_t i = 0; i < sizeof(T) && position_ < size_; ++i)
            bytes[i] = data_[position_++];
        T value;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }

    std::size_t remaining() const { return done() ? 0 : size_ - position_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

using Entry = AEffect* (*)(audioMasterCallback);
Entry moduleEntry = nullptr;

VstIntPtr VSTCALLBACK fuzzHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

// The buffers, mapped once. Text and structure buffers share one; each audio buffer has its own.
struct Buffers {
    GuardedBuffer text{4096};
    GuardedBuffer input{kMaxFrames * sizeof(float)};
    GuardedBuffer output0{kMaxFrames * sizeof(float)};
    GuardedBuffer output1{kMaxFrames * sizeof(float)};
    GuardedBuffer nothing{1};
};

Buffers* buffers = nullptr;

// Byte size of what ptr points to by the opcode's convention; 0 for no memory the module may touch.
std::size_t conventionalSize(VstInt32 opcode)
{
    switch (opcode) {
    case effSetProgramName:
    case effGetProgramName:
    case effGetProgramNameIndexed:
        return kVstMaxProgNameLen + 1;
    case effGetParamLabel:
    case effGetParamDisplay:
        return kVstMaxParamStrLen + 1;
    case effGetParamName:
        return kVstMaxParamStrLen + 2;  // room for "POWER AMP", checked below
    case effEditGetRect:  // ERect**
    case effGetChunk:     // void**
    case 69:              // effGetSpeakerArrangement: VstSpeakerArrangement**
        return sizeof(void*);
    case 16:  // effEditDraw: ERect
        return 8;
    case effSetChunk:  // the chunk's bytes; value gives their count
        return 64;
    case effProcessEvents:  // VstEvents with two event slots, numEvents 0
        return 8 + 3 * sizeof(void*);
    case effGetInputProperties:
    case effGetOutputProperties:  // VstPinProperties
        return 128;
    case 41:  // effProcessVarIo: VstVariableIo
        return 48;
    case effSetSpeakerArrangement:  // VstSpeakerArrangement with 8 speakers
        return 904;
    case 46:  // effGetErrorText
        return 256;
    case effGetEffectName:
        return kVstMaxEffectNameLen + 1;
    case effGetVendorString:
        return kVstMaxVendorStrLen + 1;
    case effGetProductString:
        return kVstMaxProductStrLen + 1;
    case effGetParameterProperties:  // VstParameterProperties
        return 152;
    case 62:  // effGetMidiProgramName: MidiProgramName
    case 63:  // effGetCurrentMidiProgram
    case 66:  // effGetMidiKeyName: MidiKeyName
        return 80;
    case 64:  // effGetMidiProgramCategory: MidiProgramCategory
        return 76;
    case 70:  // effShellGetNextPlugin: a name of 64 characters
        return 64;
    case 75:  // effBeginLoadBank: VstPatchChunkInfo
    case 76:  // effBeginLoadProgram
        return 64;
    default:
        return 0;
    }
}

bool readsText(VstInt32 opcode) { return opcode == effSetProgramName || opcode == 27 || opcode == effCanDo; }

class Session {
public:
    ~Session() { close(); }

    void dispatch(ScriptReader& script)
    {
        const VstInt32 opcode = script.take<std::uint8_t>() % 81;
        const VstInt32 index = script.take<VstInt32>();
        VstIntPtr value = static_cast<VstIntPtr>(script.take<std::int64_t>());
        const float opt = script.take<float>();
        const bool withBuffer = (script.take<std::uint8_t>() & 1) != 0;
        if (!open())
            return;

        std::size_t size = conventionalSize(opcode);
        unsigned char* ptr = nullptr;
        unsigned char inputCopy[256];
        if (readsText(opcode)) {
            // An input text: its bytes from the script, a terminator at the end.
            const std::size_t limit = opcode == effSetProgramName ? kVstMaxProgNameLen : 63;
            const std::size_t length = script.take<std::uint8_t>() % (limit + 1);
            size = length + 1;
            if (withBuffer) {
                ptr = buffers->text.place(size, 0);
                for (std::size_t i = 0; i < length; ++i) {
                    const auto c = script.take<unsigned char>();
                    ptr[i] = c != 0 ? c : 'x';
                }
                std::memcpy(inputCopy, ptr, size);
            } else {
                for (std::size_t i = 0; i < length; ++i)
                    script.take<unsigned char>();
            }
        } else if (withBuffer) {
            GuardedBuffer& memory = size != 0 ? buffers->text : buffers->nothing;
            ptr = memory.place(size, kTextFill);
            if (opcode == effProcessEvents)
                std::memset(ptr, 0, size);
        }
        if (opcode == effSetChunk)
            value = static_cast<VstIntPtr>(ptr != nullptr ? size : 0);

        effect_->dispatcher(effect_, opcode, index, value, ptr, opt);

        if (opcode == effClose) {
            effect_ = nullptr;  // the module freed the instance
            return;
        }
        if (ptr == nullptr)
            return;
        GuardedBuffer& memory = size != 0 ? buffers->text : buffers->nothing;
        FUZZ_CHECK(memory.headUntouched(), "opcode %d wrote before its buffer", opcode);
        if (readsText(opcode))
            FUZZ_CHECK(std::memcmp(inputCopy, ptr, size) == 0, "opcode %d wrote into its input text", opcode);
        if (opcode == effGetParamName && index != kParamNameLongIndex)
            FUZZ_CHECK(ptr[kVstMaxParamStrLen + 1] == kTextFill, "effGetParamName %d wrote a 10th byte", index);
    }

    void setParameter(ScriptReader& script)
    {
        const VstInt32 index = takeIndex(script);
        const float value = script.take<float>();
        if (!open())
            return;
        effect_->setParameter(effect_, index, value);
        if (index >= 0 && index < 6)
            stored_[index] = value;
    }

    void getParameter(ScriptReader& script)
    {
        const VstInt32 index = takeIndex(script);
        if (!open())
            return;
        const float got = effect_->getParameter(effect_, index);
        const float expected = index >= 0 && index < 6 ? stored_[index] : 0.0f;
        FUZZ_CHECK(std::memcmp(&got, &expected, sizeof got) == 0 || (std::isnan(got) && std::isnan(expected)),
                   "getParameter(%d) returned %g, not the stored %g", index, got, expected);
    }

    void process(ScriptReader& script)
    {
        const auto rawFrames = script.take<std::int16_t>();
        // Mostly short blocks, which keep the scripts fast; one count in sixteen up to kMaxFrames.
        const VstInt32 frames = rawFrames < 0                    ? rawFrames
                                : (rawFrames & 0x0f00) == 0x0f00 ? rawFrames % (kMaxFrames + 1)
                                                                 : rawFrames % 257;
        const auto audio = script.take<std::uint8_t>();
        const bool inPlace = (audio & 4) != 0;
        if (!open())
            return;
        const std::size_t count = frames > 0 ? static_cast<std::size_t>(frames) : 0;
        float* in = buffers->input.placeFloats(count, 0);
        std::uint32_t noise = 0x9e3779b9u ^ static_cast<std::uint32_t>(rawFrames);
        for (std::size_t i = 0; i < count; ++i) {
            switch (audio & 3) {
            case 0:
                in[i] = script.remaining() >= 4 ? script.take<float>() : 0.0f;
                break;
            case 1:
                in[i] = 0.0f;
                break;
            case 2:
                noise = noise * 1664525u + 1013904223u;
                in[i] = static_cast<float>(static_cast<std::int32_t>(noise)) / 2147483648.0f;
                break;
            default:
                in[i] = static_cast<float>(0.3 * std::sin(0.05 * static_cast<double>(i)));
                break;
            }
        }
        float inputCopy[kMaxFrames];
        std::memcpy(inputCopy, in, count * sizeof(float));
        // In place, the first output is the input buffer: the second output alone shows a frame
        // left unwritten.
        float* out0 = inPlace ? in : buffers->output0.placeFloats(count, kUnwritten);
        float* out1 = buffers->output1.placeFloats(count, kUnwritten);
        float* unread = reinterpret_cast<float*>(buffers->nothing.place(0, 0));
        float* inputs[2] = {in, unread};
        float* outputs[2] = {out0, out1};
        effect_->processReplacing(effect_, inputs, outputs, frames);

        FUZZ_CHECK(buffers->input.headUntouched() && buffers->output0.headUntouched() &&
                       buffers->output1.headUntouched(),
                   "processReplacing(%d) wrote before a buffer", frames);
        if (!inPlace)
            FUZZ_CHECK(std::memcmp(in, inputCopy, count * sizeof(float)) == 0,
                       "processReplacing(%d) wrote into its input", frames);
        for (std::size_t i = 0; i < count; ++i) {
            std::uint32_t first, second;
            std::memcpy(&first, &out0[i], sizeof first);
            std::memcpy(&second, &out1[i], sizeof second);
            FUZZ_CHECK(second != kUnwritten && first != kUnwritten, "processReplacing(%d) left frame %zu unwritten",
                       frames, i);
            FUZZ_CHECK(std::isfinite(out1[i]), "processReplacing(%d) wrote %g at frame %zu", frames, out1[i], i);
            FUZZ_CHECK(first == second, "processReplacing(%d): the outputs differ at frame %zu", frames, i);
        }
    }

    void close()
    {
        if (effect_ != nullptr)
            effect_->dispatcher(effect_, effClose, 0, 0, nullptr, 0.0f);
        effect_ = nullptr;
    }

private:
    static constexpr VstInt32 kParamNameLongIndex = 4;  // "POWER AMP", one byte more than the bound

    static VstInt32 takeIndex(ScriptReader& script)
    {
        const auto choice = script.take<std::uint8_t>();
        return choice < 224 ? static_cast<VstInt32>(choice % 8) - 1 : script.take<VstInt32>();
    }

    // The instance the operations go to; a new one after effClose.
    bool open()
    {
        if (effect_ == nullptr) {
            effect_ = moduleEntry(fuzzHost);
            FUZZ_CHECK(effect_ != nullptr, "the entry gave no instance");
            for (float& value : stored_)
                value = 0.5f;
        }
        return true;
    }

    AEffect* effect_ = nullptr;
    float stored_[6];
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    void* module = dlopen(DROVASK_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", DROVASK_MODULE_PATH, dlerror());
        std::exit(1);
    }
    moduleEntry = reinterpret_cast<Entry>(dlsym(module, "VSTPluginMain"));
    if (moduleEntry == nullptr) {
        std::fprintf(stderr, "%s has no VSTPluginMain\n", DROVASK_MODULE_PATH);
        std::exit(1);
    }
    buffers = new Buffers;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ScriptReader script(data, size);
    Session session;
    for (int operation = 0; operation < kMaxOperations && !script.done(); ++operation) {
        switch (script.take<std::uint8_t>() % 4) {
        case 0:
            session.dispatch(script);
            break;
        case 1:
            session.setParameter(script);
            break;
        case 2:
            session.getParameter(script);
            break;
        default:
            session.process(script);
            break;
        }
    }
    return 0;
}
