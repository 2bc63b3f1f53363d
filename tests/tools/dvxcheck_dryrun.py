#!/usr/bin/env python3
"""dvxcheck --dry-run on cpsim machine folders: the verdict and exit code for each machine, the
--json form with the same verdict, and every file of the folder byte-identical afterwards. The
machines include what the logon screen reads before it creates a provider: its list of providers,
Disabled, the excluded-providers policy, the machine's (not a user's) class registration and the
type of the file it names."""
import json
import os
import subprocess
import sys
import tempfile

CPSIM, DVXCHECK = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
CLSID = "{5B1E7C42-3A9D-4F60-8E21-C7D40A9B6F13}"
CLASS_KEY = "Software\\Classes\\CLSID\\" + CLSID
PROVIDERS_KEY = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Authentication\\Credential Providers\\" + CLSID
POLICY_KEY = "SOFTWARE\\Policies\\Microsoft\\Windows\\System"
# Where the Group Policy template of Windows writes the same policy.
TEMPLATE_POLICY_KEY = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System"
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


def add_registry(machine, lines):
    with open(os.path.join(machine, "registry.txt"), "a") as f:
        f.write("\n".join(lines) + "\n")


def registered(root, path=None, model="Apartment", listed=True):
    """Adds the provider's class under root's Software\\Classes (without InprocServer32 when path is
    None) and, as the installer does, its key in the logon screen's list of providers."""
    def apply(machine):
        lines = ["K\t%s\t0\t%s" % (root, CLASS_KEY)]
        if path is not None:
            lines += ["K\t%s\t0\t%s\\InprocServer32" % (root, CLASS_KEY), "V\t\t1\t" + hex_text(path),
                      "V\tThreadingModel\t1\t" + hex_text(model)]
        if listed:
            lines += ["K\t%s\t0\t%s" % (HKLM, PROVIDERS_KEY)]
        add_registry(machine, lines)
    return apply


def installed(*extra):
    """The installer's registration of the module, then each of `extra` (machine changes)."""
    def apply(machine):
        registered(HKLM, "C:\\Windows\\System32\\dvxcp.dll")(machine)
        for change in extra:
            change(machine)
    return apply


def disabled(value):
    return lambda m: add_registry(m, ["K\t%s\t0\t%s" % (HKLM, PROVIDERS_KEY),
                                      "V\tDisabled\t4\t" + value.to_bytes(4, "little").hex()])


def excluded(text, key=POLICY_KEY):
    return lambda m: add_registry(m, ["K\t%s\t0\t%s" % (HKLM, key),
                                      "V\tExcludedCredentialProviders\t1\t" + hex_text(text)])


def planted(windows_path, content):
    """A file on the machine's drive (C:\\ is the folder's c/, in lower case)."""
    def apply(machine):
        path = os.path.join(machine, "c", *windows_path[3:].lower().split("\\"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)
    return apply


def pe_header(machine_type):
    """The first bytes of a Windows module: "MZ", the offset of "PE\\0\\0" at 0x3C, the machine type."""
    head = bytearray(0x200)
    head[0:2] = b"MZ"
    head[0x3C:0x40] = (0x80).to_bytes(4, "little")
    head[0x80:0x86] = b"PE\0\0" + machine_type.to_bytes(2, "little")
    return bytes(head)


OTHER = "C:\\Program Files\\Other\\other.dll"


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
     ["ok      registered: C:\\Program Files\\Dorvanix\\DVXCP.DLL = ", "ok      module type: ",
      "ok      listed: HKLM\\" + PROVIDERS_KEY, "ok      enabled: no Disabled value",
      "ok      excluded providers: the machine policy ExcludedCredentialProviders is not set",
      "ok      logon: the tile would be offered"]),
    # The logon screen runs as the system: a user's own registration is not the one it loads.
    ("a user's registration beside the machine's", ["logon"],
     installed(registered(HKCU, "C:\\Other\\other.dll", listed=False)), 0,
     ["ok      registered: C:\\Windows\\System32\\dvxcp.dll = ",
      "warning registered: this user's own registration (HKCU\\Software\\Classes) names C:\\Other\\other.dll: "
      "the logon screen does not see it", "ok      logon: the tile would be offered"]),
    ("registered for the user only", ["logon"], registered(HKCU, "C:\\Windows\\System32\\dvxcp.dll"), 5,
     ["FAILED  registered: the provider's class is not registered (no InprocServer32 path under HKLM\\SOFTWARE\\Classes"]),
    ("class without InprocServer32", ["logon"], registered(HKLM), 5,
     ["FAILED  registered: the provider's class is not registered", "Exit code 5: the provider is not registered"]),
    ("registered, not in the logon screen's list", ["logon"],
     registered(HKLM, "C:\\Windows\\System32\\dvxcp.dll", listed=False), 11,
     ["FAILED  listed: no key HKLM\\" + PROVIDERS_KEY + ": the logon screen creates only the providers listed there",
      "Exit code 11: the provider is not in the logon screen's list of providers"]),
    ("Disabled = 1 in the list", ["logon"], installed(disabled(1)), 12,
     ["FAILED  enabled: Disabled = 1 under HKLM\\" + PROVIDERS_KEY + ": the logon screen skips the provider"]),
    ("Disabled = 0, another provider excluded", ["logon"],
     installed(disabled(0), excluded("{60B78E88-EAD8-445C-9CFD-0B87F74EA6CD}")), 0,
     ["ok      enabled: Disabled = 0",
      "ok      excluded providers: the machine policy ExcludedCredentialProviders does not name the provider",
      "ok      logon: the tile would be offered"]),
    ("excluded by the machine policy", ["logon"],
     installed(excluded("{60B78E88-EAD8-445C-9CFD-0B87F74EA6CD},{5b1e7c42-3a9d-4f60-8e21-c7d40a9b6f13}")), 13,
     ["FAILED  excluded providers: the machine policy ExcludedCredentialProviders "
      "(HKLM\\SOFTWARE\\Policies\\Microsoft\\Windows\\System) names " + CLSID,
      "Exit code 13: a machine policy leaves the provider out of the logon screen"]),
    ("excluded by the policy where the Group Policy template writes it", ["logon"],
     installed(excluded(CLSID, TEMPLATE_POLICY_KEY)), 13,
     ["FAILED  excluded providers: the machine policy ExcludedCredentialProviders (HKLM\\" + TEMPLATE_POLICY_KEY +
      ") names " + CLSID + ": the logon screen leaves the provider out"]),
    ("an x64 module registered", ["logon"],
     lambda m: (registered(HKLM, OTHER)(m), planted(OTHER, pe_header(0x8664))(m)), 14,
     ["ok      registered: " + OTHER + " (ThreadingModel Apartment)",
      "FAILED  module type: x64 (machine type 0x8664), not i386 (machine type 0x014C): the logon screen cannot load it",
      "Exit code 14: the registered file is not a module the logon screen can load"]),
    ("a text file registered", ["logon"], lambda m: (registered(HKLM, OTHER)(m), planted(OTHER, b"not a module\n")(m)),
     14, ["FAILED  module type: not a Windows module (no \"MZ\" header): the logon screen cannot load it"]),
    ("an i386 module the host cannot load", ["logon"],
     lambda m: (registered(HKLM, OTHER)(m), planted(OTHER, pe_header(0x014C))(m)), 6,
     ["ok      module type: i386 (machine type 0x014C)", "FAILED  loadable: a Windows module: the host build loads only"]),
    ("a registration naming a missing file", ["logon"], registered(HKLM, OTHER), 6,
     ["FAILED  registered: the registration names " + OTHER + ", which does not exist"]),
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
