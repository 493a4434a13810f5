// SPDX-License-Identifier: GPL-3.0-or-later
// The block engine's vector steps built for the baseline instruction set of the target (SSE2 on
// x86, two doubles per vector).

#include <utility>

#include "engine/BlockKernels.h"

namespace {
#include "engine/BlockKernelTable.h"
}  // namespace

const BlockKernels kBlockKernelsBaseline = makeKernels("baseline");
