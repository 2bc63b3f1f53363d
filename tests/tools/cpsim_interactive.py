#!/usr/bin/env python3
"""A person at a terminal: cpsim --interactive driven through a pseudo-terminal. The session
shows its prompt, lists the steps, reports a mistake and goes on, reads a password without
echoing it, and logs on (skipped, exit 77, while the provider does not offer its tile).
Usage: cpsim_interactive.py CPSIM [MODULE]"""
import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile

CPSIM = os.path.abspath(sys.argv[1])
# A second argument: the module to load instead of the product's (a stand-in with a tile).
ENV = dict(os.environ, CPSIM_MODULE=os.path.abspath(sys.argv[2])) if len(sys.argv) > 2 else None
PASSWORD = "Pty-Secret-31"


class Terminal:
    def __init__(self, args, cwd):
        self.master, slave = pty.openpty()
        self.proc = subprocess.Popen(args, cwd=cwd, stdin=slave, stdout=slave, stderr=slave, close_fds=True, env=ENV)
        os.close(slave)
        self.seen = ""

    def expect(self, pattern, timeout=20.0):
        """Reads until pattern shows; the timeout only guards against a hung program."""
        rx = re.compile(pattern)
        while not rx.search(self.seen):
            ready, _, _ = select.select([self.master], [], [], timeout)
            if not ready:
                raise AssertionError(f"no {pattern!r} in:\n{self.seen}")
            try:
                chunk = os.read(self.master, 4096).decode(errors="replace")
            except OSError:
                chunk = ""
            if not chunk:
                raise AssertionError(f"the session ended before {pattern!r}:\n{self.seen}")
            self.seen += chunk
        m = rx.search(self.seen)
        before, self.seen = self.seen[:m.end()], self.seen[m.end():]
        return before

    def send(self, line):
        os.write(self.master, (line + "\n").encode())

    def finish(self):
        rest = ""
        while True:
            try:
                chunk = os.read(self.master, 4096).decode(errors="replace")
            except OSError:
                break
            if not chunk:
                break
            rest += chunk
        return self.proc.wait(), rest


def main():
    work = tempfile.mkdtemp(prefix="cpsim-pty-")
    try:
        base = [CPSIM, "--machine", "m", "--clock", "2027-03-01T08:00:00"]
        subprocess.run(base + ["account", "add", "CORP\\alice", "--password", PASSWORD], cwd=work, check=True,
                       capture_output=True)
        t = Terminal(base + ["--interactive"], work)
        transcript = t.expect(r"cpsim> ")
        t.send("help")
        transcript += t.expect(r"expect OUTCOME[\s\S]*cpsim> ")
        t.send("dance")
        transcript += t.expect(r"unknown step 'dance'[\s\S]*cpsim> ")
        t.send("logon")
        screen = t.expect(r"cpsim> ")
        transcript += screen
        offered = "not offered" not in screen
        if offered:
            t.send('type "User Name" CORP\\alice')
            transcript += t.expect(r"cpsim> ")
        t.send("type Password")
        transcript += t.expect(r"Password: ")
        t.send(PASSWORD)
        transcript += t.expect(r"cpsim> ")
        if offered:
            t.send("submit")
            transcript += t.expect(r"Windows logged CORP\\alice on[\s\S]*cpsim> ")
        t.send("quit")
        code, rest = t.finish()
        transcript += rest
        if PASSWORD in transcript:
            print("FAIL: the password was echoed\n" + transcript)
            return 1
        print(transcript)
        if not offered:
            print(f"SKIP: the provider does not offer its tile yet (the session itself worked, exit code {code})")
            return 77 if code == 4 else 1
        return 0 if code == 0 else 1
    except AssertionError as e:
        print(f"FAIL: {e}")
        return 1
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    sys.exit(main())
