#!/usr/bin/env python3
"""The machine folder in hard conditions: a run ended by a signal right after a change of
password leaves the machine consistent (the next unlock takes the new password) and the terminal's
echo back; runs at once on one folder keep every change (12 at once) and a run that finds the
folder held names who holds it; links in the folder are not followed when it is copied; a
read-only folder serves status and the dry run, which leave nothing in it; and dvxcheck's
--timeout says what is wrong with a value it does not take.

Usage: cpsim_machine_folder.py CPSIM DVXCHECK (interrupted | echo | parallel | held | links | read-only | timeout)
A check that needs the Dorvanix tile is skipped (exit 77) while the provider does not offer it."""
import fcntl
import os
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios

CPSIM, DVXCHECK = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
SKIP, FOLDER = 77, 3
CLOCK = ["--clock", "2027-03-01T08:00:00"]


def run(args, cwd, stdin=None, env=None, program=CPSIM, prefix=()):
    p = subprocess.run(list(prefix) + [program] + args, cwd=cwd, capture_output=True, text=True, errors="replace",
                       input=stdin, env=dict(os.environ, LC_ALL="C", **(env or {})), timeout=300)
    return p.returncode, p.stdout + p.stderr


def must(args, cwd, **kw):
    code, out = run(args, cwd, **kw)
    assert code == 0, f"{args}: exit code {code}\n{out}"
    return out


def snapshot(folder):
    files = {}
    for root, dirs, names in os.walk(folder):
        for n in names + [d for d in dirs if os.path.islink(os.path.join(root, d))]:
            path = os.path.join(root, n)
            if os.path.islink(path):
                files[os.path.relpath(path, folder)] = "-> " + os.readlink(path)
            else:
                with open(path, "rb") as f:
                    files[os.path.relpath(path, folder)] = f.read()
    return files


def leftovers(folder):
    """Files a run leaves behind that are no part of the machine: its lock, half-written files."""
    return sorted(n for n in os.listdir(folder) if n == "cpsim.lock" or ".new" in n or n.startswith(".cpsim-probe"))


class Session:
    """cpsim --interactive with its standard input and output on pipes, step by step."""

    def __init__(self, args, cwd, env):
        self.proc = subprocess.Popen([CPSIM] + args, cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, env=env)
        self.seen = ""

    def prompt(self):
        """Everything up to the next prompt: the step before has run to its end."""
        while "cpsim> " not in self.seen:
            ready, _, _ = select.select([self.proc.stdout], [], [], 120)
            chunk = os.read(self.proc.stdout.fileno(), 65536).decode(errors="replace") if ready else ""
            if not chunk:
                raise AssertionError("no prompt in:\n" + self.seen)
            self.seen += chunk
        before, self.seen = self.seen.split("cpsim> ", 1)
        return before

    def step(self, line):
        self.proc.stdin.write((line + "\n").encode())
        self.proc.stdin.flush()
        return self.prompt()

    def end(self):
        out = self.seen + self.proc.stdout.read().decode(errors="replace")
        return self.proc.wait(timeout=120), out


CHANGE = ['type "User Name" CORP\\alice', "type Password Secret12", "submit",
          'type "Windows password" Secret12', 'type "New Windows password" Autumn-27',
          'type "Confirm new Windows password" Autumn-27', "submit"]
UNLOCK_WITH_THE_NEW_PASSWORD = 'unlock\ntype "Enter your Dorvanix" Autumn-27\nsubmit\nexpect unlocked\n'


def interrupted(work):
    """A signal right after the product changed both passwords: the run ends with 128 + the
    signal, the Dorvanix password the driver took is stored beside the Windows password, the
    next unlock takes the new one, and nothing of the run is left behind."""
    failures = 0
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        here = os.path.join(work, sig.name)
        temporary = os.path.join(here, "tmp")
        os.makedirs(temporary)
        env = dict(os.environ, LC_ALL="C", TMPDIR=temporary)
        m = ["--machine", "m"] + CLOCK
        must(m + ["machine", "set", "--policy-word", "0x22000000", "--password", "Secret12"], here)
        must(m + ["account", "add", "CORP\\alice", "--password", "Secret12", "--expired"], here)
        s = Session(m + ["--interactive", "logon"], here, env)
        transcript = s.prompt()
        if "not offered" in transcript:
            s.proc.kill()
            print(f"SKIP: the provider does not offer its tile\n{transcript}")
            return SKIP
        for line in CHANGE:
            transcript += s.step(line)
        s.proc.send_signal(sig)
        code, out = s.end()
        transcript += out
        problems = []
        if not re.search(r"Windows changed the password of CORP\\alice", transcript):
            problems.append("the story did not reach the change of password")
        if code != 128 + sig:
            problems.append(f"exit code {code}, expected {128 + sig}")
        if not re.search(sig.name + r" ended the run; what it changed up to then is stored", out):
            problems.append("no message saying the run was ended")
        code, unlock = run(m + ["script", "-"], here, stdin=UNLOCK_WITH_THE_NEW_PASSWORD)
        if code != 0:
            problems.append(f"the next unlock with the new password: exit code {code}\n" + unlock)
        if os.listdir(temporary):
            problems.append(f"temporary files left: {os.listdir(temporary)}")
        if leftovers(os.path.join(here, "m")):
            problems.append(f"left in the machine folder: {leftovers(os.path.join(here, 'm'))}")
        print(("ok   " if not problems else "FAIL ") + sig.name)
        for p in problems:
            print("       " + p)
        if problems:
            print("       transcript: " + transcript[-4000:].replace("\n", "\n       "))
        failures += bool(problems)
    return 1 if failures else 0


def echo(work):
    """A signal while cpsim reads a password without echo: the terminal echoes again."""
    master, slave = pty.openpty()
    proc = subprocess.Popen([CPSIM, "--machine", "m"] + CLOCK + ["--interactive", "logon"], cwd=work, stdin=slave,
                            stdout=slave, stderr=slave, close_fds=True, start_new_session=True)
    seen = ""

    def expect(text):
        nonlocal seen
        while text not in seen:
            ready, _, _ = select.select([master], [], [], 120)
            if not ready:
                raise AssertionError(f"no {text!r} in:\n{seen}")
            seen += os.read(master, 4096).decode(errors="replace")
        seen = seen.split(text, 1)[1]

    expect("cpsim> ")
    os.write(master, b"type Password\n")
    expect("Password: ")
    hidden = not termios.tcgetattr(slave)[3] & termios.ECHO
    proc.send_signal(signal.SIGINT)
    code = proc.wait(timeout=120)
    echoes = bool(termios.tcgetattr(slave)[3] & termios.ECHO)
    os.close(master)
    os.close(slave)
    ok = hidden and echoes and code == 128 + signal.SIGINT
    print(("ok   " if ok else "FAIL ") + f"echo off while the password is read: {hidden}; back after SIGINT: {echoes}; "
          f"exit code {code}")
    return 0 if ok else 1


def parallel(work):
    """Twelve `account add` at once on one folder: every account is kept."""
    names = [f"CORP\\user{n:02}" for n in range(12)]
    procs = [subprocess.Popen([CPSIM, "--machine", "m", "account", "add", name, "--password", "Pw-" + name[5:]],
                              cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
             for name in names]
    outs = [(p.wait(timeout=300), p.stdout.read()) for p in procs]
    code, status = run(["--machine", "m", "status"], work)
    kept = [n for n in names if n + "\n" in status]
    problems = [f"exit code {c}: {o}" for c, o in outs if c != 0]
    if len(kept) != len(names):
        problems.append(f"{len(kept)} of {len(names)} accounts kept:\n{status}")
    if leftovers(os.path.join(work, "m")):
        problems.append(f"left in the machine folder: {leftovers(os.path.join(work, 'm'))}")
    print(("ok   " if not problems else "FAIL ") + "12 parallel account add")
    for p in problems:
        print("       " + p)
    return 1 if problems else 0


def held(work):
    """A run that finds the folder held by another waits its time, then names the holder and
    changes nothing; status, which only reads, goes on."""
    m = os.path.join(work, "m")
    must(["--machine", "m", "account", "add", "CORP\\alice", "--password", "Alice-pw1"], work)
    with open(os.path.join(m, "cpsim.lock"), "w") as lock:
        lock.write("process 4242 (cpsim logon)\n")
        lock.flush()
        fcntl.flock(lock, fcntl.LOCK_EX)
        before = snapshot(m)
        code, out = run(["--machine", "m", "account", "add", "CORP\\bob", "--password", "Bob-pw1"], work,
                        env={"CPSIM_LOCK_WAIT_MS": "0"})
        status_code, status = run(["--machine", "m", "status"], work)
        after = snapshot(m)
    problems = []
    if code != FOLDER or not re.search(r"the machine folder m is in use by process 4242 \(cpsim logon\); waited 0\.0 s", out):
        problems.append(f"exit code {code}: {out}")
    if before != after:
        problems.append("the machine folder changed")
    if status_code != 0 or "CORP\\alice" not in status:
        problems.append(f"status: exit code {status_code}: {status}")
    print(("ok   " if not problems else "FAIL ") + "a held machine folder")
    for p in problems:
        print("       " + p)
    return 1 if problems else 0


def dry_run(machine, cwd, prefix=()):
    return run(["--dry-run", "--machine", machine], cwd, program=DVXCHECK, prefix=prefix)


def links(work):
    """Links in the folder (one to the folder itself, one to nothing) are copied as links:
    status and the dry run work as without them, and the folder stays as it was."""
    m = os.path.join(work, "m")
    run(["--machine", "m"] + CLOCK + ["logon"], work)  # a machine as a logon leaves it
    expected, _ = dry_run("m", work)
    os.symlink(".", os.path.join(m, "itself"))
    os.symlink("/nonexistent/cpsim-target", os.path.join(m, "nowhere"))
    before = snapshot(m)
    problems = []
    code, out = run(["--machine", "m", "status"], work)
    if code != 0:
        problems.append(f"status: exit code {code}: {out}")
    code, out = dry_run("m", work)
    if code != expected:
        problems.append(f"dry run: exit code {code}, expected {expected}: {out}")
    if snapshot(m) != before:
        problems.append("the machine folder changed")
    print(("ok   " if not problems else "FAIL ") + "links in the machine folder")
    for p in problems:
        print("       " + p)
    return 1 if problems else 0


def read_only(work):
    """A folder that cannot be written: status and the dry run read it, and leave nothing in it."""
    here = os.path.join(work, "ro")
    os.makedirs(here)
    run(["--machine", "m"] + CLOCK + ["logon"], here)
    m = os.path.join(here, "m")
    expected, _ = dry_run("m", here)
    prefix = ()
    if os.geteuid() == 0:
        # root writes anywhere: run as nobody, for whom the folder is read-only.
        if not shutil.which("setpriv"):
            print("SKIP: root without setpriv")
            return SKIP
        prefix = ("setpriv", "--reuid=65534", "--regid=65534", "--clear-groups")
        os.chmod(work, 0o755)
    for root, dirs, files in os.walk(here):
        os.chmod(root, 0o555)
        for f in files:
            os.chmod(os.path.join(root, f), 0o444)
    before = snapshot(m)
    problems = []
    code, out = run(["--machine", "m", "status"], here, prefix=prefix)
    if code != 0 or "Policies of this machine" not in out:
        problems.append(f"status: exit code {code}: {out}")
    code, out = dry_run("m", here, prefix=prefix)
    if code != expected:
        problems.append(f"dry run: exit code {code}, expected {expected}: {out}")
    for root, dirs, _ in os.walk(here):
        os.chmod(root, 0o755)
    if snapshot(m) != before:
        problems.append("the machine folder changed")
    print(("ok   " if not problems else "FAIL ") + "a read-only machine folder")
    for p in problems:
        print("       " + p)
    return 1 if problems else 0


# dvxcheck --timeout with values it does not take: (value, the message's end)
TIMEOUTS = [("99999", "(got '99999')"), ("0", "(got '0')"), ("ten", "(got 'ten')"), (None, "(got nothing)")]


def timeout(work):
    failures = 0
    for value, end in TIMEOUTS:
        code, out = run(["--dry-run", "--timeout"] + ([value] if value is not None else []), work, program=DVXCHECK)
        ok = code == 2 and "dvxcheck: --timeout takes whole seconds from 1 to 9999 " + end in out
        print(("ok   " if ok else "FAIL ") + f"--timeout {value}")
        if not ok:
            print(f"       exit code {code}: {out}")
        failures += not ok
    return 1 if failures else 0


CHECKS = {"interrupted": interrupted, "echo": echo, "parallel": parallel, "held": held, "links": links,
          "read-only": read_only, "timeout": timeout}


def main():
    work = tempfile.mkdtemp(prefix="cpsim-folder-")
    try:
        return CHECKS[sys.argv[3]](work)
    except AssertionError as e:
        print(f"FAIL: {e}")
        return 1
    finally:
        for root, dirs, _ in os.walk(work):
            os.chmod(root, 0o755)
        shutil.rmtree(work)


if __name__ == "__main__":
    sys.exit(main())
