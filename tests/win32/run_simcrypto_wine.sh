#!/bin/sh
# Runs the Wine test of the simulators' crypto seam on Windows CNG in a fresh, throw-away Wine
# prefix.
#
#   run_simcrypto_wine.sh <build dir>     (the win32 build: finds the program in it)
#
# Exits non-zero on any failure.
set -eu
. "$(dirname "$0")/wine_prefix.sh"

[ $# -eq 1 ] || { echo "usage: $0 <build dir>" >&2; exit 2; }
exe=$(find_built "$1" dvx_simcrypto_wine.exe)
[ -n "$exe" ] && [ -f "$exe" ] || { echo "missing: dvx_simcrypto_wine.exe" >&2; exit 2; }

new_wine_prefix simcrypto
unset DISPLAY WAYLAND_DISPLAY
export LANG=C LC_ALL=C
boot_wine_prefix

status=0
run_counted "crypto seam Wine test" "$exe" || status=1
exit "$status"
