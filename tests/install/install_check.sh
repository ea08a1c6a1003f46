#!/usr/bin/env bash
# Installed-tree check: installs the release build into a staged, non-default prefix, then
# builds the README's C example against it twice (pkg-config, and a CMake project using
# find_package(zarn)) and runs both with and without the simulator. The installed library
# must carry no sanitizer runtime.
set -euo pipefail
build=$(cd "${1:-build-release}" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
prefix=/opt/zarn-install-check
root=$work/stage$prefix

fail() { echo "install check: $*" >&2; exit 1; }

DESTDIR=$work/stage cmake --install "$build" --prefix "$prefix" >/dev/null
lib=$(find "$root" -name 'libzarn.so.*' -type f | head -n 1)
[ -n "$lib" ] || fail "no libzarn.so.* installed under $root"
libdir=$(dirname "$lib")
[ -L "$libdir/libzarn.so" ] || fail "the development link libzarn.so is missing"
# Listings are taken whole before they are searched: with pipefail, a `grep -q` that stops
# reading early would fail the pipeline through the writer's broken pipe.
dynamic=$(readelf -d "$lib")
grep -q 'SONAME.*libzarn\.so\.3' <<<"$dynamic" || fail "libzarn has no soname libzarn.so.3"
if grep NEEDED <<<"$dynamic" | grep -E -i 'asan|ubsan|tsan|lsan'; then
  fail "the installed library links a sanitizer runtime"
fi
for tool in qim-status qim-attach qim-detach; do
  [ -x "$root/bin/$tool" ] || fail "$tool is not installed"
done
[ ! -e "$root/bin/zcd-sim" ] || fail "the simulator must not be installed"
[ -z "$(find "$root" -name 'libzcdsim*')" ] || fail "the simulator's shim must not be installed"

# The README's own example, exactly as a reader copies it.
awk '/^```c$/ {on = 1; next} /^```$/ {on = 0} on' "$here/README.md" > "$work/example.c"
[ -s "$work/example.c" ] || fail "no C example found in README.md"

# pkg-config, with the prefix derived from where zarn.pc was installed.
export PKG_CONFIG_PATH=$libdir/pkgconfig
[ "$(pkg-config --variable=includedir zarn | xargs realpath)" = "$root/include" ] \
  || fail "zarn.pc names $(pkg-config --variable=includedir zarn), not $root/include"
# shellcheck disable=SC2046
cc -Wall -Werror -o "$work/example-pc" "$work/example.c" $(pkg-config --cflags --libs zarn) \
   -Wl,-rpath,"$libdir"

# CMake consumer.
mkdir -p "$work/consumer"
cat > "$work/consumer/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(zarn_consumer C)
find_package(zarn 3.2 REQUIRED)
add_executable(example-cmake $work/example.c)
target_link_libraries(example-cmake PRIVATE zarn::zarn)
CMAKE
cmake -S "$work/consumer" -B "$work/consumer/build" -DCMAKE_PREFIX_PATH="$root" >/dev/null
cmake --build "$work/consumer/build" >/dev/null
cp "$work/consumer/build/example-cmake" "$work/"

# The simulated cards' serial numbers, in node order, are what the example lists.
expected=$(python3 -c '
import json, sys
cards = json.load(open(sys.argv[1]))["cards"]
print("\n".join(d["serial"] for d in sorted(cards, key=lambda d: d["node"])))
' "$here/sim/profiles/default.json")
"$build/bin/zcd-sim" init "$work/cards" >/dev/null

for example in example-pc example-cmake; do
  loads=$(ldd "$work/$example")
  grep -q "$libdir/libzarn.so" <<<"$loads" \
    || fail "$example does not load the installed library"
  set +e
  out=$(env -u LD_PRELOAD "$work/$example" 2>"$work/err")
  status=$?
  set -e
  [ "$status" -eq 3 ] || fail "$example without a driver: exit $status, expected 3"
  [ "$(cat "$work/err")" = "The driver is not loaded." ] \
    || fail "$example without a driver said: $(cat "$work/err")"
  [ -z "$out" ] || fail "$example without a driver printed: $out"

  out=$("$build/bin/zcd-sim" run "$work/cards" -- "$work/$example")
  [ "$out" = "$expected" ] || fail "$example under the simulator printed: $out"
done
echo "install check: passed ($prefix staged, pkg-config and CMake consumers)"
