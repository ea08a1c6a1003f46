#!/bin/sh
# The runner's commands: creating, changing and showing a state directory, and running a
# client (the plain C client of client_check) under it.
# usage: runner_check.sh ZCD_SIM CLIENT
set -u
sim=$1 client=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
check() { # check DESCRIPTION COMMAND...: the command must succeed
    what=$1
    shift
    if ! "$@"; then
        echo "FAILED: $what"
        failures=$((failures + 1))
    fi
}
s=$dir/state

"$sim" create "$s" --cards 5 >/dev/null
check "five cards on nodes 0-4" test "$("$sim" show "$s" | grep -c '^/dev/zcd[0-4]:')" = 5
"$sim" node "$s" 1 absent
"$sim" node "$s" 2 errno EACCES
"$sim" node "$s" 3 kind 3
out=$("$sim" show "$s")
check "node 1 absent" sh -c "! echo '$out' | grep -q '^/dev/zcd1:'"
check "node 2 open errno" sh -c "echo '$out' | grep -q '^/dev/zcd2: kind 2, open fails with EACCES'"
check "node 3 kind" sh -c "echo '$out' | grep -q '^/dev/zcd3: kind 3'"

# Exit statuses of the command come back, signals as 128 + number.
"$sim" run "$s" -- sh -c 'exit 7'
check "exit status" test $? = 7
"$sim" run "$s" -- sh -c 'kill -TERM $$'
check "signal status" test $? = 143
"$sim" run "$s" -- sh -c 'test -n "$ZCDSIM_DIR"'
check "ZCDSIM_DIR is set" test $? = 0

# Versions, faults and the log.
"$sim" init "$s" >/dev/null
"$sim" version "$s" interface 63.6
"$sim" run "$s" -- "$client" set 2>"$dir/err"
check "interface 63.6 refused" test $? = 1
check "client saw 63.6" grep -q "interface is not 63.5" "$dir/err"
"$sim" version "$s" interface 63.5
"$sim" version "$s" --node 0 driver 3.2.14
"$sim" run "$s" -- "$client" set 2>"$dir/err"
check "driver 3.2.14 refused" grep -q "driver is not 3.2.15" "$dir/err"
"$sim" init "$s" >/dev/null  # the runs above switched the beacon on
"$sim" fault "$s" --node 0 --skip 1 0x84286832 EIO
"$sim" log "$s" on
"$sim" run "$s" -- "$client" set 2>"$dir/err"
check "first 'h'50 passes the fault" test $? = 0
"$sim" run "$s" -- "$client" check 2>"$dir/err"
check "second 'h'50 fails, in another process" grep -q "version request failed" "$dir/err"
check "the log shows the failed 'h'50" sh -c \
    "\"$sim\" log \"$s\" show | grep ' 0x84286832 ' | tail -1 | grep -q ' -1 5 in='"
check "the fault is used up" sh -c "! \"$sim\" show \"$s\" | grep -q '^fault:'"
"$sim" swap "$s" 0
"$sim" log "$s" clear
"$sim" run "$s" -- "$client" check 2>/dev/null
check "swapped driver answers 63.6" sh -c \
    "\"$sim\" log \"$s\" show | grep ' 0x80086817 ' | grep -q 'out=3f00000006000000'"

# The core's time: one line of nanoseconds per process that ran under the shim, above 0 for a
# client that sent requests.
t=$dir/core-time
ZCDSIM_TIME_FILE=$t "$sim" run "$s" -- "$client" check 2>/dev/null
ZCDSIM_TIME_FILE=$t "$sim" run "$s" -- "$client" check 2>/dev/null
check "one time line per process" test "$(grep -c '^[0-9][0-9]*$' "$t")" = 2
check "the core's time is counted" awk '$1 <= 0 { exit 1 }' "$t"

# Redirected system paths, and a fault on opening them (reads only: a broken redirection
# must not write to the real system).
mkdir -p "$s/root/proc"
echo "MemTotal: 42 kB" >"$s/root/proc/meminfo"
check "meminfo redirected" sh -c "\"$sim\" run \"$s\" -- \"$client\" read /proc/meminfo | grep -qx 'MemTotal: 42 kB'"
"$sim" path-fault "$s" /proc/meminfo EACCES
check "path fault" sh -c "! \"$sim\" run \"$s\" -- \"$client\" read /proc/meminfo >/dev/null 2>&1"
check "path fault used up" sh -c "\"$sim\" run \"$s\" -- \"$client\" read /proc/meminfo >/dev/null"

# Refusals.
check "unknown errno refused" sh -c "! \"$sim\" fault \"$s\" 0x84286832 ENOTANERRNO 2>/dev/null"
check "bad profile refused" sh -c "echo '{' >\"$dir/p.json\"; ! \"$sim\" init \"$dir/x\" --profile \"$dir/p.json\" 2>/dev/null"
check "no state directory refused" sh -c "! \"$sim\" run \"$dir/none\" -- true 2>/dev/null"
check "set through a path" sh -c "\"$sim\" set \"$s\" nodes.2.card.beacon 1 && \"$sim\" show \"$s\" | grep -q '\"beacon\":1'"
exit $((failures != 0))
