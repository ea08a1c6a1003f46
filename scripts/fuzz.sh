#!/usr/bin/env bash
# fuzz.sh BUILD SECONDS [TARGET...]: runs each fuzz target of BUILD/fuzz (all of them when
# none is named) for SECONDS seconds, starting from its seed corpus in fuzz/corpus/<name>.
# The seeds in the tree are only read: what a run finds goes to a scratch corpus, and an
# input that fails is kept as BUILD/fuzz/<name>.crash-*. Ends with "N passed, N failed".
set -uo pipefail
build=${1:?usage: fuzz.sh BUILD SECONDS [TARGET...]}
seconds=${2:?usage: fuzz.sh BUILD SECONDS [TARGET...]}
shift 2
top=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -eq 0 ]; then
  set -- $(cd "$top/fuzz" && ls *.cpp | sed 's/\.cpp$//')
fi
passed=0 failed=0
for name in "$@"; do
  program="$build/fuzz/fuzz_$name"
  seeds="$top/fuzz/corpus/$name"
  scratch=$(mktemp -d)
  log="$build/fuzz/$name.log"
  if [ ! -x "$program" ] || [ ! -d "$seeds" ]; then
    echo "fuzz $name: no program or no seed corpus"
    failed=$((failed + 1))
    continue
  fi
  # Diagnostics of the parsers go to the log; a sanitizer report or a trap fails the run.
  "$program" "$scratch" "$seeds" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/fuzz/$name.crash-" >"$log" 2>&1
  status=$?
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
  if [ $status -eq 0 ]; then
    echo "fuzz $name: ${runs:-?} inputs in ${seconds}s, clean"
    passed=$((passed + 1))
  else
    echo "fuzz $name: FAILED (status $status), see $log"
    grep -m 20 -E 'ERROR|SUMMARY|runtime error|Test unit written' "$log" | sed 's/^/    /'
    failed=$((failed + 1))
  fi
  rm -rf "$scratch"
done
echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
