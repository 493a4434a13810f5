#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-builds the Windows module and the probe for one architecture with mingw-w64, in a build
# folder of its own:  build-windows.sh i686|x86_64 SOURCE_DIR BUILD_DIR [BUILD_TYPE [CMAKE_OPTION...]]
set -euo pipefail

arch=$1
source_dir=$2
build_dir=$3
build_type=${4-}
shift $(($# < 4 ? $# : 4))
triplet=$arch-w64-mingw32

if ! command -v "$triplet-g++" >/dev/null && ! command -v "$triplet-g++-win32" >/dev/null; then
    case $arch in
    i686) package=g++-mingw-w64-i686 ;;
    *) package=g++-mingw-w64-x86-64 ;;
    esac
    echo "error: $triplet-g++ not found; the Windows builds need mingw-w64 ($package, binutils-mingw-w64;" \
         "scripts/setup.sh test installs them)" >&2
    exit 1
fi

cmake -S "$source_dir" -B "$build_dir" \
    -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-$arch.cmake" \
    -DCMAKE_BUILD_TYPE="$build_type" \
    -DDROVASK_BUILD_TESTS=OFF -DDROVASK_BUILD_TOOLS=OFF -DDROVASK_BUILD_BENCH=OFF "$@"
cmake --build "$build_dir" --target Drovask_fixed drovask-probe -j "${DROVASK_BUILD_JOBS:-4}"
