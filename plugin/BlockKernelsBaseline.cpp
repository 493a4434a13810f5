// The block engine's vector steps built for the baseline instruction set of the target (SSE2 on
// x86, two doubles per vector).

#include "plugin/BlockKernels.h"

namespace {
#include "plugin/BlockKernelLoops.h"
}  // namespace

const BlockKernels kBlockKernelsBaseline = makeKernels("baseline");
