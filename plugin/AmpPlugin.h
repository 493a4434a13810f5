// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstdint>

#include "chain/AmpChain.h"
#include "product/Parameters.h"
#include "vst/AudioEffectX.h"

// The guitar-amplifier effect as a VST 2.4 plug-in: six parameters, one program, the identity
// texts, and the chain, to which processReplacing hands every block.
class AmpPlugin : public AudioEffectX {
public:
    explicit AmpPlugin(audioMasterCallback audioMaster);
    ~AmpPlugin() override;

    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;

    void setParameter(VstInt32 index, float value) override;
    float getParameter(VstInt32 index) override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    void getParameterLabel(VstInt32 index, char* label) override;
    void getParameterDisplay(VstInt32 index, char* text) override;
    void getParameterName(VstInt32 index, char* text) override;
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    VstInt32 getVendorVersion() override;

    // The host writes these from any thread while processReplacing reads them on the audio thread:
    // relaxed atomics, the same plain loads and stores on x86, without a lock and without the data
    // race that plain doubles would be. processReplacing reads each once per block.
    std::atomic<double> params[kNumParams];
    char programName[kVstMaxProgNameLen + 1];
    AmpChain chain;
    std::uint32_t oversampling = 2;
};

static_assert(std::atomic<double>::is_always_lock_free, "parameters must never take a lock");

AudioEffect* createEffectInstance(audioMasterCallback audioMaster);
