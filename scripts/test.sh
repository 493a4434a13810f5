#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up, builds everything (the Linux module, the tool, the Windows modules) and runs the whole
# test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test
jobs=$(nproc)
# The options are given in full: a build folder configured by scripts/demo.sh has the tests and the
# benchmarks switched off in its cache.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DDROVASK_BUILD_TESTS=ON -DDROVASK_BUILD_TOOLS=ON \
    -DDROVASK_BUILD_BENCH=ON
cmake --build build -j "$jobs"
# A build without tests must fail here, not pass.
ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs"
