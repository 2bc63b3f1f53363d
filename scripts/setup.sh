#!/usr/bin/env bash
# Installs what the builds need on a fresh Debian machine of this kind (idempotent).
#   scripts/setup.sh host    compilers, CMake, GoogleTest, Google Benchmark, OpenSSL, Python 3
#                            (the cpsim tests drive it through Python)
#   scripts/setup.sh all     also clang with its fuzzer and sanitizer runtimes, clang-tidy,
#                            valgrind (memcheck over the fault-injection tests), the
#                            mingw-w64 i686 cross compiler, 32-bit Wine and, for the Wine dialog
#                            test, a virtual X display, the locale sources and a Japanese font,
#                            wixl with msitools (the MSI package of the win32 build) and
#                            gnuplot (the soak's plot, scripts/soak.sh)
# Every package a build needs is named here, so that the script also works where apt installs
# no recommended packages.
set -euo pipefail
want=${1:-all}

# g++ brings libasan and libubsan (the host-asan build) as dependencies.
packages=(cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libssl-dev python3)
if [ "$want" = all ]; then
  # libclang-rt-14-dev: libFuzzer and the AddressSanitizer/UndefinedBehaviorSanitizer runtimes
  # of clang 14 (the fuzz preset).
  packages+=(clang clang-14 libclang-rt-14-dev clang-tidy valgrind g++-mingw-w64-i686 wine wine64 wine32
             xvfb xauth locales fonts-ipafont-gothic wixl msitools gnuplot-nox)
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
