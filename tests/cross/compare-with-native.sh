#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders one input through the native module with the native probe and through the cross-built
# module with its probe under the emulator, for each case below, and requires the same bytes:
#   compare-with-native.sh NATIVE_PROBE NATIVE_MODULE CROSS_PROBE CROSS_MODULE SCRATCH_DIR EMULATOR...
# The input is made here once (noise from an integer generator, a sine sweep, plucked decays, a
# quiet tail and values near the smallest floats), so that both probes read the same bits.
set -euo pipefail
native_probe=$1 native_module=$2 cross_probe=$3 cross_module=$4 scratch=$5
shift 5
emulator=("$@")
for file in "$native_probe" "$native_module" "$cross_probe" "$cross_module"; do
    [ -f "$file" ] || { echo "missing $file: build the native module and probe first (scripts/cross.sh does)" >&2; exit 1; }
done
rm -rf "$scratch"
mkdir -p "$scratch"
input=$scratch/input.f32

# 4 s at 48 kHz of raw little-endian float32.
perl -e '
    my $rate = 48000; my $pi = 3.141592653589793; my $seed = 12345; my @s;
    for my $i (0 .. $rate - 1) {                # white noise, nearly full scale
        $seed = ($seed * 1103515245 + 12345) % 2147483648;
        push @s, ($seed / 1073741824 - 1) * 0.9;
    }
    my $k = log(500);
    for my $i (0 .. $rate - 1) {                # exponential sweep, 30 Hz to 15 kHz
        push @s, 0.7 * sin(2 * $pi * 30 / $k * (exp($i / $rate * $k) - 1));
    }
    for my $note (0 .. 7) {                     # plucked decays
        my $f = 82.4 * 2 ** ($note / 5);
        for my $i (0 .. $rate / 8 - 1) { push @s, exp(-$i / 2000) * sin(2 * $pi * $f * $i / $rate); }
    }
    for my $i (0 .. $rate / 2 - 1) { push @s, 1e-30 * (($i % 7) - 3); }                 # tiny, still normal
    for my $i (0 .. $rate / 2 - 1) { push @s, ($i % 2 ? 1 : -1) * 1.4e-45 * ($i % 5); }  # denormal floats
    print pack("f<*", @s);
' > "$input"

hot1="--param 0=1 --param 1=0.8 --param 2=0.25 --param 3=0.9 --param 4=1 --param 5=0.7"
hot2="--param 0=0.95 --param 1=0.12 --param 2=0.75 --param 3=0.3 --param 4=0.8 --param 5=1"
mixed="--param 0=0.8 --param 1=0.3 --param 2=0.65 --param 3=0.2 --param 4=0.9 --param 5=0.6"
zeros="--param 0=0 --param 1=0 --param 2=0 --param 3=0 --param 4=0 --param 5=0"
ones="--param 0=1 --param 1=1 --param 2=1 --param 3=1 --param 4=1 --param 5=1"
outside="--param 0=2 --param 1=-0.1 --param 2=0.5 --param 3=3 --param 4=1.3 --param 5=0.5"

# name, rate, block, options: the usual rates, the edges of the oversampling switch, a block of one
# frame, very low and very high host rates, every setting at its ends and beyond, and inputs far
# beyond full scale.
cases=(
    "defaults_44100     44100   512"
    "hot_44100          44100   333  --level 4 $hot1"
    "hot_96000          96000   77   --level 3 $hot2"
    "mixed_48000        48000   256  $mixed"
    "zeros_8000         8000    64   $zeros"
    "ones_192000        192000  4096 --level 2 $ones"
    "mixed_64999        64999   100  $mixed"
    "mixed_65000        65000   127  $mixed"
    "outside_22050      22050   1    --frames 60000 $outside"
    "hot_11025          11025   999  --level 16 $hot1"
    "defaults_384000    384000  2048"
    "loud_1000000       1000000 4096 --level 1000 $hot2"
    "defaults_1         1       7    --frames 4096"
    "ones_100           100     33   --frames 48000 $ones"
)

failed=0
for entry in "${cases[@]}"; do
    read -r name rate block options <<< "$entry"
    # shellcheck disable=SC2086  # the options are words
    set -- --input "$input" --rate "$rate" --block "$block" $options
    if ! "$native_probe" render "$native_module" "$scratch/$name.native.f32" "$@" > "$scratch/$name.native.txt"; then
        echo "$name: the native probe failed" >&2
        failed=$((failed + 1))
        continue
    fi
    if ! "${emulator[@]}" "$cross_probe" render "$cross_module" "$scratch/$name.cross.f32" "$@" > "$scratch/$name.cross.txt"; then
        echo "$name: the cross-built probe failed" >&2
        failed=$((failed + 1))
        continue
    fi
    # The native probe also reports the x86 floating-point state it ran in; the rest must be equal.
    if ! diff <(grep -v '^fpstate' "$scratch/$name.native.txt") <(grep -v '^fpstate' "$scratch/$name.cross.txt") >&2; then
        echo "$name: the reports differ" >&2
        failed=$((failed + 1))
        continue
    fi
    if ! cmp -s "$scratch/$name.native.f32" "$scratch/$name.cross.f32"; then
        differing=$(cmp -l "$scratch/$name.native.f32" "$scratch/$name.cross.f32" | awk '{print int(($1 - 1) / 8)}' | uniq | wc -l || true)
        echo "$name: $differing of $(($(stat -c %s "$scratch/$name.native.f32") / 8)) frames differ" >&2
        failed=$((failed + 1))
        continue
    fi
    echo "$name: $(($(stat -c %s "$scratch/$name.native.f32") / 8)) frames, the same bytes"
done
echo "$((${#cases[@]} - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
