#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Batch throughput of `drovask render IN... -o DIR`: 32 copies of the demo's dry riff (10 s at
# 48000 Hz each) rendered with 1, 2, 4 and 8 jobs; prints the fastest of three runs per job count
# in files per second. Usage: bench/batch-throughput.sh [BUILD_DIR] (default build).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/host/drovask" demo "$work/amped.wav" --dry "$work/riff.wav" -q
for n in $(seq -w 1 32); do cp "$work/riff.wav" "$work/take$n.wav"; done
for jobs in 1 2 4 8; do
    best=
    for run in 1 2 3; do
        rm -rf "$work/out"
        start=$(date +%s.%N)
        "$build/host/drovask" render "$work"/take*.wav -o "$work/out" -j "$jobs" -q
        end=$(date +%s.%N)
        best=$(awk -v s="$start" -v e="$end" -v b="$best" 'BEGIN { t = e - s; print (b == "" || t < b) ? t : b }')
    done
    awk -v j="$jobs" -v b="$best" 'BEGIN { printf "%d jobs: %.2f s for 32 files, %.1f files/s\n", j, b, 32 / b }'
done
