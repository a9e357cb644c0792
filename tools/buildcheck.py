"""What the build's checks share: the table self-test, the stamp of a passed check and the
command line."""
import sys


def SelfTest(cases, found):
    """cases: (name, input, expected) rows; found(input) gives what the check finds. 0 when
    every row gives what it expects, else 1 with each row that does not."""
    bad = 0
    for name, given, expected in cases:
        got = found(given)
        if got != expected:
            print("%s: got %s, expected %s" % (name, got, expected))
            bad = 1
    return bad


def Finish(faults, stamp):
    """Prints the faults and gives 1, or writes the stamp and gives 0."""
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        return 1
    with open(stamp, "w") as f:
        f.write("ok\n")
    return 0


def Main(doc, selftest, check, least):
    """--self-test runs selftest(); at least least arguments run check(arguments)."""
    if sys.argv[1:] == ["--self-test"]:
        sys.exit(selftest())
    if len(sys.argv) - 1 < least:
        sys.exit(doc)
    sys.exit(check(sys.argv[1:]))
