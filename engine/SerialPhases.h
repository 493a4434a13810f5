// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The serial loop of a fused step: the recursions of its phases, each on its own chunk. Part of a
// kernel unit: include inside its unnamed namespace, after engine/KernelVector.h.

// Runs the serial body of one phase over a chunk of m samples, a full chunk in a loop of fixed count.
template <typename A>
inline void overChunk(int m, A a)
{
    if (m == kChunk) {
#pragma GCC unroll 16
        for (int j = 0; j < kChunk; ++j)
            a(j);
    } else {
        for (int j = 0; j < m; ++j)
            a(j);
    }
}

// Runs the serial bodies of the phases of a fused step, phase k on its own chunk of m[k] samples.
// When every phase has a full chunk (full, which the caller knows from the step's position), they
// run in one loop of fixed count, so that the phases' recursions, which do not depend on each other
// within the loop, overlap.
template <typename... Phases>
inline void interleave(bool full, const int (&m)[sizeof...(Phases)], Phases... phases)
{
    if (full) {
#pragma GCC unroll 16
        for (int j = 0; j < kChunk; ++j)
            (phases(j), ...);
    } else {
        // Filling or draining the skew: each phase that has samples runs on its own, a full chunk
        // unrolled; the out-of-order core still overlaps these independent recursions.
        int k = 0;
        (
            [&] {
                if (m[k] > 0)
                    overChunk(m[k], phases);
                ++k;
            }(),
            ...);
    }
}

// Every phase on sample j.
template <typename... Phases>
__attribute__((always_inline)) inline void stepPhases(int j, Phases&... phases)
{
    (phases(j), ...);
}

// Sample by sample every phase, and after sample J alongside(J), J a std::integral_constant.
template <typename Alongside, typename... Phases, int... J>
__attribute__((always_inline)) inline void phasesAlongside(std::integer_sequence<int, J...>, Alongside& alongside,
                                                           Phases&... phases)
{
    ((stepPhases(J, phases...), alongside(std::integral_constant<int, J>{})), ...);
}

// unit(kFirst + U) for each U, in order.
template <int kFirst, typename Unit, int... U>
__attribute__((always_inline)) inline void runUnits(std::integer_sequence<int, U...>, Unit& unit)
{
    (unit(std::integral_constant<int, kFirst + U>{}), ...);
}

// A fused step's vector work, which must not depend on the step's own serial loop, as units of
// one vector each: kKinds kinds, each on every vector of a chunk, kind by kind. Unit u is kind
// u / kChunkVectors on the vector at sample v = u % kChunkVectors × kLanes; kind 0 is the work that
// the next step's serial loop reads first.
template <int kKinds>
struct VectorUnits {
    static constexpr int kUnits = kKinds * kChunkVectors;
    template <int U>
    static constexpr int kind = U / kChunkVectors;
    template <int U>
    static constexpr int sample = U % kChunkVectors * kLanes;

    // After sample J of the chunk, units J·kUnits / kChunk up to (J + 1)·kUnits / kChunk, unit(u)
    // running unit u: the units evenly over the chunk.
    template <int J, typename Unit>
    __attribute__((always_inline)) static void at(std::integral_constant<int, J>, Unit& unit)
    {
        constexpr int kFirst = J * kUnits / kChunk, kEnd = (J + 1) * kUnits / kChunk;
        runUnits<kFirst>(std::make_integer_sequence<int, kEnd - kFirst>{}, unit);
    }

    // The units of kind 0, or of the other kinds, in order.
    template <bool kFirstKind, typename Unit>
    __attribute__((always_inline)) static void ofKinds(Unit& unit)
    {
        if constexpr (kFirstKind)
            runUnits<0>(std::make_integer_sequence<int, kChunkVectors>{}, unit);
        else
            runUnits<kChunkVectors>(std::make_integer_sequence<int, kUnits - kChunkVectors>{}, unit);
    }
};

// Whether a full step spreads its vector work over its serial loop. With AVX-512 that measured
// 1.5–2.5 % faster at 256 and 1024 frames (and 1.5–2 % slower at 32 and 64); with AVX2, whose 16
// registers then hold less of the loop's state, 1–3 % slower.
constexpr bool kSpreadVectorWork = kLanes == 8;

// As interleave(whole, m, phases...), with the step's vector units (Units, unit as VectorUnits::at
// takes it). In a step where also every unit has a whole chunk (unitsWhole) and with
// kSpreadVectorWork, the units run spread over the serial loop: the recursions wait on their
// latency, and vector work that follows a whole serial loop in program order reaches the
// out-of-order core too late to fill those waits. Otherwise kind 0 runs before the serial loop
// and the other kinds after it.
template <typename Units, typename Unit, typename... Phases>
__attribute__((always_inline)) inline void interleaveWithUnits(bool whole, bool unitsWhole,
                                                               const int (&m)[sizeof...(Phases)], Unit unit,
                                                               Phases... phases)
{
    if (kSpreadVectorWork && whole && unitsWhole) {
        const auto alongside = [&](auto j) { Units::at(j, unit); };
        phasesAlongside(std::make_integer_sequence<int, kChunk>{}, alongside, phases...);
    } else {
        Units::template ofKinds<true>(unit);
        interleave(whole, m, phases...);
        Units::template ofKinds<false>(unit);
    }
}
