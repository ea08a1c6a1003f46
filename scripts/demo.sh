#!/usr/bin/env bash
# Runs the main job: the status report of the default simulated system.
set -euo pipefail
build=${1:-build}
sim=$build/bin/zcd-sim
status=$build/bin/qim-status
if [ -x "$sim" ] && [ -x "$status" ]; then
  state=$(mktemp -d)
  trap 'rm -rf "$state"' EXIT
  "$sim" create "$state" >/dev/null
  exec "$sim" run "$state" -- "$status"
fi
echo "The status report is not built yet. Built so far:"
ls "$build/bin" "$build/lib" 2>/dev/null | sed 's/^/  /'
