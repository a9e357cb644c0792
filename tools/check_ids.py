#!/usr/bin/env python3
"""Fails when a language library's resource script gives one text id twice.

The resource compiler keeps one of two entries of the same id without a word, so a text
defined twice in two parts silently becomes whichever came last. The script is read after
the C preprocessor (as the resource compiler reads it), so ids given by name count by number.

Usage: check_ids.py STAMP CC [CPPFLAGS...] RCFILE | --self-test
Prints each id given twice with its texts and exits 1; writes STAMP when all is well.
"""
import re
import subprocess
from buildcheck import Finish, Main, SelfTest as RunCases

ENTRY = re.compile(r'^\s*([^"]+?)\s*,?\s*(".*)$')
ARITHMETIC = re.compile(r"^[0-9a-fA-FxXlLuU+\-*|() ]+$")


def Texts(script):
    """(id, text) of every STRINGTABLE entry of a preprocessed resource script."""
    state = 0   # 0 outside, 1 after STRINGTABLE, 2 inside its BEGIN ... END
    for line in script.splitlines():
        word = line.strip()
        if word.startswith("#"):
            continue
        if state == 0:
            if word.split(" ")[0] == "STRINGTABLE":
                state = 1
        elif state == 1:
            if word in ("BEGIN", "{"):
                state = 2
        elif word in ("END", "}"):
            state = 0
        else:
            m = ENTRY.match(line)
            if m and ARITHMETIC.match(m.group(1)):
                number = re.sub(r"(?<=[0-9a-fA-F])[lLuU]+", "", m.group(1))
                yield eval(number, {"__builtins__": {}}), m.group(2)


def Duplicates(texts):
    """{id: [texts]} of every id given more than once."""
    seen = {}
    for number, text in texts:
        seen.setdefault(number, []).append(text)
    return {n: t for n, t in seen.items() if len(t) > 1}


def Check(args):
    stamp, command = args[0], args[1:]
    script = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    dups = Duplicates(Texts(script))
    return Finish(["text id %d given %d times: %s" % (n, len(dups[n]), " / ".join(dups[n])) for n in sorted(dups)],
                  stamp)


def SelfTest():
    cases = [
        ("one id in two tables", 'STRINGTABLE\nBEGIN\n 2917 "a"\nEND\nSTRINGTABLE\nBEGIN\n 2917, "a\\n"\nEND\n', [2917]),
        ("same number written two ways", 'STRINGTABLE\nBEGIN\n 0x10 "a"\n (15+1) "b"\nEND\n', [16]),
        ("distinct ids", 'STRINGTABLE\nBEGIN\n 1 "a"\n 2 "b ""q"" 1"\nEND\n', []),
        ("dialog texts are no entries", 'STRINGTABLE\nBEGIN\n 5 "a"\nEND\n'
         'D DIALOG 0, 0, 9, 9\nBEGIN\n LTEXT "x", 5, 0, 0, 9, 9\nEND\n', []),
    ]
    return RunCases(cases, lambda script: sorted(Duplicates(Texts(script))))


if __name__ == "__main__":
    Main(__doc__, SelfTest, Check, 3)
