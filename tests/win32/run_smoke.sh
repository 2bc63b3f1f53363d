#!/bin/sh
# Runs the Wine smoke test of dvxcp.dll in a fresh, throw-away Wine prefix, without a display.
#
#   run_smoke.sh <build dir>                 (the win32 build: finds both files in it)
#   run_smoke.sh <dvx_smoke.exe> <dvxcp.dll>
#
# Also checks that the DLL imports nothing but Windows' own DLLs (no libgcc, libstdc++ or
# libwinpthread). Exits non-zero on any failure.
set -eu
. "$(dirname "$0")/wine_prefix.sh"

case $# in
    1)
        exe=$(find_built "$1" dvx_smoke.exe)
        dll=$(find_built "$1" dvxcp.dll) ;;
    2)
        exe=$1
        dll=$2 ;;
    *)
        echo "usage: $0 <build dir> | <dvx_smoke.exe> <dvxcp.dll>" >&2
        exit 2 ;;
esac
for f in "$exe" "$dll"; do
    [ -n "$f" ] && [ -f "$f" ] || { echo "missing: dvx_smoke.exe or dvxcp.dll (${f:-not found})" >&2; exit 2; }
done

new_wine_prefix smoke
# No display: the console program needs none.
unset DISPLAY WAYLAND_DISPLAY
# The C locale makes Wine's system and user language US English (0x0409), in which the test
# expects the version strings and the field labels.
export LANG=C LC_ALL=C

boot_wine_prefix

sysdir="$WINEPREFIX/drive_c/windows/system32"
status=0

# Imports: every DLL the module needs must be one Windows itself has.
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
if command -v "$objdump" >/dev/null 2>&1; then
    imports=$("$objdump" -p "$dll" | sed -n 's/^[[:space:]]*DLL Name: //p')
    for name in $imports; do
        case $(printf '%s' "$name" | tr 'A-Z' 'a-z') in
            libgcc*|libstdc++*|libwinpthread*|*mingw*)
                echo "FAIL import $name is a compiler runtime DLL"; status=1; continue ;;
        esac
        if [ -n "$(find "$sysdir" -maxdepth 1 -iname "$name" -print -quit)" ]; then
            echo "PASS import $name is a Windows system DLL"
        else
            echo "FAIL import $name is not a Windows system DLL"; status=1
        fi
    done
    # Exports: every function the module's .def file names is in the DLL's export table,
    # under its own undecorated name.
    def="$(cd "$(dirname "$0")/../.." && pwd)/src/module/dvxcp.def"
    exports=$("$objdump" -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] //p')
    for name in $(sed -n 's/^[[:space:]]\{1,\}\([A-Za-z_][A-Za-z0-9_]*\).*/\1/p' "$def"); do
        if printf '%s\n' "$exports" | grep -qx "$name"; then
            echo "PASS export $name"
        else
            echo "FAIL export $name is missing from the DLL"; status=1
        fi
    done
else
    echo "note: $objdump not found, import and export tables not checked"
fi

dir="$WINEPREFIX/drive_c/dvxsmoke"
mkdir -p "$dir"
cp "$exe" "$dir/dvx_smoke.exe"
cp "$dll" "$dir/dvxcp.dll"

set +e
wine 'c:\dvxsmoke\dvx_smoke.exe' >"$work/smoke.out" 2>"$work/smoke.err"
code=$?
set -e
cat "$work/smoke.out"
if [ -s "$work/smoke.err" ]; then
    echo "--- stderr:"
    cat "$work/smoke.err"
fi
tally=$(tail -n 1 "$work/smoke.out")
case $tally in
    *" passed, 0 failed") ;;
    *) echo "smoke test did not finish cleanly (exit code $code)"; status=1 ;;
esac
[ "$code" -eq 0 ] || status=1

# The product code linked into dvx_units.exe (built beside dvx_smoke.exe), in the same prefix.
units=$(dirname "$exe")/dvx_units.exe
if [ -f "$units" ]; then
    cp "$units" "$dir/dvx_units.exe"
    set +e
    wine 'c:\dvxsmoke\dvx_units.exe' >"$work/units.out" 2>"$work/units.err"
    code=$?
    set -e
    cat "$work/units.out"
    case $(tail -n 1 "$work/units.out") in
        *" passed, 0 failed") ;;
        *) echo "unit checks did not finish cleanly (exit code $code)"; cat "$work/units.err"; status=1 ;;
    esac
    [ "$code" -eq 0 ] || status=1
fi

if [ "$status" -ne 0 ] && [ -f "$WINEPREFIX/drive_c/RirudEzu.txt" ]; then
    echo "--- c:\\RirudEzu.txt:"
    cat "$WINEPREFIX/drive_c/RirudEzu.txt"
fi
exit "$status"
