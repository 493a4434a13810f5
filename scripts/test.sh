#!/usr/bin/env bash
# Sets up, builds everything (the Linux module, the tool, the Windows modules) and runs the whole
# test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
