#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The throw-away wine prefix of one test run, in a new folder beside STATE_FILE (in the build tree),
# whose path STATE_FILE holds:
#   wine-prefix.sh create STATE_FILE    makes a fresh prefix (removing a stale one first)
#   wine-prefix.sh remove STATE_FILE    stops the prefix's wineserver and deletes the prefix
set -euo pipefail

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"   # no Mono or Gecko prompts, no menus
state_file=$2

remove_prefix() {
    [ -f "$state_file" ] || return 0
    local prefix
    prefix=$(cat "$state_file")
    case $prefix in
    */drovask-wine.*)
        if [ -d "$prefix" ]; then
            WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
            rm -rf -- "$prefix"
        fi ;;
    esac
    rm -f -- "$state_file"
}

case $1 in
create)
    for tool in wine wineboot wineserver; do
        if ! command -v "$tool" >/dev/null; then
            echo "error: '$tool' not found: the Windows module tests run the modules under wine." >&2
            echo "       Install wine, wine32 and wine64 (scripts/setup.sh test does, as root)." >&2
            exit 1
        fi
    done
    remove_prefix
    prefix=$(mktemp -d "$(cd "$(dirname "$state_file")" && pwd)/drovask-wine.XXXXXX")
    echo "$prefix" > "$state_file"
    if ! WINEPREFIX=$prefix wineboot -i </dev/null >"$prefix.log" 2>&1; then
        cat "$prefix.log" >&2
        rm -f -- "$prefix.log"
        echo "error: wineboot could not create a wine prefix in $prefix" >&2
        exit 1
    fi
    rm -f -- "$prefix.log"
    echo "wine prefix $prefix ($(wine --version))"
    ;;
remove)
    remove_prefix
    ;;
*)
    echo "usage: $0 create|remove STATE_FILE" >&2
    exit 2
    ;;
esac
