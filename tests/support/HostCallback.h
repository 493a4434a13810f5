// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The host as a plug-in under test sees it: one callback that answers audioMasterVersion with a
// chosen version (2400 unless a test says otherwise) and 0 to every other request, and remembers
// the first calls it got. It allocates nothing, so that it may be called while allocations are
// counted or from processReplacing.

#include <cstddef>

#include "vst/AEffect.h"
#include "vst/Opcodes.h"

namespace drovask_test {

struct HostCall {
    AEffect* effect;
    VstInt32 opcode;
    VstInt32 index;
    VstIntPtr value;
    void* ptr;
    float opt;
};

class HostCallback {
public:
    static constexpr std::size_t kKeptCalls = 64;

    static VstIntPtr VSTCALLBACK answer(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                        float opt)
    {
        Log& log = state();
        if (log.count < kKeptCalls)
            log.calls[log.count] = HostCall{effect, opcode, index, value, ptr, opt};
        ++log.count;
        return opcode == audioMasterVersion ? log.version : 0;
    }

    // Forgets the calls so far; later version queries get `version` (0: a host too old to answer).
    static void reset(VstIntPtr version = kVstVersion)
    {
        state().count = 0;
        state().version = version;
    }

    // Every call since the last reset, kept or not.
    static std::size_t callCount() { return state().count; }
    // One of the first kKeptCalls calls since the last reset.
    static const HostCall& call(std::size_t i) { return state().calls[i]; }

private:
    struct Log {
        HostCall calls[kKeptCalls];
        std::size_t count = 0;
        VstIntPtr version = kVstVersion;
    };
    static Log& state()
    {
        static Log log;
        return log;
    }
};

}  // namespace drovask_test
