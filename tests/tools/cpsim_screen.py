#!/usr/bin/env python3
"""cpsim's logon screen against a stand-in module (CPSIM_MODULE) with a small tile: the tile
as text, typing, choosing, links, submit, the simulated LSA's answers and exit codes, the
session across runs. Usage: cpsim_screen.py CPSIM STANDIN_MODULE"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

CPSIM, MODULE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
RIGHT, WRONG = "Right-Pw-1", "Wrong-Pw-9"


def run(args, cwd, stdin=None):
    env = dict(os.environ, CPSIM_MODULE=MODULE)
    p = subprocess.run([CPSIM, "--machine", "m", "--clock", "2027-03-01T08:00:00"] + args, cwd=cwd,
                       capture_output=True, text=True, errors="replace", input=stdin, env=env)
    return p.returncode, p.stdout + p.stderr


def check(name, code, out, expected_code, patterns):
    problems = [f"exit code {code}, expected {expected_code}"] if code != expected_code else []
    at = 0
    for p in patterns:
        m = re.compile(p).search(out, at)
        if not m:
            problems.append(f"missing (in order): {p}")
            break
        at = m.end()
    for secret in (RIGHT, WRONG):
        if secret in out:
            problems.append(f"a password shows in the output")
    print(("ok   " if not problems else "FAIL ") + name)
    for p in problems:
        print("       " + p)
    if problems:
        print("       " + out.replace("\n", "\n       "))
    return not problems


def main():
    work = tempfile.mkdtemp(prefix="cpsim-screen-")
    ok = True
    try:
        for args in (["account", "add", "CORP\\alice", "--password", RIGHT],
                     ["account", "add", "CORP\\bob", "--password", RIGHT, "--disabled"],
                     ["account", "add", "carl", "--password", RIGHT, "--expired"]):
            code, out = run(args, work)
            ok &= check("account " + args[2], code, out, 0, [r"Windows account .* added"])

        script = f'''logon
choose Accounts "CORP\\alice"
click help
type password {WRONG}
submit
expect refused
type Password {RIGHT}
submit
expect logged-on
lock
unlock
type "user name" CORP\\alice
type 3 {RIGHT}
submit
expect unlocked
'''
        code, out = run(["--show-request", "script", "-"], work, stdin=script)
        ok &= check("logon, refusal, logon, lock and unlock", code, out, 0, [
            r"\| +2  User Name: \[\]", r"\| +3  Password: \[\] \[->\]   <- focus",
            r"\| +5  Accounts: \[CORP\\alice v\]  items: 0 CORP\\alice, 1 CORP\\bob", r"\| +6  > Help  \(link\)",
            r"chooses 'CORP\\alice' in 'Accounts'", r"clicks 'help'", r"types \*{10} into 'password'",
            r"Request to Windows: interactive logon \(KerbInteractiveLogon\), \d+ bytes; domain 'CORP', user 'alice'; "
            r"password 10 characters, protected",
            r"Windows answers STATUS_LOGON_FAILURE \(0xC000006D, sub-status 0x00000000\)",
            r"The tile says: \(x\) The user name or password is incorrect\.",
            r"\| +1  Ask your administrator\.", r"\| +2  User Name: \[CORP\\alice\]",
            r"status: \(x\) The user name or password is incorrect\.",
            r"Windows answers STATUS_SUCCESS", r"Windows logged CORP\\alice on", r"As expected: logged-on",
            r"locks the workstation", r"comes back to the locked workstation \(CORP\\alice\)",
            r"workstation unlock \(KerbWorkstationUnlockLogon\)", r"Windows unlocked the session of CORP\\alice",
            r"As expected: unlocked"])

        code, out = run(["status"], work)
        ok &= check("the session outlives the run", code, out, 0, [r"Session user: +CORP\\alice"])
        code, out = run(["reboot"], work)
        code, out = run(["status"], work)
        ok &= check("a reboot ends the session", code, out, 0, [r"Session user: +\(nobody\)"])

        cases = [
            ("wrong password", f"logon\ntype \"User Name\" CORP\\alice\ntype Password {WRONG}\nsubmit\n", 5,
             [r"STATUS_LOGON_FAILURE"]),
            ("disabled account", f"logon\ntype \"User Name\" CORP\\bob\ntype Password {RIGHT}\nsubmit\n", 5,
             [r"STATUS_ACCOUNT_RESTRICTION \(0xC000006E, sub-status 0xC0000072\)", r"Windows says: Your account has been disabled"]),
            ("expired password", f"logon\ntype \"User Name\" carl\ntype Password {RIGHT}\nsubmit\n", 5,
             [r"sub-status 0xC0000071", r"Windows says: Your password has expired"]),
            ("nothing typed", "logon\nsubmit\n", 1, [r"The tile says: \(x\) Type your password\.", r"act again"]),
            ("an expectation not met", f"logon\ntype Password {WRONG}\nsubmit\nexpect logged-on\n", 5,
             [r"Expected logged-on, but the screen ended refused"]),
            ("a field that is not there", "logon\ntype Nickname x\n", 1,
             [r"no field 'Nickname' \(shown: 1 'Title', 2 'User Name', 3 'Password', 5 'Accounts', 6 'Help'\)"]),
            ("declined scenario", "change-password\n", 4, [r"not offered"]),
        ]
        for name, text, expected, patterns in cases:
            code, out = run(["script", "-"], work, stdin=text)
            ok &= check(name, code, out, expected, patterns)
        code, out = run(["logon"], work)
        ok &= check("a bare scenario shows the tile", code, out, 0, [r"Dorvanix tile \(logon\)", r"User Name"])
    finally:
        shutil.rmtree(work)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
