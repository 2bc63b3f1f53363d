#!/bin/sh
# dvxcheck.exe --dry-run under Wine: the provider registered by hand in a fresh prefix, as the
# MSI registers it (the class id's InprocServer32 and ThreadingModel, the Credential Providers
# key). The shipped dvxcp.dll finds no security driver; the test-only dvxcp_sim.dll with
# DVXSIM_MACHINE set makes a working machine (whose driver, inside that DLL, dvxcheck.exe's own
# generation query cannot reach: a warning); what the logon screen reads before it creates the
# provider (its list, Disabled, the excluded-providers policy, the machine's class registration
# against a user's, the registered file's machine type); a registration naming a missing file and
# no registration at all, a provider that crashes and one that hangs as they load; each with its
# exit code. The dry run leaves the registry as it found it.
#
#   run_dvxcheck_dryrun_wine.sh <win32 build dir>
#
# Exits non-zero on any failure.
set -eu
. "$(dirname "$0")/wine_prefix.sh"

[ $# -eq 1 ] || { echo "usage: $0 <win32 build dir>" >&2; exit 2; }
exe=$(find_built "$1" dvxcheck.exe)
dll=$(find_built "$1" dvxcp.dll)
sim=$(find_built "$1" dvxcp_sim.dll)
broken=$(find_built "$1" dvx_broken_provider.dll)
for f in "$exe" "$dll" "$sim" "$broken"; do
    [ -n "$f" ] && [ -f "$f" ] || { echo "missing: dvxcheck.exe, dvxcp.dll, dvxcp_sim.dll or dvx_broken_provider.dll" >&2; exit 2; }
done

new_wine_prefix dryrun
unset DISPLAY WAYLAND_DISPLAY
export LANG=C LC_ALL=C
boot_wine_prefix

dir="$WINEPREFIX/drive_c/Program Files/Dorvanix"
mkdir -p "$dir"
cp "$exe" "$dir/dvxcheck.exe"
cp "$dll" "$dir/dvxcp.dll"
cp "$sim" "$dir/dvxcp_sim.dll"
cp "$broken" "$dir/broken.dll"
check='C:\Program Files\Dorvanix\dvxcheck.exe'
clsid='{5B1E7C42-3A9D-4F60-8E21-C7D40A9B6F13}'

passed=0
failed=0
verdict() {  # what, 0 when it held
    if [ "$2" -eq 0 ]; then passed=$((passed + 1)); echo "PASS $1"; else failed=$((failed + 1)); echo "FAIL $1"; fi
}

register() {  # the module's Windows path
    wine reg add "HKLM\\Software\\Classes\\CLSID\\$clsid" /ve /d "Dorvanix Credential Provider" /f >/dev/null 2>&1
    wine reg add "HKLM\\Software\\Classes\\CLSID\\$clsid\\InprocServer32" /ve /d "$1" /f >/dev/null 2>&1
    wine reg add "HKLM\\Software\\Classes\\CLSID\\$clsid\\InprocServer32" /v ThreadingModel /d Apartment /f >/dev/null 2>&1
    wine reg add "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Authentication\\Credential Providers\\$clsid" /ve /d "Dorvanix Credential Provider" /f >/dev/null 2>&1
}

snapshot() {  # name: the registry parts the dry run must leave alone
    : >"$work/$1.reg"
    for key in 'HKLM\Software\Brenhold' 'HKLM\Software\Microsoft\Windows\CurrentVersion\Authentication' 'HKCU'; do
        rm -f "$work/part.reg"
        wine reg export "$key" 'C:\part.reg' /y >/dev/null 2>&1 || true
        if [ -f "$WINEPREFIX/drive_c/part.reg" ]; then
            iconv -f UTF-16 -t UTF-8 "$WINEPREFIX/drive_c/part.reg" | tr -d '\r' >>"$work/$1.reg"
        fi
        rm -f "$WINEPREFIX/drive_c/part.reg"
    done
}

same_registry() {  # what: the two snapshots are equal
    if cmp -s "$work/before.reg" "$work/after.reg"; then
        verdict "$1 ($(wc -l <"$work/after.reg") lines)" 0
    else
        diff "$work/before.reg" "$work/after.reg" | head -n 20
        verdict "$1" 1
    fi
}

dry_run() {  # output name, arguments...: runs the dry run; sets $code
    out=$1
    shift
    set +e
    wine "$check" --dry-run "$@" >"$work/$out.raw" 2>"$work/$out.err"
    code=$?
    set -e
    tr -d '\r' <"$work/$out.raw" >"$work/$out"
}

# Not registered at all.
dry_run none.out
[ "$code" -eq 5 ] && grep -q "^FAILED  registered: the provider's class is not registered" "$work/none.out"
verdict "not registered: said so, exit code 5 (got $code)" $?

# The shipped module: Wine has no security driver.
register 'C:\Program Files\Dorvanix\dvxcp.dll'
wine reg add 'HKLM\Software\Brenhold' /v Debug /t REG_DWORD /d 1 /f >/dev/null 2>&1
snapshot before
dry_run shipped.out
snapshot after
cat "$work/shipped.out"
[ "$code" -eq 8 ] && grep -q "^FAILED  security driver: Security driver is unavailable.$" "$work/shipped.out" &&
    grep -q "^ok      loadable: CoCreateInstance created the provider" "$work/shipped.out"
verdict "dvxcp.dll without a security driver: said so, exit code 8 (got $code)" $?
grep -q "^FAILED  logon: not offered: Security driver is unavailable.$" "$work/shipped.out"
verdict "the logon tile is not offered, with the module's reason" $?
! grep -q -e "driver generation" -e "fingerprint framework" "$work/shipped.out"
verdict "no generation and no fingerprint framework told without a security driver" $?
same_registry "the registry (HKLM\\Software\\Brenhold, LogonUI, HKCU) as it was before the dry run"
grep -q "Provider::SetUsageScenario(cpus: 1)" "$WINEPREFIX/drive_c/RirudEzu.txt" && true
verdict "the module's lines appended to C:\\RirudEzu.txt" $?

dry_run shipped.json --json
python3 -m json.tool "$work/shipped.json" >/dev/null && [ "$code" -eq 8 ] &&
    grep -q '"exit_code": 8' "$work/shipped.json"
verdict "--json parses, with the same exit code (got $code)" $?

# The test-only module on a working Software machine, and on a token edition.
register 'C:\Program Files\Dorvanix\dvxcp_sim.dll'
for edition in Software E-Tessera; do
    snapshot before
    export DVXSIM_MACHINE="edition=$edition;user=alice;password=Secret12"
    dry_run "sim-$edition.out"
    unset DVXSIM_MACHINE
    snapshot after
    cat "$work/sim-$edition.out"
    [ "$code" -eq 0 ] && grep -q "^ok      security driver: present and answering" "$work/sim-$edition.out" &&
        grep -q "^ok      logon: the tile would be offered (18 fields)" "$work/sim-$edition.out" &&
        grep -q "^ok      change password: the tile would be offered (9 fields)" "$work/sim-$edition.out"
    verdict "dvxcp_sim.dll on a $edition machine: a working machine, exit code 0 (got $code)" $?
    case $edition in
        Software) grep -q "^ok      edition: Software" "$work/sim-$edition.out" &&
            # The simulated driver lives inside dvxcp_sim.dll: dvxcheck.exe's own query of the
            # driver finds no device, a warning that leaves the exit code alone.
            grep -q "^warning driver generation: cannot tell: dvxcheck's own query found no device of the security driver" \
                "$work/sim-$edition.out" &&
            grep -q "^warning fingerprint framework: not checked" "$work/sim-$edition.out" ;;
        *) grep -q "^ok      token: present in the reader and answering" "$work/sim-$edition.out" ;;
    esac
    verdict "the $edition edition told from the module's log" $?
    same_registry "the registry as it was before ($edition)"
done

# What the logon screen reads before it creates a provider, on that working machine: its list
# of providers, Disabled there, the excluded-providers policy, the class in the machine's
# classes (not a user's), the registered file's machine type. Each reason: its own FAILED line
# and exit code, and no tile said to be offered.
providers='HKLM\Software\Microsoft\Windows\CurrentVersion\Authentication\Credential Providers'
policy='HKLM\Software\Policies\Microsoft\Windows\System'
classes='Software\Classes\CLSID'
sim_path='C:\Program Files\Dorvanix\dvxcp_sim.dll'
export DVXSIM_MACHINE="edition=Software;user=alice;password=Secret12"
row() {  # what, expected exit code, an expected line (whole, fixed text)
    dry_run row.out
    sed 's/^/    /' "$work/row.out"
    # The logon tile is said to be offered exactly where the exit code says the logon works.
    if grep -q "^ok      logon:" "$work/row.out"; then offered=yes; else offered=no; fi
    if [ "$2" -eq 0 ]; then want=yes; else want=no; fi
    if [ "$code" -eq "$2" ] && [ "$offered" = "$want" ] && grep -F -x -q -e "$3" "$work/row.out"; then
        verdict "$1: exit code $2 (got $code)" 0
    else
        verdict "$1: exit code $2 (got $code)" 1
    fi
}
wine reg delete "$providers\\$clsid" /f >/dev/null 2>&1
row "not in the logon screen's list" 11 "FAILED  listed: no key HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Authentication\\Credential Providers\\$clsid: the logon screen creates only the providers listed there"
register "$sim_path"
wine reg add "$providers\\$clsid" /v Disabled /t REG_DWORD /d 1 /f >/dev/null 2>&1
row "Disabled = 1 in the logon screen's list" 12 "FAILED  enabled: Disabled = 1 under HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Authentication\\Credential Providers\\$clsid: the logon screen skips the provider"
wine reg add "$providers\\$clsid" /v Disabled /t REG_DWORD /d 0 /f >/dev/null 2>&1
wine reg add "$policy" /v ExcludedCredentialProviders /d '{60B78E88-EAD8-445C-9CFD-0B87F74EA6CD}' /f >/dev/null 2>&1
row "Disabled = 0, another provider excluded" 0 "ok      excluded providers: the machine policy ExcludedCredentialProviders does not name the provider"
wine reg add "$policy" /v ExcludedCredentialProviders /d "{60B78E88-EAD8-445C-9CFD-0B87F74EA6CD},$clsid" /f >/dev/null 2>&1
row "excluded by the machine policy" 13 "FAILED  excluded providers: the machine policy ExcludedCredentialProviders (HKLM\\SOFTWARE\\Policies\\Microsoft\\Windows\\System) names $clsid: the logon screen leaves the provider out"
wine reg delete "$policy" /v ExcludedCredentialProviders /f >/dev/null 2>&1
# The same policy where the Group Policy template of Windows writes it.
template_policy='HKLM\Software\Microsoft\Windows\CurrentVersion\Policies\System'
wine reg add "$template_policy" /v ExcludedCredentialProviders /d "$clsid" /f >/dev/null 2>&1
row "excluded by the policy where the Group Policy template writes it" 13 "FAILED  excluded providers: the machine policy ExcludedCredentialProviders (HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System) names $clsid: the logon screen leaves the provider out"
wine reg delete "$template_policy" /v ExcludedCredentialProviders /f >/dev/null 2>&1
wine reg delete "$providers\\$clsid" /v Disabled /f >/dev/null 2>&1
# A user's own registration: not what the logon screen (the system) loads.
wine reg add "HKCU\\$classes\\$clsid\\InprocServer32" /ve /d 'C:\Program Files\Dorvanix\gone.dll' /f >/dev/null 2>&1
row "a user's registration naming a missing file, beside the machine's" 0 "ok      loadable: LoadLibrary, DllGetClassObject and CreateInstance created the provider"
wine reg delete "HKLM\\$classes\\$clsid" /f >/dev/null 2>&1
wine reg add "HKCU\\$classes\\$clsid\\InprocServer32" /ve /d "$sim_path" /f >/dev/null 2>&1
row "registered for the user only" 5 "FAILED  registered: the provider's class is not registered (no InprocServer32 path under HKLM\\SOFTWARE\\Classes\\CLSID\\$clsid, the machine's classes the logon screen reads)"
wine reg delete "HKCU\\$classes\\$clsid" /f >/dev/null 2>&1
# Registered files that are no i386 module.
python3 - "$dir" <<'PY'
import os, sys
head = bytearray(0x200)
head[0:2] = b"MZ"
head[0x3C:0x40] = (0x80).to_bytes(4, "little")
head[0x80:0x86] = b"PE\0\0" + (0x8664).to_bytes(2, "little")
open(os.path.join(sys.argv[1], "x64.dll"), "wb").write(bytes(head))
open(os.path.join(sys.argv[1], "notes.dll"), "wb").write(b"not a module\r\n")
PY
register 'C:\Program Files\Dorvanix\x64.dll'
row "an x64 module registered" 14 "FAILED  module type: x64 (machine type 0x8664), not i386 (machine type 0x014C): the logon screen cannot load it"
register 'C:\Program Files\Dorvanix\notes.dll'
row "a text file registered" 14 "FAILED  module type: not a Windows module (no \"MZ\" header): the logon screen cannot load it"
unset DVXSIM_MACHINE
register "$sim_path"

# A token edition with its reader empty: the tile is still offered (the user inserts the
# token at the logon screen); the missing answer of the token is a warning.
export DVXSIM_MACHINE="edition=E-Tessera;card=out"
dry_run nocard.out --timeout 20
unset DVXSIM_MACHINE
[ "$code" -eq 0 ] && grep -q "^warning token: not read" "$work/nocard.out"
verdict "E-Tessera with no token in the reader: a warning, exit code 0 (got $code)" $?

# A registration naming a file that is not there.
register 'C:\Program Files\Dorvanix\gone.dll'
dry_run missing.out
[ "$code" -eq 6 ] && grep -q "^FAILED  registered: the registration names C:.*gone.dll, which does not exist" "$work/missing.out"
verdict "a registration naming a missing file: said so, exit code 6 (got $code)" $?

# A provider that crashes as it is created, and one that never answers: the dry run says so
# and comes back.
register 'C:\Program Files\Dorvanix\broken.dll'
dry_run crash.out
[ "$code" -eq 7 ] && grep -q "^FAILED  loadable: the provider crashed (exception 0x[0-9A-F]*) at: CoCreateInstance" "$work/crash.out"
verdict "a provider that crashes on load: said so, exit code 7 (got $code)" $?
export DVX_BROKEN_PROVIDER=hang
dry_run hang.out --timeout 3
unset DVX_BROKEN_PROVIDER
[ "$code" -eq 7 ] && grep -q "^FAILED  loadable: the provider did not answer within 3 s (at: CoCreateInstance)" "$work/hang.out"
verdict "a provider that hangs on load: ended after 3 s, exit code 7 (got $code)" $?

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
