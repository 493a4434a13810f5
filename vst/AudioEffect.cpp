// SPDX-License-Identifier: GPL-3.0-or-later
#include "vst/AudioEffect.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "dsp/FloatingPointState.h"
#include "vst/Opcodes.h"

namespace {

// Every call from the host runs in the module's floating-point state (dsp/FloatingPointState.h).

VstIntPtr VSTCALLBACK dispatchEffect(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                     void* ptr, float opt)
{
    auto* instance = static_cast<AudioEffect*>(effect->object);
    // A record without an instance answers 0 to every opcode.
    if (instance == nullptr)
        return 0;
    // Declared ahead of the close branch so that it is still in scope while the instance is
    // deleted.
    const FloatingPointState state;
    // The dispatcher runs before the delete so that an overridden close() still finds the complete
    // derived object. The delete requires an instance created with new, and since the record is a
    // member of that instance, the effect pointer is dead once this returns.
    if (opcode == effClose) {
        instance->dispatcher(opcode, index, value, ptr, opt);
        delete instance;
        return 1;
    }
    return instance->dispatcher(opcode, index, value, ptr, opt);
}

void VSTCALLBACK processAccumulating(AEffect*, float**, float**, VstInt32)
{
    // Accumulating processing was dropped by VST 2.4; hosts use processReplacing.
}

// The virtual call reaches the derived class's processing; the base version leaves the output
// buffers as they are.
void VSTCALLBACK processReplacingEffect(AEffect* effect, float** inputs, float** outputs, VstInt32 sampleFrames)
{
    const FloatingPointState state;
    static_cast<AudioEffect*>(effect->object)->processReplacing(inputs, outputs, sampleFrames);
}

void VSTCALLBACK processDoubleReplacingEffect(AEffect* effect, double** inputs, double** outputs,
                                              VstInt32 sampleFrames)
{
    const FloatingPointState state;
    static_cast<AudioEffect*>(effect->object)->processDoubleReplacing(inputs, outputs, sampleFrames);
}

void VSTCALLBACK setParameterEffect(AEffect* effect, VstInt32 index, float value)
{
    const FloatingPointState state;
    static_cast<AudioEffect*>(effect->object)->setParameter(index, value);
}

float VSTCALLBACK getParameterEffect(AEffect* effect, VstInt32 index)
{
    const FloatingPointState state;
    return static_cast<AudioEffect*>(effect->object)->getParameter(index);
}

}  // namespace

AudioEffect::AudioEffect(audioMasterCallback audioMasterIn, VstInt32 programs, VstInt32 params)
    : numPrograms(programs), numParams(params), audioMaster(audioMasterIn)
{
    // Must come before the assignments below. It leaves flags, initialDelay and the reserved
    // fields at zero, so no capability is announced until a setter such as canProcessReplacing
    // turns it on.
    std::memset(&cEffect, 0, sizeof(cEffect));
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = dispatchEffect;
    cEffect.process = processAccumulating;
    cEffect.setParameter = setParameterEffect;
    cEffect.getParameter = getParameterEffect;
    cEffect.numPrograms = programs;
    cEffect.numParams = params;
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    cEffect.ioRatio = 1.0f;
    // Stored as an AudioEffect pointer, the type the callbacks cast it back to. Because the record
    // points at its own instance, a copied object would route calls to the original, which is why
    // copying is deleted.
    cEffect.object = this;
    cEffect.uniqueID = fourCharCode('N', 'o', 'E', 'f');
    cEffect.version = 1;
    cEffect.processReplacing = processReplacingEffect;
    cEffect.processDoubleReplacing = processDoubleReplacingEffect;
}

AudioEffect::~AudioEffect() = default;

// Changes only its own bit, so the other flags survive a call in either direction.
void AudioEffect::canProcessReplacing(bool state)
{
    if (state)
        cEffect.flags |= effFlagsCanReplacing;
    else
        cEffect.flags &= ~effFlagsCanReplacing;
}

void AudioEffect::processReplacing(float**, float**, VstInt32) {}
void AudioEffect::processDoubleReplacing(double**, double**, VstInt32) {}
void AudioEffect::setParameter(VstInt32, float) {}
float AudioEffect::getParameter(VstInt32) { return 0.0f; }

// An index out of range is ignored and the current program stays. With numPrograms 4, 0 to 3 are
// accepted; with 0, none is.
void AudioEffect::setProgram(VstInt32 program)
{
    if (program >= 0 && program < numPrograms)
        curProgram = program;
}

void AudioEffect::setProgramName(char*) {}
// The text defaults write just a terminator, so the host reads an empty string and not whatever
// its buffer held.
void AudioEffect::getProgramName(char* name) { *name = 0; }
void AudioEffect::getParameterLabel(VstInt32, char* label) { *label = 0; }
void AudioEffect::getParameterDisplay(VstInt32, char* text) { *text = 0; }
void AudioEffect::getParameterName(VstInt32, char* text) { *text = 0; }
VstInt32 AudioEffect::getChunk(void**, bool) { return 0; }
VstInt32 AudioEffect::setChunk(void*, VstInt32, bool) { return 0; }

// The meaning of the arguments depends on the opcode: value carries a program number, block size,
// on/off state or byte count, opt the sample rate, index a parameter number or the preset choice,
// and ptr a text buffer or chunk data. An override should pass opcodes it does not handle on to
// this version, or the virtual operations below are not reached.
VstIntPtr AudioEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
    case effOpen:
        open();
        return 0;
    case effClose:
        close();
        return 0;
    case effSetProgram:
        setProgram(static_cast<VstInt32>(value));
        return 0;
    case effGetProgram:
        return getProgram();
    case effSetProgramName:
        // The null test is made here for all text opcodes, so the text operations may write
        // through their pointer without checking it.
        if (text != nullptr)
            setProgramName(text);
        return 0;
    case effGetProgramName:
        if (text != nullptr)
            getProgramName(text);
        return 0;
    case effGetParamLabel:
        if (text != nullptr)
            getParameterLabel(index, text);
        return 0;
    case effGetParamDisplay:
        if (text != nullptr)
            getParameterDisplay(index, text);
        return 0;
    case effGetParamName:
        if (text != nullptr)
            getParameterName(index, text);
        return 0;
    case effSetSampleRate:
        setSampleRate(opt);
        return 0;
    case effSetBlockSize:
        setBlockSize(static_cast<VstInt32>(value));
        return 0;
    case effMainsChanged:
        if (value != 0)
            resume();
        else
            suspend();
        return 0;
    case effGetChunk:
        // Here ptr is the place where getChunk stores the address of its data, and the returned
        // number goes back to the host as it is.
        return ptr != nullptr ? getChunk(static_cast<void**>(ptr), index != 0) : 0;
    case effSetChunk:
        // The data pointer is passed on as received, null included, so an override has to check it
        // together with the byte count.
        return setChunk(ptr, static_cast<VstInt32>(value), index != 0);
    case effIdentify:
        return fourCharCode('N', 'v', 'E', 'f');
    default:
        // No editor (effEditGetRect, effEditOpen, ...) and nothing else: 0.
        return 0;
    }
}

// Source is read up to its terminator or maxLen characters, whichever comes first. "NaN" with
// maxLen 8 gives three letters, five zero bytes and the terminator at position 8. maxLen must not
// be negative.
void copyBoundedText(char* destination, const char* source, VstInt32 maxLen)
{
    VstInt32 i = 0;
    for (; i < maxLen && source[i] != 0; ++i)
        destination[i] = source[i];
    for (; i < maxLen; ++i)
        destination[i] = 0;
    destination[maxLen] = 0;
}

namespace {

// The decimal digits of a float's integer part (at most 39), least significant first, exactly:
// below 2^24 the value converts to an integer as it is; above, it is a 24-bit integer times a power
// of two, doubled digit by digit. No value is ever converted to a type it does not fit.
int integerDigits(double integerPart, char* digits)
{
    std::uint32_t mantissa;
    int doublings = 0;
    if (integerPart < 16777216.0) {
        mantissa = static_cast<std::uint32_t>(integerPart);
    } else {
        int exponent = 0;
        const double fraction = std::frexp(integerPart, &exponent);
        // frexp gives a fraction from 0.5 up to but not including 1, so scaling by 2^24 yields a
        // whole number for any value that came from a float. For 33554432 the fraction is 0.5 and
        // the exponent 26: mantissa 8388608, doubled twice.
        mantissa = static_cast<std::uint32_t>(std::ldexp(fraction, 24));
        doublings = exponent - 24;
    }
    int count = 0;
    // The test comes last so that zero still produces one digit.
    do {
        digits[count++] = static_cast<char>(mantissa % 10);
        mantissa /= 10;
    } while (mantissa != 0);
    for (; doublings > 0; --doublings) {
        int carry = 0;
        for (int i = 0; i < count; ++i) {
            // At most 9 * 2 + 1 = 19, so the carry is 0 or 1 and a pass adds at most one digit.
            // 85, stored as 5, 8, becomes 0, 7 with carry 1, then 0, 7, 1 for 170.
            const int doubled = digits[i] * 2 + carry;
            digits[i] = static_cast<char>(doubled % 10);
            carry = doubled / 10;
        }
        if (carry != 0)
            digits[count++] = static_cast<char>(carry);
    }
    // Only now do the entries become characters; the doubling above needs them as plain numbers.
    for (int i = 0; i < count; ++i)
        digits[i] = static_cast<char>('0' + digits[i]);
    return count;
}

}  // namespace

void AudioEffect::float2string(float value, char* text, VstInt32 maxLen)
{
    // A negative maximum writes nothing at all; zero writes only the terminator.
    if (maxLen < 1) {
        if (maxLen == 0)
            text[0] = 0;
        return;
    }
    // Tested first because NaN fails every comparison: it would pass the sign and infinity tests
    // and reach an integer conversion that is undefined for it.
    if (std::isnan(value)) {
        copyBoundedText(text, "NaN", maxLen);
        return;
    }
    char buffer[64];
    // The text is built in buffer: a longer maximum is cut to what it holds.
    if (maxLen > static_cast<VstInt32>(sizeof buffer) - 1)
        maxLen = static_cast<VstInt32>(sizeof buffer) - 1;
    int length = 0;
    double v = value;  // exact: every float is a double
    // Negative zero does not compare below zero, so it is written without a sign.
    if (v < 0.0) {
        buffer[length++] = '-';
        v = -v;
    }
    if (std::isinf(v)) {
        copyBoundedText(text, length != 0 ? "-Inf" : "Inf", maxLen);
        return;
    }
    const double integerPart = std::floor(v);
    double fraction = v - integerPart;  // exact for a float's value
    char digits[48];
    int digitCount = integerDigits(integerPart, digits);
    // Sign, integer digits and point must all fit, since a shortened integer part would read as a
    // different number. With maxLen 8, 1234567 becomes "1234567." while 12345678 needs nine
    // characters and becomes "Huge!", itself cut if maxLen is below 5.
    if (length + digitCount + 1 > maxLen) {
        copyBoundedText(text, "Huge!", maxLen);
        return;
    }
    // integerDigits delivers the lowest digit first, so they are taken from the end.
    while (digitCount > 0)
        buffer[length++] = digits[--digitCount];
    buffer[length++] = '.';
    // Fraction digits are cut from the exact expansion: each step multiplies a value of at most
    // 24 significant bits by ten, which stays exact in double precision.
    while (length < maxLen) {
        // fraction stays below 1, so the product is below 10 and its floor is a single digit. For
        // -2.75 and maxLen 8, the steps give 7, 5, then zeros: "-2.75000".
        fraction *= 10.0;
        const double digit = std::floor(fraction);
        buffer[length++] = static_cast<char>('0' + static_cast<int>(digit));
        fraction -= digit;
    }
    // length equals maxLen here, after any cut to 63, so maxLen + 1 bytes of text are written.
    std::memcpy(text, buffer, static_cast<std::size_t>(length));
    text[length] = 0;
}
