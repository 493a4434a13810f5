// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The kernel table of one instruction set: the loops of BlockKernels, included by one translation
// unit per instruction set (BlockKernelsBaseline.cpp, BlockKernelsAvx2.cpp, BlockKernelsAvx512.cpp)
// inside its unnamed namespace, after engine/BlockKernels.h. Everything here, the formulas of amp/
// and dsp/ it takes included, then has internal linkage and calls nothing out of line, so no
// function compiled for one instruction set can be merged into another set's code by the linker.
// Nothing else may include those formula headers in a kernel unit before this one.
//
// The vector steps run over whole chunks of kChunk samples; in a short last chunk the lanes past
// the sub-block compute values from whatever the buffer holds there, which nothing reads back
// (BlockKernels.h). The recursive sections are split at their feedback: the terms that need only
// their inputs are computed a chunk at a time in vectors, and the scalar loops, over exactly the
// sub-block's samples, add only the feedback terms, in the order the per-sample ticks use. The
// fused steps run their phases skewed by chunks (each phase's lag is named in its step), so that
// recursions that do not depend on each other share one serial loop and overlap there.

#include "engine/KernelVector.h"
#include "engine/ChunkCounts.h"
#include "engine/SerialPhases.h"
#include "engine/LinearFir.h"
#include "engine/BiquadFeed.h"
#include "engine/HighPassFeed.h"
#include "engine/BiasChunk.h"

#include "engine/HostIo.h"
#include "engine/HeadStage.h"
#include "engine/ShapeBSteps.h"
#include "engine/BiasIntoNextStage.h"
#include "engine/BiasIntoOutput.h"

constexpr BlockKernels makeKernels(const char* name, const BlockKernels* shortSubBlocks = nullptr)
{
    return BlockKernels{name,           shortSubBlocks, loadInput,  headStage, biasIntoNextStage,
                        biasIntoOutput, shapeBSteps,    writeOutput};
}
