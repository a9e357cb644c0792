#!/usr/bin/env python3
"""Real POP3 mail programs for the proxy tests, on the Linux side: python's poplib and curl's
pop3:// fetch through a port the test names, and python's email package parses what they got.

One request per connection on the control port: a line of name=value words in, then lines of
name=base64(value) out and "end". Requests:
  op=poplib port=P [user=U pass=W] [retr=1,2] [auth=plain|plain2|apop]
      -> greeting, reply.N, mail.N.raw, mail.N.error, mail.N.subject, mail.N.type,
         mail.N.multipart, mail.N.defects, mail.N.text, mail.N.part.K.type|filename|text|inner,
         error
  op=curl port=P user=U pass=W path=1 -> rc, raw, and the parse as mail.0.*
  op=ss -> out (ss -Hltn)
  op=bulk port=P direct=D imap=I user=U pass=W n=N
      -> fills U's mailbox over IMAP with N mails (every third a spam, the others genuine),
         fetches them all with poplib through P and straight from D, and counts: mails,
         identical (genuine, byte for byte as direct), tagged (spam as multipart/mixed with
         "report.txt" first), bad (anything else), first_bad (its number), error
  op=authrace port=P user=U pass=W n=N
      -> logs in N times by each AUTH mechanism (PLAIN with and without the initial response,
         LOGIN, CRAM-MD5) on a raw socket, sends RETR 1 the moment the final "+OK" of the
         login has come and counts: logins, tagged (mail 1 arrived tagged), bad (anything
         else), first_bad (mechanism and round), error
"""
import base64
import email
import hashlib
import hmac
import imaplib
import email.policy
import poplib
import socket
import socketserver
import subprocess
import sys


def describe(raw):
    """What a mail reader makes of the mail: subject, type, and the top-level parts."""
    msg = email.message_from_bytes(raw, policy=email.policy.compat32)
    parts = []
    if msg.is_multipart():
        for part in msg.get_payload():
            entry = {"type": part.get_content_type(), "filename": part.get_filename() or ""}
            if part.is_multipart():
                entry["inner"] = " ".join(p.get_content_type() for p in part.get_payload())
                entry["text"] = ""
            else:
                data = part.get_payload(decode=True) or b""
                entry["text"] = data.decode("latin-1")
            parts.append(entry)
    defects = sum(len(p.defects) for p in msg.walk())
    body = b"" if msg.is_multipart() else (msg.get_payload(decode=True) or b"")
    return {"subject": msg.get("Subject", ""), "type": msg.get_content_type(),
            "multipart": msg.is_multipart(), "part": parts, "defects": defects,
            "text": body.decode("latin-1")}


def run_poplib(req):
    out = {"reply": [], "mail": [], "error": ""}
    try:
        box = poplib.POP3("127.0.0.1", req["port"], timeout=30)
        out["greeting"] = box.getwelcome().decode("latin-1")
        auth = req.get("auth", "")
        user, pw = req.get("user"), req.get("pass")
        if auth == "plain":
            token = base64.b64encode(b"\0" + user.encode() + b"\0" + pw.encode()).decode()
            out["reply"].append(box._shortcmd("AUTH PLAIN " + token).decode("latin-1"))
        elif auth == "plain2":
            token = base64.b64encode(b"\0" + user.encode() + b"\0" + pw.encode()).decode()
            box._putcmd("AUTH PLAIN")
            out["reply"].append(box._getline()[0].decode("latin-1"))
            out["reply"].append(box._shortcmd(token).decode("latin-1"))
        elif auth == "apop":
            out["reply"].append(box.apop(user, pw).decode("latin-1"))
        elif user is not None:
            out["reply"].append(box.user(user).decode("latin-1"))
            out["reply"].append(box.pass_(pw).decode("latin-1"))
        for n in req.get("retr", []):
            try:
                _, lines, _ = box.retr(n)
                raw = b"\r\n".join(lines) + b"\r\n"
                entry = describe(raw)
                entry["raw"] = raw.decode("latin-1")
                out["mail"].append(entry)
            except poplib.error_proto as e:
                out["mail"].append({"error": str(e)})
        out["reply"].append(box.quit().decode("latin-1"))
    except Exception as e:  # the test reads what went wrong
        out["error"] = "%s: %s" % (type(e).__name__, e)
    return out


HAM = ("From: Bob Miller <bob@friends.test>\r\nTo: you@vl.test\r\nSubject: Lunch %d\r\n"
       "Date: Mon, 5 May 2003 10:20:30 +0200\r\nMessage-Id: <lunch%d@friends.test>\r\n\r\n"
       "Hi, lunch on Friday at noon? Let me know.\r\n.leading dot line\r\n\r\nKind regards, Bob\r\n")
SPAM = ("From: Lottery Board <winner@prize-claims.example>\r\nTo: you@vl.test\r\n"
        "Subject: YOU HAVE WON $5,000,000 CLAIM NOW %d\r\nDate: Mon, 5 May 2003 10:20:30 +0200\r\n"
        "Message-Id: <w%d@prize-claims.example>\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n"
        "Congratulations!!! You have WON the international lottery jackpot of $5,000,000 USD.\r\n"
        "Claim your prize now: send your bank account details and a processing fee today.\r\n"
        "Make money fast, get rich quick, 100% free, act now, limited time offer!!!\r\n"
        "Click here: http://win-cash-prize.example/claim?id=777 to claim your cash prize.\r\n")


def fetch_all(port, user, pw):
    box = poplib.POP3("127.0.0.1", port, timeout=120)
    box.user(user)
    box.pass_(pw)
    count = len(box.list()[1])
    mails = [b"\r\n".join(box.retr(i)[1]) + b"\r\n" for i in range(1, count + 1)]
    box.quit()
    return mails


def run_bulk(req):
    out = {"mails": 0, "identical": 0, "tagged": 0, "bad": 0, "first_bad": "", "error": ""}
    try:
        imap = imaplib.IMAP4("127.0.0.1", int(req["imap"]))
        imap.login(req["user"], req["pass"])
        if int(imap.select("INBOX")[1][0]):
            imap.store("1:*", "+FLAGS", "\\Deleted")
            imap.expunge()
        for i in range(int(req["n"])):
            text = (SPAM if i % 3 == 2 else HAM).replace("%d", str(i))
            imap.append("INBOX", None, None, text.encode())
        imap.logout()
        direct = fetch_all(int(req["direct"]), req["user"], req["pass"])
        proxied = fetch_all(req["port"], req["user"], req["pass"])
        out["mails"] = len(proxied)
        if len(direct) != len(proxied):
            out["error"] = "%d mails direct, %d through the proxy" % (len(direct), len(proxied))
        for i, (d, p) in enumerate(zip(direct, proxied)):
            if i % 3 != 2 and d == p:
                out["identical"] += 1
                continue
            if i % 3 == 2 and is_tagged(p):
                out["tagged"] += 1
            else:
                out["bad"] += 1
                out["first_bad"] = out["first_bad"] or str(i + 1)
    except Exception as e:  # the test reads what went wrong
        out["error"] = "%s: %s" % (type(e).__name__, e)
    return out


def is_tagged(raw):
    """A spam as the proxy hands it over: multipart/mixed, "report.txt" first, the tag."""
    m = email.message_from_bytes(raw, policy=email.policy.compat32)
    parts = m.get_payload() if m.is_multipart() else []
    return (m.get_content_type() == "multipart/mixed" and bool(parts)
            and parts[0].get_filename() == "report.txt"
            and m.get("Subject", "").startswith("[KXQ:"))


def auth_lines(mech, user, pw, challenge):
    """The client's lines of an AUTH exchange: the command, then one line per challenge."""
    plain = base64.b64encode(b"\0" + user + b"\0" + pw)
    if mech == "plain":
        yield b"AUTH PLAIN " + plain
    elif mech == "plain2":
        yield b"AUTH PLAIN"
        yield plain
    elif mech == "login":
        yield b"AUTH LOGIN"
        yield base64.b64encode(user)
        yield base64.b64encode(pw)
    else:
        yield b"AUTH CRAM-MD5"
        digest = hmac.new(pw, base64.b64decode(challenge()), hashlib.md5).hexdigest()
        yield base64.b64encode(user + b" " + digest.encode())


def race_once(port, mech, user, pw):
    """One login by mech and RETR 1 sent at once behind its "+OK"; the mail, None on failure."""
    with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
        f = s.makefile("rb")
        if not f.readline().startswith(b"+OK"):
            return None
        last = [b""]
        lines = auth_lines(mech, user, pw, lambda: last[0][2:].strip())
        s.sendall(next(lines) + b"\r\n")
        while True:
            last[0] = f.readline()
            if not last[0].startswith(b"+ "):
                break
            s.sendall(next(lines) + b"\r\n")
        if not last[0].startswith(b"+OK"):
            return None
        s.sendall(b"RETR 1\r\n")
        if not f.readline().startswith(b"+OK"):
            return None
        mail = []
        while True:
            line = f.readline()
            if line in (b".\r\n", b""):
                break
            mail.append(line[1:] if line.startswith(b"..") else line)
        s.sendall(b"QUIT\r\n")
        while f.readline():     # to the end: the proxy serves the next client then
            pass
        return b"".join(mail)


def run_authrace(req):
    out = {"logins": 0, "tagged": 0, "bad": 0, "first_bad": "", "error": ""}
    user, pw = req["user"].encode(), req["pass"].encode()
    try:
        for n in range(int(req["n"])):
            for mech in ("plain", "plain2", "login", "cram"):
                mail = race_once(req["port"], mech, user, pw)
                out["logins"] += 1
                if mail is not None and is_tagged(mail):
                    out["tagged"] += 1
                else:
                    out["bad"] += 1
                    out["first_bad"] = out["first_bad"] or "%s %d" % (mech, n + 1)
    except Exception as e:  # the test reads what went wrong
        out["error"] = "%s: %s" % (type(e).__name__, e)
    return out


def run_curl(req):
    url = "pop3://127.0.0.1:%d/%s" % (req["port"], req.get("path", ""))
    done = subprocess.run(["curl", "-s", "--max-time", "60", "-u",
                           "%s:%s" % (req["user"], req["pass"]), url],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    mail = describe(done.stdout) if done.returncode == 0 else {}
    mail["raw"] = done.stdout.decode("latin-1")
    return {"rc": done.returncode, "mail": [mail]}


def run_ss(_req):
    done = subprocess.run(["ss", "-Hltn"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return {"out": done.stdout.decode("latin-1")}


def flatten(value, name, out):
    if isinstance(value, dict):
        for k, v in value.items():
            flatten(v, name + "." + k if name else k, out)
    elif isinstance(value, list):
        for i, v in enumerate(value):
            flatten(v, "%s.%d" % (name, i), out)
    else:
        text = value if isinstance(value, str) else str(int(value) if isinstance(value, bool) else value)
        out.append("%s=%s" % (name, base64.b64encode(text.encode("latin-1")).decode()))


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        req = dict(w.split("=", 1) for w in self.rfile.readline().decode().split() if "=" in w)
        for key in ("port",):
            if key in req:
                req[key] = int(req[key])
        req["retr"] = [int(n) for n in req.get("retr", "").split(",") if n]
        op = {"poplib": run_poplib, "curl": run_curl, "ss": run_ss, "bulk": run_bulk,
              "authrace": run_authrace}.get(req.get("op"))
        answer = op(req) if op else {"error": "unknown op"}
        lines = []
        flatten(answer, "", lines)
        self.wfile.write(("\n".join(lines) + "\nend\n").encode())


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


if __name__ == "__main__":
    with Server(("127.0.0.1", int(sys.argv[1])), Handler) as server:
        server.serve_forever()
