#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Shows that check-layers.sh can fail: a small tree with one fault of each kind, and beside each
# fault an include that is allowed, must give exactly the faults listed below and exit 1.
#   check-layers-control.sh CHECK_SCRIPT
set -eu
check=${1:?usage: check-layers-control.sh CHECK_SCRIPT}
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
cd "$tree"

source_file() {  # PATH INCLUDE...
    path=$1
    shift
    mkdir -p "$(dirname "$path")"
    : >"$path"
    for include in "$@"; do
        echo "#include \"$include\"" >>"$path"
    done
}

source_file product/Facts.h
source_file dsp/FloatingPointState.h product/Facts.h
source_file dsp/Gain.h "chain/Chain.h" "FloatingPointState.h"
source_file amp/Stage.h dsp/Gain.h "../product/Facts.h"
source_file chain/Chain.h amp/Stage.h plugin/Shell.h
source_file plugin/Shell.h chain/Chain.h vst/Base.h lv2/Port.h
source_file lv2/Port.h chain/Chain.h
source_file vst/Base.h dsp/FloatingPointState.h dsp/Gain.h
source_file host/Main.cpp vst/Base.h chain/Chain.h
source_file host/live/Session.cpp ../Main.cpp product/Facts.h host/probe/Probe.h
source_file host/probe/Probe.h vst/Base.h "cstdio"
source_file host/gui/Window.cpp vst/Base.h
source_file effects/Reverb.cpp dsp/Gain.h
source_file tests/AnythingTest.cpp host/Main.cpp chain/Chain.h
source_file build/CMakeCache.txt
source_file build/CMakeFiles/Probe.cpp chain/Chain.h

cat >expected <<'FAULTS'
chain/Chain.h:2 includes plugin/Shell.h (plugin): chain may include only product dsp amp engine chain
dsp/Gain.h:1 includes chain/Chain.h (chain): dsp may include only product dsp
effects/ holds sources but has no place in the layers: add it to tests/layering/check-layers.sh
host/Main.cpp:2 includes chain/Chain.h (chain): host may include only host vst product
host/gui/ holds sources but has no place in the layers: add it to tests/layering/check-layers.sh
plugin/Shell.h:3 includes lv2/Port.h (lv2): plugin may include only product dsp amp engine chain vst plugin
vst/Base.h:2 includes dsp/Gain.h (dsp): vst may include only vst, and dsp/FloatingPointState.h
7 layering fault(s)
FAULTS

status=0
sh "$check" "$tree" 2>found >/dev/null || status=$?
if [ "$status" -ne 1 ] || ! diff -u expected found; then
    echo "check-layers.sh exited $status on the faulty tree; expected 1 and the faults above" >&2
    exit 1
fi
echo "check-layers.sh found the $(($(wc -l <expected) - 1)) planted faults and nothing else"
