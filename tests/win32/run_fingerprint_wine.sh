#!/bin/sh
# Runs the Wine test of the fingerprint verification in a fresh, throw-away Wine prefix: the
# test program and the i686 BioAPI framework stand-in bioapi100.dll side by side.
#
#   run_fingerprint_wine.sh <build dir>     (the win32 build: finds both files in it)
#
# Exits non-zero on any failure.
set -eu

find_built() {  # build dir, file name
    find "$1" -name "$2" -type f -not -path '*/CMakeFiles/*' -print -quit 2>/dev/null || true
}

[ $# -eq 1 ] || { echo "usage: $0 <build dir>" >&2; exit 2; }
exe=$(find_built "$1" dvx_fingerprint_wine.exe)
dll=$(find_built "$1" bioapi100.dll)
for f in "$exe" "$dll"; do
    [ -n "$f" ] && [ -f "$f" ] || { echo "missing: dvx_fingerprint_wine.exe or bioapi100.dll" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/dvx-fingerprint.XXXXXX")
export WINEPREFIX="$work/prefix"
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml="
unset DISPLAY WAYLAND_DISPLAY
export LANG=C LC_ALL=C

cleanup() {
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

wineboot -i >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log" >&2; echo "wineboot failed" >&2; exit 1; }
wineserver -w

dir="$WINEPREFIX/drive_c/dvxfinger"
mkdir -p "$dir"
cp "$exe" "$dir/dvx_fingerprint_wine.exe"
cp "$dll" "$dir/bioapi100.dll"

set +e
wine 'c:\dvxfinger\dvx_fingerprint_wine.exe' >"$work/test.out" 2>"$work/test.err"
code=$?
set -e
cat "$work/test.out"
[ -s "$work/test.err" ] && { echo "--- stderr:"; cat "$work/test.err"; }
status=0
case $(tail -n 1 "$work/test.out" | tr -d '\r') in
    *" passed, 0 failed") ;;
    *) echo "fingerprint Wine test did not finish cleanly (exit code $code)"; status=1 ;;
esac
[ "$code" -eq 0 ] || status=1
if [ "$status" -ne 0 ] && [ -f "$WINEPREFIX/drive_c/RirudEzu.txt" ]; then
    echo "--- c:\\RirudEzu.txt:"
    cat "$WINEPREFIX/drive_c/RirudEzu.txt"
fi
exit "$status"
