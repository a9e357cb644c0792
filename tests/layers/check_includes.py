#!/usr/bin/env python3
"""Checks every quoted #include of the source tree against the layer order.

lib/core, then lib/comm and lib/ui (side by side), then app/mail, app/spam, app/core, app/ui:
a file includes from its own folder and from layers below it only. lang/ (the resource id
headers) may be included from anywhere; lang/, tests/, program/ and setup/ may include
anything. Prints each upward include and exits 1 when there is one.

Usage: check_includes.py ROOT | --self-test
"""
import os
import re
import sys
import tempfile

# Rank of each layer folder; folders of equal rank may not include each other.
RANKS = {
    "lib/core": 0,
    "lib/comm": 1,
    "lib/ui": 1,
    "app/mail": 2,
    "app/spam": 3,
    "app/core": 4,
    "app/ui": 5,
}
FREE = ("lang", "tests", "program", "setup")      # may include any layer
SOURCES = (".c", ".cpp", ".h", ".rc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def layer_of(path):
    """The layer folder of a path relative to the root, or None outside the layers."""
    parts = path.replace(os.sep, "/").split("/")
    if len(parts) >= 2 and "/".join(parts[:2]) in RANKS:
        return "/".join(parts[:2])
    if parts[0] in FREE:
        return parts[0]
    return None


def target_of(root, source, name):
    """The file an include names, relative to the root (as the build's include path finds it)."""
    here = os.path.relpath(os.path.join(os.path.dirname(os.path.join(root, source)), name), root)
    for candidate in (here, name, os.path.join("lang", name)):
        if os.path.exists(os.path.join(root, candidate)):
            return os.path.normpath(candidate)
    return os.path.normpath(name)


def allowed(frm, to):
    if frm is None or to is None or frm == to or frm in FREE or to == "lang":
        return True
    if to in FREE:
        return False
    return RANKS[to] < RANKS[frm]


def check(root):
    faults = []
    for top in ("lib", "app", "lang", "program", "setup"):
        for base, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for f in sorted(files):
                if not f.endswith(SOURCES):
                    continue
                source = os.path.relpath(os.path.join(base, f), root)
                with open(os.path.join(root, source), encoding="utf-8", errors="replace") as fh:
                    text = fh.read()
                frm = layer_of(source)
                for m in INCLUDE.finditer(text):
                    target = target_of(root, source, m.group(1))
                    to = layer_of(target)
                    if not allowed(frm, to):
                        line = text.count("\n", 0, m.start()) + 1
                        faults.append("%s:%d: %s (%s) includes %s (%s)"
                                      % (source, line, m.group(1).strip(), frm, target, to))
    return faults


def self_test():
    """The check on a small tree: each upward include is found, nothing else."""
    files = {
        "lib/core/a.h": '#include "lib/core/b.h"\n#include <windows.h>\n#include "ids/core.h"\n',
        "lib/core/b.h": '#include "app/mail/m.h"\n',
        "lib/comm/c.h": '#include "lib/core/a.h"\n#include "lib/ui/u.h"\n',
        "lib/ui/u.h": '#include "lib/core/a.h"\n',
        "app/mail/m.h": '#include "lib/comm/c.h"\n#include "lib/ui/u.h"\n#include "app/spam/s.h"\n',
        "app/spam/s.h": '#include "app/mail/m.h"\n',
        "app/core/k.cpp": '#include "k.h"\n#include "tests/support/t.h"\n',
        "app/core/k.h": '#include "app/ui/d.h"\n',
        "app/ui/d.h": '#include "app/core/k.h"\n',
        "lang/ids/core.h": "",
        "lang/english/e.rc": '#include "ids/core.h"\n#include "app/ui/d.h"\n',
        "tests/support/t.h": '#include "app/ui/d.h"\n',
    }
    with tempfile.TemporaryDirectory() as root:
        for name, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
            with open(os.path.join(root, name), "w") as f:
                f.write(text)
        got = sorted(f.split(" (")[0] for f in check(root))
    want = ["app/core/k.cpp:2: tests/support/t.h", "app/core/k.h:1: app/ui/d.h",
            "app/mail/m.h:3: app/spam/s.h", "lib/comm/c.h:2: lib/ui/u.h",
            "lib/core/b.h:1: app/mail/m.h"]
    if got != want:
        print("self-test: found %s, expected %s" % (got, want))
        return 1
    print("self-test passed")
    return 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1])
        return 2
    faults = check(sys.argv[1])
    for f in faults:
        print("upward include: " + f)
    if not faults:
        print("includes follow the layer order")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
