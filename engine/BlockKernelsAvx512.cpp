// SPDX-License-Identifier: GPL-3.0-or-later
// The block engine's vector steps built with -mavx512f -mavx512dq -mavx512vl (eight doubles per
// vector, one vector per chunk, no FMA). Used only when the CPU reports AVX-512F, DQ and VL and
// the system saves the zmm state.

#include <immintrin.h>

#include <cstdint>
#include <utility>

#include "engine/BlockKernels.h"

namespace {
#include "engine/BlockKernelTable.h"
}  // namespace

const BlockKernels kBlockKernelsAvx512 = makeKernels("avx512");
