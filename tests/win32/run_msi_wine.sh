#!/bin/sh
# Wine test of the workstation package (dvxcp-<version>.msi), in fresh, throw-away prefixes:
#
#   run_msi_wine.sh <build dir>      (the win32 build: dvxcp-*.msi and dvxcp.dll in it)
#
# In a 32-bit prefix: a failed installation leaves the machine as it was; the installation
# puts the DLL and every registration value in place and writes exactly the settings given on
# the command line; a newer package replaces the DLL and keeps the data under
# HKLM\Software\Brenhold; removal takes the DLL and the registration away and keeps the data;
# removal with PURGE=1 takes the data too. In a 64-bit prefix: the package refuses to install.
# The newer and the failing packages are built here from the same WiX source (build_msi.sh).
# Prints one PASS or FAIL line a check and a count; exits non-zero on any failure.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine_prefix.sh"
root=$(cd "$here/../.." && pwd)

[ $# -eq 1 ] || { echo "usage: $0 <build dir>" >&2; exit 2; }
# The newest package, should the build folder still hold one of an earlier version.
msi=$(ls -t "$1"/dvxcp-*.msi 2>/dev/null | head -n 1 || true)
dll=$(find_built "$1" dvxcp.dll)
tool=$(find_built "$1" dvxcheck.exe)
[ -n "$msi" ] || { echo "missing: dvxcp-<version>.msi in $1 (is wixl installed?)" >&2; exit 2; }
[ -n "$dll" ] || { echo "missing: dvxcp.dll in $1" >&2; exit 2; }
[ -n "$tool" ] || { echo "missing: dvxcheck.exe in $1" >&2; exit 2; }
version=$(basename "$msi" .msi)
version=${version#dvxcp-}

new_wine_prefix msi
unset DISPLAY WAYLAND_DISPLAY
export LANG=C LC_ALL=C
boot_wine_prefix

passed=0
failed=0
pass() { printf "PASS %s\n" "$*"; passed=$((passed + 1)); }
fail() { printf "FAIL %s\n" "$*"; failed=$((failed + 1)); }

clsid='{5B1E7C42-3A9D-4F60-8E21-C7D40A9B6F13}'
class_key="HKCR\\CLSID\\$clsid"
providers_key="HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Authentication\\Credential Providers\\$clsid"
brenhold='HKLM\Software\Brenhold'
provider_key='HKLM\Software\Brenhold\Credential Provider'
dorvanix_key='HKLM\Software\Brenhold\Dorvanix'
user_key='HKLM\Software\Brenhold\Credential Provider\0123456789ABCDEF'
reader_key='HKLM\System\CurrentControlSet\Services\Brenhold'
name='Dorvanix Credential Provider'

# The packages and the DLLs to compare with, inside the prefix's drive C.
pkg="$WINEPREFIX/drive_c/dvxpkg"
mkdir -p "$pkg"
cp "$msi" "$pkg/old.msi"
cp "$dll" "$pkg/old.dll"
# The newer build: the next patch number, and a DLL that differs from the old one (bytes
# after the image, which Windows does not load), so that the test sees it replaced.
newer=$(echo "$version" | awk -F. '{ printf "%d.%d.%d.%d", $1, $2, $3 + 1, $4 }')
{ cat "$dll"; printf 'newer build %s\n' "$newer"; } >"$pkg/new.dll"
sh "$root/installer/build_msi.sh" "$pkg/new.dll" "$tool" "$newer" "$pkg/new.msi"
sh "$root/installer/build_msi.sh" "$dll" "$tool" "$version" "$pkg/failing.msi" InjectFailure=1
installed_dll="$WINEPREFIX/drive_c/windows/system32/dvxcp.dll"
installed_tool="$WINEPREFIX/drive_c/windows/system32/dvxcheck.exe"

run_msiexec() {  # log name, msiexec arguments: sets $code, the exit code of msiexec
    log=$1
    shift
    set +e
    wine msiexec "$@" /qn /l*v "c:\\dvxpkg\\$log.log" >"$work/$log.out" 2>&1
    code=$?
    set -e
    return 0
}

# "TYPE DATA" of a value ("" for the default value), or nothing when the value is missing.
reg_value() {  # key, value name
    if [ -z "$2" ]; then
        wine reg query "$1" /ve 2>/dev/null | tr -d '\r' | sed -n 's/^    (Default)    \(REG_[A-Z_]*\)    \(.*\)$/\1 \2/p'
    else
        wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^    $2    \\(REG_[A-Z_]*\\)    \\(.*\\)\$/\\1 \\2/p"
    fi
}
key_exists() {  # key [/reg:32 or /reg:64, the registry view]
    wine reg query "$@" >/dev/null 2>&1
}

expect_value() {  # key, value name, expected "TYPE DATA"
    got=$(reg_value "$1" "$2")
    if [ "$got" = "$3" ]; then pass "$1\\${2:-(Default)} = $3"; else fail "$1\\${2:-(Default)} is '${got:-missing}', expected '$3'"; fi
}
expect_no_value() {  # key, value name
    got=$(reg_value "$1" "$2")
    if [ -z "$got" ]; then pass "$1\\$2 absent"; else fail "$1\\$2 is '$got', expected absent"; fi
}
expect_no_key() {  # key [registry view]
    if key_exists "$@"; then fail "$1 ${2:+($2) }exists"; else pass "$1 ${2:+($2) }absent"; fi
}
expect_file() {  # label, file the installed DLL must equal; the support tool beside it
    if cmp -s "$installed_dll" "$2"; then pass "$1: system32\\dvxcp.dll is the package's DLL"; else fail "$1: system32\\dvxcp.dll is not the package's DLL"; fi
    if cmp -s "$installed_tool" "$tool"; then pass "$1: system32\\dvxcheck.exe is the package's"; else fail "$1: system32\\dvxcheck.exe is not the package's"; fi
}
expect_no_file() {
    if [ -e "$installed_dll" ]; then fail "$1: system32\\dvxcp.dll still there"; else pass "$1: system32\\dvxcp.dll absent"; fi
    if [ -e "$installed_tool" ]; then fail "$1: system32\\dvxcheck.exe still there"; else pass "$1: system32\\dvxcheck.exe absent"; fi
}
# The installed products of this package's family (their uninstall entries), as "VERSION" lines.
installed_versions() {
    wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null | tr -d '\r' |
        awk -v name="$name" '
            /^HKEY_/ { shown = 0; ver = "" }
            $1 == "DisplayName" { sub(/^    DisplayName    REG_SZ    /, ""); shown = ($0 == name) }
            $1 == "DisplayVersion" { ver = $3 }
            shown && ver != "" { print ver; shown = 0 }'
}
expect_installed() {  # label, versions expected ("" for none)
    got=$(installed_versions | sort | tr '\n' ' ' | sed 's/ $//')
    if [ "$got" = "$2" ]; then pass "$1: installed: '${2:-none}'"; else fail "$1: installed: '${got:-none}', expected '${2:-none}'"; fi
}
expect_code() {  # label, "ok" or "failure"
    if { [ "$2" = ok ] && [ "$code" -eq 0 ]; } || { [ "$2" = failure ] && [ "$code" -ne 0 ]; }; then
        pass "$1: msiexec exit code $code"
    else
        fail "$1: msiexec exit code $code, expected $2"
        cat "$work/$1.out" 2>/dev/null || true
    fi
}
expect_registered() {  # label
    expect_value "$class_key" "" "REG_SZ $name"
    expect_value "$class_key\\InprocServer32" "" 'REG_SZ C:\windows\system32\dvxcp.dll'
    expect_value "$class_key\\InprocServer32" ThreadingModel 'REG_SZ Apartment'
    expect_value "$providers_key" "" "REG_SZ $name"
}
expect_unregistered() {
    expect_no_file "$1"
    expect_no_key "$class_key"
    expect_no_key "$providers_key"
}
expect_user_data() {  # the data a user of the machine left, which only PURGE removes
    expect_value "$provider_key" Accounts 'REG_BINARY 0A0B0C0D'
    expect_value "$provider_key" DefaultUser 'REG_SZ CORP\alice'
    expect_value "$user_key" CurrentCredential 'REG_BINARY 01020304'
}

# Data on the machine before any package: remembered accounts and a setting made by hand.
wine reg add "$provider_key" /v Accounts /t REG_BINARY /d 0A0B0C0D /f >/dev/null
wine reg add "$provider_key" /v DisableSSO /t REG_DWORD /d 7 /f >/dev/null

echo "--- a failed installation rolls back"
# The failing build stops after every file and value is in place. The settings it is given
# exist nowhere before it: Wine's rollback deletes a value the installation wrote rather than
# putting back one it overwrote, and does not bring back a package an upgrade removed, where
# Windows Installer restores both; those two cases are not tested here.
run_msiexec rollback /i 'c:\dvxpkg\failing.msi' DEBUG=1 'LOGO=c:\dvx\logo.bmp'
expect_code rollback failure
expect_unregistered rollback
expect_installed rollback ""
expect_no_value "$brenhold" Debug
expect_no_value "$provider_key" Logo
expect_value "$provider_key" Accounts 'REG_BINARY 0A0B0C0D'
expect_value "$provider_key" DisableSSO 'REG_DWORD 0x7'

echo "--- installation with settings (DISABLESSO not given)"
run_msiexec install /i 'c:\dvxpkg\old.msi' DEBUG=1 'LOG_PATH=c:\dvx logs' 'LOGO=c:\dvx\logo.bmp' DISABLESCREENLOCK=1 \
    AUTHENTICATIONAFTERLOGOFF=3 'READER_NAME=Brenhold Reader 0'
expect_code install ok
expect_file install "$pkg/old.dll"
expect_registered install
expect_installed install "$version"
expect_value "$brenhold" Debug 'REG_DWORD 0x1'
expect_value "$dorvanix_key" Log_Path 'REG_SZ c:\dvx logs'
expect_value "$provider_key" Logo 'REG_SZ c:\dvx\logo.bmp'
expect_value "$provider_key" DisableScreenLock 'REG_DWORD 0x1'
expect_value "$provider_key" AuthenticationAfterLogOff 'REG_DWORD 0x3'
expect_value "$reader_key" reader_name 'REG_SZ Brenhold Reader 0'

echo "--- the installed dry run (Wine has no security driver)"
set +e
wine 'c:\windows\system32\dvxcheck.exe' --dry-run 2>&1 | tr -d '\r' >"$work/dryrun.out"
set -e
sed 's/^/    /' "$work/dryrun.out"
set +e
wine 'c:\windows\system32\dvxcheck.exe' --dry-run >/dev/null 2>&1
code=$?
set -e
if [ "$code" -eq 8 ] && grep -q "^FAILED  security driver: Security driver is unavailable.$" "$work/dryrun.out"; then
    pass "dry run: no security driver, exit code 8"
else
    fail "dry run: exit code $code, or no line saying the security driver is unavailable"
fi
if grep -q "^ok      registered: " "$work/dryrun.out"; then pass "dry run: the package's registration found"; else fail "dry run: the package's registration not found"; fi
expect_value "$provider_key" DisableSSO 'REG_DWORD 0x7'
expect_value "$provider_key" Accounts 'REG_BINARY 0A0B0C0D'

echo "--- upgrade to $newer keeps the data (only DEBUG=0 given)"
wine reg add "$provider_key" /v DefaultUser /t REG_SZ /d 'CORP\alice' /f >/dev/null
wine reg add "$user_key" /v CurrentCredential /t REG_BINARY /d 01020304 /f >/dev/null
run_msiexec upgrade /i 'c:\dvxpkg\new.msi' DEBUG=0
expect_code upgrade ok
expect_file upgrade "$pkg/new.dll"
expect_registered upgrade
expect_installed upgrade "$newer"
expect_value "$brenhold" Debug 'REG_DWORD 0x0'
expect_value "$dorvanix_key" Log_Path 'REG_SZ c:\dvx logs'
expect_value "$provider_key" Logo 'REG_SZ c:\dvx\logo.bmp'
expect_value "$provider_key" DisableScreenLock 'REG_DWORD 0x1'
expect_value "$provider_key" AuthenticationAfterLogOff 'REG_DWORD 0x3'
expect_value "$provider_key" DisableSSO 'REG_DWORD 0x7'
expect_value "$reader_key" reader_name 'REG_SZ Brenhold Reader 0'
expect_user_data

echo "--- removal keeps the data"
run_msiexec remove /x 'c:\dvxpkg\new.msi'
expect_code remove ok
expect_unregistered remove
expect_installed remove ""
expect_value "$brenhold" Debug 'REG_DWORD 0x0'
expect_value "$dorvanix_key" Log_Path 'REG_SZ c:\dvx logs'
expect_value "$provider_key" DisableSSO 'REG_DWORD 0x7'
expect_value "$reader_key" reader_name 'REG_SZ Brenhold Reader 0'
expect_user_data

echo "--- installed again without settings, removed with PURGE=1"
run_msiexec reinstall /i 'c:\dvxpkg\new.msi'
expect_code reinstall ok
expect_registered reinstall
expect_value "$brenhold" Debug 'REG_DWORD 0x0'
expect_value "$provider_key" Logo 'REG_SZ c:\dvx\logo.bmp'
run_msiexec purge /x 'c:\dvxpkg\new.msi' PURGE=1
expect_code purge ok
expect_unregistered purge
expect_installed purge ""
expect_no_key "$brenhold"
expect_no_value "$reader_key" reader_name

echo "--- an older package does not go over a newer one"
# On a machine where the newer one was installed first: after an upgrade, Wine forgets the
# upgrade code of the package that replaced the older one (Windows keeps it), and would then
# see no newer package.
run_msiexec newer /i 'c:\dvxpkg\new.msi'
expect_code newer ok
run_msiexec downgrade /i 'c:\dvxpkg\old.msi'
expect_code downgrade failure
expect_file downgrade "$pkg/new.dll"
expect_installed downgrade "$newer"

echo "--- 64-bit Windows is refused"
wineserver -k >/dev/null 2>&1 || true
prefix32=$WINEPREFIX
export WINEPREFIX="$work/prefix64" WINEARCH=win64
trap 'WINEPREFIX="$prefix32" wineserver -k >/dev/null 2>&1 || true; WINEPREFIX="$work/prefix64" wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT INT TERM
boot_wine_prefix
mkdir -p "$WINEPREFIX/drive_c/dvxpkg"
cp "$msi" "$WINEPREFIX/drive_c/dvxpkg/old.msi"
installed_dll="$WINEPREFIX/drive_c/windows/system32/dvxcp.dll"
installed_tool="$WINEPREFIX/drive_c/windows/system32/dvxcheck.exe"
# Wine writes a launch condition's message to no log when there is no user interface; its
# trace shows which condition stopped the installation. The message itself is read from the
# package.
set +e
WINEDEBUG=trace+msi wine msiexec /i 'c:\dvxpkg\old.msi' /qn >"$work/win64.out" 2>"$work/win64.trace"
code=$?
set -e
expect_code win64 failure
if grep -q 'MSI_EvaluateConditionW 0 <- L"NOT VersionNT64"' "$work/win64.trace" &&
    grep -q 'Execution halted, action L"LaunchConditions" returned 1603' "$work/win64.trace"; then
    pass "win64: stopped by the launch condition NOT VersionNT64"
else
    fail "win64: not stopped by the launch condition NOT VersionNT64"
fi
message='The Dorvanix Credential Provider is a 32-bit module: the 64-bit Windows logon screen cannot load it. This package installs only on 32-bit Windows.'
if msiinfo export "$msi" LaunchCondition | tr -d '\r' | grep -qxF "NOT VersionNT64$(printf '\t')$message"; then
    pass "win64: the refusal says: $message"
else
    fail "win64: the package's launch condition lacks the message"
fi
expect_no_file win64
if [ -e "$WINEPREFIX/drive_c/windows/syswow64/dvxcp.dll" ]; then fail "win64: syswow64\\dvxcp.dll installed"; else pass "win64: syswow64\\dvxcp.dll absent"; fi
for view in /reg:32 /reg:64; do
    expect_no_key "$class_key" "$view"
    expect_no_key "$providers_key" "$view"
done
expect_installed win64 ""

printf '%d passed, %d failed\n' "$passed" "$failed"
[ "$failed" -eq 0 ]
