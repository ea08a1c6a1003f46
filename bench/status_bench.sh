#!/usr/bin/env bash
# Benchmark of the full status report (`qim-status -a`) on simulated systems of 1, 8 and 32
# cards. For each system it counts the driver requests the report sends to each device
# (from the simulator's request log) against the distinct requests it needs, and measures
# the report's wall time beside `lspci -vv` on this machine, in the same run.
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
