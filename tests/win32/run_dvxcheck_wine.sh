#!/bin/sh
# dvxcheck.exe under Wine explains a log the way the host build's dvxcheck does: the log of the
# cpsim demo (made by the host build) read from its default place, C:\RirudEzu.txt, then from
# the folder Log_Path names, then the same log as PowerShell's Out-File writes it (UTF-16LE with a
# byte order mark), the last attempts only, a file that is not the module's log, a missing one and
# a device, each with its exit code.
#
#   run_dvxcheck_wine.sh <win32 build dir> <host build dir>
#
# Exits non-zero on any failure.
set -eu
. "$(dirname "$0")/wine_prefix.sh"

[ $# -eq 2 ] || { echo "usage: $0 <win32 build dir> <host build dir>" >&2; exit 2; }
exe=$(find_built "$1" dvxcheck.exe)
cpsim=$(find_built "$2" cpsim)
check=$(find_built "$2/tools/dvxcheck" dvxcheck)
for f in "$exe" "$cpsim" "$check"; do
    [ -n "$f" ] && [ -f "$f" ] || { echo "missing: dvxcheck.exe, or the host build's cpsim or dvxcheck" >&2; exit 2; }
done

new_wine_prefix dvxcheck
unset DISPLAY WAYLAND_DISPLAY
export LANG=C LC_ALL=C
boot_wine_prefix

passed=0
failed=0
verdict() {  # what, 0 when it held
    if [ "$2" -eq 0 ]; then passed=$((passed + 1)); echo "PASS $1"; else failed=$((failed + 1)); echo "FAIL $1"; fi
}

# The demo's story on a machine of its own; its log goes where the module writes it on Windows.
"$cpsim" --machine "$work/machine" --clock 2027-03-01T08:00:00 >"$work/demo.out" 2>&1 || true
log=$work/machine/c/rirudezu.txt
[ -s "$log" ] || { echo "the cpsim demo left no log" >&2; cat "$work/demo.out" >&2; exit 1; }
cp "$log" "$WINEPREFIX/drive_c/RirudEzu.txt"

set +e
"$check" --explain "$log" >"$work/host.out" 2>&1
host_code=$?
wine "$exe" --explain >"$work/wine.out" 2>"$work/wine.err"
wine_code=$?
set -e
# The first line names the file, which differs; the rest is the explanation.
tail -n +2 "$work/host.out" >"$work/host.body"
tr -d '\r' <"$work/wine.out" | tail -n +2 >"$work/wine.body"
[ "$host_code" -eq 0 ] && [ "$wine_code" -eq 0 ]
verdict "the demo's log explained from C:\\RirudEzu.txt (exit codes: host $host_code, Wine $wine_code)" $?
if cmp -s "$work/host.body" "$work/wine.body"; then same=0; else same=1; diff "$work/host.body" "$work/wine.body" | head -n 20; fi
verdict "the same explanation as the host build's, line by line ($(wc -l <"$work/host.body") lines)" $same
grep -q "refused by Windows" "$work/wine.body"
verdict "the expired password is told as a refusal" $?

# With Log_Path set the module writes into that folder, and that is where the default looks.
mkdir -p "$WINEPREFIX/drive_c/dvxlogs"
mv "$WINEPREFIX/drive_c/RirudEzu.txt" "$WINEPREFIX/drive_c/dvxlogs/RirudEzu.txt"
wine reg add 'HKLM\Software\Brenhold\Dorvanix' /v Log_Path /t REG_SZ /d 'C:\dvxlogs' /f >/dev/null 2>&1
set +e
wine "$exe" --explain >"$work/moved.out" 2>/dev/null
code=$?
set -e
tr -d '\r' <"$work/moved.out" | tail -n +2 >"$work/moved.body"
[ "$code" -eq 0 ] && cmp -s "$work/host.body" "$work/moved.body" && head -n 1 "$work/moved.out" | grep -qi 'dvxlogs'
verdict "with Log_Path set, the default is the log in that folder (exit code $code)" $?

# The log re-encoded as PowerShell's Out-File writes it: the same attempts, said to be UTF-16.
{ printf '\377\376'; iconv -f CP1252 -t UTF-16LE "$log"; } >"$WINEPREFIX/drive_c/utf16.txt"
set +e
wine "$exe" --explain 'C:\utf16.txt' >"$work/utf16.out" 2>/dev/null
code=$?
set -e
tr -d '\r' <"$work/utf16.out" | tail -n +2 | grep -v '^Read as UTF-16 little endian' >"$work/utf16.body"
[ "$code" -eq 0 ] && cmp -s "$work/host.body" "$work/utf16.body" && grep -q '^Read as UTF-16 little endian' "$work/utf16.out"
verdict "the log as UTF-16LE with a byte order mark: the same attempts (exit code $code)" $?

set +e
wine "$exe" --explain 'C:\utf16.txt' --last 1 >"$work/last.out" 2>/dev/null
code=$?
set -e
last=$(grep -c '^Attempt ' "$work/last.out" || true)
[ "$code" -eq 0 ] && [ "$last" -eq 1 ] && grep -q '1 of them shown (the last 1)' "$work/last.out"
verdict "--last 1 shows one attempt (exit code $code, $last shown)" $?

printf 'not a log\r\nat all\r\n' >"$WINEPREFIX/drive_c/notes.txt"
set +e
wine "$exe" --explain 'C:\notes.txt' >/dev/null 2>&1
code=$?
set -e
[ "$code" -eq 4 ]
verdict "a file that is not the module's log: exit code 4 (got $code)" $?

set +e
wine "$exe" --explain 'C:\missing.txt' >/dev/null 2>&1
code=$?
set -e
[ "$code" -eq 3 ]
verdict "a missing log: exit code 3 (got $code)" $?

set +e
wine "$exe" --explain NUL >/dev/null 2>"$work/nul.err"
code=$?
set -e
[ "$code" -eq 11 ] && grep -q 'not a file' "$work/nul.err"
verdict "a device (NUL): refused with exit code 11 (got $code)" $?

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
