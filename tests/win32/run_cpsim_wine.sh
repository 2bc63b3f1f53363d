#!/bin/sh
# Wine test of cpsim.exe, the logon simulator of the win32 build, in a fresh, throw-away Wine
# prefix: it loads dvxcp_sim.dll from its own folder, hands the Software machine to the module's
# simulators and runs the same scripts as the host's cpsim. Each run is compared with the host
# cpsim's run of the same script on a fresh machine of its own; the lines that differ between the
# two machines are named in same_lines below. A canary password typed into the tile must be
# nowhere afterwards: not in the registry (wine reg export), C:\, the module's log or the output.
#
#   run_cpsim_wine.sh <win32 build dir> <host cpsim>   (e.g. build/win32 build/host/tools/cpsim/cpsim)
#
# Ends with "N passed, M failed" and exits non-zero on any failure.
set -eu
. "$(dirname "$0")/wine_prefix.sh"

[ $# -eq 2 ] || { echo "usage: $0 <win32 build dir> <host cpsim>" >&2; exit 2; }
exe=$(find_built "$1" cpsim.exe)
sim=$(find_built "$1" dvxcp_sim.dll)
host_cpsim=$2
for f in "$exe" "$sim" "$host_cpsim"; do
    [ -n "$f" ] && [ -f "$f" ] || { echo "missing: cpsim.exe, dvxcp_sim.dll or the host's cpsim" >&2; exit 2; }
done

new_wine_prefix cpsim
unset DISPLAY WAYLAND_DISPLAY
export LANG=C LC_ALL=C
boot_wine_prefix

dir="$WINEPREFIX/drive_c/cpsim"
mkdir -p "$dir"
cp "$exe" "$dir/cpsim.exe"
cp "$sim" "$dir/dvxcp_sim.dll"

canary='Kx7-Kanarie-Pw-41'
passed=0
failed=0
skipped=""
pass() { echo "ok: $1"; passed=$((passed + 1)); }
fail() { echo "FAIL: $1"; failed=$((failed + 1)); }
skip() { echo "skipped: $1"; skipped="$skipped
  $1"; }

# cpsim.exe under Wine: output to $work/$1.out and $work/$1.err (no carriage returns), exit code
# in $code. The rest are its arguments; standard input is the caller's.
wine_run() {
    name=$1
    shift
    set +e
    wine 'c:\cpsim\cpsim.exe' "$@" >"$work/$name.raw" 2>"$work/$name.rawerr"
    code=$?
    set -e
    tr -d '\r' <"$work/$name.raw" >"$work/$name.out"
    tr -d '\r' <"$work/$name.rawerr" >"$work/$name.err"
}

host_run() {
    name=$1
    shift
    set +e
    "$host_cpsim" "$@" >"$work/$name.out" 2>"$work/$name.err"
    host_code=$?
    set -e
}

# The lines two machines do not share: the report before the steps (cpsim.exe does not read the
# policies through the product yet), how many lines the module logged (Wine's log holds other
# lines), and the machine's computer name in the account Windows logged on.
same_lines() {
    sed -n '/^> /,$p' "$1" | grep -v '^The module wrote [0-9]* lines to its log' |
        sed 's/^\(  Windows logged \)[^\\]*\\/\1MACHINE\\/'
}

# --- the command line, as on the host ---
wine_run help --help
host_run host-help --help
if [ "$code" -eq 0 ] && cmp -s "$work/help.out" "$work/host-help.out"; then pass "--help prints the host's usage, exit 0"
else fail "--help (exit $code) differs from the host's"; diff "$work/host-help.out" "$work/help.out" | head -20 || true; fi

wine_run bogus --bogus logon
host_run host-bogus --bogus logon
if [ "$code" -eq "$host_code" ] && cmp -s "$work/bogus.err" "$work/host-bogus.err"; then pass "a bad argument: exit $code and the host's message"
else fail "a bad argument: exit $code (host $host_code)"; cat "$work/bogus.err"; fi

export CPSIM_MODULE='c:\cpsim\no-such-module.dll'
wine_run missing --machine 'c:\cpsim\m0' logon
export CPSIM_MODULE="$work/no-such-module.so"
host_run host-missing --machine "$work/host-m0" logon
unset CPSIM_MODULE
if [ "$code" -eq "$host_code" ] && grep -q 'cannot load the module' "$work/missing.out" "$work/missing.err"; then
    pass "a module that is not there: exit $code as on the host, the loader's reason shown"
else fail "a module that is not there: exit $code (host $host_code)"; cat "$work/missing.out" "$work/missing.err"; fi

wine_run unavailable --machine 'c:\cpsim\m0' --clock 2027-03-01T08:00:00 logon
if [ "$code" -eq 7 ] && grep -q -- '--clock is not available in this build of cpsim yet' "$work/unavailable.err"; then
    pass "an option cpsim.exe lacks yet: exit 7 with the reason, before the machine is read"
else fail "--clock: exit $code"; cat "$work/unavailable.err"; fi

# --- the Software logon, right and wrong password, against the host's runs ---
# The host's machine has the Wine session's user logged on, as the module sees Wine's.
session=$(wine cmd /c 'echo %USERNAME%' 2>/dev/null | tr -d '\r\n')

logon_case() {  # name, password, the host's exit code it must match; each on fresh machines
    wine_run "$1-account" --machine "c:\\cpsim\\$1" account add alice --password "$canary"
    host_run "host-$1-account" --machine "$work/host-$1" account add alice --password "$canary"
    [ "$code" -eq 0 ] && [ "$host_code" -eq 0 ] || fail "$1: account add (exit $code, host $host_code)"
    printf 'logon\ntype "User Name" alice\ntype Password %s\nsubmit\n' "$2" >"$work/$1.script"
    wine_run "$1" --machine "c:\\cpsim\\$1" --edition Software script - <"$work/$1.script"
    host_run "host-$1" --machine "$work/host-$1" --session "$session" --edition Software script - <"$work/$1.script"
    same_lines "$work/$1.out" >"$work/$1.same"
    same_lines "$work/host-$1.out" >"$work/host-$1.same"
    # Wine has no CredProtectW: the module's GetSerialization answers ERROR_CALL_NOT_IMPLEMENTED.
    if grep -q 'could not give a credential (0x80070078)' "$work/$1.out"; then
        # What comes before the arrow is compared all the same.
        sed '/^> The user clicks the arrow/q' "$work/$1.same" >"$work/$1.before"
        sed '/^> The user clicks the arrow/q' "$work/host-$1.same" >"$work/host-$1.before"
        if cmp -s "$work/$1.before" "$work/host-$1.before"; then pass "$1: the tile and the typing as on the host"
        else fail "$1: the tile differs from the host's"; diff "$work/host-$1.before" "$work/$1.before" || true; fi
        skip "$1: the outcome (host exit $host_code): this Wine has no CredProtectW, the tile cannot pack the password (0x80070078)"
        return
    fi
    if [ "$code" -eq "$3" ] && [ "$host_code" -eq "$3" ] && cmp -s "$work/$1.same" "$work/host-$1.same"; then
        pass "$1: exit $code and the host's output"
    else
        fail "$1: exit $code (host $host_code, want $3)"
        diff "$work/host-$1.same" "$work/$1.same" || true
    fi
}
logon_case right-password "$canary" 0
logon_case wrong-password 'Not-the-password-9' 5

# --- the canary nowhere ---
found=""
wine reg export HKLM "$work/hklm.reg" >/dev/null 2>&1 || true
wine reg export HKCU "$work/hkcu.reg" >/dev/null 2>&1 || true
wineserver -w
for f in "$work/hklm.reg" "$work/hkcu.reg"; do
    [ -s "$f" ] || found="$found (no export $f)"
    iconv -f UTF-16LE -t UTF-8 "$f" 2>/dev/null | grep -q "$canary" && found="$found $f"
done
utf16=$(printf '%s' "$canary" | sed 's/./&\\x00/g')
for f in $(grep -rlaF "$canary" "$WINEPREFIX" 2>/dev/null) $(grep -rlaP "$utf16" "$WINEPREFIX" 2>/dev/null); do
    found="$found $f"
done
for f in "$work"/*.out "$work"/*.err; do
    grep -qF "$canary" "$f" && found="$found $f"
done
if [ -z "$found" ]; then pass "the canary password is nowhere in the registry, C:\\, the log or the output"
else fail "the canary password found in:$found"; fi

[ -z "$skipped" ] || echo "Not checked yet:$skipped"
[ "$failed" -eq 0 ] || show_module_log
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
