#pragma once
// The floating-point state the signal path computes in: set when a host calls into a module, the
// host's own given back when the call returns. Each plug-in format puts one guard at each entry
// through which the host calls it (VST: the exported entry and the AEffect record's functions;
// LV2: the descriptor's functions), so the output has the same bits whatever the host did to its
// thread.
//
// On x86 the module runs with round-to-nearest, every exception masked, the x87 unit at 64-bit
// precision (control word 0x37f: the Windows runtimes' exp, pow, sin and cos compute on it, and
// Windows hosts run at 53-bit precision) and MXCSR 0x1f80 (no flush-to-zero, no
// denormals-are-zero). Each register is loaded only when the host's differs. On return the x87
// control word and the whole MXCSR, its exception flags included, are the host's again. Elsewhere
// the guard keeps the rounding mode to nearest through <cfenv>.
//
// The guard touches nothing but its own fields, so it may outlive the instance it guards (VST's
// effClose and LV2's cleanup delete it inside the guarded call).

#if defined(__i386__) || defined(__x86_64__)
#include <cstdint>
#else
#include <cfenv>
#endif

class FloatingPointState {
public:
#if defined(__i386__) || defined(__x86_64__)
    static constexpr std::uint16_t kX87Control = 0x37f;    // nearest, 64-bit precision, all masked
    static constexpr std::uint16_t kX87Masks = 0x3f;       // the six exception masks
    static constexpr std::uint32_t kMxcsr = 0x1f80;        // nearest, all masked, no FTZ or DAZ
    static constexpr std::uint32_t kMxcsrFlags = 0x3f;     // the six sticky exception flags

    FloatingPointState()
    {
        __asm__ __volatile__("fnstcw %0" : "=m"(hostX87Control));
        __asm__ __volatile__("stmxcsr %0" : "=m"(hostMxcsr));
        if (hostX87Control != kX87Control) {
            const std::uint16_t control = kX87Control;
            __asm__ __volatile__("fldcw %0" : : "m"(control) : "memory");
        }
        // The host's exception flags may stay while the module computes: they change no result.
        if ((hostMxcsr & ~kMxcsrFlags) != kMxcsr) {
            const std::uint32_t value = kMxcsr;
            __asm__ __volatile__("ldmxcsr %0" : : "m"(value) : "memory");
        }
    }

    ~FloatingPointState()
    {
        if (hostX87Control != kX87Control) {
            // x87 exceptions are raised at the next x87 instruction after their flag is set: a flag
            // the module raised while masked would fault in the host once its unmasked exceptions
            // are back.
            if ((hostX87Control & kX87Masks) != kX87Masks)
                __asm__ __volatile__("fnclex" : : : "memory");
            __asm__ __volatile__("fldcw %0" : : "m"(hostX87Control) : "memory");
        }
        __asm__ __volatile__("ldmxcsr %0" : : "m"(hostMxcsr) : "memory");
    }

private:
    std::uint16_t hostX87Control;
    std::uint32_t hostMxcsr;
#elif defined(FE_TONEAREST)
    FloatingPointState() : hostRounding(std::fegetround())
    {
        if (hostRounding != FE_TONEAREST)
            std::fesetround(FE_TONEAREST);
    }

    ~FloatingPointState()
    {
        if (hostRounding != FE_TONEAREST)
            std::fesetround(hostRounding);
    }

private:
    int hostRounding;
#else
public:
    FloatingPointState() {}
#endif

public:
    FloatingPointState(const FloatingPointState&) = delete;
    FloatingPointState& operator=(const FloatingPointState&) = delete;
};
