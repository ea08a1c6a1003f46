#!/usr/bin/env bash
# Runs the main job: the status report of the default simulated system, first with the
# default sections, then with every section (-a). The state directory is thrown away after.
set -euo pipefail
build=${1:-build}
sim=$build/bin/zcd-sim
status=$build/bin/qim-status
if [ ! -x "$sim" ] || [ ! -x "$status" ]; then
  echo "The status report is not built yet. Built so far:"
  ls "$build/bin" "$build/lib" 2>/dev/null | sed 's/^/  /'
  exit 1
fi
state=$(mktemp -d)
trap 'rm -rf "$state"' EXIT
"$sim" init "$state" >/dev/null
echo "\$ qim-status"
"$sim" run "$state" -- "$status"
echo "\$ qim-status -a"
"$sim" run "$state" -- "$status" -a
