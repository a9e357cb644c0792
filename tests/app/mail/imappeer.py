#!/usr/bin/env python3
"""Scripted IMAP4 peers for the handler tests: replies a real server won't give (a search line
longer than one read piece, untagged lines before "* SEARCH", a forged search range, "OK"
without text, a literal cut short, untagged data without end) and a raw wire transcript.

Control port (argv[1]): a test connects, sends a scenario name and LF, and reads back a port
number and LF. One IMAP session is served on that port; when it ends, every byte the client
sent comes back over the control connection, which then closes.

Usage: imappeer.py CONTROLPORT
"""
import socket
import sys
import threading
import time

HOLD = 20           # seconds a session waits for the client at most


def read_command(f, sock):
    """One client command with its literals: (text with literals inlined, or None at end)."""
    out = b""
    while True:
        line = f.readline()
        if not line:
            return None
        out += line
        body = line.rstrip(b"\r\n")
        if body.endswith(b"}") and b"{" in body:
            n = int(body[body.rindex(b"{") + 1:-1])
            sock.sendall(b"+ go ahead\r\n")
            out += f.read(n)
            continue
        return out.decode("latin-1")


def fetch_uid_flags(n, _):
    return ["* %d FETCH (UID %d FLAGS ())" % (n, n + 1000)]


LISTED = {5: "UID 105 FLAGS (\\Seen \\Answered)", 4: "FLAGS () UID 104", 3: "UID 103 FLAGS (\\SEEN)",
          2: "UID 102 FLAGS (\\Flagged)", 1: "UID 101 FLAGS ()"}


def listing_fetch(broken=None, how=None):
    """FETCH replies of a box of five mails (UID 100 + n); mail broken answers in the way how:
    "nouid" (flags only), "no" (a tagged NO) or "bad" (no FETCH line at all)."""
    def fetch(n, a):
        if n == broken and how == "no":
            return ([], "no")
        if n == broken and how == "nouid":
            return ["* %d FETCH (FLAGS (\\Seen))" % n]
        if n == broken and how == "bad":
            return ["* %d EXISTS" % (n + 10)]
        if "UID FLAGS" in a:
            lines = ["* %d FETCH (%s)" % (n, LISTED.get(n, "UID %d FLAGS ()" % (n + 100)))]
            return ["* 9 EXISTS"] + lines if n == 3 else lines
        header = "Subject: mail %d\r\n\r\n" % n
        if "RFC822.SIZE" in a:
            return ["* %d FETCH (RFC822.SIZE %d)" % (n, len(header) + 6)]
        if "HEADER" in a:
            return ["* %d FETCH (BODY[HEADER] {%d}" % (n, len(header)), header + ")"]
        if "TEXT" in a:
            return ["* %d FETCH (BODY[TEXT]<0> {6}" % n, "body%d\r\n)" % (n % 10)]
        if "FLAGS" in a:
            return ["* %d FETCH (FLAGS (%s))" % (n, "\\Seen" if n % 2 else "")]
        return ["* %d FETCH (UID %d)" % (n, n + 100)]
    return fetch


def search(numbers):
    return lambda a: ["* SEARCH " + numbers]


SCENARIOS = {
    # Listings of five mails: whole, one mail answered without UID, refused, or without its
    # FETCH line (mid-way, newest first), numbers twice and with leading zeros, one mail.
    "listing": {"SEARCH": search("1 2 3 4 5"), "FETCH": listing_fetch()},
    "listing-nouid": {"SEARCH": search("1 2 3 4 5"), "FETCH": listing_fetch(3, "nouid")},
    "listing-no": {"SEARCH": search("1 2 3 4 5"), "FETCH": listing_fetch(3, "no")},
    "listing-bad": {"SEARCH": search("1 2 3 4 5"), "FETCH": listing_fetch(2, "bad")},
    "listing-twice": {"SEARCH": search("1 03 3 5 3  2 "), "FETCH": listing_fetch()},
    "listing-one": {"SEARCH": search("4"), "FETCH": listing_fetch()},
    "listing-none": {"SEARCH": lambda a: ["* SEARCH"], "FETCH": listing_fetch()},
    "listing-refused": {"SEARCH!": lambda tag: [tag + " NO search refused"]},
    "listing-forged": {"SEARCH": search("1 2:4"), "FETCH": listing_fetch()},
    # A search answered "OK" without its result line: no listing, and no "not there" either.
    "listing-noresult": {"SEARCH": lambda a: ["* 5 EXISTS"], "FETCH": listing_fetch()},
    # Logon by LOGIN on a box of two mails; the test reads the wire forms from the transcript.
    "plain": {},
    # A search reply longer than one read piece: 5000 mails, UID = number + 1000.
    "bigsearch": {
        "SEARCH": lambda a: ["* SEARCH " + " ".join(str(i) for i in range(1, 5001))],
        "FETCH": fetch_uid_flags,
    },
    # Untagged lines before the search line: exactly 4 is flagged.
    "existsfirst": {
        "SEARCH": lambda a: ["* 9 EXISTS", "* 3 RECENT", "* SEARCH 4"],
    },
    # A search line that is no list of numbers: nothing may be flagged.
    "forgedsearch": {
        "SEARCH": lambda a: ["* SEARCH 1:*"],
    },
    # A select answered by "OK" with nothing after it.
    "okbare": {
        "SELECT!": lambda tag: ["* 3 EXISTS", tag + " OK"],
    },
    # Mail counts that do not fit: no wrapped number may pass.
    "hugeexists": {
        "SELECT!": lambda tag: ["* 4294967296 EXISTS", tag + " OK [READ-WRITE] done"],
    },
    "hugeexists2": {
        "SELECT!": lambda tag: ["* 99999999999999999999 EXISTS", tag + " OK [READ-WRITE] done"],
    },
    # A body literal announced longer than what comes: the peer closes within it.
    "shortbody": {
        "FETCH": lambda n, a: (["* %d FETCH (BODY[TEXT]<0> {500}" % n, "x" * 100], "close")
        if "BODY" in a else ["* %d FETCH (UID 77 FLAGS ())" % n],
    },
    # Untagged lines without end, one every 100 ms, and never the tagged one.
    "drip": {
        "SEARCH": lambda a: (["* 3 RECENT"], "drip"),
    },
    # Ten large literals in one FETCH line: the body and nine more items.
    "tenliterals": {
        "FETCH": lambda n, a: ten_literals(n) if "BODY" in a else fetch_uid_flags(n, a),
    },
    # Two literals of 40 MB in one FETCH line: together beyond what one line may carry.
    "twobigliterals": {
        "FETCH": lambda n, a: two_big_literals(n) if "BODY" in a else fetch_uid_flags(n, a),
    },
    # A header of more than 99999 bytes, and an unsolicited FLAGS item after the UID.
    "bigheader": {
        "FETCH": lambda n, a: big_header_fetch(n, a),
    },
}

BIGHEADER = "Subject: big\r\n" + "".join("X-Fill-%05d: %s\r\n" % (i, "y" * 60) for i in range(2000)) + "\r\n"


LITERAL = ("0123456789" * 10 + "\r\n") * 50000      # 5.1 MB


def ten_literals(n):
    lines = ["* %d FETCH (BODY[TEXT] {%d}" % (n, len(LITERAL))]
    for i in range(1, 10):
        lines.append(LITERAL + " BODY[%d] {%d}" % (i, len(LITERAL)))
    lines.append(LITERAL + ")")
    return lines


def two_big_literals(n):
    big = "y" * (40 << 20)
    return ["* %d FETCH (BODY[TEXT] {%d}" % (n, len(big)), big + " BODY[1] {%d}" % len(big),
            big + ")"]


def big_header_fetch(n, a):
    if "HEADER" in a:
        return ["* %d FETCH (BODY[HEADER] {%d}" % (n, len(BIGHEADER)), BIGHEADER + ")"]
    if "RFC822.SIZE" in a:
        return ["* %d FETCH (RFC822.SIZE %d)" % (n, len(BIGHEADER) + 10)]
    if "FLAGS" in a and "UID" not in a:
        return ["* %d FETCH (FLAGS (\\Seen))" % n]
    return ["* %d FETCH (UID 45 FLAGS (\\Seen))" % n]


def session(listener, ctl, scenario):
    script = SCENARIOS.get(scenario, {})
    listener.settimeout(HOLD)
    sent = b""
    try:
        sock, _ = listener.accept()
    except OSError:
        ctl.close()
        return
    sock.settimeout(HOLD)
    f = sock.makefile("rb")
    log = []

    def send(lines):
        data = "".join(l + "\r\n" for l in lines)
        sock.sendall(data.encode("latin-1"))

    try:
        send(["* OK peer ready"])
        while True:
            cmd = read_command(f, sock)
            if cmd is None:
                break
            log.append(cmd)
            words = cmd.rstrip("\r\n").split(" ")
            tag = words[0]
            verb = words[1].upper() if len(words) > 1 else ""
            args = " ".join(words[2:])
            if tag == "CMD":
                send(["CMD NO [ALERT] not here"])
                continue
            if verb + "!" in script:
                send(script[verb + "!"](tag))
                continue
            lines, action = [], None
            if verb in script:
                if verb == "FETCH":
                    r = script[verb](int(words[2]), args)
                else:
                    r = script[verb](args)
                if isinstance(r, tuple):
                    lines, action = r
                else:
                    lines = r
            elif verb == "SELECT":
                lines = ["* 2 EXISTS", "* 0 RECENT"]
            elif verb == "SEARCH":
                lines = ["* SEARCH"]
            elif verb == "LOGOUT":
                lines = ["* BYE see you"]
            if action == "drip":
                send(lines)
                for i in range(300):
                    time.sleep(0.1)
                    send(["* %d RECENT" % (i + 4)])
                break
            if action == "no":
                send(lines + [tag + " NO " + verb + " refused"])
                continue
            if action == "close":
                sock.sendall("".join(l + "\r\n" for l in lines[:1]).encode("latin-1") +
                             lines[1].encode("latin-1"))
                break
            send(lines + [tag + " OK " + verb + " done"])
            if verb == "LOGOUT":
                break
    except OSError:
        pass
    finally:
        try:
            sock.close()
        except OSError:
            pass
        try:
            ctl.sendall("".join(log).encode("latin-1"))
        except OSError:
            pass
        ctl.close()
        listener.close()


def control(ctl):
    ctl.settimeout(HOLD)
    try:
        f = ctl.makefile("rb")
        scenario = f.readline().decode().strip()
        listener = socket.socket()
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        ctl.sendall(("%d\n" % listener.getsockname()[1]).encode())
    except OSError:
        ctl.close()
        return
    session(listener, ctl, scenario)


def main():
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", int(sys.argv[1])))
    srv.listen(16)
    while True:
        ctl, _ = srv.accept()
        threading.Thread(target=control, args=(ctl,), daemon=True).start()


if __name__ == "__main__":
    main()
