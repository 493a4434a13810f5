#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian 12 packages the project needs.
#   scripts/setup.sh demo   what building the plug-in and the drovask tool needs, and aplay to listen
#   scripts/setup.sh test   that, plus what the test suite needs (GoogleTest, Google Benchmark,
#                           valgrind, a JACK server, a third-party VST2 plug-in, mingw-w64 and wine,
#                           the LV2 headers and Debian's LV2 tools and hosts, clang with its
#                           sanitizer runtimes and libFuzzer, and guitarix-lv2, the peer plug-in
#                           of bench/lv2-peers.sh)
#   scripts/setup.sh cross [aarch64|armhf]...
#                           what building for ARM Linux and running its tests under qemu-user need
#                           (scripts/cross.sh): Debian's cross compilers and the targets' GoogleTest,
#                           lilv, libsndfile and C++ runtime from its multiarch packages (aarch64 by
#                           default)
# As root it runs apt-get; otherwise it prints one command to run with sudo.
set -euo pipefail

mode=${1:-demo}
build_packages=(cmake make g++ pkg-config libsndfile1-dev libjack-jackd2-dev libsamplerate0-dev libfftw3-dev)
build_packages+=(libebur128-dev)  # the loudness meter of drovask render --loudness
test_packages=(libgtest-dev libbenchmark-dev valgrind lsp-plugins-vst jackd2 pipewire pipewire-jack
               g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64
               lv2-dev sordi lilv-utils liblilv-dev jalv ardour guitarix-lv2 libmpfr-dev
               clang libfuzzer-14-dev libclang-rt-14-dev)
test_packages+=(groff-base)  # renders drovask's man page in its test
wine_packages=(wine wine32 wine64)

cross_architectures=()
case "$mode" in
demo) wanted=("${build_packages[@]}" alsa-utils) ;;
test) wanted=("${build_packages[@]}" "${test_packages[@]}") ;;
cross)
    shift
    wanted=("${build_packages[@]}" qemu-user)
    for target in "${@:-aarch64}"; do
        case "$target" in
        aarch64) architecture=arm64 triplet=aarch64-linux-gnu ;;
        armhf) architecture=armhf triplet=arm-linux-gnueabihf ;;
        *) echo "usage: $0 cross [aarch64|armhf]..." >&2; exit 2 ;;
        esac
        cross_architectures+=("$architecture")
        wanted+=("g++-$triplet")
        for package in libc6 libstdc++6 libgtest-dev libsndfile1-dev liblilv-dev lv2-dev libmpfr-dev; do
            wanted+=("$package:$architecture")
        done
    done
    ;;
*) echo "usage: $0 demo|test|cross [aarch64|armhf]..." >&2; exit 2 ;;
esac
# Foreign architectures that dpkg does not know yet.
new_architectures=()
for architecture in "${cross_architectures[@]}"; do
    dpkg --print-foreign-architectures | grep -qx "$architecture" || new_architectures+=("$architecture")
done

missing=()
for package in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
need_wine=0
if [ "$mode" = test ]; then
    for package in "${wine_packages[@]}"; do
        dpkg-query -W -f='${Status}' "$package:i386" 2>/dev/null | grep -q "install ok installed" && continue
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" && continue
        need_wine=1
    done
fi

if [ ${#missing[@]} -eq 0 ] && [ $need_wine -eq 0 ]; then
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    # One command, so that sudo covers all of it.
    steps="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
    [ $need_wine -eq 1 ] && steps="dpkg --add-architecture i386 && $steps ${wine_packages[*]}"
    for architecture in "${new_architectures[@]}"; do
        steps="dpkg --add-architecture $architecture && $steps"
    done
    echo "Some packages are missing. Install them with:" >&2
    echo "  sudo sh -c '$steps'" >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
# jackd2 asks whether to give its users realtime scheduling; the tests need none of it.
echo "jackd2 jackd/tweak_rt_limits boolean false" | debconf-set-selections
if [ $need_wine -eq 1 ] && ! dpkg --print-foreign-architectures | grep -q i386; then
    dpkg --add-architecture i386
fi
# On a fresh cloud machine another apt-get (unattended upgrades, cloud-init) often holds the
# package lock for a while: wait for it, up to APT_LOCK_TIMEOUT seconds (default 600), instead of
# failing at once.
lock_timeout=${APT_LOCK_TIMEOUT:-600}
apt_get() {
    local waited=0 log status
    log=$(mktemp)
    while true; do
        status=0
        apt-get -o DPkg::Lock::Timeout="$lock_timeout" "$@" 2>"$log" || status=$?
        cat "$log" >&2
        if [ $status -eq 0 ]; then
            rm -f "$log"
            return 0
        fi
        if ! grep -qE "Could not get lock|Unable to lock|Unable to acquire" "$log" || [ "$waited" -ge "$lock_timeout" ]; then
            rm -f "$log"
            return $status
        fi
        echo "setup.sh: another package manager holds the lock; waiting (${waited} s of ${lock_timeout})" >&2
        sleep 1
        waited=$((waited + 1))
    done
}
for architecture in "${new_architectures[@]}"; do
    dpkg --add-architecture "$architecture"
done
apt_get update -q
if [ ${#missing[@]} -gt 0 ]; then
    apt_get install -y -q --no-install-recommends "${missing[@]}"
fi
if [ $need_wine -eq 1 ]; then
    # Failure here is not fatal: the Windows tests then fail and say that wine is missing.
    apt_get install -y -q --no-install-recommends "${wine_packages[@]}" ||
        echo "warning: installing wine failed; the Windows module tests will fail" >&2
fi
