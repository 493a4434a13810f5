// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/probe/FloatingPointWatch.h"

#include <cstdio>

namespace {

#if defined(__i386__) || defined(__x86_64__)
// A constant rather than a macro, so that watch and check can return early with ordinary tests
// while their bodies compile on every processor.
constexpr bool kX86 = true;
#else
constexpr bool kX86 = false;
#endif

// Calls compared so far, counted on after a change has been found as well.
std::size_t checks = 0;
// Empty until a check finds a difference, then fixed: check uses it both as the report and as the
// mark that one exists.
std::string change;

// The plug-in's own entries, saved by watch for the checking functions below to call. There is one
// set for the whole program, which is why only one effect can be watched at a time.
AEffectDispatcherProc pluginDispatcher = nullptr;
AEffectProcessProc pluginProcessReplacing = nullptr;
AEffectProcessDoubleProc pluginProcessDoubleReplacing = nullptr;
AEffectSetParameterProc pluginSetParameter = nullptr;
AEffectGetParameterProc pluginGetParameter = nullptr;

// Pads with zeros to at least the given digits: 0x37f with 4 digits gives 0x037f. A 32-bit value
// takes ten characters at most, so four or eight digits fit the buffer.
std::string hex(unsigned value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*x", digits, value);
    return text;
}

// Like the other checking functions, reads the state right before the call and hands it to check
// afterwards, then returns the plug-in's result untouched. The opcode goes into the label, so a
// report can tell one dispatcher call from another.
VstIntPtr VSTCALLBACK checkedDispatcher(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                        float opt)
{
    const FloatingPointWatch::State before = FloatingPointWatch::present();
    const VstIntPtr result = pluginDispatcher(effect, opcode, index, value, ptr, opt);
    FloatingPointWatch::check(("dispatcher opcode " + std::to_string(opcode)).c_str(), before);
    return result;
}

void VSTCALLBACK checkedProcessReplacing(AEffect* effect, float** inputs, float** outputs, VstInt32 sampleFrames)
{
    const FloatingPointWatch::State before = FloatingPointWatch::present();
    pluginProcessReplacing(effect, inputs, outputs, sampleFrames);
    FloatingPointWatch::check("processReplacing", before);
}

void VSTCALLBACK checkedProcessDoubleReplacing(AEffect* effect, double** inputs, double** outputs,
                                               VstInt32 sampleFrames)
{
    const FloatingPointWatch::State before = FloatingPointWatch::present();
    pluginProcessDoubleReplacing(effect, inputs, outputs, sampleFrames);
    FloatingPointWatch::check("processDoubleReplacing", before);
}

void VSTCALLBACK checkedSetParameter(AEffect* effect, VstInt32 index, float value)
{
    const FloatingPointWatch::State before = FloatingPointWatch::present();
    pluginSetParameter(effect, index, value);
    FloatingPointWatch::check("setParameter", before);
}

float VSTCALLBACK checkedGetParameter(AEffect* effect, VstInt32 index)
{
    const FloatingPointWatch::State before = FloatingPointWatch::present();
    const float value = pluginGetParameter(effect, index);
    FloatingPointWatch::check("getParameter", before);
    return value;
}

}  // namespace

bool FloatingPointWatch::available() { return kX86; }

std::uint16_t FloatingPointWatch::x87Control()
{
    // Stays 0 on processors without this register, so that two states taken there compare equal.
    std::uint16_t control = 0;
#if defined(__i386__) || defined(__x86_64__)
    // The form without a wait stores the control word without first raising pending x87
    // exceptions.
    __asm__ __volatile__("fnstcw %0" : "=m"(control));
#endif
    return control;
}

std::uint32_t FloatingPointWatch::mxcsr()
{
    std::uint32_t value = 0;
#if defined(__i386__) || defined(__x86_64__)
    __asm__ __volatile__("stmxcsr %0" : "=m"(value));
#endif
    return value;
}

void FloatingPointWatch::setX87Control(std::uint16_t control)
{
#if defined(__i386__) || defined(__x86_64__)
    __asm__ __volatile__("fldcw %0" : : "m"(control) : "memory");
#else
    (void)control;
#endif
}

void FloatingPointWatch::setMxcsr(std::uint32_t value)
{
#if defined(__i386__) || defined(__x86_64__)
    // The instruction faults when reserved bits are set, so the caller must pass a valid value;
    // the probe's option parser limits it to 0xffff.
    __asm__ __volatile__("ldmxcsr %0" : : "m"(value) : "memory");
#else
    (void)value;
#endif
}

FloatingPointWatch::State FloatingPointWatch::present()
{
    State state;
    state.x87Control = x87Control();
    state.mxcsr = mxcsr();
    return state;
}

// Call it once for an effect: a second call would save the checking functions as the plug-in's
// own, and they would then call themselves without end.
void FloatingPointWatch::watch(AEffect* effect)
{
    if (!kX86 || effect == nullptr)
        return;
    pluginDispatcher = effect->dispatcher;
    pluginProcessReplacing = effect->processReplacing;
    pluginProcessDoubleReplacing = effect->processDoubleReplacing;
    pluginSetParameter = effect->setParameter;
    pluginGetParameter = effect->getParameter;
    // A null entry stays null, so callers that test for a missing function, as render does with
    // processReplacing, still see it missing.
    effect->dispatcher = pluginDispatcher != nullptr ? checkedDispatcher : nullptr;
    effect->processReplacing = pluginProcessReplacing != nullptr ? checkedProcessReplacing : nullptr;
    effect->processDoubleReplacing = pluginProcessDoubleReplacing != nullptr ? checkedProcessDoubleReplacing : nullptr;
    effect->setParameter = pluginSetParameter != nullptr ? checkedSetParameter : nullptr;
    effect->getParameter = pluginGetParameter != nullptr ? checkedGetParameter : nullptr;
}

// Only compares and records; the state is not put back, so a later call starts from whatever the
// earlier one left.
void FloatingPointWatch::check(const char* what, const State& before)
{
    if (!kX86)
        return;
    const State after = present();
    ++checks;
    // Whole registers are compared. MXCSR holds sticky exception flags beside its control bits, so
    // a newly raised flag counts as a change too.
    if ((after.x87Control == before.x87Control && after.mxcsr == before.mxcsr) || !change.empty())
        return;
    change = "after " + std::string(what) + " (call " + std::to_string(checks) + ") the x87 control word is " +
             hex(after.x87Control, 4) + " and MXCSR " + hex(after.mxcsr, 4) + ", where the host had " +
             hex(before.x87Control, 4) + " and " + hex(before.mxcsr, 4);
}

std::size_t FloatingPointWatch::callsChecked() { return checks; }

const std::string& FloatingPointWatch::firstChange() { return change; }
