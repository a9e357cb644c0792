#!/usr/bin/env python3
"""Makes the archive driver's fixtures in the folder named by the first argument: ZIP files by
python's zipfile and, from Debian's zipinfo and unzip, each good archive's listing
(<name>.list: "size name" per entry, then "total N") and its extracted tree (<name>.ref)."""
import os, random, re, shutil, subprocess, sys, zipfile

out = sys.argv[1]
shutil.rmtree(out, ignore_errors=True)
os.makedirs(out)
rnd = random.Random(41)


def make(name, members):
    """members: (entry name, bytes, method) in archive order."""
    path = os.path.join(out, name)
    with zipfile.ZipFile(path, "w") as z:
        for entry, data, method in members:
            info = zipfile.ZipInfo(entry, date_time=(2024, 5, 17, 10, 30, 0))
            info.compress_type = method
            z.writestr(info, data)
    return path


S, D = zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED
text = b"".join(b"line %d of the deflated member\r\n" % i for i in range(3000))
binary = bytes(rnd.getrandbits(8) for _ in range(70000))
plain = [("readme.txt", b"stored member\n", S),
         ("big.txt", text, D),
         ("sub/", b"", S),
         ("sub/data.bin", binary, D),
         ("sub/deeper/stored.bin", binary[:5000], S),
         ("empty.txt", b"", S),
         ("Name With Blanks [1].txt", b"brackets are no pattern\n", D)]
make("plain.zip", plain)
make("empty.zip", [])
make("custom.zip", [("extra.txt", b"custom bytes\n", D), ("sub/extra2.txt", b"more\n", S)])
make("limit.zip", [("f%03d.txt" % i, b"%d\n" % i, S) for i in range(249)])
make("toomany.zip", [("f%03d.txt" % i, b"%d\n" % i, S) for i in range(250)])
make("name149.zip", [("n" * 145 + ".txt", b"x", S)])
make("name150.zip", [("n" * 146 + ".txt", b"x", S)])

# A stored member whose bytes no longer match its CRC.
bad = make("badcrc.zip", [("good.txt", b"good bytes\n", S), ("bad.txt", b"original bytes\n", S)])
raw = bytearray(open(bad, "rb").read())
at = raw.index(b"original bytes")
raw[at] ^= 0x20
open(bad, "wb").write(raw)

# No ZIP at all, a ZIP cut short, and one of 100,000 entries.
open(os.path.join(out, "notzip.zip"), "wb").write(b"This is a text file, not an archive.\n" * 20)
whole = open(os.path.join(out, "plain.zip"), "rb").read()
open(os.path.join(out, "truncated.zip"), "wb").write(whole[:len(whole) // 2])
make("entries100k.zip", [("f%06d" % i, b"", S) for i in range(100000)])

hostile = ["../x.txt", "/x.txt", "\\x.txt", "C:/x.txt", "a/../../x.txt", "..\\x.txt", "a:b.txt", "sub/.."]
for i, h in enumerate(hostile):
    make("hostile%d.zip" % i, [("ok.txt", b"ok\n", S), (h, b"outside\n", S)])

# The references from Debian's unzip and zipinfo.
for name in ["plain.zip", "limit.zip", "name149.zip"]:
    path = os.path.join(out, name)
    lines = subprocess.run(["zipinfo", "-l", path], capture_output=True, text=True, check=True).stdout
    rows, total = [], 0
    for line in lines.splitlines():
        # -rw-r--r--  2.0 unx    14 b-      14 stor 24-May-17 10:30 readme.txt
        m = re.match(r"^\S{10}\s+\S+\s+\S+\s+(\d+)\s+\S+\s+\S+\s+\S+\s+\S+\s+\S+ (.*)$", line)
        if m:
            rows.append("%s %s" % (m.group(1), m.group(2)))
            total += int(m.group(1))
    with open(path[:-4] + ".list", "w") as f:
        f.write("".join(r + "\n" for r in rows) + "total %d\n" % total)
    subprocess.run(["unzip", "-qq", "-o", path, "-d", path[:-4] + ".ref"], check=True)
open(os.path.join(out, "stamp"), "w").write("made\n")
