// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The host side of the plug-in's callback: an offline host with no time line, no MIDI, no editor
// and no automation. It tells its VST version (2400) and its name, and answers 0 to the rest.

#include "vst/AEffect.h"

VstIntPtr VSTCALLBACK hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                   float opt);
