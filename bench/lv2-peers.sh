#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds our LV2 bundle once per kernel set (DROVASK_KERNELS, in BUILD/bench-kernels-SET, each
# checked to hold that set's table alone) and times them side by side with gx_amp, pinned to one
# core:  bench/lv2-peers.sh BUILD [CORE [ROUNDS [SET...]]]
# BUILD is a configured build folder of this tree with drovask_lv2_peers (needs liblilv-dev); the
# peer comes from guitarix-lv2. SETs default to the ones this CPU has.
set -eu
build=$1
core=${2-5}
rounds=${3-21}
shift $(($# < 3 ? $# : 3))
source_dir=$(cd "$(dirname "$0")/.." && pwd)
peer=http://guitarix.sourceforge.net/plugins/gx_amp#GUITARIX

if [ $# -eq 0 ]; then
    set -- baseline avx2
    grep -qw avx512f /proc/cpuinfo && grep -qw avx512dq /proc/cpuinfo && grep -qw avx512vl /proc/cpuinfo &&
        set -- "$@" avx512
fi

cmake --build "$build" --target drovask_lv2_peers -j "${DROVASK_BUILD_JOBS:-4}" >/dev/null
bundles=""
for set_name in "$@"; do
    dir=$build/bench-kernels-$set_name
    cmake -S "$source_dir" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DDROVASK_KERNELS="$set_name" \
        -DDROVASK_BUILD_TESTS=OFF -DDROVASK_BUILD_TOOLS=OFF -DDROVASK_BUILD_BENCH=OFF >/dev/null
    cmake --build "$dir" --target Drovask_fixed_lv2 -j "${DROVASK_BUILD_JOBS:-4}" >/dev/null
    bundle=$dir/lv2/bundles/Drovask_fixed.lv2
    tables=$(nm "$bundle/Drovask_fixed.so" | awk '{print $NF}' | grep '^kBlockKernels' | sort -u | tr '\n' ' ')
    case $set_name in
    baseline) expected="kBlockKernelsBaseline " ;;
    avx2) expected="kBlockKernelsAvx2 kBlockKernelsAvx2Short " ;;
    avx512) expected="kBlockKernelsAvx512 " ;;
    esac
    if [ "$tables" != "$expected" ]; then
        echo "$bundle holds $tables, not $expected alone" >&2
        exit 1
    fi
    bundles="$bundles $set_name=$bundle"
done
# shellcheck disable=SC2086
exec taskset -c "$core" "$build/bench/drovask_lv2_peers" -r "$rounds" "$peer" $bundles
