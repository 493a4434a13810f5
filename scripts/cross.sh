#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-builds the module, the LV2 bundle and the test suite for ARM Linux with Debian's cross
# compilers and runs the tests under qemu-user, each target in build-TARGET/:
#   scripts/cross.sh [--all] [aarch64|armhf]...     (both targets by default)
# The run includes the comparison of the cross-built module's renders with the native module's,
# which is built first (in build/ when that folder is configured, else in build-native/).
# Left out unless --all, for time under the emulator: the hostile-host table (140 cases of about
# 20 s each) and the many-instance test (64 instances in 16 threads, most of a minute); on armhf
# also the tests that load the bundle through lilv: Debian's 32-bit lilv reads folders with 32-bit
# offsets, and under qemu-arm an ext4 folder answers with 64-bit ones (EOVERFLOW), so lilv finds
# no bundle there (on tmpfs it does, and they pass). The MPFR comparisons of the math functions take
# 10^5 random arguments per function there instead of 10^7 (unless --all).
set -euo pipefail
cd "$(dirname "$0")/.."

all=0
targets=()
for argument in "$@"; do
    case $argument in
    --all) all=1 ;;
    aarch64 | armhf) targets+=("$argument") ;;
    *)
        echo "usage: $0 [--all] [aarch64|armhf]..." >&2
        exit 2
        ;;
    esac
done
[ ${#targets[@]} -gt 0 ] || targets=(aarch64 armhf)
scripts/setup.sh cross "${targets[@]}"
jobs=$(nproc)

native=build
if [ ! -f $native/CMakeCache.txt ]; then
    native=build-native
    cmake -S . -B $native -DCMAKE_BUILD_TYPE=Release -DDROVASK_BUILD_TESTS=OFF -DDROVASK_BUILD_TOOLS=OFF \
        -DDROVASK_BUILD_BENCH=OFF
fi
cmake --build $native -j "$jobs" --target Drovask_fixed drovask-probe

for target in "${targets[@]}"; do
    case $target in
    aarch64) toolchain=cmake/aarch64-linux-gnu.cmake ;;
    armhf) toolchain=cmake/arm-linux-gnueabihf.cmake ;;
    esac
    cmake -S . -B "build-$target" -DCMAKE_TOOLCHAIN_FILE=$toolchain -DCMAKE_BUILD_TYPE=Release \
        -DDROVASK_BUILD_TESTS=ON -DDROVASK_BUILD_TOOLS=OFF -DDROVASK_BUILD_BENCH=OFF \
        -DDROVASK_NATIVE_BUILD_DIR="$PWD/$native"
    cmake --build "build-$target" -j "$jobs"
    exclude=()
    if [ $all -eq 0 ]; then
        left_out='^plugin_(HostileHost|ManyInstances)Test\.'
        [ "$target" = armhf ] && left_out="$left_out|^lv2_(Instance|Allocation|Preset)Test\.|^lv2_BundleTest\.Lv2Bundle\.HostsRead|^reference\.ChainDelay\."
        exclude=(-E "$left_out")
        export DROVASK_MPFR_RANDOM_ARGUMENTS=${DROVASK_MPFR_RANDOM_ARGUMENTS:-100000}
    fi
    ctest --test-dir "build-$target" --output-on-failure --no-tests=error -j "$jobs" "${exclude[@]}"
done
