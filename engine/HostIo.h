// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The host's samples into the chain and its result out: the first and the last step of a sub-block.
// Part of a kernel unit: include inside its unnamed namespace, after engine/KernelVector.h.

#include "dsp/AntiDenormal.h"

// e[i] = x × factor + 1e-24 for the host samples x, at 2× each followed by 0 + 1e-24: the input
// FIR's history as InputFir::tick stores it.
void loadInput(const float* __restrict in, double* __restrict e, int frames, std::uint32_t oversampling)
{
    const double factor = oversampling;
    int f = 0;
    if (oversampling == 2) {
        const Vec zero = Vec{} + (0.0 + kAntiDenormal);
        for (; f + kLanes <= frames; f += kLanes) {
            Floats x;
            __builtin_memcpy(&x, in + f, sizeof x);
            const Vec v = __builtin_convertvector(x, Vec) * factor + kAntiDenormal;
            store(e + 2 * f, interleaveLow(v, zero));
            store(e + 2 * f + kLanes, interleaveHigh(v, zero));
        }
        for (; f < frames; ++f) {
            e[2 * f] = static_cast<double>(in[f]) * factor + kAntiDenormal;
            e[2 * f + 1] = 0.0 + kAntiDenormal;
        }
    } else {
        for (; f + kLanes <= frames; f += kLanes) {
            Floats x;
            __builtin_memcpy(&x, in + f, sizeof x);
            store(e + f, __builtin_convertvector(x, Vec) * factor + kAntiDenormal);
        }
        for (; f < frames; ++f)
            e[f] = static_cast<double>(in[f]) * factor + kAntiDenormal;
    }
}

// out0[f] = out1[f] = y[f × oversampling] × gain, rounded to float: the first result of each pair
// at 2×, times the master gain.
void writeOutput(const double* __restrict y, float* out0, float* out1, int frames, double gain,
                 std::uint32_t oversampling)
{
    int f = 0;
    if (oversampling == 2) {
        for (; f + kLanes <= frames; f += kLanes) {
            const Floats out = __builtin_convertvector(evenLanes(load(y + 2 * f), load(y + 2 * f + kLanes)) * gain, Floats);
            __builtin_memcpy(out0 + f, &out, sizeof out);
            __builtin_memcpy(out1 + f, &out, sizeof out);
        }
        for (; f < frames; ++f) {
            const float out = static_cast<float>(y[2 * f] * gain);
            out0[f] = out;
            out1[f] = out;
        }
    } else {
        for (; f + kLanes <= frames; f += kLanes) {
            const Floats out = __builtin_convertvector(load(y + f) * gain, Floats);
            __builtin_memcpy(out0 + f, &out, sizeof out);
            __builtin_memcpy(out1 + f, &out, sizeof out);
        }
        for (; f < frames; ++f) {
            const float out = static_cast<float>(y[f] * gain);
            out0[f] = out;
            out1[f] = out;
        }
    }
}
