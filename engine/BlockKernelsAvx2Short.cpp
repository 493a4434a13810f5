// SPDX-License-Identifier: GPL-3.0-or-later
// The AVX2 set's steps with chunks of two vectors, for sub-blocks of fewer than
// kBlockKernelShortSubBlock samples (engine/KernelVector.h), built with the AVX2 unit's flags.

#include <cstdint>
#include <utility>

#include "engine/BlockKernels.h"

#define DROVASK_SHORT_CHUNKS 1

namespace {
#include "engine/BlockKernelTable.h"
}  // namespace

const BlockKernels kBlockKernelsAvx2Short = makeKernels("avx2");
