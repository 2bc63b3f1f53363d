#!/bin/sh
# Runs the Wine tests of the test-only module dvxcp_sim.dll in a fresh, throw-away Wine prefix:
# the test program, dvxcp_sim.dll and the shipped dvxcp.dll side by side; then the test of its
# device port on its own (dvx_simport_wine.exe: what a driver request may name).
#
#   run_simdll_wine.sh <build dir>     (the win32 build: finds the four files in it)
#
# Exits non-zero on any failure.
set -eu
. "$(dirname "$0")/wine_prefix.sh"

[ $# -eq 1 ] || { echo "usage: $0 <build dir>" >&2; exit 2; }
exe=$(find_built "$1" dvx_simdll_wine.exe)
sim=$(find_built "$1" dvxcp_sim.dll)
dll=$(find_built "$1" dvxcp.dll)
port=$(find_built "$1" dvx_simport_wine.exe)
for f in "$exe" "$sim" "$dll" "$port"; do
    [ -n "$f" ] && [ -f "$f" ] || { echo "missing: dvx_simdll_wine.exe, dvxcp_sim.dll, dvxcp.dll or dvx_simport_wine.exe" >&2; exit 2; }
done

new_wine_prefix simdll
unset DISPLAY WAYLAND_DISPLAY
export LANG=C LC_ALL=C
boot_wine_prefix

dir="$WINEPREFIX/drive_c/dvxsimdll"
mkdir -p "$dir"
cp "$exe" "$dir/dvx_simdll_wine.exe"
cp "$sim" "$dir/dvxcp_sim.dll"
cp "$dll" "$dir/dvxcp.dll"
cp "$port" "$dir/dvx_simport_wine.exe"

status=0
run_counted "dvxcp_sim.dll Wine test" 'c:\dvxsimdll\dvx_simdll_wine.exe' || status=1
[ "$status" -eq 0 ] || show_module_log
run_counted "device port Wine test" 'c:\dvxsimdll\dvx_simport_wine.exe' || status=1
exit "$status"
