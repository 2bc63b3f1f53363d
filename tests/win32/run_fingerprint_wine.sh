#!/bin/sh
# Runs the Wine test of the fingerprint verification in a fresh, throw-away Wine prefix: the
# test program and the i686 BioAPI framework stand-in bioapi100.dll side by side.
#
#   run_fingerprint_wine.sh <build dir>     (the win32 build: finds both files in it)
#
# Exits non-zero on any failure.
set -eu
. "$(dirname "$0")/wine_prefix.sh"

[ $# -eq 1 ] || { echo "usage: $0 <build dir>" >&2; exit 2; }
exe=$(find_built "$1" dvx_fingerprint_wine.exe)
dll=$(find_built "$1" bioapi100.dll)
for f in "$exe" "$dll"; do
    [ -n "$f" ] && [ -f "$f" ] || { echo "missing: dvx_fingerprint_wine.exe or bioapi100.dll" >&2; exit 2; }
done

new_wine_prefix fingerprint
unset DISPLAY WAYLAND_DISPLAY
export LANG=C LC_ALL=C
boot_wine_prefix

dir="$WINEPREFIX/drive_c/dvxfinger"
mkdir -p "$dir"
cp "$exe" "$dir/dvx_fingerprint_wine.exe"
cp "$dll" "$dir/bioapi100.dll"

status=0
run_counted "fingerprint Wine test" 'c:\dvxfinger\dvx_fingerprint_wine.exe' || status=1
[ "$status" -eq 0 ] || show_module_log
exit "$status"
