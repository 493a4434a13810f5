// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Base class of a VST 2.4 effect: owns the AEffect record handed to the host, routes the host's
// calls through it to virtual operations, and gives the default answer to every request that a
// derived class does not override.

#include "vst/AEffect.h"

class AudioEffect {
public:
    AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);
    virtual ~AudioEffect();

    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    AEffect* getAeffect() { return &cEffect; }

    // Host requests. Text arguments point to the host's buffer.
    virtual VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);

    virtual void open() {}
    virtual void close() {}
    virtual void suspend() {}
    virtual void resume() {}

    virtual void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames);
    virtual void processDoubleReplacing(double** inputs, double** outputs, VstInt32 sampleFrames);

    virtual void setParameter(VstInt32 index, float value);
    virtual float getParameter(VstInt32 index);

    virtual void setProgram(VstInt32 program);
    virtual VstInt32 getProgram() { return curProgram; }
    virtual void setProgramName(char* name);
    virtual void getProgramName(char* name);

    virtual void getParameterLabel(VstInt32 index, char* label);
    virtual void getParameterDisplay(VstInt32 index, char* text);
    virtual void getParameterName(VstInt32 index, char* text);

    virtual void setSampleRate(float newSampleRate) { sampleRate = newSampleRate; }
    virtual void setBlockSize(VstInt32 newBlockSize) { blockSize = newBlockSize; }
    float getSampleRate() const { return sampleRate; }
    VstInt32 getBlockSize() const { return blockSize; }

    virtual VstInt32 getChunk(void** data, bool isPreset);
    virtual VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset);

    void setUniqueID(VstInt32 id) { cEffect.uniqueID = id; }
    void setNumInputs(VstInt32 inputs) { cEffect.numInputs = inputs; }
    void setNumOutputs(VstInt32 outputs) { cEffect.numOutputs = outputs; }
    void canProcessReplacing(bool state);
    void setInitialDelay(VstInt32 delay) { cEffect.initialDelay = delay; }

    // Writes value as decimal text of at most maxLen characters plus a terminator: the integer
    // part, a point, then fraction digits cut (not rounded) from the exact binary value until the
    // text is maxLen characters long.
    static void float2string(float value, char* text, VstInt32 maxLen);

protected:
    float sampleRate = 44100.0f;
    VstInt32 blockSize = 1024;
    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 curProgram = 0;
    audioMasterCallback audioMaster;
    AEffect cEffect;
};

// Copies at most maxLen characters of source, fills the rest of the maxLen with zero bytes and
// writes a terminator at position maxLen: maxLen + 1 bytes in all.
void copyBoundedText(char* destination, const char* source, VstInt32 maxLen);
