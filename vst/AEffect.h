// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The VST 2.4 effect record and the basic types of the binary interface, laid out as hosts
// expect them on Linux x86-64, Windows x86-64 and Windows 32-bit x86.

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
// Spelled out because on 32-bit x86 caller and callee must agree on who clears the stack; a build
// set to another default convention would corrupt it on each call. 64-bit Windows has one standard
// convention and ignores the keyword.
#define VSTCALLBACK __cdecl
#else
#define VSTCALLBACK
#endif

using VstInt32 = std::int32_t;
using VstIntPtr = std::intptr_t;

// Declared ahead of its definition because the function types below take an AEffect pointer, while
// the record itself holds members of those types.
struct AEffect;

using audioMasterCallback = VstIntPtr(VSTCALLBACK*)(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                                    VstIntPtr value, void* ptr, float opt);
using AEffectDispatcherProc = VstIntPtr(VSTCALLBACK*)(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                                      VstIntPtr value, void* ptr, float opt);
using AEffectProcessProc = void(VSTCALLBACK*)(AEffect* effect, float** inputs, float** outputs,
                                              VstInt32 sampleFrames);
using AEffectProcessDoubleProc = void(VSTCALLBACK*)(AEffect* effect, double** inputs, double** outputs,
                                                    VstInt32 sampleFrames);
using AEffectSetParameterProc = void(VSTCALLBACK*)(AEffect* effect, VstInt32 index, float parameter);
using AEffectGetParameterProc = float(VSTCALLBACK*)(AEffect* effect, VstInt32 index);

// Four characters packed with the first one in the most significant byte.
constexpr VstInt32 fourCharCode(char a, char b, char c, char d)
{
    // Each char passes through unsigned char first, so a value of 0x80 or more is not
    // sign-extended over the higher bytes. The shifts are done unsigned, which keeps the top byte
    // clear of signed overflow.
    return static_cast<VstInt32>((static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 24) |
                                 (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 16) |
                                 (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8) |
                                 static_cast<std::uint32_t>(static_cast<unsigned char>(d)));
}

// The bytes 0x56, 0x73, 0x74 and 0x50 pack to 0x56737450.
constexpr VstInt32 kEffectMagic = fourCharCode('V', 's', 't', 'P');
constexpr VstInt32 kVstVersion = 2400;

// These limits do not count the terminator that copyBoundedText adds: with a limit of 24 it writes
// 25 bytes.
constexpr VstInt32 kVstMaxProgNameLen = 24;
constexpr VstInt32 kVstMaxParamStrLen = 8;
constexpr VstInt32 kVstMaxVendorStrLen = 64;
constexpr VstInt32 kVstMaxProductStrLen = 64;
constexpr VstInt32 kVstMaxEffectNameLen = 32;

// Single bits combined in AEffect::flags. The values are part of the binary interface, so the gaps
// between them must stay.
enum VstAEffectFlags : VstInt32 {
    effFlagsHasEditor = 1 << 0,
    effFlagsCanReplacing = 1 << 4,
    effFlagsProgramChunks = 1 << 5,
    effFlagsIsSynth = 1 << 8,
    effFlagsNoSoundInStop = 1 << 9,
    effFlagsCanDoubleReplacing = 1 << 12,
};

#if defined(_WIN32) || defined(__GNUC__)
#pragma pack(push, 8)
#endif

// Order, width and packing of the members are fixed by the interface: a member added, moved or
// resized shifts everything after it for the host.
struct AEffect {
    VstInt32 magic;
    // With 8-byte pointers, four padding bytes follow magic and put this at offset 8; with 4-byte
    // pointers it follows directly at 4.
    AEffectDispatcherProc dispatcher;
    AEffectProcessProc process;  // accumulating processing, deprecated by VST 2.4
    AEffectSetParameterProc setParameter;
    AEffectGetParameterProc getParameter;
    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 numInputs;
    VstInt32 numOutputs;
    // Ends at offset 60 in the 64-bit layout, so four more padding bytes bring resvd1 to 64.
    VstInt32 flags;
    VstIntPtr resvd1;
    VstIntPtr resvd2;
    VstInt32 initialDelay;
    VstInt32 realQualities;
    VstInt32 offQualities;
    float ioRatio;
    void* object;  // the AudioEffect instance behind this record
    void* user;
    VstInt32 uniqueID;
    VstInt32 version;
    AEffectProcessProc processReplacing;
    AEffectProcessDoubleProc processDoubleReplacing;
    // Fills the record to its fixed size: 136 + 56 = 192 bytes in 64-bit builds, 88 + 56 = 144 in
    // 32-bit ones.
    char future[56];
};

#if defined(_WIN32) || defined(__GNUC__)
#pragma pack(pop)
#endif

#if INTPTR_MAX == INT64_MAX
static_assert(sizeof(AEffect) == 192, "AEffect must match the 64-bit binary interface");
// The chosen fields sit behind the padding and the pointer groups, where a wrong packing or type
// width would show first.
static_assert(offsetof(AEffect, dispatcher) == 8 && offsetof(AEffect, numPrograms) == 40 &&
                  offsetof(AEffect, resvd1) == 64 && offsetof(AEffect, object) == 96 &&
                  offsetof(AEffect, uniqueID) == 112 && offsetof(AEffect, processReplacing) == 120,
              "AEffect field offsets must match the 64-bit binary interface");
#else
static_assert(sizeof(AEffect) == 144, "AEffect must match the 32-bit binary interface");
static_assert(offsetof(AEffect, dispatcher) == 4 && offsetof(AEffect, numPrograms) == 20 &&
                  offsetof(AEffect, resvd1) == 40 && offsetof(AEffect, object) == 64 &&
                  offsetof(AEffect, uniqueID) == 72 && offsetof(AEffect, processReplacing) == 80,
              "AEffect field offsets must match the 32-bit binary interface");
#endif
