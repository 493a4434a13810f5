// SPDX-License-Identifier: GPL-3.0-or-later
// A plug-in whose entry refuses to create an instance.

#include "vst/AEffect.h"

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback) { return nullptr; }
