#!/bin/sh
# Runs a foreign client under zcd-sim run: two processes on one state directory.
# usage: client_check.sh ZCD_SIM SHIM CLIENT...   (CLIENT: "python3 script.py" or a program)
# Exit 77 (skipped) only when python3 is wanted and absent, or cannot load the shim because
# it is of another word size (the 32-bit build against a 64-bit python3).
set -eu
sim=$1 shim=$2
shift 2
if [ "$1" = python3 ]; then
    command -v python3 >/dev/null 2>&1 || { echo "python3 is absent"; exit 77; }
    bits=$(python3 -c 'import struct; print(struct.calcsize("P") * 8)')
    class=$(od -An -j4 -N1 -tu1 "$shim" | tr -d ' ')
    want=$([ "$bits" = 64 ] && echo 2 || echo 1)
    if [ "$class" != "$want" ]; then
        echo "python3 is a $bits-bit program; the shim of this build cannot be preloaded into it"
        exit 77
    fi
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$sim" init "$dir/state" >/dev/null
"$sim" run "$dir/state" -- "$@" set
"$sim" run "$dir/state" -- "$@" check
"$sim" show "$dir/state" | grep -q '"beacon":1'
