// SPDX-License-Identifier: GPL-3.0-or-later
// The block engine's vector steps built with -mavx2 (four doubles per vector, no FMA). Used only
// when the CPU reports AVX2; sub-blocks of fewer than kBlockKernelShortSubBlock samples run the
// same steps with chunks of two vectors (BlockKernelsAvx2Short.cpp).

#include <cstdint>
#include <utility>

#include "engine/BlockKernels.h"

namespace {
#include "engine/BlockKernelTable.h"
}  // namespace

const BlockKernels kBlockKernelsAvx2 = makeKernels("avx2", &kBlockKernelsAvx2Short);
