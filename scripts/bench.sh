#!/usr/bin/env bash
# Runs every benchmark that the bench build produced, then every benchmark script of bench/
# (each gets the bench build directory as its argument).
set -euo pipefail
build=${1:-build-bench}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
shopt -s nullglob
ran=0
for b in "$build"/bench/*; do
  [ -x "$b" ] && [ -f "$b" ] || continue
  "$b"
  ran=1
done
for s in "$here"/bench/*.sh; do
  bash "$s" "$build"
  ran=1
done
[ "$ran" -eq 1 ] || echo "No benchmarks yet."
