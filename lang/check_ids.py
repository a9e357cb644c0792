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
import sys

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


def Check(stamp, command):
    script = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    dups = Duplicates(Texts(script))
    for number in sorted(dups):
        print("text id %d given %d times: %s" % (number, len(dups[number]), " / ".join(dups[number])),
              file=sys.stderr)
    if dups:
        return 1
    with open(stamp, "w") as f:
        f.write("ok\n")
    return 0


def SelfTest():
    cases = [
        ("one id in two tables", 'STRINGTABLE\nBEGIN\n 2917 "a"\nEND\nSTRINGTABLE\nBEGIN\n 2917, "a\\n"\nEND\n', [2917]),
        ("same number written two ways", 'STRINGTABLE\nBEGIN\n 0x10 "a"\n (15+1) "b"\nEND\n', [16]),
        ("distinct ids", 'STRINGTABLE\nBEGIN\n 1 "a"\n 2 "b ""q"" 1"\nEND\n', []),
        ("dialog texts are no entries", 'STRINGTABLE\nBEGIN\n 5 "a"\nEND\n'
         'D DIALOG 0, 0, 9, 9\nBEGIN\n LTEXT "x", 5, 0, 0, 9, 9\nEND\n', []),
    ]
    bad = 0
    for name, script, expected in cases:
        got = sorted(Duplicates(Texts(script)))
        if got != expected:
            print("%s: got %s, expected %s" % (name, got, expected))
            bad = 1
    return bad


if __name__ == "__main__":
    if sys.argv[1:] == ["--self-test"]:
        sys.exit(SelfTest())
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    sys.exit(Check(sys.argv[1], sys.argv[2:]))
