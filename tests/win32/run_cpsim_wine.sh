#!/bin/sh
# Wine test of cpsim.exe, the logon simulator of the win32 build, in a fresh, throw-away Wine
# prefix: it loads dvxcp_sim.dll from its own folder, hands the machine to the module's
# simulators and runs the same scripts as the host's cpsim: the command line, and on Software a
# logon with the right and a wrong password (and a session typed at --interactive's prompt), a
# domain account's logon, another user's name typed over a remembered account, an unlock,
# changes of password and the expired-password cycle with the Dorvanix password kept in step
# across loads of the module; on the token editions a logon, an
# unlock and the account remembered on the token, changes of password and the expired-password
# cycle, the card pulled out while the tile is shown (another token put in, the card pulled out
# as the password check reaches it), and the token locked by wrong passwords followed by the
# remote reset; and the unlock with a finger that matches and one that does not; a reboot (the
# module's volatile registry keys dropped), a lock, and the demo command; each with the decoded
# request; and status's policies after a logon, with registry values for one run put back
# afterwards. The module's dialogs and message
# boxes are real windows on a virtual X display, which cpsim.exe prints and answers as the
# host's cpsim does its model of them. Each run is compared with the
# host cpsim's run of the same script on a fresh machine of its own, dialogs included; the
# lines that differ between the two machines are named in same_lines below. A canary password
# typed into the tile must be nowhere afterwards: not in the registry (wine reg export), C:\,
# the module's log or the output.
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

# The module's dialogs are real windows: on a virtual X display of their own.
if [ -z "${DVX_UNDER_XVFB:-}" ]; then
    command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (package xvfb)" >&2; exit 2; }
    DVX_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24" sh "$0" "$@"
fi

new_wine_prefix cpsim
unset WAYLAND_DISPLAY
export LANG=C LC_ALL=C
boot_wine_prefix

dir="$WINEPREFIX/drive_c/cpsim"
mkdir -p "$dir"
cp "$exe" "$dir/cpsim.exe"
cp "$sim" "$dir/dvxcp_sim.dll"
# The BioAPI framework stand-in the build puts beside cpsim.exe, where the module loads it from.
cp "$(dirname "$exe")/bioapi100.dll" "$dir/bioapi100.dll"

canary='Kx7-Kanarie-Pw-41'
passed=0
failed=0
pass() { echo "ok: $1"; passed=$((passed + 1)); }
fail() { echo "FAIL: $1"; failed=$((failed + 1)); }

# cpsim.exe under Wine: output to $work/$1.out and $work/$1.err (no carriage returns), exit code
# in $code (124 when it had not ended after three minutes: a module that waits for ever). The
# rest are its arguments; standard input is the caller's.
wine_run() {
    name=$1
    shift
    set +e
    timeout 180 wine 'c:\cpsim\cpsim.exe' "$@" >"$work/$name.raw" 2>"$work/$name.rawerr"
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

# The lines two machines do not share: the report before the steps (cpsim.exe reads the policies
# through the product for status, below, not before the steps), how many lines the module logged (Wine's log holds other
# lines), the machine's computer name (the host's DVX-PC, Wine's own) where Windows names the
# account, and the size of a request, which holds the protected passwords: their protected form
# is the system's (here the module's stand-in for CredProtectW, on the host the host machine's)
# and has another length. The decoded request shows everything else of it; its bytes are compared
# by same_requests. The token's challenge at a remote reset, and so the help desk's response, is
# new random digits at each reset.
same_lines() {  # file, the machine's computer name
    sed -n '/^> /,$p' "$1" | grep -v -e '^The module wrote [0-9]* lines to its log' -e '^  Request bytes (' \
        -e '^    [0-9a-f]\{4\}:' |
        sed -e "s/\([ '(]\)$2\\\\/\1MACHINE\\\\/g" -e "s/domain '$2'/domain 'MACHINE'/" \
            -e 's/^\(  Request to Windows: [^,]*\), [0-9]* bytes;/\1, N bytes;/' \
            -e '/^|  Challenge: /s/\[[0-9A-F]\{4\}  /[XXXX  /g' \
            -e 's/^\(  \[help desk\] for the challenge \)[0-9A-F]\{32\}\( the response is\)\( [0-9A-F]\{4\}\)\{4\}$/\1X\2 X/'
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

# Without a display the module's dialogs could not be made: cpsim.exe says so before the machine
# is touched, and ends with the code of a module it cannot use.
display=$DISPLAY
unset DISPLAY
wine_run nodisplay --machine 'c:\cpsim\nodisplay' logon
export DISPLAY="$display"
if [ "$code" -eq 6 ] && grep -q "there is no display for the module's dialogs" "$work/nodisplay.err" &&
    ! [ -s "$work/nodisplay.out" ] && ! [ -e "$dir/nodisplay" ]; then
    pass "no display: exit 6 with the reason, the machine left as it was"
else fail "no display: exit $code"; cat "$work/nodisplay.out" "$work/nodisplay.err"; fi

# A Wine without its 32-bit part cannot make the prefix (here a wineboot that fails as Debian's
# does without wine32): scripts/cpsim-wine.sh says so and ends with exit 6, without waiting.
mkdir -p "$work/no32"
printf '#!/bin/sh\necho "it looks like wine32 is missing, you should install it." >&2\nexit 1\n' >"$work/no32/wineboot"
chmod +x "$work/no32/wineboot"
set +e
PATH="$work/no32:$PATH" CPSIM_WINE_NO_BUILD=1 CPSIM_WINEPREFIX="$work/no32/prefix" \
    timeout 60 bash "$(dirname "$0")/../../scripts/cpsim-wine.sh" logon >"$work/no32.out" 2>"$work/no32.err"
code=$?
set -e
if [ "$code" -eq 6 ] && grep -q "this Wine cannot make a 32-bit prefix" "$work/no32.err" && ! [ -e "$work/no32/prefix" ]; then
    pass "a Wine without 32-bit support: scripts/cpsim-wine.sh ends with exit 6 and says why"
else fail "a Wine without 32-bit support: exit $code"; cat "$work/no32.out" "$work/no32.err"; fi

# One dialog by name, opened in the module (its DvxSimDialog): the real window shown and answered,
# a message box on the way, the dialog as it closed and the result, as on the host. The host's
# window model also notes what it ignored and how the dialog ended (its lines in parentheses).
wine_run dialog --machine 'c:\cpsim\dialog' dialog password --answer type:1001=abc --answer click:1
host_run host-dialog --machine "$work/host-dialog" dialog password --answer type:1001=abc --answer click:1
if [ "$code" -eq 0 ] && [ "$host_code" -eq 0 ] && grep -q '(dialog 103, as it closed)' "$work/dialog.out" &&
    [ "$(cat "$work/dialog.out")" = "$(grep -v '^  (' "$work/host-dialog.out")" ]; then
    pass "dialog password: the real window, its message box and its result as on the host"
else
    fail "dialog password: exit $code (host $host_code)"
    diff "$work/host-dialog.out" "$work/dialog.out" || true
    cat "$work/dialog.err"
fi

wine_run unavailable --machine 'c:\cpsim\m0' --clock 2027-03-01T08:00:00 logon
if [ "$code" -eq 7 ] && grep -q -- '--clock is not available in this build of cpsim' "$work/unavailable.err"; then
    pass "an option cpsim.exe cannot have: exit 7 with the reason, before the machine is read"
else fail "--clock: exit $code"; cat "$work/unavailable.err"; fi

printf 'logon\ncard insert #3\n' >"$work/bad-card.script"
wine_run bad-card --machine 'c:\cpsim\m0' --edition E-Tessera script - <"$work/bad-card.script"
host_run host-bad-card --machine "$work/host-m0" --edition E-Tessera script - <"$work/bad-card.script"
if [ "$code" -eq 2 ] && [ "$host_code" -eq 2 ] && cmp -s "$work/bad-card.err" "$work/host-bad-card.err"; then
    pass "a card step the script language does not have: exit 2 and the host's message, before the machine is read"
else fail "card insert #3: exit $code (host $host_code)"; cat "$work/bad-card.err" "$work/host-bad-card.err"; fi

# --- the Software flows, against the host's runs ---
# The host's machine has the Wine session's user logged on, as the module sees Wine's.
session=$(wine cmd /c 'echo %USERNAME%' 2>/dev/null | tr -d '\r\n')
computer=$(wine cmd /c 'echo %COMPUTERNAME%' 2>/dev/null | tr -d '\r\n')
host_computer=DVX-PC

# The module keeps its state in Wine's registry, which every case in this prefix shares; the
# host's cases each have a machine folder of their own. So each case starts without the
# product's keys, and what the case before left there is exported first for the canary search.
exports=0
export_registry() {
    exports=$((exports + 1))
    wine reg export HKLM "$work/hklm-$exports.reg" >/dev/null 2>&1 || true
    wine reg export HKCU "$work/hkcu-$exports.reg" >/dev/null 2>&1 || true
}
fresh_registry() {
    export_registry
    wine reg delete 'HKLM\Software\Brenhold' /f >/dev/null 2>&1 || true
    wine reg delete 'HKCU\Software\Brenhold' /f >/dev/null 2>&1 || true
}

# The requests the tile handed to Windows (cpsim --dump-request), byte for byte, in order: equal
# but for what legitimately differs. The protected passwords are the system's form (the host
# machine's there, the module's stand-in for CredProtectW here): their bytes (dumped as ** by
# cpsim), their Length and MaximumLength, the offsets of the strings after them and the size.
# A local account's domain is the machine's computer name. Every other byte (message type, the
# other strings and their counts, the logon id, the impersonating flag and its padding) must be
# the host's, and each request must be well formed (offsets back to back from the header on,
# MaximumLength = Length, the size the strings' end). The packed request holds offsets, no
# addresses.
same_requests() {  # wine output, host output; prints what differs
    python3 - "$1" "$2" "$computer" "$host_computer" <<'EOF'
import sys

def blocks(path):
    out, cur = [], None
    for line in open(path, encoding='utf-8', errors='replace'):
        line = line.rstrip('\n')
        if line.startswith('  Request bytes ('):
            cur = []
            out.append(cur)
        elif cur is not None and line.startswith('    ') and ':' in line:
            cur += [None if t == '**' else int(t, 16) for t in line.split(':', 1)[1].split()]
        else:
            cur = None
    return out

def u16(b, i): return b[i] | b[i + 1] << 8
def u32(b, i): return u16(b, i) | u16(b, i + 2) << 16

def canonical(b, computer):
    if any(x is None for x in b[:40]): raise ValueError('a password byte within the header')
    header = u32(b, 8)
    if header not in (36, 40): raise ValueError('the first string at %d' % header)
    fields = [4, 12, 20] + ([28] if header == 40 else [])
    passwords = {20, 28}
    at, strings = header, []
    for f in fields:
        length, maximum, offset = u16(b, f), u16(b, f + 2), u32(b, f + 4)
        if length != maximum or length % 2 or offset != at or offset + length > len(b):
            raise ValueError('field %d: Length %d, MaximumLength %d, offset %d (want %d)' % (f, length, maximum, offset, at))
        s = b[offset:offset + length]
        if f in passwords:
            if any(x is not None for x in s): raise ValueError('field %d: not the password' % f)
            strings.append('<password>')
        else:
            if any(x is None for x in s): raise ValueError('field %d: password bytes' % f)
            text = bytes(s).decode('utf-16-le')
            strings.append('MACHINE' if f == 4 and text == computer else text)
        at += length
    if at != len(b): raise ValueError('%d bytes, the strings end at %d' % (len(b), at))
    rest = b[28:36] if header == 36 else b[36:40]  # the logon id / impersonating and its padding
    return (u32(b, 0), header, strings, rest)

wine, host, wine_computer, host_computer = sys.argv[1:5]
a, b = blocks(wine), blocks(host)
if not a or len(a) != len(b):
    print('%d request(s) dumped, the host %d' % (len(a), len(b)))
    sys.exit(1)
for n, (x, y) in enumerate(zip(a, b), 1):
    try:
        cx, cy = canonical(x, wine_computer), canonical(y, host_computer)
    except ValueError as e:
        print('request %d: %s' % (n, e))
        sys.exit(1)
    if cx != cy:
        print('request %d: %r, the host %r' % (n, cx, cy))
        sys.exit(1)
print('%d request(s)' % len(a))
EOF
}


# A case on fresh machines: the accounts (NAME:PASSWORD) added on both (with $account_flags, e.g.
# --expired, when set), then $work/NAME.script run by both with the decoded requests shown; both
# must end with WANT and the same lines. Each row says how long it took (Wine and host together).
account_flags=
edition=Software
case_options=  # further options of both runs (words), e.g. the fingers and the finger
module_debug=  # 1: the module writes its debug lines to its log, as on the host's fresh machines
case_setup=  # a command run once the registry is fresh, before the accounts are added
flow_case() {  # name, want, accounts...
    case_name=$1
    want=$2
    shift 2
    case_start=$(date +%s)
    fresh_registry
    [ -z "$module_debug" ] || wine reg add 'HKLM\Software\Brenhold' /v Debug /t REG_DWORD /d 1 /f >/dev/null 2>&1
    [ -z "$case_setup" ] || eval "$case_setup"
    for account in "$@"; do
        # shellcheck disable=SC2086 # the flags are words
        wine_run "$case_name-account" --machine "c:\\cpsim\\$case_name" account add "${account%%:*}" --password "${account#*:}" $account_flags
        # shellcheck disable=SC2086
        host_run "host-$case_name-account" --machine "$work/host-$case_name" account add "${account%%:*}" --password "${account#*:}" $account_flags
        [ "$code" -eq 0 ] && [ "$host_code" -eq 0 ] || fail "$case_name: account add ${account%%:*} (exit $code, host $host_code)"
    done
    # shellcheck disable=SC2086 # the options are words
    wine_run "$case_name" --machine "c:\\cpsim\\$case_name" --edition "$edition" $case_options --dump-request \
        script - <"$work/$case_name.script"
    # shellcheck disable=SC2086
    host_run "host-$case_name" --machine "$work/host-$case_name" --session "$session" --edition "$edition" $case_options \
        --dump-request script - <"$work/$case_name.script"
    same_lines "$work/$case_name.out" "$computer" >"$work/$case_name.same"
    same_lines "$work/host-$case_name.out" "$host_computer" >"$work/host-$case_name.same"
    if requests=$(same_requests "$work/$case_name.out" "$work/host-$case_name.out"); then
        pass "$case_name: the host's requests byte for byte ($requests)"
    else
        fail "$case_name: the requests differ from the host's: $requests"
    fi
    if [ "$code" -eq "$want" ] && [ "$host_code" -eq "$want" ] && cmp -s "$work/$case_name.same" "$work/host-$case_name.same"; then
        pass "$case_name: exit $code and the host's output ($(($(date +%s) - case_start)) s)"
    else
        fail "$case_name: exit $code (host $host_code, want $want)"
        diff "$work/host-$case_name.same" "$work/$case_name.same" || true
    fi
}

printf 'logon\ntype "User Name" alice\ntype Password %s\nsubmit\n' "$canary" >"$work/right-password.script"
flow_case right-password 0 "alice:$canary"
# --interactive on the same machines: the steps typed at the prompt (here from a pipe; the
# password asked for by "type FIELD" alone), a second logon; the host's lines from the screen on.
printf 'type "User Name" alice\ntype Password\n%s\nsubmit\nquit\n' "$canary" >"$work/interactive.steps"
wine_run interactive --machine 'c:\cpsim\right-password' --interactive logon <"$work/interactive.steps"
host_run host-interactive --machine "$work/host-right-password" --session "$session" --interactive logon <"$work/interactive.steps"
for f in interactive host-interactive; do
    sed -n '/^Windows shows the logon screen/,$p' "$work/$f.out" | grep -v '^The module wrote [0-9]* lines to its log' |
        sed -e "s/ $computer\\\\/ MACHINE\\\\/" -e "s/ $host_computer\\\\/ MACHINE\\\\/" >"$work/$f.same"
done
if [ "$code" -eq 0 ] && [ "$host_code" -eq 0 ] && grep -q 'Windows logged MACHINE\\alice on' "$work/interactive.same" &&
    cmp -s "$work/interactive.same" "$work/host-interactive.same"; then
    pass "--interactive: the steps from standard input, exit 0 and the host's lines"
else
    fail "--interactive: exit $code (host $host_code)"
    diff "$work/host-interactive.same" "$work/interactive.same" || true
fi
printf 'logon\ntype "User Name" alice\ntype Password %s\nsubmit\n' 'Not-the-password-9' >"$work/wrong-password.script"
flow_case wrong-password 5 "alice:$canary"
printf 'logon\ntype "User Name" %s\ntype Password %s\nsubmit\n' 'CORP\dave' "$canary" >"$work/domain-logon.script"
flow_case domain-logon 0 "CORP\\dave:$canary"
# The Wine session's user (the default user on both machines) logs on and is remembered; at the
# next logon that account is preselected, bob's name is typed with a wrong password, Windows
# refuses, and the arrow is clicked again: the screen echoes the emptied password box, and the
# remembered password goes with no request for bob.
printf 'logon\ntype "User Name" %s\ntype Password %s\nsubmit\nlogon\ntype "User Name" bob\ntype Password %s\nsubmit\nsubmit\n' \
    "$session" "$canary" 'Not-the-password-9' >"$work/other-user.script"
flow_case other-user 5 "$session:$canary" "bob:Bob-pass-2"
if grep -q "user 'bob'; password ${#canary} characters" "$work/other-user.out"; then
    fail "other-user: a request for bob carries a password of the remembered account's length"
else pass "other-user: no request for bob carries the remembered account's password"; fi

# Unlock: the Wine session's user logs on (the Software edition offers the tile for unlocking
# only to a user the SSO store holds), then unlocks with the pre-boot password (the driver
# simulator's default); the module fetches the Windows password from its store for the request.
cat >"$work/unlock.script" <<EOF
logon
type "User Name" $session
type Password $canary
submit
expect logged-on
unlock
type 4 Secret12
submit
expect unlocked
EOF
flow_case unlock 0 "$session:$canary"

# The machine report after it, read through the product in the module as on the host: the
# policies and the remembered account, with a provider's value and the debug switch set for this
# run only (single sign-on disabled); afterwards both are absent again, as they were.
wine_run status-unlock --machine 'c:\cpsim\unlock' --set DisableSSO=1 --debug status
host_run host-status-unlock --machine "$work/host-unlock" --session "$session" --set DisableSSO=1 --debug status
sed -n '/^Policies of this machine:/,$p' "$work/status-unlock.out" >"$work/status-unlock.policies"
sed -n '/^Policies of this machine:/,$p' "$work/host-status-unlock.out" >"$work/host-status-unlock.policies"
if [ "$code" -eq 0 ] && [ "$host_code" -eq 0 ] && grep -q '^  single sign-on: *disabled$' "$work/status-unlock.policies" &&
    grep -qx "  $session" "$work/status-unlock.policies" &&
    cmp -s "$work/status-unlock.policies" "$work/host-status-unlock.policies" &&
    ! wine reg query 'HKLM\Software\Brenhold\Credential Provider' /v DisableSSO >/dev/null 2>&1 &&
    ! wine reg query 'HKLM\Software\Brenhold' /v Debug >/dev/null 2>&1; then
    pass "status: the host's policies and remembered account; the values for the run are gone afterwards"
else
    fail "status after the unlock: exit $code (host $host_code)"
    diff "$work/host-status-unlock.policies" "$work/status-unlock.policies" || true
    wine reg query 'HKLM\Software\Brenhold' /s 2>&1 | grep -v '^    Accounts' || true
fi

# A change of password, for a local and for a domain account other than the session's (Wine's
# session stays its own user whoever logs on, so the tile is not filled in from a logon before):
# the change-password request; accounts.txt is written again with the new password.
for account in alice 'CORP\dave'; do
    case_script=change-password-$(printf '%s' "$account" | tr -c 'a-zA-Z0-9\n' '-')
    cat >"$work/$case_script.script" <<EOF
change-password
type "User Name" $account
type 4 $canary
type 5 $canary-Neu
type 6 $canary-Neu
submit
expect changed
EOF
    flow_case "$case_script" 0 "$account:$canary"
done

# The expired-password cycle: the Wine session's user (the change page names the session's user)
# has an expired password: the logon is refused with the change page, the change goes to Windows
# and the tile logs on by itself with the new password. On Software the session's user is the
# pre-boot user too, with the Windows password as the Dorvanix password and a policy that keeps
# the two in step: the change changes the Dorvanix password in the security driver (to a new
# password the driver's rules take), and the next screen, a new load of the module, unlocks with
# the new one (cpsim.exe hands the driver's state from one load to the next, as the host's driver
# lives for the run).
expired_steps() {  # the new password
    cat <<EOF
logon
type "User Name" $session
type Password $canary
submit
expect refused
type "Windows password" $canary
type "New Windows password" $1
type "Confirm new Windows password" $1
submit
expect changed
expect logged-on
EOF
}
in_step_canary='Zq9-Herbst27'
{ expired_steps "$in_step_canary"; printf 'lock\nunlock\ntype 4 %s\nsubmit\nexpect unlocked\n' "$in_step_canary"; } \
    >"$work/expired-password.script"
account_flags=--expired
case_options="--user $session --password $canary --policy-word 0x22000000"
flow_case expired-password 0 "$session:$canary"
case_options=
account_flags=

# The token editions, with the logon token in its reader: the session user logs on (the tile
# remembers the account on the token), unlocks with the pre-boot password, and the next logon
# screen offers the remembered account from the token. The card checks the password and keeps
# the accounts on E-Tessera (BIO does the same with a password), the security driver does both
# through its own token commands on Bastion (and Roamer): one row for each way. cpsim.exe loads
# the module afresh for each screen as on the host; the token goes from one load to the next.
cat >"$work/token.script" <<EOF
logon
type "User Name" $session
type Password $canary
submit
expect logged-on
unlock
type 4 Secret12
submit
expect unlocked
logon
EOF
for edition in E-Tessera Bastion; do
    cp "$work/token.script" "$work/token-$edition.script"
    flow_case "token-$edition" 0 "$session:$canary"
done

# The Windows password changed on the token editions, from the change-password screen and from
# the expired password's change page: the card keeps the Dorvanix password and the accounts on
# E-Tessera, the security driver on Bastion. (BIO and Roamer take E-Tessera's and Bastion's paths.)
for edition in E-Tessera Bastion; do
    cp "$work/change-password-alice.script" "$work/token-change-password-$edition.script"
    flow_case "token-change-password-$edition" 0 "alice:$canary"
done
edition=E-Tessera
expired_steps "$canary-Neu" >"$work/token-expired-password.script"
account_flags=--expired
flow_case token-expired-password 0 "$session:$canary"
account_flags=
edition=Software

# The card pulled out while the tile is shown (a script's card steps): put back before the
# arrow, the logon and the unlock go on as with the card in (at the unlock another token goes in
# first); left out at the unlock, the module
# waits for it in vain (its "insert your token" window stays until cpsim gives up on it, twice:
# after 15 real seconds here, a simulated minute on the host; then the message box) and the tile gives no credential (exit code 1, the screen ended otherwise). On E-Tessera the module asks the reader itself, on Bastion
# the security driver's token status.
cat >"$work/card-out-in.script" <<EOF
logon
type "User Name" $session
type Password $canary
card remove
card insert
submit
expect logged-on
unlock
card remove
card swap
card insert
type 4 Secret12
submit
expect unlocked
EOF
edition=E-Tessera
flow_case card-out-in 0 "$session:$canary"
# Pulled out as the unlock's password check reaches the token (card remove @verify): on Bastion
# the driver answers that check, finds no token and the tile says the password is wrong; the
# token put back, the next try unlocks.
cat >"$work/card-out-at-check.script" <<EOF
logon
type "User Name" $session
type Password $canary
submit
expect logged-on
unlock
type 4 Secret12
card remove @verify
submit
expect not-finished
card insert
type 4 Secret12
submit
expect unlocked
EOF
edition=Bastion
flow_case card-out-at-check 0 "$session:$canary"
for edition in E-Tessera Bastion; do
    cat >"$work/card-left-out-$edition.script" <<EOF
logon
type "User Name" $session
type Password $canary
submit
expect logged-on
unlock
card remove
type 4 Secret12
submit
EOF
    flow_case "card-left-out-$edition" 1 "$session:$canary"
done

# The token locked by three wrong passwords at the unlock, then the remote reset: the locked
# token's window offers it, the reset window shows the token's challenge, the help desk reads
# out the response (computed with the token's remote-reset key, from the test-only module's
# DvxSimHelpDesk under Wine), the person types it and a new Dorvanix password, and unlocks with
# that. The card's own check: E-Tessera (on Bastion the driver answers that the operation is
# not supported, a path the host's token stories cover).
cat >"$work/locked-remote-reset.script" <<EOF
logon
type "User Name" $session
type Password $canary
submit
expect logged-on
unlock
type 4 wrong-1
submit
expect not-finished
type 4 wrong-2
submit
expect not-finished
type 4 wrong-3
answer click:1019
answer response
answer type:1017=Spring55
answer type:1019=Spring55
answer click:1
submit
expect not-finished
type 4 Spring55
submit
expect unlocked
EOF
edition=E-Tessera
flow_case locked-remote-reset 0 "$session:$canary"
edition=Software

# --- reboot and lock ---
# Wine's registry drops its volatile keys when the wine server ends, a few seconds after the last
# program: a Windows restart of its own. While the reboot rows look at the volatile keys, a
# command prompt that reads a pipe keeps the server up, so that only cpsim.exe's reboot drops
# them; closing the pipe ends it.
hold_wine_server() {
    rm -f "$work/hold"
    mkfifo "$work/hold"
    wine cmd <"$work/hold" >/dev/null 2>&1 &
    holder=$!
    exec 9>"$work/hold"
}
release_wine_server() {
    exec 9>&-
    wait "$holder" || true
}
has_key() { wine reg query "$1" >/dev/null 2>&1; }
# The module's own view of the restarts: its debug lines "After reboot" (the first load since the
# machine started created the volatile AfterReboot key) and "NOT After reboot", in order.
after_reboot_lines() {  # log file, from byte
    tail -c +"$(($2 + 1))" "$1" | tr -d '\r' | sed -n 's/^.*  P:[0-9]*  \(\(NOT \)\{0,1\}After reboot\)$/\1/p'
}

# A logon, a second logon screen (the module finds its AfterReboot key: no restart), the reboot
# step and a logon again: the host's outcomes, and the module tells the same restarts as on the
# host (debug lines on, as on a new host machine). The account is not remembered here (the
# demo's story below has the countdown to the remembered account). Then the reboot command: the
# volatile AfterReboot key the last load made is gone, the provider key and its values stay.
hold_wine_server
wine_log="$WINEPREFIX/drive_c/RirudEzu.txt"
log_start=0
[ ! -f "$wine_log" ] || log_start=$(wc -c <"$wine_log")
cat >"$work/reboot.script" <<EOF
logon
type "User Name" $session
type Password $canary
uncheck "Remember this credential"
submit
expect logged-on
logon
expect shown
reboot
logon
type "User Name" $session
type Password $canary
submit
expect logged-on
EOF
case_setup="wine reg add 'HKLM\\Software\\Brenhold' /v Debug /t REG_DWORD /d 1 /f >/dev/null 2>&1"
flow_case reboot 0 "$session:$canary"
case_setup=
after_reboot_lines "$wine_log" "$log_start" >"$work/reboot.restarts"
after_reboot_lines "$work/host-reboot/c/rirudezu.txt" 0 >"$work/host-reboot.restarts"
if [ "$(cat "$work/reboot.restarts")" = "$(printf 'After reboot\nNOT After reboot\nAfter reboot')" ] &&
    cmp -s "$work/reboot.restarts" "$work/host-reboot.restarts"; then
    pass "reboot: the module's loads tell a restart where the host's do (After reboot, NOT After reboot, After reboot)"
else
    fail "reboot: the module's restarts differ from the host's"
    diff "$work/host-reboot.restarts" "$work/reboot.restarts" || true
fi
provider='HKLM\Software\Brenhold\Credential Provider'
volatile_before=no
has_key "$provider\\AfterReboot" && volatile_before=yes
wine_run reboot-command --machine 'c:\cpsim\reboot' reboot
host_run host-reboot-command --machine "$work/host-reboot" reboot
if [ "$volatile_before" = yes ] && ! has_key "$provider\\AfterReboot" && has_key "$provider" &&
    wine reg query 'HKLM\Software\Brenhold' /v Debug >/dev/null 2>&1 &&
    [ "$code" -eq 0 ] && [ "$host_code" -eq 0 ] && cmp -s "$work/reboot-command.out" "$work/host-reboot-command.out"; then
    pass "the reboot command: the host's output; the volatile AfterReboot key is gone, the provider key and Debug stay"
else
    fail "the reboot command: exit $code (host $host_code), AfterReboot before: $volatile_before"
    wine reg query 'HKLM\Software\Brenhold' /s 2>&1 | grep -v '^    Accounts' || true
    diff "$work/host-reboot-command.out" "$work/reboot-command.out" || true
fi
release_wine_server

# Lock: the session stays and the logon screen closes; the unlock screen is the session's. The
# lock command with nobody logged on is refused as on the host; after a logon it names the
# session the logon stored (the host's is handed the same name on its computer).
# (A value for this run only goes back also when the run ends early, as this one does.)
wine_run lock-nobody --machine 'c:\cpsim\lock-nobody' --set DisableScreenLock=1 lock
host_run host-lock-nobody --machine "$work/host-lock-nobody" --set DisableScreenLock=1 lock
if [ "$code" -eq 1 ] && [ "$host_code" -eq 1 ] && cmp -s "$work/lock-nobody.err" "$work/host-lock-nobody.err" &&
    ! wine reg query 'HKLM\Software\Brenhold\Credential Provider' /v DisableScreenLock >/dev/null 2>&1; then
    pass "the lock command with nobody logged on: exit 1 and the host's message; DisableScreenLock for the run gone"
else fail "the lock command with nobody logged on: exit $code (host $host_code)"; cat "$work/lock-nobody.err"; fi
cat >"$work/lock.script" <<EOF
logon
type "User Name" $session
type Password $canary
submit
expect logged-on
lock
unlock
type 4 Secret12
submit
expect unlocked
EOF
flow_case lock 0 "$session:$canary"
wine_run lock-command --machine 'c:\cpsim\lock' lock
host_run host-lock-command --machine "$work/host-lock" --session "$host_computer\\$session" lock
if [ "$code" -eq 0 ] && [ "$host_code" -eq 0 ] &&
    [ "$(sed "s/ $computer\\\\/ MACHINE\\\\/" "$work/lock-command.out")" = "$(sed "s/ $host_computer\\\\/ MACHINE\\\\/" "$work/host-lock-command.out")" ]; then
    pass "the lock command after a logon: the session the logon stored is locked, as on the host"
else
    fail "the lock command after a logon: exit $code (host $host_code)"
    cat "$work/lock-command.out" "$work/lock-command.err" "$work/host-lock-command.out"
fi

# The demo command itself (cpsim.exe with no command), against the host's: its story on a fresh
# temporary machine (a first logon that remembers the account; a reboot, the logon-as countdown,
# a real window here, its 8.1 s real, and the automatic logon; the lock and the unlock with the
# Dorvanix password; the password expires; a reboot, the automatic logon refused with the change
# page, the change with the Dorvanix password kept in step, the automatic logon with the new
# password) and its closing look at the Dorvanix password in the driver, which cpsim.exe reads
# from the module's driver as the last load left it. Wine's session stays its own user, so there
# the demo's account and pre-boot user are the session's user in the place of CORP\alice: the
# lines are the host's but for that name (and the computer's) and the count of the log's lines,
# the report after the story included (the policies and the remembered account, read through the
# module with the driver and token as the story left them). The
# module's keys the demo wrote in Wine's registry go with its temporary machine; where Wine's
# registry holds them already, the demo does not start and names the command that clears them.
case_start=$(date +%s)
fresh_registry
wine_run demo
host_run host-demo
demo_lines() {  # output, the account's names in it (sed expressions)
    sed -e '/^The module wrote [0-9]* lines to its log/d' "$1" | sed "$2"
}
demo_lines "$work/demo.out" "s/$computer\\\\$session\\b/ACCOUNT/g; s/\\b$session\\b/ACCOUNT/g" >"$work/demo.same"
demo_lines "$work/host-demo.out" 's/CORP\\alice/ACCOUNT/g; s/pre-boot user alice /pre-boot user ACCOUNT /' >"$work/host-demo.same"
if [ "$code" -eq 0 ] && [ "$host_code" -eq 0 ] && cmp -s "$work/demo.same" "$work/host-demo.same" &&
    grep -q '^> The Dorvanix password (in the security driver) is now the new Windows password, kept in step.$' "$work/demo.same" &&
    ! has_key 'HKLM\Software\Brenhold'; then
    pass "the demo command: exit 0 and the host's story, the Dorvanix password kept in step; its registry keys gone ($(($(date +%s) - case_start)) s)"
else
    fail "the demo command: exit $code (host $host_code)"
    diff "$work/host-demo.same" "$work/demo.same" || true
    cat "$work/demo.err"
fi
wine reg add 'HKLM\Software\Brenhold' /v Debug /t REG_DWORD /d 1 /f >/dev/null 2>&1
wine_run demo-on-keys demo
if [ "$code" -eq 2 ] && grep -q 'reg delete HKLM\\Software\\Brenhold /f' "$work/demo-on-keys.err" &&
    wine reg query 'HKLM\Software\Brenhold' /v Debug >/dev/null 2>&1; then
    pass "the demo where Wine's registry holds the module's keys: exit 2, the command that clears them named, the keys kept"
else fail "the demo on the module's keys: exit $code"; cat "$work/demo-on-keys.out" "$work/demo-on-keys.err"; fi

# The fingerprint step: a Software machine whose policy word asks for the password and the
# finger (bits 29-30 = 0) and whose driver holds one enrolled finger; the session user logs on
# and unlocks with the Dorvanix password and a finger on the sensor (the framework stand-in's,
# steered by cpsim.exe as by the host's cpsim). The finger that matches unlocks; the one that
# does not leaves the tile without a credential (exit code 1; its message box is the host's only).
# The module's log of each (with its debug lines) shows that the verification ran to its end:
# the driver's finger read into the record for the sensor, and no failure of the framework,
# which would refuse the finger just as well.
cat >"$work/finger.script" <<EOF
logon
type "User Name" $session
type Password $canary
submit
expect logged-on
unlock
type 4 Secret12
submit
expect unlocked
EOF
module_debug=1
for finger in match mismatch; do
    cp "$work/finger.script" "$work/finger-$finger.script"
    case_options="--policy-word 0 --fingers one --finger $finger"
    [ "$finger" = match ] && want=0 || want=1
    module_log="$WINEPREFIX/drive_c/RirudEzu.txt"
    logged_before=0
    [ ! -f "$module_log" ] || logged_before=$(wc -l <"$module_log")
    flow_case "finger-$finger" "$want" "$session:$canary"
    tail -n "+$((logged_before + 1))" "$module_log" | tr -d '\r' >"$work/finger-$finger.log"
    if grep -q 'Read finger data 1$' "$work/finger-$finger.log" &&
        ! grep -q -e 'Fingerprint authentication return' -e 'bioapi100' "$work/finger-$finger.log"; then
        pass "finger-$finger: the module verified the finger through the framework stand-in"
    else
        fail "finger-$finger: the verification did not run to its end"
        grep -i -e 'finger' -e 'bioapi' -e 'BSP' "$work/finger-$finger.log" || true
    fi
done
case_options=
module_debug=

# --- the canary nowhere ---
found=""
export_registry
wineserver -w
# The Dorvanix password the driver's state carried from one load of the module to the next in
# the expired-password row is looked for as well.
for secret in "$canary" "$in_step_canary"; do
    for f in "$work"/hklm-*.reg "$work"/hkcu-*.reg; do
        [ -s "$f" ] || found="$found (no export $f)"
        iconv -f UTF-16LE -t UTF-8 "$f" 2>/dev/null | grep -q "$secret" && found="$found $f"
    done
    utf16=$(printf '%s' "$secret" | sed 's/./&\\x00/g')
    for f in $(grep -rlaF "$secret" "$WINEPREFIX" 2>/dev/null) $(grep -rlaP "$utf16" "$WINEPREFIX" 2>/dev/null); do
        found="$found $f"
    done
    for f in "$work"/*.out "$work"/*.err; do
        grep -qF "$secret" "$f" && found="$found $f"
    done
done
if [ -z "$found" ]; then pass "the canary passwords are nowhere in the registry, C:\\, the log or the output"
else fail "the canary password found in:$found"; fi

[ "$failed" -eq 0 ] || show_module_log
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
