#!/bin/sh
# Checks that the shipped dvxcp.dll stays free of the simulators that the test-only
# dvxcp_sim.dll links in:
#   - it imports nothing that dvxcp_imports.txt does not list (DLL and function);
#   - it exports exactly the functions of src/module/dvxcp.def;
#   - it holds no symbol of the simulators (namespaces dvx::sim and dvx::host, DvxSimControl,
#     DvxSimCredential, ...) and none of their characteristic strings.
# Every symbol and string probe must hit dvxcp_sim.dll of the same build, so a probe that no
# longer finds the simulators is noticed.
#
#   check_shipped_dll.sh <build dir>     (the win32 build)
#
# After a deliberate change of the module's imports, write the list again:
#   tests/win32/check_shipped_dll.sh --imports build/win32/src/module/dvxcp.dll > tests/win32/dvxcp_imports.txt
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine_prefix.sh"
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
nm=${NM:-i686-w64-mingw32-nm}

imports() {  # "dll function" a line, lower-case DLL names, sorted
    "$objdump" -p "$1" | awk '
        /^[[:space:]]*DLL Name:/ { dll = tolower($3); next }
        dll != "" && /^[[:space:]]*$/ { dll = ""; next }
        dll != "" && $1 ~ /^[0-9a-f]+$/ && NF >= 3 { print dll " " $3 }' | LC_ALL=C sort -u
}

if [ "${1:-}" = --imports ]; then
    echo "# Imports of the shipped dvxcp.dll (DLL and function), checked by check_shipped_dll.sh."
    imports "$2"
    exit 0
fi

[ $# -eq 1 ] || { echo "usage: $0 <build dir> | --imports <dll>" >&2; exit 2; }
dll=$(find_built "$1" dvxcp.dll)
sim=$(find_built "$1" dvxcp_sim.dll)
for f in "$dll" "$sim"; do
    [ -n "$f" ] && [ -f "$f" ] || { echo "missing: dvxcp.dll or dvxcp_sim.dll in $1" >&2; exit 2; }
done
command -v "$objdump" >/dev/null 2>&1 && command -v "$nm" >/dev/null 2>&1 ||
    { echo "missing: $objdump or $nm" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/dvx-shipped.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
status=0
pass() { echo "PASS $*"; }
fail() { echo "FAIL $*"; status=1; }

# Imports: nothing beyond the committed list.
grep -v '^#' "$here/dvxcp_imports.txt" | LC_ALL=C sort -u >"$work/known"
imports "$dll" >"$work/now"
new=$(LC_ALL=C comm -13 "$work/known" "$work/now")
if [ -z "$new" ]; then
    pass "dvxcp.dll imports nothing beyond dvxcp_imports.txt ($(wc -l <"$work/now") functions)"
else
    fail "dvxcp.dll imports what dvxcp_imports.txt does not list:"
    printf '%s\n' "$new" | sed 's/^/    /'
fi
gone=$(LC_ALL=C comm -23 "$work/known" "$work/now")
[ -z "$gone" ] || { echo "note: listed but no longer imported (the list may be written again):"; printf '%s\n' "$gone" | sed 's/^/    /'; }

# Exports: exactly the .def list.
sed -n 's/^[[:space:]]\{1,\}\([A-Za-z_][A-Za-z0-9_]*\).*/\1/p' "$here/../../src/module/dvxcp.def" | LC_ALL=C sort -u >"$work/def"
"$objdump" -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] //p' |
    LC_ALL=C sort -u >"$work/exports"
if cmp -s "$work/def" "$work/exports"; then
    pass "dvxcp.dll exports exactly the $(wc -l <"$work/def") functions of dvxcp.def"
else
    fail "dvxcp.dll's exports differ from dvxcp.def (< .def, > DLL):"
    diff "$work/def" "$work/exports" | sed -n 's/^[<>]/    &/p'
fi

# Symbols and strings of the simulators: none in dvxcp.dll, each in dvxcp_sim.dll.
"$nm" "$dll" >"$work/dll.sym" 2>/dev/null || true
"$nm" "$sim" >"$work/sim.sym" 2>/dev/null || true
[ -s "$work/dll.sym" ] || echo "note: dvxcp.dll has no symbol table; only its strings are searched"
for probe in N3dvx3sim N3dvx4host DvxSimControl DvxSimCredential DvxSimTokenState DvxSimDriverState DvxSimCardPasswordIs DvxSimCard DvxSimHelpDesk DvxSimPolicies DvxSimRemember DvxSimDialog; do
    if grep -q -F "$probe" "$work/dll.sym"; then fail "dvxcp.dll has symbols with $probe"; else pass "no symbol with $probe in dvxcp.dll"; fi
    grep -q -F "$probe" "$work/sim.sym" || fail "the probe $probe finds nothing in dvxcp_sim.dll either"
done
for probe in DvxSimControl DvxSimCredential DvxSimTokenState DvxSimDriverState DvxSimCardPasswordIs DvxSimCard DvxSimHelpDesk DvxSimPolicies DvxSimRemember DvxSimDialog dvxcp_sim driver_requests= Secret12; do
    if grep -a -q -F "$probe" "$dll"; then fail "dvxcp.dll holds the string \"$probe\""; else pass "no \"$probe\" in dvxcp.dll"; fi
    grep -a -q -F "$probe" "$sim" || fail "the probe \"$probe\" finds nothing in dvxcp_sim.dll either"
done
exit "$status"
