#!/usr/bin/env bash
# Runs every benchmark that the bench build produced, then every benchmark script of bench/
# (each gets the bench build directory as its argument), and ends with one table of every
# ratio they reported: each benchmark prints its ratios as lines
#   ratio: <what> = <value> (goal <bound>)
# (bench/ratio_line.hpp), which are collected here.
set -euo pipefail
build=${1:-build-bench}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
shopt -s nullglob
outputs=$(mktemp -d)
trap 'rm -rf "$outputs"' EXIT
ran=0
for b in "$build"/bench/*; do
  [ -x "$b" ] && [ -f "$b" ] || continue
  "$b" | tee "$outputs/$(basename "$b")"
  ran=1
done
for s in "$here"/bench/*.sh; do
  bash "$s" "$build" | tee "$outputs/$(basename "$s")"
  ran=1
done
if [ "$ran" -eq 0 ]; then
  echo "No benchmarks yet."
  exit 0
fi

echo
echo "Summary: every ratio of this run (measured against a reference of the same run)"
printf '%-26s %-62s %8s  %s\n' benchmark ratio value goal
for f in "$outputs"/*; do
  sed -n 's/^ratio: \(.*\) = \([^ ]*\) (goal \(.*\))$/\1\t\2\t\3/p' "$f" |
    while IFS=$'\t' read -r what value goal; do
      printf '%-26s %-62s %8s  %s\n' "$(basename "$f")" "$what" "$value" "$goal"
    done
done
