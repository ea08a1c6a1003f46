#!/usr/bin/env bash
# Benchmark of the full status report (`qim-status -a`) on simulated systems of 1, 8 and 32
# cards. For each system it counts the driver requests the report sends to each device
# (from the simulator's request log) against the distinct requests it needs, and against the
# number the library's rules require, per request code (the table `required` below, each row
# with its reason); and it measures the report's wall time beside `lspci -vv` on this
# machine, in the same run. The ratios of the largest system are printed as ratio lines for
# the summary of `make bench`.
#
# Usage: bench/status_bench.sh BENCH_BUILD_DIR
#
# It measures and reports; it asserts nothing about time or counts. It exits non-zero only
# when a simulated system cannot be made or a report run fails.
set -euo pipefail

build=$(cd "${1:-build-bench}" && pwd)
sim="$build/bin/zcd-sim"
status="$build/bin/qim-status"
runs=5
card_counts=(1 8 32)
# Register read and write ('h'47, 'h'48): one request per register word, so a NOR flash read
# costs several per word; reported apart to show what the attribute groups cost alone.
register_codes='^0x....68(2f|30)$'

for tool in "$sim" "$status"; do
  if [ ! -x "$tool" ]; then
    echo "status_bench: $tool is missing; build the bench tree first" >&2
    exit 1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now_ns() { date +%s%N; }

# median_ms CMD...: the median wall time of $runs runs of CMD, in milliseconds with two
# decimals. Standard output is discarded; a failing run ends the benchmark.
median_ms() {
  local i start end times=()
  for ((i = 0; i < runs; ++i)); do
    start=$(now_ns)
    if ! "$@" >/dev/null 2>"$work/stderr"; then
      echo "status_bench: run failed: $*" >&2
      cat "$work/stderr" >&2
      return 1
    fi
    end=$(now_ns)
    times+=($((end - start)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 }
    END { m = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
          printf "%.2f", m / 1e6 }'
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

# The requests `qim-status -a` needs, per request code: "code per_device per_run reason".
# per_device is sent to every device, per_run once in the run (on the first device). Register
# transfers ('h'47/'h'48) are not listed: the option-ROM read issues them word by word, as it
# must, and they are counted apart. A code the report sends that is missing here counts as
# required 0, so a new request shows up as excess until its reason is written down.
required_table() {
  cat <<'TABLE'
0x00000001 1 1 node open: one per device, kept for the whole walk; one more for the driver probe of the library start
0x00000002 1 1 node close: one per open
0x80086817 1 1 interface version 'h'23: checked on every node open (the open's version check)
0x84286832 1 1 driver version 'h'50: checked on every node open, after the interface
0xc0f06801 1 0 channel information 'h'1: the channel group, loaded once (reserve figures come from it)
0xc0286815 1 0 status 'h'21: the device state, read once per cache generation
0xc388681b 1 0 device information 'h'27: one record, shared by the groups that read it
0x80186810 1 0 PCI location 'h'16: the location group
0x80186820 1 0 firmware versions 'h'32: the firmware group
0x80186892 1 0 management controller versions 'h'146: one record for the card and its adapter
0x8010689d 1 0 FPGA versions 'h'157: the pending-image group
0x80306862 1 0 PCIe errors 'h'98: the PCIe group, loaded once (the adapter shares it)
0x80686861 1 0 PCIe link 'h'97: the link group, loaded once (the adapter shares it)
0x80486819 1 0 power and temperature 'h'25: the power group, loaded once (the adapter shares it)
0x8080683f 1 0 identification areas 'h'63: the area list, loaded once (the adapter shares it)
0x44206826 2 0 identification read 'h'38: one per identification area of the list (two)
0xc0196834 7 0 sensor query 'h'52: six sensors once each, and the alert check, which asks afresh
0x4010686e 1 0 reserve query 'h'110: the reserve group
0x80106874 1 0 usage timestamps 'h'116: the usage group
0x801868ed 1 0 VSU sector use 'h'237: the VSU's usage group
0x80286828 1 0 write throttling 'h'40: the throttling group
0x80606886 1 0 write regulation 'h'134: the regulation group
0xc0086811 1 0 beacon 'h'17: the beacon state
0xc030684d 1 0 format information 'h'77: the format group
0xc038684a 1 0 format query 'h'74: the format limits
0xc058682b 1 0 usage statistics 'h'43: the statistics group
0xc14868ea 1 0 VSU information 'h'234: the VSU group
0xc01068eb 2 0 next VSU 'h'235: the VSU walk, one per VSU and the answer that ends it
0xe2c06836 0 1 driver parameter 'h'54: driver-wide, read once in the run
TABLE
}

# by_code LOG: per request code "code sent required reason" over the devices (nodes that one
# open succeeded on), register transfers left out, and a last line "total DEVICES SENT REQUIRED".
by_code() {
  awk -v registers="$register_codes" '
    NR == FNR { per_device[$1] = $2; per_run[$1] = $3; next }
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
      for (c in per_device) required[c] = per_device[c] * devices + per_run[c]
      for (c in sent) if (!(c in required)) required[c] = 0
      for (c in required) {
        printf "%s %d %d\n", c, sent[c], required[c]
        s += sent[c]; r += required[c]
      }
      printf "total %d %d %d\n", devices, s, r
    }' <(required_table) "$1"
}

lspci_ms() {
  if ! command -v lspci >/dev/null 2>&1; then
    echo "not installed"
  elif ! median_ms lspci -vv 2>/dev/null; then
    echo "failed"
  fi
}

lspci_time=$(lspci_ms)
[ "$lspci_time" = "not installed" ] && echo "lspci: not installed"

header='%6s  %16s  %16s  %6s  %14s  %14s\n'
rows=()
notes=()
for cards in "${card_counts[@]}"; do
  dir="$work/cards-$cards"
  made=$(make_system "$dir" "$cards")
  [ "$made" -eq "$cards" ] || notes+=("the simulator allows at most $made cards (asked $cards)")

  "$sim" log "$dir" clear >/dev/null
  if ! "$sim" run "$dir" --log -- "$status" -a >/dev/null 2>"$work/stderr"; then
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

  by_code "$dir/requests.log" >"$work/by-code-$made"
  last_made=$made

  # Timed without the request log, which costs a file write per request.
  "$sim" log "$dir" off >/dev/null
  status_time=$(median_ms "$sim" run "$dir" -- "$status" -a)
  if [ "$lspci_time" != "not installed" ]; then
    lspci_time=$(lspci_ms)
  fi

  rows+=("$(awk -v c="$devices" -v r="$requests" -v m="$distinct" -v s="$status_time" \
    -v l="$lspci_time" -v f="$header" 'BEGIN {
      printf f, c, sprintf("%.1f", r / c), sprintf("%.1f", m / c), sprintf("%.2f", r / m), s, l }')")
done

echo "qim-status -a on simulated cards (median of $runs runs each; lspci -vv on this machine)"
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
  reason=$(required_table | awk -v c="$code" '$1 == c { $1 = $2 = $3 = ""; sub(/^ +/, ""); print }')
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
if [ "$lspci_time" = "not installed" ] || [ "$lspci_time" = "failed" ]; then
  echo "ratio: qim-status -a, $last_made cards: time / lspci -vv = - (goal <= 1)"
else
  awk -v s="$status_time" -v l="$lspci_time" -v n="$last_made" 'BEGIN {
    printf "ratio: qim-status -a, %d cards: time / lspci -vv = %.2f (goal <= 1)\n", n, s / l }'
fi
