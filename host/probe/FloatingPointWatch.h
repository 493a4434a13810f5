// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The host thread's floating-point state in the probe: set before the module is loaded, and
// checked after every call into the plug-in, which must give it back as it found it. On x86 the
// state is the x87 control word and MXCSR; other processors have nothing to set or check here.
//
// The checks sit in the effect's record: watch() puts a checking function in front of each entry
// (dispatcher, processReplacing, processDoubleReplacing, setParameter, getParameter), so every call
// that the loader, the block runner or the info reader makes through the record is checked. The
// plug-in never reads its own record's entries back, so the calls reach it unchanged.

#include <cstddef>
#include <cstdint>
#include <string>

#include "vst/AEffect.h"

class FloatingPointWatch {
public:
    // Whether this processor has a state that the probe can set and check.
    static bool available();

    static std::uint16_t x87Control();
    static std::uint32_t mxcsr();
    static void setX87Control(std::uint16_t control);
    static void setMxcsr(std::uint32_t value);

    struct State {
        std::uint16_t x87Control = 0;
        std::uint32_t mxcsr = 0;
    };
    static State present();

    // Routes the effect's entries through checks (one effect at a time).
    static void watch(AEffect* effect);

    // Compares the thread's state after a call named by what with the state before it; the first
    // change is kept for the report. A call not made through the record (loading the module and
    // its exported entry) is checked here by its caller.
    static void check(const char* what, const State& before);

    static std::size_t callsChecked();
    // Empty while every check found the host's state; otherwise what changed, and after which call.
    static const std::string& firstChange();
};
