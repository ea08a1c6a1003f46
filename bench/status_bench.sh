#!/usr/bin/env bash
# Benchmark of the full status report (`qim-status -a`) on simulated systems of 1, 8 and 32
# cards. For each system it counts the driver requests the report sends to each device
# (from the simulator's request log) against the distinct requests it needs, and against the
# number the library's rules require, per request code (the table `required` below, each row
# with its reason); and it measures the report's wall time beside `lspci -vv` on this
# machine, in the same run, with the share of that time the simulator's core takes. The
# report, `lspci -vv` and the report with the core's time summed run in turn, round after
# round, so that a change of the machine's load falls on all three alike; the time ratio is
# the median of the rounds' own ratios. The ratios of the largest system are printed as ratio
# lines for the summary of `make bench`.
#
# Usage: bench/status_bench.sh BENCH_BUILD_DIR
#
# It measures and reports; it asserts nothing about time or counts. It exits non-zero only
# when a simulated system cannot be made or a report run fails.
set -euo pipefail

build=$(cd "${1:-build-bench}" && pwd)
sim="$build/bin/zcd-sim"
status="$build/bin/qim-status"
shim="$build/lib/libzcdsim.so"
runs=11
card_counts=(1 8 32)
# Register read and write ('h'47, 'h'48): one request per register word, so a NOR flash read
# costs several per word; reported apart to show what the attribute groups cost alone.
register_codes='^0x....68(2f|30)$'

for tool in "$sim" "$status" "$shim"; do
  if [ ! -e "$tool" ]; then
    echo "status_bench: $tool is missing; build the bench tree first" >&2
    exit 1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# timed_ns CMD...: "WALL CPU", the wall time of one run of CMD and the processor time (user
# and system) it used, in nanoseconds. The wall time is read from the shell's own clock, so no
# process (not even a subshell) comes between the two readings and the command; the processor
# time comes from the shell's `time` (to the millisecond). Standard output is discarded; a
# failing run ends the benchmark.
timed_ns() {
  local start end cpu TIMEFORMAT='%3U %3S'
  start=${EPOCHREALTIME/[.,]/}
  if ! cpu=$({ time "$@" >/dev/null 2>"$work/stderr"; } 2>&1); then
    echo "status_bench: run failed: $*" >&2
    cat "$work/stderr" >&2
    return 1
  fi
  end=${EPOCHREALTIME/[.,]/}
  awk -v w=$(((10#$end - 10#$start) * 1000)) -v c="$cpu" 'BEGIN {
    split(c, t, " "); printf "%d %d\n", w, (t[1] + t[2]) * 1e9 }'
}

# median: the median of the numbers on standard input, printed with FORMAT (default %.2f)
# after dividing by SCALE (default 1).
median() {
  sort -g | awk -v f="${1:-%.2f}" -v scale="${2:-1}" '{ v[NR] = $1 }
    END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
          printf f, m / scale }'
}

# Makes a simulated system of N cards in DIR. When the simulator refuses N, the largest
# count it accepts below N is used; the count made is printed on standard output.
make_system() {
  local dir=$1 n=$2
  while [ "$n" -ge 1 ]; do
    rm -rf "$dir"
    if "$sim" init "$dir" --cards "$n" >/dev/null 2>"$work/stderr"; then
      echo "$n"
      return 0
    fi
    n=$((n - 1))
  done
  echo "status_bench: the simulator makes no system of cards" >&2
  cat "$work/stderr" >&2
  return 1
}

# count_requests LOG [SKIP]: prints "devices requests distinct" summed over the devices
# (nodes that one open succeeded on). Requests leave out opens, closes, maps, the two version
# probes every open sends ('h'23 interface version, 'h'50 driver version) and the codes that
# match the regular expression SKIP; distinct counts the different (request code, input
# record) pairs of each device, the requests the report needs if each group of attributes is
# loaded once.
count_requests() {
  awk -v skip="${2:-^$}" '
    $3 == "0x00000001" { if ($5 >= 0) device[$2] = 1; next }
    $3 ~ /^0x0000000[2-4]$/ { next }
    $3 ~ /^0x....68(17|32)$/ { next }
    $3 ~ skip { next }
    { total[$2]++; if (!seen[$2 SUBSEP $3 SUBSEP $7]++) distinct[$2]++ }
    END {
      for (d in device) { n++; r += total[d]; m += distinct[d] }
      printf "%d %d %d\n", n, r, m
    }' "$1"
}

# Prints, per request code sent more than once to a device, "'hN total (distinct)", summed
# over the devices: where the requests beyond the minimum come from.
repeats() {
  awk '
    $3 == "0x00000001" { if ($5 >= 0) device[$2] = 1; next }
    $3 ~ /^0x0000000[2-4]$/ { next }
    $3 ~ /^0x....68(17|32)$/ { next }
    { total[$2 SUBSEP $3]++; if (!seen[$2 SUBSEP $3 SUBSEP $7]++) distinct[$2 SUBSEP $3]++ }
    END {
      for (k in total) {
        split(k, p, SUBSEP)
        if (!(p[1] in device)) continue
        t[p[2]] += total[k]; d[p[2]] += distinct[k]
      }
      for (c in t) if (t[c] > d[c]) printf "%d %s\n", t[c] - d[c], c
    }' "$1" | sort -k1,1nr -k2 | while read -r extra code; do
    printf " 'h'%d x%d" "$((code & 0xff))" "$extra"
  done
}

# The requests `qim-status -a` needs, per request code:
#   "code per_device per_adapter per_run reason".
# per_device is sent for every device, per_adapter for every adapter the report fills (the
# card a device sits on; two devices of one carrier share it), per_run once in the run.
# Every copy of a device handle (the adapter's, the VSU's parent) is a handle of its own: it
# opens and checks the node when it is made and loads its own groups. Register transfers
# ('h'47/'h'48) are not listed: the option-ROM read issues them word by word, as it must,
# and they are counted apart. A code the report sends that is missing here counts as
# required 0, so a new request shows up as excess until its reason is written down. The
# counts are those of the simulated card, which has one VSU.
required_table() {
  cat <<'TABLE'
0x00000001 10 0 2 node open: the walk's creation probe, the walk's open kept for the report, the adapter copy's probe and its open, the VSU parent copy's probe, one for each of the VSU's four group loads (the VSU fill does not open; each load opens the parent), the driver probe of the parameter read; per run the library start and the host's driver check
0x00000002 10 0 2 node close: one per open
0x80086817 11 0 2 interface version 'h'23: checked on every node open, and once more by the interface group
0x84286832 12 0 2 driver version 'h'50: checked on every node open, by the interface group's check and by the driver version group
0xc0f06801 2 0 0 channel information 'h'1: the geometry group, and again by the reserve computation, which reads it itself
0xc0286815 5 0 0 status 'h'21: a state requirement reads it afresh every time: the two VSU walk steps and the VSU's three loads that need an attached device
0xc388681b 1 1 0 device information 'h'27: once for the names and identity of the device, and the adapter's copy for its external power
0x80186810 1 0 0 PCI location 'h'16: the location group
0x80186820 1 0 0 firmware versions 'h'32: the firmware group
0x80186892 1 1 0 management controller versions 'h'146: the device's group, and the adapter's copy for the adapter
0x8010689d 1 0 0 FPGA versions 'h'157: the pending-image group
0x80306862 1 1 0 PCIe errors 'h'98: the device's group, and the adapter's copy for the adapter
0x80686861 1 1 0 PCIe link 'h'97: the device's group, and the adapter's copy for the adapter
0x80486819 1 1 0 power and temperature 'h'25: the device's group, and the adapter's copy for the adapter
0x8080683f 2 0 0 identification areas 'h'63: the area list of the device, and of the adapter's copy, whose serial number groups the devices
0x44206826 2 0 0 identification read 'h'38: the device's area, and the adapter copy's area that holds the serial number
0xc0196834 7 0 0 sensor query 'h'52: six sensor groups once each, and the alert check of the warnings, which asks afresh
0x4010686e 1 0 0 reserve query 'h'110: the reserve group
0x80106874 1 0 0 usage timestamps 'h'116: the usage group
0x801868ed 1 0 0 VSU sector use 'h'237: the VSU's usage group
0x80286828 1 0 0 write throttling 'h'40: the throttling group
0x80606886 1 0 0 write regulation 'h'134: the regulation group
0xc0086811 1 0 0 beacon 'h'17: the beacon state
0xc030684d 1 0 0 format information 'h'77: the format group
0xc038684a 1 0 0 format query 'h'74: the format limits
0xc058682b 1 0 0 usage statistics 'h'43: the statistics group
0xc14868ea 1 0 0 VSU information 'h'234: the VSU group
0xc01068eb 2 0 0 next VSU 'h'235: the VSU walk, one per VSU and the answer that ends it
0xe2c06836 1 0 0 driver parameter 'h'54: the preallocation group of each device reads the list itself
TABLE
}

# by_code LOG ADAPTERS: per request code "code sent required" over the devices (nodes that
# one open succeeded on) for a report of ADAPTERS adapters, register transfers left out, and a
# last line "total DEVICES SENT REQUIRED".
by_code() {
  awk -v registers="$register_codes" -v adapters="$2" '
    NR == FNR { per_device[$1] = $2; per_adapter[$1] = $3; per_run[$1] = $4; next }
    { lines[++n] = $0 }
    END {
      for (i = 1; i <= n; ++i) {
        split(lines[i], f, " ")
        if (f[3] == "0x00000001" && f[5] >= 0) device[f[2]] = 1
      }
      for (i = 1; i <= n; ++i) {
        split(lines[i], f, " ")
        if (!(f[2] in device) || f[3] ~ registers || f[3] ~ /^0x0000000[34]$/) continue
        sent[f[3]]++
      }
      for (d in device) devices++
      for (c in per_device)
        required[c] = per_device[c] * devices + per_adapter[c] * adapters + per_run[c]
      for (c in sent) if (!(c in required)) required[c] = 0
      for (c in required) {
        printf "%s %d %d\n", c, sent[c], required[c]
        s += sent[c]; r += required[c]
      }
      printf "total %d %d %d\n", devices, s, r
    }' <(required_table) "$1"
}

# simulated DIR CMD...: runs CMD on the system in DIR as `zcd-sim run` starts it (the shim
# preloaded, the state directory named), without the runner process itself: its own start
# and the fork that starts the command are no part of the report's run, and would count as
# the report's time yet not as the simulator's.
simulated() {
  local dir=$1
  shift
  LD_PRELOAD="$shim" ZCDSIM_DIR="$dir" "$@"
}

# rounds DIR: $runs rounds, each a run of `qim-status -a` on the system in DIR, one of
# `lspci -vv` (when it is installed and works) and one of the report with the core's time
# summed (ZCDSIM_TIME_FILE, sim/README.md). Prints "STATUS_MS LSPCI_MS RATIO CPU_RATIO SHARE":
# the medians of the report's and of lspci's wall times in milliseconds, of the rounds' own
# wall-time ratios and processor-time ratios, and of the rounds' shares of the report's time
# that the simulator's core spent; "-" for what lspci could not give.
rounds() {
  local i r t tc l lc w reports=() lspci=() ratios=() cpu_ratios=() shares=()
  local have_lspci=$lspci_works
  for ((i = 0; i < runs; ++i)); do
    r=$(timed_ns simulated "$1" "$status" -a) || return 1
    t=${r% *} tc=${r#* }
    reports+=("$t")
    if [ "$have_lspci" = yes ]; then
      if r=$(timed_ns lspci -vv 2>/dev/null); then
        l=${r% *} lc=${r#* }
        lspci+=("$l")
        ratios+=("$(awk -v t="$t" -v l="$l" 'BEGIN { printf "%.6f", t / l }')")
        cpu_ratios+=("$(awk -v t="$tc" -v l="$lc" 'BEGIN { printf "%.6f", (l > 0) ? t / l : 0 }')")
      else
        have_lspci=no
      fi
    fi
    rm -f "$work/core-time"
    r=$(ZCDSIM_TIME_FILE="$work/core-time" timed_ns simulated "$1" "$status" -a) || return 1
    w=${r% *}
    shares+=("$(awk -v w="$w" '{ t += $1 } END { printf "%.6f", t / w }' "$work/core-time")")
  done
  printf '%s ' "$(printf '%s\n' "${reports[@]}" | median %.2f 1e6)"
  if [ "$have_lspci" = yes ]; then
    printf '%s %s %s ' "$(printf '%s\n' "${lspci[@]}" | median %.2f 1e6)" \
      "$(printf '%s\n' "${ratios[@]}" | median)" "$(printf '%s\n' "${cpu_ratios[@]}" | median)"
  else
    printf '%s %s %s ' - - -
  fi
  printf '%s\n' "$(printf '%s\n' "${shares[@]}" | median)"
}

lspci_works=no
if ! command -v lspci >/dev/null 2>&1; then
  echo "lspci: not installed"
elif lspci -vv >/dev/null 2>&1; then
  lspci_works=yes
else
  echo "lspci: lspci -vv fails here"
fi

header='%6s  %16s  %16s  %6s  %14s  %14s\n'
rows=()
notes=()
for cards in "${card_counts[@]}"; do
  dir="$work/cards-$cards"
  made=$(make_system "$dir" "$cards")
  [ "$made" -eq "$cards" ] || notes+=("the simulator allows at most $made cards (asked $cards)")

  "$sim" log "$dir" clear >/dev/null
  if ! "$sim" run "$dir" --log -- "$status" -a >"$work/report" 2>"$work/stderr"; then
    echo "status_bench: qim-status -a failed on $made cards" >&2
    cat "$work/stderr" >&2
    exit 1
  fi
  read -r devices requests distinct < <(count_requests "$dir/requests.log")
  if [ "$devices" -eq 0 ] || [ "$distinct" -eq 0 ]; then
    echo "status_bench: no device answered on $made cards" >&2
    exit 1
  fi
  read -r _ group_requests group_distinct < <(count_requests "$dir/requests.log" "$register_codes")
  notes+=("$(awk -v c="$devices" -v r="$group_requests" -v m="$group_distinct" -v n="$made" \
    -v what="the register transfers 'h'47/'h'48" 'BEGIN {
      printf "cards=%d, without %s: requests/device %.1f, minimum/device %.1f, ratio %s",
        n, what, r / c, m / c, (m ? sprintf("%.2f", r / m) : "-") }')")
  extra=$(repeats "$dir/requests.log")
  [ -z "$extra" ] || notes+=("cards=$made, repeated requests (beyond the distinct ones, all devices):$extra")

  # The adapters the report filled: one section each.
  by_code "$dir/requests.log" "$(grep -c '^Adapter:' "$work/report" || true)" >"$work/by-code-$made"
  last_made=$made

  # Timed without the request log, which costs a file write per request.
  "$sim" log "$dir" off >/dev/null
  read -r status_time lspci_time time_ratio cpu_ratio share < <(rounds "$dir") || exit 1
  [ -n "$share" ] || exit 1

  rows+=("$(awk -v c="$devices" -v r="$requests" -v m="$distinct" -v s="$status_time" \
    -v l="$lspci_time" -v f="$header" 'BEGIN {
      printf f, c, sprintf("%.1f", r / c), sprintf("%.1f", m / c), sprintf("%.2f", r / m), s, l }')")
done

echo "qim-status -a on simulated cards (median of $runs rounds, each a run of the report and"
echo "one of lspci -vv on this machine in turn)"
# shellcheck disable=SC2059
printf "$header" cards "requests/device" "minimum/device" ratio "qim-status ms" "lspci -vv ms"
printf '%s\n' "${rows[@]}"
echo "requests: driver requests on each device's node, without opens, closes and the"
echo "  'h'23/'h'50 version probes of each open; minimum: the distinct (request code, input"
echo "  record) pairs per device, each group of attributes loaded once; ratio = requests / minimum."
for note in "${notes[@]}"; do
  echo "note: $note"
done

# Per request code on the largest system: sent against required, per device.
read -r _ devices sent required < <(grep '^total ' "$work/by-code-$last_made")
echo
echo "qim-status -a on $last_made cards: requests per device by code, sent against required"
echo "(register transfers 'h'47/'h'48 apart; opens and closes counted)"
printf '%-6s %-10s %8s %9s  %s\n' code "" sent required reason
grep -v '^total ' "$work/by-code-$last_made" | sort | while read -r code n r; do
  reason=$(required_table | awk -v c="$code" '$1 == c { $1 = $2 = $3 = $4 = ""; sub(/^ +/, ""); print }')
  case $code in
    0x00000001) name=open ;;
    0x00000002) name=close ;;
    *) name="'h'$((code & 0xff))" ;;
  esac
  awk -v c="$name" -v k="$code" -v n="$n" -v r="$r" -v d="$devices" \
    -v why="${reason:-not in the table: nothing requires it}" \
    'BEGIN { printf "%-6s %-10s %8.2f %9.2f  %s\n", c, k, n / d, r / d, why }'
done
awk -v d="$devices" -v s="$sent" -v r="$required" 'BEGIN {
  printf "total per device: sent %.2f, required %.2f\n", s / d, r / d
  printf "ratio: qim-status -a, %d cards: requests / required, registers apart = %.2f (goal <= 1.1)\n",
    d, s / r }'
echo "ratio: qim-status -a, $last_made cards: simulator time / run time = $share (goal < 0.3)"
echo "ratio: qim-status -a, $last_made cards: time / lspci -vv = $time_ratio (goal <= 1)"
# Processor time leaves out the waits for a processor that a loaded machine adds to both.
echo "ratio: qim-status -a, $last_made cards: processor time / lspci -vv = $cpu_ratio (goal <= 1)"
