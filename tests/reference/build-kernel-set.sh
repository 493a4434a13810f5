#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the module with one block-kernel set alone, in a build folder of its own, and checks that
# the set's tables (AVX2 has two: its own and the one for short sub-blocks) are the only ones in it:
#   build-kernel-set.sh SET SOURCE_DIR BUILD_DIR BUILD_TYPE CXX NM [CXX_FLAGS]
set -eu
set_name=$1
source_dir=$2
build_dir=$3
build_type=$4
cxx=$5
nm=$6
cxx_flags=${7-}

cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE="$build_type" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_CXX_FLAGS="$cxx_flags" -DDROVASK_KERNELS="$set_name" \
    -DDROVASK_BUILD_TESTS=OFF -DDROVASK_BUILD_TOOLS=OFF -DDROVASK_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir" --target Drovask_fixed -j "${DROVASK_BUILD_JOBS:-4}"

case $set_name in
baseline) table=kBlockKernelsBaseline ;;
avx2) table="kBlockKernelsAvx2 kBlockKernelsAvx2Short" ;;
avx512) table=kBlockKernelsAvx512 ;;
*) echo "unknown kernel set $set_name" >&2; exit 1 ;;
esac
tables=$("$nm" "$build_dir/Drovask_fixed.so" | awk '{print $NF}' | grep '^kBlockKernels' | sort -u | tr '\n' ' ')
tables=${tables% }
if [ "$tables" != "$table" ]; then
    echo "$build_dir/Drovask_fixed.so holds the kernel tables" $tables "instead of $table alone" >&2
    exit 1
fi
echo "$build_dir/Drovask_fixed.so: $table alone"
