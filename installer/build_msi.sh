#!/bin/sh
# Builds the workstation package from dvxcp.wxs (called by installer/CMakeLists.txt, and by
# tests/win32/run_msi_wine.sh for its test packages):
#
#   build_msi.sh <dvxcp.dll> <dvxcheck.exe> <version> <output.msi> [NAME=VALUE ...]
#
# NAME=VALUE pairs become wixl preprocessor variables (the test's InjectFailure=1).
#
# wixl (0.101, Debian 12) writes most of the package, but has no words for a few plain
# Windows Installer columns the package needs; msibuild (from the same msitools) sets them in
# the database wixl wrote, and the result is checked before the package is handed out:
#   - the setting components: Condition = their property (written only when it was given) and
#     Attributes = registry key path + Permanent (never removed by an upgrade or a removal);
#   - the PURGE actions: commit actions (wixl only knows immediate and deferred ones);
#   - the upgrade row of older packages: the maximum version included, so that a build that
#     differs only in the version's fourth part, which Windows Installer does not compare,
#     replaces the installed one rather than going beside it;
#   - SecureCustomProperties: the administrator's properties reach the installation's
#     privileged part also when a user's msiexec was elevated.
set -eu

if [ $# -lt 4 ]; then
    echo "usage: $0 <dvxcp.dll> <dvxcheck.exe> <version> <output.msi> [NAME=VALUE ...]" >&2
    exit 2
fi
dll=$1
tool=$2
version=$3
out=$4
shift 4
here=$(cd "$(dirname "$0")" && pwd)
wixl=${WIXL:-wixl}
msibuild=${MSIBUILD:-msibuild}
msiinfo=${MSIINFO:-msiinfo}

case $version in
    *[!0-9.]*|"") echo "$0: the version must be numbers and dots: $version" >&2; exit 2 ;;
esac
[ -f "$dll" ] || { echo "$0: no such file: $dll" >&2; exit 2; }
[ -f "$tool" ] || { echo "$0: no such file: $tool" >&2; exit 2; }

defines="-D Version=$version"
for d in "$@"; do
    defines="$defines -D $d"
done

stage=$(mktemp -d "${TMPDIR:-/tmp}/dvx-msi.XXXXXX")
trap 'rm -rf "$stage"' EXIT INT TERM
# wixl finds a File's Source relative to the directory it runs in.
cp "$dll" "$stage/dvxcp.dll"
cp "$tool" "$stage/dvxcheck.exe"
case $out in
    /*) target=$out ;;
    *) target=$(pwd)/$out ;;
esac
rm -f "$target"
# shellcheck disable=SC2086
(cd "$stage" && "$wixl" -a x86 $defines -o package.msi "$here/dvxcp.wxs")

# Setting component, its property.
settings="SettingDebug:DEBUG SettingLogPath:LOG_PATH SettingLogo:LOGO SettingDisableSSO:DISABLESSO
SettingDisableScreenLock:DISABLESCREENLOCK SettingAuthenticationAfterLogOff:AUTHENTICATIONAFTERLOGOFF
SettingReaderName:READER_NAME"
# Component attributes: 4 the key path is a registry value, 16 permanent.
permanent_registry=20
# Custom action type 50 (run the executable a property names) + 64 (exit code ignored)
# + 1024 (in the script) + 512 (commit) + 2048 (no impersonation).
commit_exe=3698
# Upgrade attributes: 256 minimum included, 512 maximum included.
both_included=768

secure="DVX_NEWER_FOUND;DVX_OLDER_FOUND;PURGE"
set --
for s in $settings; do
    component=${s%%:*}
    property=${s#*:}
    set -- "$@" -q "UPDATE \`Component\` SET \`Condition\` = '$property', \`Attributes\` = $permanent_registry WHERE \`Component\` = '$component'"
    secure="$secure;$property"
done
for action in PurgeUserData PurgeReaderName; do
    set -- "$@" -q "UPDATE \`CustomAction\` SET \`Type\` = $commit_exe WHERE \`Action\` = '$action'"
done
# Attributes is part of the Upgrade table's key: the row is written anew.
upgrade_code=$("$msiinfo" export "$stage/package.msi" Property | tr -d '\r' | sed -n 's/^UpgradeCode\t//p')
set -- "$@" -q "DELETE FROM \`Upgrade\` WHERE \`ActionProperty\` = 'DVX_OLDER_FOUND'"
set -- "$@" -q "INSERT INTO \`Upgrade\` (\`UpgradeCode\`, \`VersionMin\`, \`VersionMax\`, \`Attributes\`, \`ActionProperty\`) VALUES ('$upgrade_code', '0.0.0', '$version', $both_included, 'DVX_OLDER_FOUND')"
set -- "$@" -q "UPDATE \`Property\` SET \`Value\` = '$secure' WHERE \`Property\` = 'SecureCustomProperties'"
"$msibuild" "$stage/package.msi" "$@"

# The package must say what was asked for: msibuild reports no error for a row it did not find.
check() {  # table, expected row (tab-separated, as msiinfo exports it)
    if ! "$msiinfo" export "$stage/package.msi" "$1" | tr -d '\r' | grep -qxF "$2"; then
        echo "$0: table $1 lacks the row: $2" >&2
        exit 1
    fi
}
tab=$(printf '\t')
for s in $settings; do
    row=$("$msiinfo" export "$stage/package.msi" Component | tr -d '\r' | grep "^${s%%:*}$tab" || true)
    case $row in
        *"$tab$permanent_registry$tab${s#*:}$tab"*) ;;
        *) echo "$0: component ${s%%:*} is not conditional and permanent: $row" >&2; exit 1 ;;
    esac
done
for action in PurgeUserData PurgeReaderName; do
    "$msiinfo" export "$stage/package.msi" CustomAction | tr -d '\r' | grep -q "^$action$tab$commit_exe$tab" ||
        { echo "$0: $action is not a commit action" >&2; exit 1; }
done
"$msiinfo" export "$stage/package.msi" Upgrade | tr -d '\r' | grep -q "$tab$both_included$tab${tab}DVX_OLDER_FOUND\$" ||
    { echo "$0: the upgrade row of older packages does not include the maximum" >&2; exit 1; }
check Property "SecureCustomProperties$tab$secure"
check Property "ProductVersion$tab$version"

mv "$stage/package.msi" "$target"
