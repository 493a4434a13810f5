#pragma once

#include <cstdint>

#include "plugin/AmpChain.h"
#include "vst/AudioEffectX.h"

enum AmpParameter : VstInt32 {
    kParamDrive = 0,
    kParamBass = 1,
    kParamMid = 2,
    kParamTreble = 3,
    kParamPowerAmp = 4,
    kParamMaster = 5,
    kNumParams = 6,
};

// The guitar-amplifier effect: six parameters, one program, the chain, and the block renderer.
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

    double params[kNumParams];
    char programName[kVstMaxProgNameLen + 1];
    AmpChain chain;
    std::uint32_t oversampling = 2;

private:
    void refreshSettings(double hostRate);
};

AudioEffect* createEffectInstance(audioMasterCallback audioMaster);
