// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The exit codes of drovask's offline commands, for the help, the man page and the README.

#include <cstddef>

struct ExitCode {
    int code;
    const char* meaning;
};

inline constexpr ExitCode kExitCodes[] = {
    {0, "done"},
    {1, "failed (the reason is on stderr; in a batch: any output failed)"},
    {2, "usage error (nothing was written)"},
    {3, "standard output closed by its reader before the end (a pipe into head), instead of death by SIGPIPE"},
};
