#!/usr/bin/env python3
"""cpsim end to end on the token editions: one story of the table on one edition, on a fresh
machine with the Windows account CORP\\alice, through the module, the security driver and the
token reader simulators.

Usage: cpsim_token_stories.py CPSIM EDITION STORY
Editions: E-Tessera, BIO (the card checks the password), Bastion, Roamer (the driver's token
commands). Stories: the names story() below knows."""
import os
import sys
import tempfile

from cpsim_story import in_order, run

EDITION, STORY = sys.argv[2], sys.argv[3]
CLOCK = ["--clock", "2027-03-01T08:00:00"]
CARD_EDITIONS = ("E-Tessera", "BIO")

LOGON = """
logon
type "User Name" CORP\\alice
type Password Winter-1
submit
expect logged-on
"""
UNLOCK_RIGHT = """
type 4 Secret12
submit
expect unlocked
"""
WRONG_THREE_TIMES = """
lock
unlock
type 4 wrong-1
submit
expect not-finished
type 4 wrong-2
submit
expect not-finished
"""


def story(name):
    """(script, patterns in order, exit code) of a story on EDITION."""
    card = EDITION in CARD_EDITIONS
    if name == "logon":
        return LOGON, [r"Windows logged CORP\\alice on", r"As expected: logged-on"], 0
    if name == "unlock":
        return LOGON + "lock\nunlock\n" + UNLOCK_RIGHT, [
            r"Enter your Dorvanix® password", r"Windows unlocked the session of CORP\\alice"], 0
    if name == "change-password":
        # The Dorvanix password on the token, from the options of the change-password screen.
        script = LOGON + """
change-password
answer click:4
answer type:1000=Secret12
answer type:1002=Autumn34
answer type:1005=Autumn34
answer click:1
click Options
lock
unlock
type 4 Autumn34
submit
expect unlocked
"""
        return script, [r"\(dialog 107\)", r"Dorvanix® password has been successfully changed",
                        r"Windows unlocked the session of CORP\\alice"], 0
    if name == "card-not-inserted":
        script = LOGON + "card remove\ncard insert +3000\nlock\nunlock\n" + UNLOCK_RIGHT
        return script, [r"\[reader\] the token is pulled out", r"e-tessera is not inserted",
                        r"\[reader\] the logon token is put in", r"Windows unlocked the session"], 0
    if name == "wrong-card":
        script = LOGON + "card swap\ncard remove +6000\ncard insert +9000\nlock\nunlock\n" + UNLOCK_RIGHT
        return script, [r"another token is put in", r"You have inserted an incorrect smart card or token",
                        r"the token is pulled out", r"e-tessera is not inserted", r"the logon token is put in",
                        r"Windows unlocked the session"], 0
    if name == "wrong-card-left-in":
        # Another token stays in the reader: the module asks for the logon token again and
        # again; no later step can answer it, so cpsim ends the run and says why.
        script = LOGON + "lock\nunlock\ncard swap\n" + UNLOCK_RIGHT
        return script, [r"another token is put in", r"You have inserted an incorrect smart card or token",
                        r"the module opened dialog 118 10 times in a row in this step with no answer left"], 1
    if name == "locked-remote-reset":
        script = LOGON + WRONG_THREE_TIMES + "type 4 wrong-3\nanswer click:1019\nanswer response\n"
        patterns = [r"The password that you have entered is incorrect", r"\(dialog 115\)",
                    r"Remote reset password", r"\(dialog 116\)",
                    r"\[help desk\] for the challenge [0-9A-F]{32} the response is [0-9A-F]{4}( [0-9A-F]{4}){3}"]
        if card:
            script += ("answer type:1017=Spring55\nanswer type:1019=Spring55\nanswer click:1\nsubmit\n"
                       "expect not-finished\ntype 4 Spring55\nsubmit\nexpect unlocked\n")
            patterns += [r"\(dialog 109\)", r"Windows unlocked the session"]
            return script, patterns, 0
        # The story ends with the tile waiting for the user: cpsim's exit code 1.
        script += "submit\nexpect not-finished\n"
        patterns += [r"This operation is not supported yet\.", r"As expected: not-finished"]
        return script, patterns, 1
    if name == "card-removed-mid-operation":
        script = LOGON + "lock\nunlock\ntype 4 Secret12\ncard remove @verify\ncard insert +6000\nsubmit\n"
        if card:
            # The card's check waits for the token and tries again.
            script += "expect unlocked\n"
            return script, [r"e-tessera is not inserted", r"the logon token is put in",
                            r"Windows unlocked the session"], 0
        # The driver reports the failed check; the next submit waits for the token.
        script += "expect not-finished\ntype 4 Secret12\nsubmit\nexpect unlocked\n"
        return script, [r"The password that you have entered is incorrect", r"e-tessera is not inserted",
                        r"the logon token is put in", r"Windows unlocked the session"], 0
    if name == "auth-mode-0":
        # The driver asks for neither the password nor the finger: unlocking still takes the
        # Dorvanix password. (The refusal of the wrong one is the product's to make.)
        script = LOGON + "lock\nunlock\ntype 4 wrong-1\nsubmit\nexpect not-finished\n" + UNLOCK_RIGHT
        return script, [r"authentication factors: +none\n", r"As expected: logged-on",
                        r"types \*{7} into '4'", r"As expected: not-finished",
                        r"types \*{8} into '4'", r"Windows unlocked the session of CORP\\alice"], 0
    if name == "untouched-sub-status":
        # A driver that leaves the crypto sub-status at the module's preset on success: the
        # token's accounts (encrypted with the driver's key) and the unlock still work.
        return LOGON + "lock\nunlock\n" + UNLOCK_RIGHT, [
            r"Windows logged CORP\\alice on", r"Windows unlocked the session of CORP\\alice"], 0
    raise SystemExit(f"unknown story {name}")


# Machine options a story needs besides the edition.
MACHINE = {"auth-mode-0": ["--auth-mode", "0"]}
# Settings of the driver simulator that no option sets, written into machine.conf.
SETTINGS = {"untouched-sub-status": ["crypto_sub_status=untouched"]}


def main():
    script, patterns, want = story(STORY)
    with tempfile.TemporaryDirectory() as work:
        machine = ["--machine", os.path.join(work, "m")]
        code, out = run(machine + ["machine", "set", "--edition", EDITION] + MACHINE.get(STORY, []), work)
        assert code == 0, out
        for line in SETTINGS.get(STORY, []):
            with open(os.path.join(work, "m", "machine.conf"), "a") as f:
                f.write(line + "\n")
        code, out = run(machine + ["account", "add", "CORP\\alice", "--password", "Winter-1"], work)
        assert code == 0, out
        code, out = run(machine + CLOCK + ["script", "-"], work, stdin=script)
        print(out)
        with open(os.path.join(work, "m", "c", "rirudezu.txt"), "rb") as f:
            log = f.read()
    missing = in_order(out, patterns)
    problems = []
    if code != want:
        problems.append(f"exit code {code}, expected {want}")
    if missing:
        problems.append(f"missing in order: {missing}")
    for secret in (b"Secret12", b"Winter-1", b"Autumn34", b"Spring55"):
        if secret in log or secret.decode() in out:
            problems.append(f"a password appears in the output or the log: {secret.decode()}")
    if problems:
        print("FAIL: " + "; ".join(problems))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
