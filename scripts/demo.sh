#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up, builds the plug-in and the drovask tool, and renders the built-in demo phrase through
# the plug-in into drovask-demo.wav (or the file given as the first argument), both relative to
# the folder it was called from.
set -euo pipefail
out=${1:-drovask-demo.wav}
case "$out" in
/*) ;;
*) out="$PWD/$out" ;;
esac
cd "$(dirname "$0")/.."
scripts/setup.sh demo
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DDROVASK_BUILD_TESTS=OFF -DDROVASK_BUILD_BENCH=OFF
cmake --build build -j "$(nproc)" --target drovask Drovask_fixed
build/host/drovask demo "$out"
