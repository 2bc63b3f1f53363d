#!/usr/bin/env bash
# Installs what the builds need on a fresh Debian machine of this kind (idempotent).
#   scripts/setup.sh host    compilers, CMake, GoogleTest, Google Benchmark, OpenSSL, Python 3
#                            (the cpsim tests drive it through Python)
#   scripts/setup.sh all     also clang, the mingw-w64 i686 cross compiler, 32-bit Wine and, for
#                            the Wine dialog test, a virtual X display, the locale sources and
#                            a Japanese font
set -euo pipefail
want=${1:-all}

packages=(cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libssl-dev python3)
if [ "$want" = all ]; then
  packages+=(clang g++-mingw-w64-i686 wine wine32 xvfb xauth locales fonts-ipafont-gothic)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
if printf '%s\n' "${missing[@]}" | grep -q '^wine32$'; then
  $SUDO dpkg --add-architecture i386
fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${missing[@]}"
