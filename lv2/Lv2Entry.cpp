// SPDX-License-Identifier: GPL-3.0-or-later
// The module's one export, lv2_descriptor, and the descriptor's functions, each handing the call
// to the AmpLv2Plugin instance in the module's own floating-point state.

#include <lv2/core/lv2.h>

#include <new>

#include "dsp/FloatingPointState.h"
#include "lv2/AmpLv2Plugin.h"
#include "lv2/PortTable.h"

namespace {

// Joins LV2's C function table to AmpLv2Plugin: instantiate makes the object whose pointer the
// host keeps as its handle, the later calls cast it back, and cleanup deletes it, after which the
// handle is dead.
AmpLv2Plugin* pluginOf(LV2_Handle instance) { return static_cast<AmpLv2Plugin*>(instance); }

LV2_Handle instantiate(const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const*)
{
    const FloatingPointState state;
    try {
        return new AmpLv2Plugin(sampleRate);
    } catch (const std::bad_alloc&) {
        // Null tells the host that instantiation failed; bad_alloc must not cross the C interface.
        return nullptr;
    }
}

void connectPort(LV2_Handle instance, uint32_t port, void* data) { pluginOf(instance)->connectPort(port, data); }

void activate(LV2_Handle instance)
{
    const FloatingPointState state;
    pluginOf(instance)->activate();
}

void run(LV2_Handle instance, uint32_t frames)
{
    const FloatingPointState state;
    pluginOf(instance)->run(frames);
}

// Nothing to do: activate does the reset.
void deactivate(LV2_Handle) {}

void cleanup(LV2_Handle instance)
{
    const FloatingPointState state;
    delete pluginOf(instance);
}

// Null means that the extension is not supported.
const void* extensionData(const char*) { return nullptr; }

const LV2_Descriptor kDescriptor = {
    kPluginUri, instantiate, connectPort, activate, run, deactivate, cleanup, extensionData,
};

}  // namespace

// Hosts count index up from 0 until they get null, so they find one plug-in.
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) { return index == 0 ? &kDescriptor : nullptr; }
