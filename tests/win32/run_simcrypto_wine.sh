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

set +e
wine "$exe" >"$work/test.out" 2>"$work/test.err"
code=$?
set -e
cat "$work/test.out"
[ -s "$work/test.err" ] && { echo "--- stderr:"; cat "$work/test.err"; }
status=0
case $(tail -n 1 "$work/test.out" | tr -d '\r') in
    *" passed, 0 failed") ;;
    *) echo "crypto seam Wine test did not finish cleanly (exit code $code)"; status=1 ;;
esac
[ "$code" -eq 0 ] || status=1
exit "$status"
