#!/bin/sh
# Runs the Wine dialog test (dvx_dialogs.exe) in a fresh, throw-away Wine prefix on a virtual X
# display, once per language: English, German, Hungarian and Japanese. The pictures land in
# <build dir>/dialog-pictures/<language>/.
#
#   run_dialogs.sh <win32 build dir>
#
# DVX_DIALOG_LANGUAGES="en ja" limits the languages. Needs xvfb-run (package xvfb) unless DISPLAY is set, the locale sources (package locales) for
# Wine's language, and a Japanese font (fonts-ipafont-gothic). Exits non-zero on any failure.
set -eu
. "$(dirname "$0")/wine_prefix.sh"

build=$(cd "$1" && pwd)
exe=$(find_built "$build" dvx_dialogs.exe)
dll=$(find_built "$build" dvxcp.dll)
for f in "$exe" "$dll"; do
    [ -n "$f" ] && [ -f "$f" ] || { echo "missing: dvx_dialogs.exe or dvxcp.dll (${f:-not found})" >&2; exit 2; }
done

# Without a display, run again under a virtual one.
if [ -z "${DISPLAY:-}" ] && [ -z "${DVX_UNDER_XVFB:-}" ]; then
    command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (package xvfb)" >&2; exit 2; }
    DVX_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24" sh "$0" "$@"
fi

new_wine_prefix dialogs

# Wine takes its language from the Unix locale: build the three that the machine may lack.
export LOCPATH="$work/locales"
mkdir -p "$LOCPATH"
for l in de_DE hu_HU ja_JP; do
    localedef -i "$l" -f UTF-8 "$LOCPATH/$l.UTF-8" >/dev/null 2>&1 || { echo "localedef $l failed (package locales)" >&2; exit 2; }
done

LANG=C.UTF-8 LC_ALL=C.UTF-8 wineboot -i >/dev/null 2>&1
# One virtual desktop, so that Wine itself draws the windows' frames and captions.
wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
wineserver -w

status=0
out="$build/dialog-pictures"
for lang in ${DVX_DIALOG_LANGUAGES:-en de hu ja}; do
    case $lang in
        de) locale=de_DE.UTF-8 ;;
        hu) locale=hu_HU.UTF-8 ;;
        ja) locale=ja_JP.UTF-8 ;;
        *) locale=C.UTF-8 ;;
    esac
    rm -rf "$out/$lang"
    mkdir -p "$out/$lang"
    folder=$(winepath -w "$out/$lang" 2>/dev/null)
    echo "== $lang"
    if LANG=$locale LC_ALL=$locale wine "$exe" "$dll" "$folder" "$lang" >"$work/$lang.txt" 2>&1; then
        tail -n 1 "$work/$lang.txt"
    else
        status=1
        grep -a -e '^FAIL' -e 'passed,' "$work/$lang.txt" || cat "$work/$lang.txt"
    fi
    wineserver -w
done
[ $status -eq 0 ] && echo "dialog pictures: $out"

# The dialogs' GDI objects with a custom logo, once (English).
gdi=$(find_built "$build" dvx_dialog_gdi.exe)
if [ -n "$gdi" ] && [ -f "$gdi" ]; then
    echo "== GDI objects"
    if LANG=C.UTF-8 LC_ALL=C.UTF-8 wine "$gdi" "$dll" >"$work/gdi.txt" 2>&1 &&
        tail -n 1 "$work/gdi.txt" | tr -d '\r' | grep -q ' passed, 0 failed$'; then
        grep -a '^NOTE' "$work/gdi.txt" || true
        tail -n 1 "$work/gdi.txt"
    else
        status=1
        grep -a -e '^FAIL' -e '^NOTE' -e 'passed,' "$work/gdi.txt" || cat "$work/gdi.txt"
    fi
    wineserver -w
else
    echo "missing: dvx_dialog_gdi.exe" >&2
    status=1
fi
exit $status
