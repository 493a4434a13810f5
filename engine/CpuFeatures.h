// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the CPU and the operating system let the block engine's kernel sets use, from cpuid and
// the register state the system saves (XCR0, read with xgetbv): a set's instructions run only where
// the CPU has them and the system saves their registers on a context switch. Header-only, so that
// the test programs that load the built module can ask the same question without linking it.
// False on targets other than x86.

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace cpu_features {

#if defined(__x86_64__) || defined(__i386__)
// The state components of XCR0: SSE (bit 1) and AVX (bit 2) for the ymm registers, then the
// opmask registers (5), the upper halves of zmm0..15 (6) and zmm16..31 (7) for AVX-512.
constexpr unsigned long long kYmmState = 0x06;
constexpr unsigned long long kZmmState = 0xe6;

// True when the system has enabled every state component of mask.
inline bool systemSaves(unsigned long long mask)
{
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & bit_OSXSAVE))
        return false;
    unsigned low, high;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    const unsigned long long xcr0 = (static_cast<unsigned long long>(high) << 32) | low;
    return (xcr0 & mask) == mask;
}

// The structured extended features (leaf 7, subleaf 0), ebx; 0 where the CPU has no such leaf.
inline unsigned extendedFeatures()
{
    unsigned eax, ebx, ecx, edx;
    if (__get_cpuid_max(0, nullptr) < 7)
        return 0;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    return ebx;
}

inline bool hasAvx2() { return (extendedFeatures() & bit_AVX2) && systemSaves(kYmmState); }

// AVX-512 Foundation, Doubleword and Quadword, Vector Length extensions: what the AVX-512 kernels
// are compiled for.
inline bool hasAvx512()
{
    constexpr unsigned kNeeded = bit_AVX512F | bit_AVX512DQ | bit_AVX512VL;
    return (extendedFeatures() & kNeeded) == kNeeded && systemSaves(kZmmState);
}
#else
inline bool hasAvx2() { return false; }
inline bool hasAvx512() { return false; }
#endif

}  // namespace cpu_features
