#!/usr/bin/env bash
# Installs the Debian packages the build needs, for x86-64 and for the 32-bit x86
# configuration. Does nothing when everything is already present.
set -euo pipefail

native=(g++ cmake make pkg-config git googletest libgtest-dev libgmock-dev libbenchmark-dev
        zlib1g-dev libminizip-dev libtinyxml-dev libjsoncpp-dev uuid-dev clang-format pciutils
        python3 unzip clang libclang-rt-dev)
i386=(g++-multilib zlib1g-dev:i386 libminizip-dev:i386 libtinyxml-dev:i386
      libjsoncpp-dev:i386 uuid-dev:i386)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing() {
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' \
      || printf '%s\n' "$pkg"
  done
}

# The 32-bit configuration needs the i386 variants of the libraries.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root dpkg --add-architecture i386
fi

mapfile -t todo < <(missing "${native[@]}" "${i386[@]}")
if [ "${#todo[@]}" -eq 0 ]; then
  exit 0
fi

echo "Installing: ${todo[*]}"
as_root apt-get update -q
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${todo[@]}"
