// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// drovask render with several outputs: every input (sorted by path as bytes, the --shard's share
// of them) times every preset, each output named by a template ({stem}, {ext}, {preset}, {n}),
// rendered -j N at a time, each job with its own input and plug-in instance.

#include <string>
#include <vector>

#include "host/cli/CommandOptions.h"

struct BatchRequest {
    std::vector<std::string> inputs;
    std::string folder;        // -o DIR; empty: the template is a whole path (OUT with {preset})
    std::string nameTemplate;  // --out-name, or OUT
};

class JsonReport;

// Renders the request, each output a line of report when given; returns the exit code (1 when
// any output failed).
int runBatch(const CommandOptions& options, const std::string& modulePath, const BatchRequest& request,
             JsonReport* report = nullptr);

// The template's fields filled in; false with error for an unknown field.
bool expandOutputName(const std::string& nameTemplate, const std::string& stem, const std::string& extension,
                      const std::string& preset, std::size_t n, std::string& name, std::string& error);
