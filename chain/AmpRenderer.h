// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How the chain runs a block: through the block engine, or one sample at a time through the
// stages' own tick (the reference the engine must match bit for bit).
enum class AmpRenderer { kBlockEngine, kPerSample };
