#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# kernel-unit-symbols.sh NM OBJECTS...: every object of a block-kernel unit (BlockKernels*.o) must
# define no global or weak symbol but its own kernel table. An inline function compiled there for
# AVX2 with external linkage could be merged by the linker with the baseline unit's or the stages'
# copy and then run on a CPU without AVX2. OBJECTS may come as one ;-separated list.
nm=$1
shift
status=0
units=0
for list in "$@"; do
    old_ifs=$IFS
    IFS=';'
    for object in $list; do
        IFS=$old_ifs
        case $(basename "$object") in
        BlockKernels*.o | BlockKernels*.obj) ;;
        *) continue ;;
        esac
        units=$((units + 1))
        symbols=$("$nm" -g --defined-only "$object" | awk '{print $NF}')
        unit=$(basename "$object" | sed 's/\..*//')
        expected=k$unit
        if [ "$symbols" != "$expected" ]; then
            echo "$object defines more than $expected:" >&2
            echo "$symbols" >&2
            status=1
        else
            echo "$object: $symbols"
        fi
    done
    IFS=$old_ifs
done
if [ "$units" -eq 0 ]; then
    echo "no block-kernel unit among the objects" >&2
    exit 1
fi
exit $status
