// SPDX-License-Identifier: GPL-3.0-or-later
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
// control word and the whole MXCSR, its exception flags included, are the host's again.
//
// On 64-bit ARM the module runs with FPCR 0: round-to-nearest, no flush-to-zero (FZ, FZ16), no
// default NaN (DN), IEEE half precision (AHP), every trap disabled, and the alternate handling of
// FEAT_AFP off (AH, FIZ, NEP; these bits read as zero and ignore writes on processors without it).
// On 32-bit ARM FPSCR's control bits are all clear likewise (the same modes, and the vector length
// and stride of VFP's short vectors at 1). The register is written only when the host's differs,
// and on return FPCR and the exception flags (FPSR; on 32-bit ARM the flags in FPSCR) are the
// host's again. Elsewhere the guard keeps the rounding mode to nearest through <cfenv>.
//
// The guard touches nothing but its own fields, so it may outlive the instance it guards (VST's
// effClose and LV2's cleanup delete it inside the guarded call).

#if defined(__i386__) || defined(__x86_64__) || defined(__aarch64__) || (defined(__arm__) && defined(__ARM_FP))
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
#elif defined(__aarch64__)
    static constexpr std::uint64_t kFpcr = 0;

    FloatingPointState()
    {
        __asm__ __volatile__("mrs %0, fpcr" : "=r"(hostFpcr));
        __asm__ __volatile__("mrs %0, fpsr" : "=r"(hostFpsr));
        if (hostFpcr != kFpcr)
            writeFpcr(kFpcr);
    }

    ~FloatingPointState()
    {
        if (hostFpcr != kFpcr)
            writeFpcr(hostFpcr);
        std::uint64_t fpsr;
        __asm__ __volatile__("mrs %0, fpsr" : "=r"(fpsr));
        if (fpsr != hostFpsr)
            __asm__ __volatile__("msr fpsr, %0" : : "r"(hostFpsr) : "memory");
    }

private:
    static void writeFpcr(std::uint64_t value) { __asm__ __volatile__("msr fpcr, %0" : : "r"(value) : "memory"); }

    std::uint64_t hostFpcr;
    std::uint64_t hostFpsr;
#elif defined(__arm__) && defined(__ARM_FP)
    // Trap enables (bits 8-12, 15), vector length and stride (16-18, 20-21), FZ16 (19), rounding
    // mode (22-23), FZ (24), DN (25), AHP (26). The others are the sticky exception flags and the
    // comparison flags, which the module may leave as the host had them while it computes.
    static constexpr std::uint32_t kFpscrControl = 0x07ff9f00;
    static constexpr std::uint32_t kFpscrComparison = 0xf0000000;  // N, Z, C, V of the last comparison

    FloatingPointState()
    {
        hostFpscr = readFpscr();
        if ((hostFpscr & kFpscrControl) != 0)
            writeFpscr(hostFpscr & ~kFpscrControl);
    }

    ~FloatingPointState()
    {
        // The comparison flags are never read across a call (the procedure call standard keeps
        // them only within a function): a difference there alone needs no write.
        if ((readFpscr() ^ hostFpscr) & ~kFpscrComparison)
            writeFpscr(hostFpscr);
    }

private:
    static std::uint32_t readFpscr()
    {
        std::uint32_t value;
        __asm__ __volatile__("vmrs %0, fpscr" : "=r"(value));
        return value;
    }
    static void writeFpscr(std::uint32_t value) { __asm__ __volatile__("vmsr fpscr, %0" : : "r"(value) : "memory"); }

    std::uint32_t hostFpscr;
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
