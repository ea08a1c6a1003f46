#!/usr/bin/env bash
# Runs every benchmark that the bench build produced.
set -euo pipefail
build=${1:-build-bench}
shopt -s nullglob
ran=0
for b in "$build"/bench/*; do
  [ -x "$b" ] && [ -f "$b" ] || continue
  "$b"
  ran=1
done
[ "$ran" -eq 1 ] || echo "No benchmarks yet."
