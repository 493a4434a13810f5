#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the module and the test suite with clang under the sanitizers and runs them:
#   1. AddressSanitizer + UndefinedBehaviorSanitizer (float-cast-overflow named, no recovery) in
#      build-asan/: the whole suite except the tests labelled valgrind (memcheck cannot run a
#      sanitized program) and windows (the cross-built modules have nothing sanitized), then the
#      host-interface fuzzer for a fixed number of scripts (label fuzz).
#   2. ThreadSanitizer in build-tsan/: the parameter race test and the many-instance test.
#   3. gcc-asan: the same suite as 1 (without the fuzzer, which needs clang's libFuzzer) built by g++
#      with its AddressSanitizer and UndefinedBehaviorSanitizer in build-gcc-asan/, so that the
#      suite keeps building and passing under both compilers' sanitizers. Not run by default.
# The signal path keeps -O2 -ffp-contract=off, as in every build.
#   scripts/sanitize.sh [asan|tsan|gcc-asan]...    (asan and tsan by default; DROVASK_FUZZ_RUNS=N
#                                                   sets the fuzzer's number of scripts, 25000 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test
jobs=$(nproc)
runs=${*:-asan tsan}
export CXX=clang++
# What a sanitized build cannot run (see asan below).
asan_excluded='lv2_ThirdPartyHostTest|lv2_JalvLatencyTest|lv2_ArdourExportTest|KernelUnitsDefineOnlyTheirTable|LiveRealtimeTest|LiveControlsTest.StdinAndMidi|ThirdPartyPlugin|OnPipeWire'
# What runs apart without the leak check: Debian's LSP plug-in leaks at unload, PipeWire's libjack
# the ports of a client whose daemon was killed.
leaky_tests='ThirdPartyPlugin|OnPipeWire'

for run in $runs; do
    case $run in
    asan)
        flags="-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all -fno-omit-frame-pointer"
        # The module's coverage guides the fuzzer; the other programs carry it harmlessly. Comparison
        # tracing would make the signal path's loops several times slower and is left out.
        flags="$flags -fsanitize=fuzzer-no-link -fno-sanitize-coverage=trace-cmp"
        cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS="$flags" \
            -DDROVASK_BUILD_TESTS=ON -DDROVASK_BUILD_TOOLS=ON -DDROVASK_BUILD_BENCH=OFF -DDROVASK_BUILD_FUZZER=ON \
            -DDROVASK_FUZZ_RUNS="${DROVASK_FUZZ_RUNS:-25000}"
        cmake --build build-asan -j "$jobs"
        export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
        export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
        # Some tests need what a sanitized build cannot give: lv2apply, jalv and Ardour, programs
        # without the sanitizer's runtime, cannot load the sanitized LV2 module; the kernel units' symbol check
        # reads the plain build's objects (the sanitizer adds type-info symbols to every unit); the
        # live tool's allocation probe is preloaded, and the sanitizer's own allocator comes first;
        # the live tool's timing of a change against the server's cycles does not hold at a
        # sanitized program's speed; Debian's LSP plug-in, which the VST third-party test loads,
        # leaks at unload, and so does PipeWire's libjack after its daemon is killed. All but the
        # last two are left out; those run apart with every check but the leak check.
        ctest --test-dir build-asan --output-on-failure --no-tests=error -j "$jobs" -LE 'valgrind|windows|fuzz' \
            -E "$asan_excluded"
        ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0 \
            ctest --test-dir build-asan --output-on-failure --no-tests=error -R "$leaky_tests"
        ctest --test-dir build-asan --output-on-failure --no-tests=error -L fuzz
        ;;
    gcc-asan)
        # g++ names the same checks; its runtime is linked into every program and taken by the modules.
        # Under ASan, g++ 12 takes std::function members inside <regex> for uninitialised, a false
        # alarm that would fill the log.
        flags="-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all -fno-omit-frame-pointer"
        flags="$flags -Wno-maybe-uninitialized"
        CXX=g++ cmake -S . -B build-gcc-asan -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS="$flags" \
            -DDROVASK_BUILD_TESTS=ON -DDROVASK_BUILD_TOOLS=ON -DDROVASK_BUILD_BENCH=OFF -DDROVASK_BUILD_FUZZER=OFF
        cmake --build build-gcc-asan -j "$jobs"
        export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
        export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
        # The same tests as asan leaves out, for the same reasons.
        ctest --test-dir build-gcc-asan --output-on-failure --no-tests=error -j "$jobs" -LE 'valgrind|windows' \
            -E "$asan_excluded"
        ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0 \
            ctest --test-dir build-gcc-asan --output-on-failure --no-tests=error -R "$leaky_tests"
        ;;
    tsan)
        cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS="-fsanitize=thread" \
            -DDROVASK_BUILD_TESTS=ON -DDROVASK_BUILD_TOOLS=OFF -DDROVASK_BUILD_BENCH=OFF
        cmake --build build-tsan -j "$jobs" --target Drovask_fixed plugin_ParameterRaceTest plugin_ManyInstancesTest
        export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
        ctest --test-dir build-tsan --output-on-failure --no-tests=error -j "$jobs" \
            -R '^plugin_(ParameterRace|ManyInstances)Test\.'
        ;;
    *)
        echo "usage: $0 [asan|tsan|gcc-asan]..." >&2
        exit 2
        ;;
    esac
done
