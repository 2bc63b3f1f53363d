#!/usr/bin/env python3
"""Bad input to cpsim: each case gives its clear message and exit code, and leaves every file of
the machine folder byte-identical (and creates no folder where none was)."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

CPSIM = os.path.abspath(sys.argv[1])
USAGE, FOLDER = 2, 3


def run(args, cwd, stdin=None):
    p = subprocess.run([CPSIM] + args, cwd=cwd, capture_output=True, text=True, errors="replace", input=stdin,
                       env=dict(os.environ, LC_ALL="C"))
    return p.returncode, p.stdout + p.stderr


def snapshot(folder):
    files = {}
    for root, _, names in os.walk(folder):
        for n in names:
            path = os.path.join(root, n)
            if os.path.islink(path):
                continue
            with open(path, "rb") as f:
                files[os.path.relpath(path, folder)] = f.read()
    return files


def spoil(name, text):
    def apply(machine):
        with open(os.path.join(machine, name), "ab" if isinstance(text, bytes) else "a") as f:
            f.write(text)
    return apply


def replace(name, data):
    def apply(machine):
        with open(os.path.join(machine, name), "wb") as f:
            f.write(data)
    return apply


def full_disk(machine):
    # The registry is written to registry.txt.new and renamed: /dev/full there fails the write.
    os.symlink("/dev/full", os.path.join(machine, "registry.txt.new"))


# (name, arguments, how the machine is spoiled first, exit code, message)
CASES = [
    ("machine names a file", ["--machine", "m/registry.txt", "logon"], None, FOLDER, r"registry.txt is not a folder"),
    ("registry root not hex", ["status"], spoil("registry.txt", "K\tzz\t0\tSoftware\\X\n"), FOLDER,
     r"registry.txt:\d+: the root 'zz' is not a hexadecimal number"),
    ("registry type not a number", ["logon"], spoil("registry.txt", "V\tName\tdword\t01000000\n"), FOLDER,
     r"registry.txt:\d+: the type 'dword' is not a number"),
    ("registry of random bytes", ["remember", "CORP\\carol", "pw"], replace("registry.txt", bytes(range(256)) * 4),
     FOLDER, r"registry.txt:1: neither a key line"),
    ("machine.conf value not a number", ["logon"], spoil("machine.conf", "oem=abc\n"), FOLDER,
     r"machine.conf:\d+: the OEM variant byte is a number from 0 to 255"),
    ("machine.conf line without =", ["status"], spoil("machine.conf", "garbage\n"), FOLDER,
     r"machine.conf:\d+: not a NAME=VALUE line"),
    ("machine.conf cut after the protected password's marker", ["logon"], spoil("machine.conf", "password=@@DvxProtected:"),
     FOLDER, r"machine.conf:\d+: the protected password is empty"),
    ("accounts.txt line that does not parse", ["account", "add", "CORP\\dan", "--password", "x"],
     spoil("accounts.txt", "A\tCORP\\x\tsleepy\t00\t00\n"), FOLDER, r"accounts.txt:\d+: not an account line"),
    ("registry on a full disk", ["remember", "CORP\\dora", "Dora-pw"], full_disk, FOLDER,
     r"cannot write m/registry.txt: the disk is full"),
    ("unknown command", ["frobnicate"], None, USAGE, r"unknown command 'frobnicate'"),
    ("unknown edition", ["--edition", "Foo", "logon"], None, USAGE, r"--edition: unknown edition 'Foo'"),
    ("oem not a number", ["--oem", "abc", "logon"], None, USAGE, r"--oem: the OEM variant byte is a number"),
    ("oem too large", ["--oem", "300", "logon"], None, USAGE, r"--oem: the OEM variant byte is a number"),
    ("policy word not a number", ["--policy-word", "zz", "logon"], None, USAGE, r"--policy-word: the policy word is a 32-bit number"),
    ("authentication mode not a number", ["--auth-mode", "password", "logon"], None, USAGE,
     r"--auth-mode: the authentication mode is a 32-bit number: 2 password, 8 finger, 10 both, 0 neither \(got 'password'\)"),
    ("machine.conf authentication mode not a number", ["status"], spoil("machine.conf", "auth_mode=-1\n"), FOLDER,
     r"machine.conf:\d+: the authentication mode is a 32-bit number"),
    ("unknown enrolled fingers", ["--fingers", "two", "logon"], None, USAGE,
     r"--fingers: the enrolled fingers are one of none, one, several, zero-length, past-end, oversized \(got 'two'\)"),
    ("machine.conf unknown enrolled fingers", ["status"], spoil("machine.conf", "fingers=all\n"), FOLDER,
     r"machine.conf:\d+: the enrolled fingers are one of"),
    ("unknown machine value", ["--set", "Bogus=zz", "logon"], None, USAGE, r"--set takes NAME=NUMBER .*got 'Bogus=zz'"),
    ("machine value not a number", ["--set", "DisableSSO=zz", "logon"], None, USAGE, r"--set DisableSSO: 'zz' is not a number"),
    ("remember without a name", ["remember", "", "pw"], None, USAGE, r"remember needs an account name"),
    ("remember without a password", ["remember", "carol", ""], None, USAGE, r"remember needs a password"),
    ("missing option value", ["logon", "--machine"], None, USAGE, r"--machine needs a value"),
    ("missing strategy", ["--strategy"], None, USAGE, r"--strategy needs a value"),
    ("strategy out of range", ["--strategy", "7"], None, USAGE, r"a logon strategy is 1, 2, 3 or 4"),
    ("bad clock", ["--clock", "yesterday", "logon"], None, USAGE, r"--clock takes YYYY-MM-DDTHH:MM:SS"),
    ("clock before the machine's", ["--clock", "2001-01-01T00:00:00", "logon"], None, FOLDER, r"cannot start before"),
    ("account add without password", ["account", "add", "CORP\\dan"], None, USAGE, r"account add needs --password"),
    ("account flags elsewhere", ["--expired", "logon"], None, USAGE, r"belong to the account command"),
    ("bad dialog answer", ["--answer", "type:x=1", "logon"], None, USAGE, r"--answer takes"),
    ("unknown dialog", ["dialog", "nothing"], None, USAGE, r"unknown dialog 'nothing'"),
    ("machine set without options", ["machine", "set"], None, USAGE, r"machine set needs at least one machine option"),
    ("script that does not parse", ["script", "-"], None, USAGE, r"stdin:2: unknown step 'dance'"),
    ("card step with three words", ["script", "-", "<", "logon\ncard remove @verify x\n"], None, USAGE,
     r"stdin:2: 'card' takes 1 or 2 words \(got 3\)"),
    ("a step of a megabyte", ["script", "-", "<", "logon\n" + "x" * 1000000 + "\n"], None, USAGE,
     r"\Acpsim: stdin:2: unknown step 'x{60}\.\.\.' \(1000000 characters\)\n\Z"),
    ("demo on a machine", ["--machine", "m", "demo"], None, USAGE, r"the demo runs on a fresh machine"),
    ("status only reads", ["--set", "DisableScreenLock=1", "status"], None, 0, r"Policies of this machine"),
    # Values the machine folder keeps one a line: a control character in one is refused.
    ("pre-boot user with a line break", ["machine", "set", "--user", "al\ndriver=absent"], None, USAGE,
     r"--user: the value has a control character \(a line break, a tab, an escape\)"),
    ("pre-boot user with an escape", ["--user", "al\x1b[2Jice", "logon"], None, USAGE, r"--user: the value has a control"),
    ("session user with an escape", ["--session", "CORP\\al\x1bice", "logon"], None, USAGE,
     r"--session: the value has a control"),
    ("session user with a line break", ["machine", "set", "--session", "CORP\\alice\nuser=x"], None, USAGE,
     r"--session: the value has a control"),
    ("pre-boot password with a line break", ["machine", "set", "--password", "Secret\ndriver=absent"], None, USAGE,
     r"--password: the password has a control character"),
    ("account name with a control character", ["account", "add", "CORP\\da\x01n", "--password", "x"], None, USAGE,
     r"the account name has a control character"),
    ("account password with a tab", ["account", "add", "CORP\\dan", "--password", "a\tb"], None, USAGE,
     r"--password: the password has a control character"),
    ("machine.conf user with an escape", ["status"], spoil("machine.conf", "user=al\x1bice\n"), FOLDER,
     r"machine.conf:\d+: the value has a control character"),
    ("machine.conf crypto sub-status neither written nor untouched", ["status"],
     spoil("machine.conf", "crypto_sub_status=maybe\n"), FOLDER, r"crypto_sub_status is written or untouched"),
]


def long_password(n):
    return ("Hostile-" * (n // 8 + 1))[:n]


LOGON_TYPING = 'logon\ntype "User Name" CORP\\alice\n'
# Input the tile refuses, through the module: (name, arguments, standard input, exit code, message).
# The machine's own files stay as they were; the password appears nowhere.
TILE_REFUSALS = [
    ("a password of 65,535 characters", ["script", "-"], LOGON_TYPING + f"type Password {long_password(65535)}\nsubmit\n",
     1, r"line 3 \(type\): the tile refused the text typed into 'Password' \(SetStringValue answered 0x80070057\); "
        r"the field keeps what it had"),
    ("the field keeps what it had", ["--interactive", "logon"],
     f"type Password abc\ntype Password {long_password(70000)}\nshow\nquit\n", 0,
     r"Password: \[\*\*\*\] \[->\](?:.|\n)*the tile refused the text(?:.|\n)*Password: \[\*\*\*\] \[->\]"),
    ("a password of 8,191 characters", ["script", "-"],
     LOGON_TYPING + f"type Password {long_password(8191)}\nsubmit\nexpect not-finished\n", 1,
     r"The tile refused to make a credential of what was typed \(GetSerialization answered 0x80070216\)"
     r"(?:.|\n)*As expected: not-finished"),
    ("a password of 32,767 characters", ["script", "-"], LOGON_TYPING + f"type Password {long_password(32767)}\nsubmit\n",
     1, r"The tile refused to make a credential of what was typed \(GetSerialization answered 0x80070057\)"),
]


def tile_refusals(work):
    failures = 0
    for name, args, stdin, expected_code, message in TILE_REFUSALS:
        here = os.path.join(work, "tile_" + re.sub(r"\W+", "_", name))
        os.makedirs(here)
        m = ["--machine", "m", "--clock", "2027-01-01T00:00:00"]
        code, out = run(m + ["account", "add", "CORP\\alice", "--password", "Alice-pw1"], here)
        assert code == 0, out
        kept = {n: open(os.path.join(here, "m", n), "rb").read() for n in ("accounts.txt",)}
        code, out = run(m + args, here, stdin=stdin)
        problems = []
        if code != expected_code:
            problems.append(f"exit code {code}, expected {expected_code}")
        if not re.search(message, out):
            problems.append(f"no message matching {message!r}")
        if "Hostile-Hostile" in out or any(b"Hostile-Hostile" in data for data in snapshot(os.path.join(here, "m")).values()):
            problems.append("the password appears in the output or the machine folder")
        if any(open(os.path.join(here, "m", n), "rb").read() != data for n, data in kept.items()):
            problems.append("the Windows accounts changed")
        print(("ok   " if not problems else "FAIL ") + name)
        for p in problems:
            print("       " + p)
        if problems:
            print("       output: " + out[-3000:].replace("\n", "\n       "))
        failures += bool(problems)
    return failures


def read_only_folder(template, work):
    """In a folder that cannot be written, remember reports the failure and keeps nothing."""
    here = os.path.join(work, "read_only")
    shutil.copytree(template, here)
    machine = os.path.join(here, "m")
    before = snapshot(machine)
    args = [CPSIM, "--machine", machine, "remember", "CORP\\dora", "Dora-pw"]
    if os.geteuid() == 0:
        # root writes anywhere: run as nobody, for whom the folder is read-only.
        if not shutil.which("setpriv"):
            print("skip read-only folder (root without setpriv)")
            return True
        os.chmod(work, 0o755)
        for root, dirs, files in os.walk(here):
            for d in dirs + files:
                os.chmod(os.path.join(root, d), 0o755 if d in dirs else 0o644)
        os.chmod(here, 0o755)
        args = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + args
    else:
        for root, dirs, _ in os.walk(machine):
            for d in dirs:
                os.chmod(os.path.join(root, d), 0o555)
        os.chmod(machine, 0o555)
    p = subprocess.run(args, capture_output=True, text=True)
    out = p.stdout + p.stderr
    if os.geteuid() != 0:
        for root, dirs, _ in os.walk(machine):
            os.chmod(root, 0o755)
    ok = p.returncode == FOLDER and "cannot write in" in out and "Remembered" not in out and snapshot(machine) == before
    print(("ok   " if ok else "FAIL ") + "read-only machine folder")
    if not ok:
        print(f"       exit code {p.returncode}: {out}")
    return ok


def main():
    work = tempfile.mkdtemp(prefix="cpsim-bad-")
    template = os.path.join(work, "template")
    os.makedirs(template)
    code, out = run(["--machine", "m", "--clock", "2027-01-01T00:00:00", "remember", "CORP\\carol", "Carol-pw2"], template)
    assert code == 0, out
    code, out = run(["--machine", "m", "account", "add", "CORP\\carol", "--password", "Carol-pw2"], template)
    assert code == 0, out
    code, out = run(["--machine", "m", "machine", "set", "--edition", "Software"], template)
    assert code == 0, out
    failures = 0
    for name, args, prepare, expected_code, message in CASES:
        here = os.path.join(work, re.sub(r"\W+", "_", name))
        shutil.copytree(template, here)
        machine = os.path.join(here, "m")
        if prepare:
            prepare(machine)
        before = snapshot(machine)
        # "<", TEXT at the end of the arguments: TEXT is the standard input.
        stdin = "logon\ndance\n"
        if "<" in args:
            args, stdin = args[:args.index("<")], args[args.index("<") + 1]
        full = args if "--machine" in args else ["--machine", "m"] + args
        code, out = run(full, here, stdin=stdin)
        after = snapshot(machine)
        problems = []
        if code != expected_code:
            problems.append(f"exit code {code}, expected {expected_code}")
        if not re.search(message, out):
            problems.append(f"no message matching {message!r}")
        if before != after:
            changed = sorted(k for k in set(before) | set(after) if before.get(k) != after.get(k))
            problems.append(f"the machine folder changed: {changed}")
        if sorted(os.listdir(here)) != ["m"]:
            problems.append(f"new files beside the machine: {os.listdir(here)}")
        print(("ok   " if not problems else "FAIL ") + name)
        for p in problems:
            print("       " + p)
        if problems:
            print("       output: " + out.replace("\n", "\n       "))
        failures += bool(problems)
    failures += not read_only_folder(template, work)
    failures += tile_refusals(work)
    # A command that fails its checks creates no machine folder where none was.
    code, out = run(["--machine", "fresh", "--edition", "Foo", "logon"], work)
    if os.path.exists(os.path.join(work, "fresh")):
        print("FAIL a refused command created a machine folder")
        failures += 1
    code, out = run(["--help"], work)
    if code != 0 or "usage: cpsim" not in out:
        print("FAIL --help")
        failures += 1
    shutil.rmtree(work)
    total = len(CASES) + len(TILE_REFUSALS) + 3
    print(f"{total - failures} of {total} cases passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
