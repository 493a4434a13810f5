#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Keeps the layering: every #include "..." of every source file in the production folders must
# point down or across the layers, never up, and every folder that holds sources must have a
# place in them.
#
#   product <- dsp <- amp <- engine <- chain <- plugin, lv2
#   plugin -> vst -> dsp/FloatingPointState.h (the floating-point guard, and nothing else of dsp)
#   host -> vst, product
#
# product includes nothing of the project but itself; bench/ and tests/ may include anything.
# A folder is a top-level folder, except under host/, where each room is a folder of its own and
# the files lying in host/ itself form the folder "host". All of host's rooms are one layer.
# The flat "host" entry stands for the tool's files before they moved into rooms; once no file
# lies directly in host/, drop it so that none is put there again.
#
# An include is taken relative to the including file first, then to the source root; one that
# resolves to no file of the tree (a system or third-party header) is not the layering's concern.
# Folders holding a CMakeCache.txt are build trees and are skipped, as are hidden folders.
#
#   check-layers.sh SOURCE_ROOT     exits 1 and names every fault, 0 when there is none.
set -u
export LC_ALL=C
root=${1:?usage: check-layers.sh SOURCE_ROOT}
cd "$root" || exit 2

# Every folder that may hold sources, with its layer.
layer_of_folder() {
    case $1 in
    product | dsp | amp | engine | chain | plugin | lv2 | vst) echo "$1" ;;
    host | host/cli | host/audio | host/vsthost | host/live | host/probe | host/cabinet) echo host ;;
    bench | tests) echo free ;;
    *) echo unplaced ;;
    esac
}

# The layers each layer may include, itself among them.
allowed_layers() {
    case $1 in
    product) echo "product" ;;
    dsp) echo "product dsp" ;;
    amp) echo "product dsp amp" ;;
    engine) echo "product dsp amp engine" ;;
    chain) echo "product dsp amp engine chain" ;;
    plugin) echo "product dsp amp engine chain vst plugin" ;;
    lv2) echo "product dsp amp engine chain lv2" ;;
    vst) echo "vst" ;;
    host) echo "host vst product" ;;
    esac
}

# The folder a path of the tree belongs to: host/ROOM for host's rooms, else the top-level folder.
folder_of() {
    case $1 in
    host/*/*) echo "$1" | cut -d/ -f1-2 ;;
    */*) echo "${1%%/*}" ;;
    *) echo . ;;
    esac
}

faults=0
fault() {
    echo "$1" >&2
    faults=$((faults + 1))
}

sources=$(
    for top in */; do
        top=${top%/}
        [ -e "$top/CMakeCache.txt" ] && continue
        find "$top" -name '.*' -prune -o -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' -o -name '*.cc' \
            -o -name '*.c' -o -name '*.inl' \) -print
    done | sort
)
[ -n "$sources" ] || { echo "no sources found under $root" >&2; exit 2; }

unplaced_seen=" "
checked=0
for file in $sources; do
    folder=$(folder_of "$file")
    layer=$(layer_of_folder "$folder")
    if [ "$layer" = unplaced ]; then
        case $unplaced_seen in
        *" $folder "*) ;;
        *)
            fault "$folder/ holds sources but has no place in the layers: add it to tests/layering/check-layers.sh"
            unplaced_seen="$unplaced_seen$folder "
            ;;
        esac
        continue
    fi
    [ "$layer" = free ] && continue
    checked=$((checked + 1))
    allowed=$(allowed_layers "$layer")
    [ "$layer" = vst ] && allowed="$allowed, and dsp/FloatingPointState.h"
    dir=$(dirname "$file")
    # LINE:PATH for every quoted include.
    for entry in $(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" | sed 's/^\([0-9]*\):[^"]*"\([^"]*\)".*/\1:\2/'); do
        line=${entry%%:*}
        include=${entry#*:}
        if [ -f "$dir/$include" ]; then
            target=$(realpath -m --relative-to=. "$dir/$include")
        elif [ -f "$include" ]; then
            target=$(realpath -m --relative-to=. "$include")
        else
            continue
        fi
        target_layer=$(layer_of_folder "$(folder_of "$target")")
        case " ${allowed%%,*} " in
        *" $target_layer "*) continue ;;
        esac
        # vst's one way into dsp: the floating-point guard that brackets the host's calls.
        [ "$layer" = vst ] && [ "$target" = dsp/FloatingPointState.h ] && continue
        fault "$file:$line includes $target ($target_layer): $layer may include only $allowed"
    done
done

if [ "$faults" -gt 0 ]; then
    echo "$faults layering fault(s)" >&2
    exit 1
fi
echo "$checked production source files, every include points down or across the layers"
