#!/usr/bin/env python3
"""cpsim end to end: the default demo's story, a canary password through every flow,
per-run options that leave the stored machine alone, and the finger on the sensor.

Usage: cpsim_story.py CPSIM (demo | canary | per-run | auth-mode | finger | echo)
A check that needs the Dorvanix tile is skipped (exit 77) while the provider declines."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

CPSIM = os.path.abspath(sys.argv[1])
SKIP = 77
DECLINED = 4
CLOCK = ["--clock", "2027-03-01T08:00:00"]


def run(args, cwd, stdin=None):
    # A run that waits for ever fails here instead of holding the whole test run.
    try:
        p = subprocess.run([CPSIM] + args, cwd=cwd, capture_output=True, text=True, errors="replace", input=stdin,
                           timeout=300)
    except subprocess.TimeoutExpired as e:
        return 124, f"cpsim had not ended after {e.timeout} s"
    return p.returncode, p.stdout + p.stderr


def in_order(text, patterns):
    """The patterns appear in text one after the other; returns the first that does not."""
    at = 0
    for p in patterns:
        m = re.compile(p).search(text, at)
        if not m:
            return p
        at = m.end()
    return None


STORY = [
    r"types 'CORP\\alice' into 'User Name'", r"types \*{8} into 'Password'",
    r"Windows logged CORP\\alice on", r"As expected: logged-on",
    r"The machine restarts", r"The tile logs on by itself", r"Windows logged CORP\\alice on",
    r"locks the workstation", r"Windows unlocked the session of CORP\\alice",
    r"password of CORP\\alice expires", r"STATUS_ACCOUNT_RESTRICTION \(0xC000006E, sub-status 0xC0000071\)",
]
# The Dorvanix password follows the new Windows password: the product's own output and message box.
FOLLOWS = [
    r"\n  \[module stdout\] Number of characters can be connected to pairs = 1\n",
    r"\[message box\] .*: Your Dorvanix® password has been changed to your Windows password\.",
]
AFTER_CHANGE = [
    r"Windows changed the password of CORP\\alice", r"The tile logs on by itself",
    r"Windows logged CORP\\alice on", r"As expected: logged-on",
]


def in_step(place):
    return [r"\n> The Dorvanix password \(" + place + r"\) is now the new Windows password, kept in step\.\n"]


def remembered(place):
    return [r"\nRemembered accounts \(" + place + r"\): *\n  CORP\\alice\n"]


def stays(edition):
    return [r"\n> The Dorvanix password \(in the security driver\) stayed as it was: on " + edition +
            r" the suite does not keep the Dorvanix password in step with the Windows password\.\n"]


# (edition, further arguments, exit code, patterns in order): the demo tells where each edition keeps
# the Dorvanix password and the remembered accounts, and what became of the password.
DEMOS = [
    ("Software", [], 0, STORY + FOLLOWS + AFTER_CHANGE + in_step("in the security driver") + remembered("in the registry")),
    ("E-Tessera", [], 0, STORY + FOLLOWS + AFTER_CHANGE + in_step("on the token") + remembered("on the token")),
    ("BIO", [], 0, STORY + FOLLOWS + AFTER_CHANGE + in_step("on the token") + remembered("on the token")),
    ("Bastion", [], 0, STORY + AFTER_CHANGE + stays("Bastion") + remembered("on the token, through the security driver")),
    ("Roamer", [], 0, STORY + AFTER_CHANGE + stays("Roamer") + remembered("on the token, through the security driver")),
    # Without its token the automatic logon after the reboot cannot happen: the story stops there.
    ("E-Tessera", ["--no-card"], 1, STORY[:5] + [r"Expected logged-on, but the screen ended shown\.\n(?!(?:.|\n)*> The Dorvanix)"]),
]


def demo(work):
    failures = 0
    for edition, args, expected, patterns in DEMOS:
        code, out = run(CLOCK + ["--edition", edition] + args, work)
        if edition == "Software" and code == DECLINED and "The Dorvanix tile is not offered" in out:
            print("SKIP: the provider does not offer its tile yet")
            return SKIP
        missing = in_order(out, patterns)
        unmarked = [line for line in out.splitlines() if "Number of characters" in line and "[module stdout]" not in line]
        problems = [f"exit code {code}, expected {expected}"] if code != expected else []
        problems += [f"missing in order: {missing}"] if missing else []
        problems += [f"the module's output unmarked: {unmarked}"] if unmarked else []
        print(("ok   " if not problems else "FAIL ") + " ".join([edition] + args))
        for p in problems:
            print("       " + p)
        if problems:
            print("       " + out.replace("\n", "\n       "))
        failures += bool(problems)
    return 1 if failures else 0


CANARY = "Canary-Pw-4711"
CANARY_NEW = "Canary-Nw-0815"


def canary(work):
    m = ["--machine", "m"] + CLOCK
    outputs = []
    steps = [
        m + ["account", "add", "CORP\\alice", "--password", CANARY],
        m + ["account", "add", "CORP\\bob", "--password", CANARY, "--expired"],
        m + ["remember", "CORP\\alice", CANARY],
        m + ["machine", "set", "--password", CANARY],
        m + ["--answer", f"type:1000={CANARY}", "--answer", "click:1", "dialog", "password"],
    ]
    for args in steps:
        code, out = run(args, work)
        outputs.append(out)
        if code != 0:
            print(f"FAIL: {args} exit code {code}\n{out}")
            return 1
    scripts = [
        f'logon\ntype "User Name" CORP\\alice\ntype Password {CANARY}\nsubmit\n',
        f'logon\ntype "User Name" CORP\\bob\ntype Password {CANARY}\nsubmit\n'
        f'type "Windows password" {CANARY}\ntype "New Windows password" {CANARY_NEW}\n'
        f'type "Confirm new Windows password" {CANARY_NEW}\nsubmit\nlock\nunlock\n'
        f'type "Enter your Dorvanix" {CANARY_NEW}\nsubmit\n',
        f'change-password\ntype "User Name" CORP\\alice\ntype "Windows password" {CANARY}\n'
        f'type "New Windows password" {CANARY_NEW}\ntype "Confirm new Windows password" {CANARY_NEW}\nsubmit\n',
    ]
    for text in scripts:
        code, out = run(m + ["--log", "--show-request", "script", "-"], work, stdin=text)
        outputs.append(out)
    secrets = [CANARY, CANARY_NEW]
    forms = [s.encode() for s in secrets] + [s.encode("utf-16-le") for s in secrets]
    found = []
    for root, _, names in os.walk(os.path.join(work, "m")):
        for n in names:
            with open(os.path.join(root, n), "rb") as f:
                data = f.read()
            found += [f"{os.path.relpath(os.path.join(root, n), work)}" for form in forms if form in data]
    for out in outputs:
        found += [f"output: {s}" for s in secrets if s in out]
    if found:
        print("FAIL: the canary appears in " + ", ".join(sorted(set(found))))
        print("\n".join(outputs))
        return 1
    if "*" * len(CANARY) not in outputs[4]:
        print("FAIL: the dialog does not show the typed password masked")
        return 1
    print(f"ok: the canary appears nowhere ({len(outputs)} runs)")
    return 0


def per_run(work):
    m = ["--machine", "m"] + CLOCK
    code, out = run(m + ["machine", "set", "--edition", "Software"], work)
    with open(os.path.join(work, "m", "machine.conf"), "rb") as f:
        stored = f.read()
    code, out = run(m + ["--no-driver", "--language", "de", "--edition", "BIO", "--session", "CORP\\x",
                         "--no-debug", "--set", "DisableSSO=1", "--log", "logon"], work)
    if code != DECLINED or "Security driver is unavailable" not in out:
        print(f"FAIL: --no-driver: exit code {code}\n{out}")
        return 1
    with open(os.path.join(work, "m", "machine.conf"), "rb") as f:
        if f.read() != stored:
            print("FAIL: per-run options changed machine.conf")
            return 1
    code, out = run(m + ["status"], work)
    wanted = [r"Security driver: +installed", r"Edition: +Software", r"Session user: +\(nobody\)", r"Debug lines: +on",
              r"single sign-on: +enabled"]
    missing = in_order(out, wanted)
    if missing:
        print(f"FAIL: status after a run with per-run options lacks {missing}\n{out}")
        return 1
    code, out = run(m + ["machine", "set", "--no-debug", "--no-driver"], work)
    code, out = run(m + ["status"], work)
    if in_order(out, [r"Security driver: +absent", r"Debug lines: +off"]):
        print(f"FAIL: machine set did not store\n{out}")
        return 1
    code, out = run(m + ["lock"], work)
    if code != 1 or "nobody is logged on" not in out:
        print(f"FAIL: lock without a session: {code}\n{out}")
        return 1
    print("ok: per-run options hold for one run; machine set stores")
    return 0


# The security driver's authentication mode, as Bastion reads it: (mode, the factors the policies report).
AUTH_MODES = [("0", "none"), ("2", "password"), ("8", "fingerprint"), ("10", "password and fingerprint")]
AUTH_MODE_TEXT = {"0": "neither password nor finger", "2": "password", "8": "finger", "10": "password and finger"}


def auth_mode(work):
    m = ["--machine", "m"] + CLOCK
    failures = []
    for mode, factors in AUTH_MODES:
        code, out = run(m + ["--edition", "Bastion", "--auth-mode", mode, "status"], work)
        missing = in_order(out, [rf"Driver auth mode:  {mode} \({AUTH_MODE_TEXT[mode]}\)  \(this run only\)\n",
                                 rf"authentication factors: +{factors}\n"])
        if code != 0 or missing:
            failures.append(f"--auth-mode {mode}: exit code {code}, missing {missing}\n{out}")
    code, out = run(m + ["machine", "set", "--edition", "Bastion", "--auth-mode", "0"], work)
    with open(os.path.join(work, "m", "machine.conf")) as f:
        stored = f.read()
    code2, out2 = run(m + ["status"], work)
    missing = in_order(out2, [r"Driver auth mode:  0 \(neither password nor finger\)\n", r"authentication factors: +none\n"])
    if code != 0 or code2 != 0 or "auth_mode=0\n" not in stored or missing:
        failures.append(f"machine set --auth-mode 0: exit codes {code}, {code2}; missing {missing}\n{stored}\n{out2}")
    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


# The unlock on a Software machine whose policy word asks for the password and the finger (bits
# 29-30 = 0), with fingers enrolled: (enrolled, the finger on the sensor, exit code, patterns in order).
FINGER_UNLOCK = "logon\ntype \"User Name\" alice\ntype Password Winter-1\nsubmit\nexpect logged-on\n" \
                "lock\nunlock\ntype 4 Secret12\nsubmit\nexpect unlocked\n"
FINGERS = [
    ("one", "match", 0, [r"Windows unlocked the session of DVX-PC\\alice", r"As expected: unlocked"]),
    ("one", "mismatch", 1, [r"\[message box\] .*: Fingerprint mismatch\.\n", r"the screen ended not-finished"]),
    # A finger of no enrolment: it matches none of several.
    ("several", "mismatch", 1, [r"\[message box\] .*: Fingerprint mismatch\.\n", r"the screen ended not-finished"]),
]


def finger(work):
    failures = []
    for n, (enrolled, on_sensor, expected, patterns) in enumerate(FINGERS):
        m = ["--machine", f"m{n}"] + CLOCK
        run(m + ["account", "add", "alice", "--password", "Winter-1"], work)
        code, out = run(m + ["machine", "set", "--policy-word", "0", "--fingers", enrolled], work)
        if code != 0 or f"Enrolled fingers:  {enrolled}\n" not in out:
            failures.append(f"machine set --fingers {enrolled}: exit code {code}\n{out}")
            continue
        code, out = run(m + ["--finger", on_sensor, "script", "-"], work, stdin=FINGER_UNLOCK)
        with open(os.path.join(work, f"m{n}", "c", "rirudezu.txt"), "rb") as f:
            captured = b"Fingerprint data is successfully loaded by driver." in f.read()
        missing = in_order(out, patterns)
        if code != expected or missing or not captured:
            failures.append(f"{enrolled}, {on_sensor}: exit code {code} (want {expected}), missing {missing}, "
                            f"the driver's fingers loaded: {captured}\n{out}")
        else:
            print(f"ok   {enrolled} enrolled, {on_sensor}: exit code {code}")
    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


# The logon screen echoes the tile's own changes of its text fields back to it (SetStringValue),
# as Windows' does; --no-echo turns that off. Each story runs both ways and must end the same.
OLD_PW, NEW_PW, ALICE_PW, BOB_PW, WRONG_PW = "Old-pass1", "New-pass2", "Alice-pas1", "Bob-pass2", "Wrong-pw9"
# An expired password changed on the change page: the automatic logon that follows sends the new password.
EXPIRED_CHANGE = (f'logon\ntype "User Name" carl\ntype Password {OLD_PW}\nsubmit\nexpect refused\n'
                  f'type "New Windows password" {NEW_PW}\ntype "Confirm new Windows password" {NEW_PW}\nsubmit\n'
                  f'expect logged-on\n')
# alice logs on and is remembered; at the next logon her account is preselected, another user name
# is typed, Windows refuses, and the user submits again: her password goes with no other user.
OTHER_USER = (f'logon\ntype "User Name" alice\ntype Password {ALICE_PW}\nsubmit\nexpect logged-on\n'
              f'logon\ntype "User Name" bob\ntype Password {WRONG_PW}\nsubmit\nexpect refused\n'
              f'submit\n')
ECHO_STORIES = [
    ("expired password changed, then the automatic logon", EXPIRED_CHANGE, 0,
     [r"user 'carl'; password 9 characters", r"STATUS_ACCOUNT_RESTRICTION \(0xC000006E, sub-status 0xC0000071\)",
      r"Windows changed the password of DVX-PC\\carl", r"The tile logs on by itself",
      r"user 'carl'; password 9 characters, protected", r"Windows logged DVX-PC\\carl on", r"As expected: logged-on"],
     [r"user 'carl'; password 0 characters"]),
    ("a preselected account's password never goes with another user", OTHER_USER, None,
     [r"Windows logged DVX-PC\\alice on", r"user 'bob'; password 9 characters",
      r"STATUS_LOGON_FAILURE", r"As expected: refused", r"user 'bob'"],
     [r"user 'bob'; password 10 characters"]),
]


def echo(work):
    failures = []
    for n, (name, script, expected, patterns, never) in enumerate(ECHO_STORIES):
        for mode in ([], ["--no-echo"]):
            m = ["--machine", f"m{n}{len(mode)}"] + CLOCK
            for args in (["account", "add", "alice", "--password", ALICE_PW],
                         ["account", "add", "bob", "--password", BOB_PW],
                         ["account", "add", "carl", "--password", OLD_PW, "--expired"]):
                run(m + args, work)
            code, out = run(m + mode + ["--show-request", "script", "-"], work, stdin=script)
            if code == DECLINED and "The Dorvanix tile is not offered" in out:
                print("SKIP: the provider does not offer its tile yet")
                return SKIP
            missing = in_order(out, patterns)
            seen = [p for p in never if re.search(p, out)]
            leaked = [pw for pw in (OLD_PW, NEW_PW, ALICE_PW, BOB_PW, WRONG_PW) if pw in out]
            bad = (expected is not None and code != expected) or missing or seen or leaked
            label = f"{name} ({'no echo' if mode else 'echo'})"
            if bad:
                failures.append(f"{label}: exit code {code}, missing {missing}, seen {seen}, passwords shown {leaked}"
                                f"\n{out}")
            else:
                print(f"ok   {label}")
    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


def main():
    work = tempfile.mkdtemp(prefix="cpsim-story-")
    try:
        return {"demo": demo, "canary": canary, "per-run": per_run, "auth-mode": auth_mode,
                "finger": finger, "echo": echo}[sys.argv[2]](work)
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    sys.exit(main())
