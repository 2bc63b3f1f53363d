#!/usr/bin/env python3
"""dvxcheck --dry-run on cpsim machine folders: the verdict and exit code for each machine, the
--json form with the same verdict, and every file of the folder byte-identical afterwards."""
import json
import os
import subprocess
import sys
import tempfile

CPSIM, DVXCHECK = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
CLASS_KEY = "Software\\Classes\\CLSID\\{5B1E7C42-3A9D-4F60-8E21-C7D40A9B6F13}"
HKLM, HKCU = "80000002", "80000001"


def run(program, args, cwd):
    p = subprocess.run([program] + args, cwd=cwd, capture_output=True, text=True, errors="replace",
                       env=dict(os.environ, LC_ALL="C"), timeout=300)
    return p.returncode, p.stdout, p.stderr


def snapshot(folder):
    files = {}
    for root, _, names in os.walk(folder):
        for n in names:
            path = os.path.join(root, n)
            with open(path, "rb") as f:
                files[os.path.relpath(path, folder)] = f.read()
    return files


def hex_text(text):
    return (text.encode() + b"\0").hex()


def registered(root, path=None, model="Apartment"):
    """Adds the provider's class under root's Software\\Classes (without InprocServer32 when path is None)."""
    def apply(machine):
        lines = ["K\t%s\t0\t%s" % (root, CLASS_KEY)]
        if path is not None:
            lines += ["K\t%s\t0\t%s\\InprocServer32" % (root, CLASS_KEY), "V\t\t1\t" + hex_text(path),
                      "V\tThreadingModel\t1\t" + hex_text(model)]
        with open(os.path.join(machine, "registry.txt"), "a") as f:
            f.write("\n".join(lines) + "\n")
    return apply


# (name, how cpsim makes the machine, a change to its registry, exit code, lines the report holds)
CASES = [
    ("Software demo machine", ["logon"], None, 0,
     ["ok      registered: C:\\Windows\\System32\\dvxcp.dll = ", "ok      security driver: present and answering",
      "ok      driver generation: generation 5 (names the pre-boot user)", "ok      edition: Software",
      "ok      fingerprint framework: not needed by the policy", "ok      logon: the tile would be offered",
      "ok      log file: C:\\RirudEzu.txt is writable", "Exit code 0: a logon through the provider would work"]),
    ("finger in the policy word", ["machine", "set", "--policy-word", "0x40"], None, 0,
     ["ok      fingerprint framework: bioapi100.dll loaded; its sensor module loaded, attached and detached"]),
    ("BIO token edition, older driver", ["machine", "set", "--edition", "BIO"], None, 0,
     ["ok      driver generation: generation 4", "ok      token: present in the reader and answering",
      "ok      fingerprint framework: not needed by the policy"]),
    ("Bastion with password and finger", ["machine", "set", "--edition", "Bastion", "--auth-mode", "10"], None, 0,
     ["ok      driver generation: generation 5",
      "ok      fingerprint framework: bioapi100.dll loaded; its sensor module loaded, attached and detached"]),
    ("no security driver", ["machine", "set", "--no-driver"], None, 8,
     ["FAILED  security driver: Security driver is unavailable.",
      "FAILED  logon: not offered: Security driver is unavailable.", "Exit code 8: no security driver"]),
    ("registered by the installer", ["logon"], registered(HKLM, "C:\\Program Files\\Dorvanix\\DVXCP.DLL"), 0,
     ["ok      registered: C:\\Program Files\\Dorvanix\\DVXCP.DLL = ", "ok      logon: the tile would be offered"]),
    ("the user's registration first", ["logon"],
     lambda m: (registered(HKLM, "C:\\Windows\\System32\\dvxcp.dll")(m), registered(HKCU, "C:\\Other\\other.dll")(m)),
     6, ["FAILED  registered: the registration names C:\\Other\\other.dll, which does not exist"]),
    ("class without InprocServer32", ["logon"], registered(HKLM), 5,
     ["FAILED  registered: the provider's class is not registered", "Exit code 5: the provider is not registered"]),
]


def main():
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        clock = ["--clock", "2027-03-01T08:00:00"]
        for i, (name, make, change, code, lines) in enumerate(CASES):
            machine = os.path.join(tmp, "m%d" % i)
            rc, out, err = run(CPSIM, ["--machine", machine] + clock + make, tmp)
            if rc != 0 or not os.path.isdir(machine):
                failures.append("%s: cpsim %s answered %d: %s" % (name, make, rc, err))
                continue
            if change:
                change(machine)
            before = snapshot(machine)
            rc, out, err = run(DVXCHECK, ["--dry-run", "--machine", machine], tmp)
            if rc != code:
                failures.append("%s: exit %d, expected %d\n%s%s" % (name, rc, code, out, err))
            for line in lines:
                if not any(l.startswith(line) for l in out.splitlines()):
                    failures.append("%s: no line starting %r in\n%s" % (name, line, out))
            rc, out, err = run(DVXCHECK, ["--dry-run", "--json", "--machine", machine], tmp)
            try:
                report = json.loads(out)
                if rc != code or report["exit_code"] != code or not report["checks"] or \
                        any(set(c) != {"check", "result", "reason"} for c in report["checks"]):
                    failures.append("%s: --json exit %d: %s" % (name, rc, out))
            except ValueError as e:
                failures.append("%s: --json does not parse (%s): %r" % (name, e, out))
            if snapshot(machine) != before:
                failures.append("%s: the machine folder changed" % name)
        rc, out, err = run(DVXCHECK, ["--dry-run", "--machine", os.path.join(tmp, "none")], tmp)
        if rc != 3 or "there is no machine folder" not in err or os.path.exists(os.path.join(tmp, "none")):
            failures.append("missing folder: exit %d: %s" % (rc, err))
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
