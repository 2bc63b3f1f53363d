#!/bin/sh
# Runs the Wine test of the log (dvx_log_writers.exe) in a fresh, throw-away Wine prefix: two
# writer processes on one log file, and the access list of a new and of an existing log file.
#
#   run_log_writers_wine.sh <build dir>     (the win32 build)
#
# Exits non-zero on any failure.
set -eu
. "$(dirname "$0")/wine_prefix.sh"

[ $# -eq 1 ] || { echo "usage: $0 <build dir>" >&2; exit 2; }
exe=$(find_built "$1" dvx_log_writers.exe)
[ -n "$exe" ] && [ -f "$exe" ] || { echo "missing: dvx_log_writers.exe" >&2; exit 2; }

new_wine_prefix logwriters
unset DISPLAY WAYLAND_DISPLAY
export LANG=C LC_ALL=C
boot_wine_prefix

dir="$WINEPREFIX/drive_c/dvxlog"
mkdir -p "$dir"
cp "$exe" "$dir/dvx_log_writers.exe"
run_counted "log writers Wine test" 'c:\dvxlog\dvx_log_writers.exe'
