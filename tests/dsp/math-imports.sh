#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# math-imports.sh elf NM FILE...
# math-imports.sh pe OBJDUMP NM FILE...
# The modules compute exp, 10^y, sin and cos themselves (dsp/CorrectlyRounded.h), so that no C
# library's variant decides their bits: none of FILE may take exp, pow, sin, cos or sincos (or a
# float, long double or exp2/exp10 relative) from elsewhere. An ELF file must not import them
# (nm -D --undefined-only); a Windows DLL must neither import them (its import table, objdump -p)
# nor carry the MinGW runtime's own copies, which the static link would pull in (its symbol table).
kind=$1
shift
case $kind in
elf) nm=$1; shift ;;
pe) objdump=$1; nm=$2; shift 2 ;;
*) echo "usage: $0 elf NM FILE... | pe OBJDUMP NM FILE..." >&2; exit 2 ;;
esac
names='(exp|exp2|exp10|pow|sin|cos|sincos)[fl]?'
status=0
for file in "$@"; do
    if [ ! -f "$file" ]; then
        echo "$file: missing" >&2
        status=1
        continue
    fi
    case $kind in
    elf)
        found=$("$nm" -D --undefined-only "$file" | awk '{print $NF}' | sed 's/@.*//' | grep -E "^$names\$")
        ;;
    pe)
        # Import table entries are "hint name" lines below each "DLL Name:" line.
        imported=$("$objdump" -p "$file" | awk '/DLL Name:/ {inside = 1; next} inside && NF == 2 {print $2}' |
            grep -E "^_?$names\$")
        linked=$("$nm" "$file" | awk '$2 ~ /^[TtWw]$/ {print $3}' | grep -E "^_?$names\$")
        found=$(printf '%s\n%s\n' "$imported" "$linked" | sed '/^$/d')
        ;;
    esac
    if [ -n "$found" ]; then
        echo "$file takes math functions from a C library:" >&2
        echo "$found" >&2
        status=1
    else
        echo "$file: no exp, pow, sin, cos or sincos from a C library"
    fi
done
exit $status
