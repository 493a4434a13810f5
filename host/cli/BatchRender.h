#pragma once
// `drovask render IN... -o DIR`: each input rendered into DIR under its own name (the extension
// --format gives, else the input's own), by up to options.jobs jobs in parallel, each job with its
// own instance of the plug-in. One summary line per file as it finishes, a total at the end; a
// failed file does not stop the others. Returns 0 when every file rendered, 1 when one failed,
// 2 for a usage error found before the first render.

#include <string>

#include "host/cli/CommandOptions.h"

int runBatch(const CommandOptions& options, const std::string& modulePath);
