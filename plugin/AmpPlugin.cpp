// SPDX-License-Identifier: GPL-3.0-or-later
#include "plugin/AmpPlugin.h"

#include <new>

#include "product/Identity.h"

namespace {

// The index comes signed from the host, so negative values are refused too. On refusal the callers
// leave their buffer or parameter untouched, and getParameter returns 0.
bool isParameterIndex(VstInt32 index) { return index >= 0 && index < kNumParams; }

// Copies a text and its terminator whole.
void copyWholeText(char* destination, const char* source)
{
    // The test follows the copy, so the terminator is written too, even for an empty source; the
    // destination needs the text's length plus one byte.
    do
        *destination++ = *source;
    while (*source++ != 0);
}

}  // namespace

AmpPlugin::AmpPlugin(audioMasterCallback audioMaster) : AudioEffectX(audioMaster, 1, kNumParams)
{
    setNumInputs(2);
    setNumOutputs(2);
    setUniqueID(kUniqueId);
    canProcessReplacing(true);
    // The array has no initialiser in the class, so the values are set here, before the host holds
    // the object.
    for (std::atomic<double>& value : params)
        value.store(kParameterDefault, std::memory_order_relaxed);
    copyBoundedText(programName, kProgramName, kVstMaxProgNameLen);
}

AmpPlugin::~AmpPlugin() = default;

void AmpPlugin::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames)
{
    // One snapshot serves the whole block: a parameter written during rendering takes effect at
    // the next one.
    double values[kNumParams];
    for (int i = 0; i < kNumParams; ++i)
        values[i] = params[i].load(std::memory_order_relaxed);
    // The chain is mono in, stereo out: of the two declared inputs only the first is read.
    oversampling = chain.render(values, sampleRate, inputs[0], outputs[0], outputs[1], sampleFrames);
}

void AmpPlugin::setParameter(VstInt32 index, float value)
{
    // Widening float to double is exact, so getParameter hands back the very float that was set.
    if (isParameterIndex(index))
        params[index].store(value, std::memory_order_relaxed);
}

float AmpPlugin::getParameter(VstInt32 index)
{
    return isParameterIndex(index) ? static_cast<float>(params[index].load(std::memory_order_relaxed)) : 0.0f;
}

void AmpPlugin::setProgramName(char* name) { copyBoundedText(programName, name, kVstMaxProgNameLen); }

void AmpPlugin::getProgramName(char* name) { copyBoundedText(name, programName, kVstMaxProgNameLen); }

void AmpPlugin::getParameterLabel(VstInt32 index, char* label)
{
    if (isParameterIndex(index))
        label[0] = 0;
}

void AmpPlugin::getParameterDisplay(VstInt32 index, char* text)
{
    if (isParameterIndex(index)) {
        const double value = params[index].load(std::memory_order_relaxed);
        // Scaled as a double and narrowed afterwards; with a displayScale of 10, a stored 0.5 is
        // shown from 5.
        float2string(static_cast<float>(value * kParameters[index].displayScale), text, kVstMaxParamStrLen);
    }
}

void AmpPlugin::getParameterName(VstInt32 index, char* text)
{
    // "POWER AMP" needs 10 bytes, one more than the interface's nominal 8 + 1; hosts pass larger
    // buffers for these texts, and a cut name would look broken.
    if (isParameterIndex(index))
        copyWholeText(text, kParameters[index].name);
}

bool AmpPlugin::getEffectName(char* name)
{
    copyBoundedText(name, kEffectName, kVstMaxEffectNameLen);
    return true;
}

bool AmpPlugin::getVendorString(char* text)
{
    copyBoundedText(text, kVendorName, kVstMaxVendorStrLen);
    return true;
}

bool AmpPlugin::getProductString(char* text)
{
    copyBoundedText(text, kProductName, kVstMaxProductStrLen);
    return true;
}

VstInt32 AmpPlugin::getVendorVersion() { return kVendorVersion; }

AudioEffect* createEffectInstance(audioMasterCallback audioMaster)
{
    // Running out of memory, for the object or within its constructor, becomes a null result
    // instead of an exception passing into the caller. Otherwise the caller owns the new instance.
    try {
        return new AmpPlugin(audioMaster);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
