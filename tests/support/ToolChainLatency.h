// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The delay drovask live reports to JACK for a loaded plug-in (chainLatencyFrames), taken from the
// tool's own header. This is the one place that names that header: it moves from host/ into
// host/vsthost/ when the tool is split into rooms, and either path is taken until then; once the
// move has landed, the flat path can go.

#if __has_include("host/vsthost/ChainLatency.h")
#include "host/vsthost/ChainLatency.h"
#else
#include "host/ChainLatency.h"
#endif
