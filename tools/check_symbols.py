#!/usr/bin/env python3
"""Fails when two objects of the static libraries that link into one program define the same
symbol.

The linker takes an archive member only for a symbol still undefined; a member whose symbols
are all defined already is left out without a word, so a function defined twice silently
links whichever member came first. Inline functions, templates and vtables live in COMDAT
sections (".text$name"), of which the linker keeps one on purpose: they are not counted.

Usage: check_symbols.py NM STAMP LIBRARY... | --self-test
Prints each symbol defined twice with its objects and exits 1; writes STAMP when all is well.
"""
import subprocess
from buildcheck import Finish, Main, SelfTest as RunCases

STRONG = set("TDBR")


def Definitions(nm_output, library):
    """(symbol, "library(member)") of every strong external definition in nm's sysv output."""
    member = library
    for line in nm_output.splitlines():
        if line.startswith("Symbols from "):
            # "Symbols from lib.a[member.o]:"
            inner = line[len("Symbols from "):].rstrip(":")
            member = inner.replace("[", "(").replace("]", ")")
            continue
        fields = [f.strip() for f in line.split("|")]
        if len(fields) < 7 or len(fields[2]) != 1:
            continue
        name, kind, section = fields[0], fields[2], fields[6]
        if kind in STRONG and "$" not in section:
            yield name, member


def Duplicates(definitions):
    """{symbol: [objects]} of every symbol defined in more than one object."""
    where = {}
    for name, member in definitions:
        where.setdefault(name, [])
        if member not in where[name]:
            where[name].append(member)
    return {n: m for n, m in where.items() if len(m) > 1}


def Check(args):
    nm, stamp, libraries = args[0], args[1], args[2:]
    found = []
    for lib in libraries:
        out = subprocess.run([nm, "-f", "sysv", "--defined-only", "-g", lib],
                             check=True, capture_output=True, text=True).stdout
        found.extend(Definitions(out, lib))
    dups = Duplicates(found)
    return Finish(["defined twice: %s in %s" % (n, ", ".join(dups[n])) for n in sorted(dups)], stamp)


def SelfTest():
    def Nm(member, rows):
        text = "\n\nSymbols from a.a[%s]:\n\nName Value Class Type Size Line Section\n\n" % member
        return text + "".join("%s|00000000|   %s  |    Function|    |   |%s\n" % r for r in rows)

    cases = [
        ("function in two objects", [("x.o", [("_f", "T", ".text")]), ("y.o", [("_f", "T", ".text")])], ["_f"]),
        ("data in two objects", [("x.o", [("_g", "D", ".data")]), ("y.o", [("_g", "B", ".bss")])], ["_g"]),
        ("inline in two objects", [("x.o", [("_i", "T", ".text$_i")]), ("y.o", [("_i", "T", ".text$_i")])], []),
        ("local symbols", [("x.o", [("_l", "t", ".text")]), ("y.o", [("_l", "t", ".text")])], []),
        ("distinct names", [("x.o", [("_a", "T", ".text")]), ("y.o", [("_b", "T", ".text")])], []),
    ]

    def Found(objects):
        found = []
        for member, rows in objects:
            found.extend(Definitions(Nm(member, rows), "a.a"))
        return sorted(Duplicates(found))
    return RunCases(cases, Found)


if __name__ == "__main__":
    Main(__doc__, SelfTest, Check, 3)
