#!/usr/bin/env python3
"""Scripted web-mail service (WebDAV "httpmail") for the web-mail handler tests.

RFC 1945 HTTP/1.0, RFC 2617 Basic authentication, RFC 4918 WebDAV (PROPFIND, MOVE),
RFC 6265 cookies. One listener on 127.0.0.1; requests may come direct ("/path", the host is
the Host line) or in proxy form ("http://host/path"), so tests can use any host names by
making this server the handler's HTTP proxy.

Logon, as the handler expects it (every service request needs Basic authentication):
  PROPFIND /cgi-bin/hmdata on the entry host (body with <hm:msgfolderroot/> and the
      xmlns:h namespace): without the cookie EntryTicket, 302 to the relative
      "login.srf?step=1" and Set-Cookie EntryTicket (host-only);
      with it, 207 with <hm:msgfolderroot> = http://DATAHOST/svc/TOKEN/
  /cgi-bin/login.srf (any method; needs EntryTicket): Set-Cookie MSPAuth (value holds "=";
      domain=.<entry domain> when the entry host has a domain, else host-only), a cookie for a
      foreign domain (domain=.evil.test, which a client must refuse), and 302 to
      "http%3a//ENTRYHOST/cgi-bin/hmdata".
  DATAHOST = "mail." + entry domain, or the entry host itself for an address or localhost.
  PROPFIND /svc/TOKEN/ (needs MSPAuth): folder list with hm:special inbox, deleteditems
      (left out with the flag nodeleted), sentitems and one empty special per own folder.
  PROPFIND /svc/TOKEN/folders/F/: the mails of folder F with the httpmail properties.
  GET /svc/TOKEN/folders/F/ID: 302 to /svc/TOKEN/raw/ID, which gives the message text.
  MOVE /svc/TOKEN/folders/F/ID with "Destination: <folder link>ID" and "Allow-Rename: t":
      201, the mail changes folder; DELETE of a mail URL removes it (204).
Flags (setup "flags=", comma-separated): toobusy (the entry redirects to toobusy.html),
  redirectloop (the entry redirects to itself for ever), nodeleted, evillinks (the folder links point to the host mail.evil.test), noauth (the
  data host asks for no authentication).

Control (direct requests only, never logged):
  POST /_control/setup  body lines key=value: user, password, flags, folders (comma list of
      own folders, default "spam,Work"), mail=ID|SEEN|FROM|SUBJECT|DATE|BODY (BODY with "\\n"
      for line breaks; mails go to the inbox). Replaces the account of that user.
  GET /_control/state?user=U  lines "FOLDER ID" of every mail, sorted.
  GET /_control/log?user=U    one line per request: STATUS METHOD HOST PATH, then
      cookie=NAMES (names of the cookies received, sorted, "-" for none),
      auth=USER:PASSWORD or auth=-, dest=..., rename=..., body=ok|bad|-.
      A request is the user's when its credentials, a cookie or its path name the user.
Usage: webmailserver.py PORT [NAMESPACEURL]
"""
import base64
import hashlib
import re
import sys
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

NAMESPACE = "http://schemas.webmail.test/hm/"
LOCK = threading.Lock()
ACCOUNTS = {}   # user (lower case) -> account dict
LOG = []        # (user or "", line)


def token_of(user):
    return hashlib.sha1(user.lower().encode("utf-8")).hexdigest()[:12]


def auth_value(token):
    return token + "=x=="          # a cookie value with "=" in it


def host_name(host):
    return host.split(":")[0].split(" ")[0].lower()


def entry_domain(host):
    name = host_name(host)
    if name == "localhost" or re.match(r"^[0-9.]+$", name) or name.count(".") < 2:
        return ""
    return name.split(".", 1)[1]


def esc(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


class Account:
    def __init__(self, fields):
        self.user = fields.get("user", [""])[0]
        self.password = fields.get("password", [""])[0]
        self.flags = set(f for f in fields.get("flags", [""])[0].split(",") if f)
        own = fields.get("folders", ["spam,Work"])[0]
        self.folders = ["active", "trash", "sent"] + [f for f in own.split(",") if f]
        self.token = token_of(self.user)
        self.mails = {}     # id -> dict(folder, seen, from, subject, date, text)
        for line in fields.get("mail", []):
            mid, seen, frm, subject, date, body = (line.split("|", 5) + [""] * 6)[:6]
            text = ("From: %s\nTo: %s\nSubject: %s\nDate: %s\nMessage-Id: <%s@webmail.test>\n\n%s\n"
                    % (frm, self.user, subject, date, mid, body.replace("\\n", "\n")))
            self.mails[mid] = {"folder": "active", "seen": seen, "from": frm,
                               "subject": subject, "date": date, "text": text}


def find_account(user=None, token=None):
    for acc in ACCOUNTS.values():
        if (user is not None and acc.user.lower() == user.lower()) or \
                (token is not None and acc.token == token):
            return acc
    return None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, fmt, *args):
        sys.stderr.write("%s %s\n" % (self.command, self.path))

    # ---- request parts ----
    def split_target(self):
        target = self.path
        if target.lower().startswith("http://"):
            rest = target[7:]
            slash = rest.find("/")
            host, path = (rest, "/") if slash < 0 else (rest[:slash], rest[slash:])
            return host, path, True
        return self.headers.get("Host", ""), target, False

    def cookies(self):
        out = {}
        for value in self.headers.get_all("Cookie") or []:
            for part in value.split(";"):
                if "=" in part:
                    k, v = part.strip().split("=", 1)
                    out[k] = v
        return out

    def credentials(self):
        value = self.headers.get("Authorization", "")
        if value.lower().startswith("basic "):
            try:
                return base64.b64decode(value[6:].strip()).decode("utf-8")
            except Exception:
                return "?"
        return None

    def body(self):
        n = int(self.headers.get("Content-Length", "0") or "0")
        return self.rfile.read(n).decode("utf-8", "replace") if n > 0 else ""

    def send(self, status, text="", headers=()):
        data = text.encode("utf-8")
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        if data:
            self.send_header("Content-Type", "text/xml" if status == 207 else "text/plain")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)
        return status

    # ---- dispatch ----
    def handle_any(self):
        host, path, proxied = self.split_target()
        body = self.body()
        if not proxied and path.startswith("/_control/"):
            return self.control(path, body)
        cookies = self.cookies()
        creds = self.credentials()
        with LOCK:
            acc = None
            if creds and ":" in creds:
                acc = find_account(user=creds.split(":", 1)[0])
            for name in ("MSPAuth", "EntryTicket"):
                if acc is None and name in cookies:
                    acc = find_account(token=cookies[name].split("=")[0])
            m = re.match(r"^/svc/([0-9a-f]+)/", path)
            if acc is None and m:
                acc = find_account(token=m.group(1))
            self.bodyok = "-"
            status = self.serve(acc, host, path, body, cookies, creds)
            line = "%d %s %s %s cookie=%s auth=%s dest=%s rename=%s body=%s" % (
                status, self.command, host_name(host), path.split("?")[0],
                ",".join(sorted(cookies)) or "-", creds if creds is not None else "-",
                self.headers.get("Destination", "-"), self.headers.get("Allow-Rename", "-"),
                self.bodyok)
            LOG.append((acc.user.lower() if acc else "", line))

    do_GET = do_POST = do_PROPFIND = do_MOVE = do_DELETE = do_HEAD = handle_any

    def need_auth(self, acc, creds):
        if acc and creds == acc.user + ":" + acc.password:
            return False
        self.send(401, "authorization needed\n", [("WWW-Authenticate", 'Basic realm="webmail"')])
        return True

    def check_body(self, body, *needles):
        self.bodyok = "ok" if all(n in body for n in needles) else "bad"
        return self.bodyok == "ok"

    def serve(self, acc, host, path, body, cookies, creds):
        clean = path.split("?")[0]
        if clean == "/toobusy.html":
            return self.send(200, "too busy\n")
        if clean == "/cgi-bin/hmdata":
            if self.need_auth(acc, creds):
                return 401
            if not self.check_body(body, "<hm:msgfolderroot/>", "<hm:inbox/>",
                                   ' xmlns:h="%s"' % NAMESPACE):
                return self.send(400, "bad propfind\n")
            if "redirectloop" in acc.flags:
                return self.send(302, "", [("Location", "/cgi-bin/hmdata?again")])
            if "toobusy" in acc.flags:
                return self.send(302, "", [("Location", "http://%s/toobusy.html" % host)])
            if cookies.get("EntryTicket") != acc.token:
                return self.send(302, "", [("Location", "login.srf?step=1"),
                                           ("Set-Cookie", "EntryTicket=%s; path=/" % acc.token)])
            domain = entry_domain(host)
            datahost = ("mail." + domain) if domain else host
            root = "http://%s/svc/%s/" % (datahost, acc.token)
            xml = ('<?xml version="1.0" encoding="UTF-8"?>\n'
                   '<D:multistatus xmlns:D="DAV:" xmlns:hm="urn:schemas:httpmail:">\n'
                   '<D:response>\n<D:href>http://%s/cgi-bin/hmdata</D:href>\n'
                   '<D:propstat><D:prop>\n'
                   '<hm:inbox>%sfolders/active/</hm:inbox>\n'
                   '<hm:sendmsg>http://%s/cgi-bin/sendmsg</hm:sendmsg>\n'
                   '<hm:deleteditems>%sfolders/trash/</hm:deleteditems>\n'
                   '<hm:msgfolderroot>%s</hm:msgfolderroot>\n'
                   '</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat>\n'
                   '</D:response>\n</D:multistatus>\n') % (host, root, host, root, root)
            return self.send(207, xml)
        if clean == "/cgi-bin/login.srf":
            if acc is None or cookies.get("EntryTicket") != acc.token:
                return self.send(403, "no entry ticket\n")
            domain = entry_domain(host)
            scope = "; domain=.%s" % domain if domain else ""
            return self.send(302, "", [
                ("Set-Cookie", "MSPAuth=%s; path=/%s" % (auth_value(acc.token), scope)),
                ("Set-Cookie", "Tracker=t1; domain=.evil.test; path=/"),
                ("Location", "http%%3a//%s/cgi-bin/hmdata" % host)])
        m = re.match(r"^/svc/([0-9a-f]+)/(.*)$", clean)
        if not m or acc is None or acc.token != m.group(1):
            return self.send(404, "not found\n")
        if "noauth" not in acc.flags and self.need_auth(acc, creds):
            return 401
        if cookies.get("MSPAuth") != auth_value(acc.token):
            return self.send(403, "not logged in\n")
        rest = m.group(2)
        base = "http://%s/svc/%s/" % (host, acc.token)
        if "evillinks" in acc.flags:
            base = "http://mail.evil.test/svc/%s/" % acc.token
        if rest == "" and self.command == "PROPFIND":
            if not self.check_body(body, "<hm:special/>", "<D:isfolder/>"):
                return self.send(400, "bad propfind\n")
            return self.send(207, self.folder_list(acc, base),
                             [("Set-Cookie", "DataHop=1; path=/")])
        fm = re.match(r"^folders/([^/]+)/(.*)$", rest)
        rm = re.match(r"^raw/([^/]+)$", rest)
        if rm and self.command == "GET":
            mail = acc.mails.get(rm.group(1))
            return self.send(200, mail["text"]) if mail else self.send(404, "no such mail\n")
        if not fm or fm.group(1) not in acc.folders:
            return self.send(404, "no such folder\n")
        folder, mid = fm.group(1), fm.group(2)
        if mid == "" and self.command == "PROPFIND":
            if not self.check_body(body, "<m:subject/>", "<hm:read/>", "<D:getcontentlength/>"):
                return self.send(400, "bad propfind\n")
            return self.send(207, self.mail_list(acc, base, folder))
        mail = acc.mails.get(mid)
        if mail is None or mail["folder"] != folder:
            return self.send(404, "no such mail\n")
        if self.command == "GET":
            return self.send(302, "", [("Location", "/svc/%s/raw/%s" % (acc.token, mid))])
        if self.command == "DELETE":
            del acc.mails[mid]
            return self.send(204)
        if self.command == "MOVE":
            dest = self.headers.get("Destination", "")
            dm = re.match(r"^http://[^/]+/svc/%s/folders/([^/]+)/([^/]+)$" % acc.token, dest)
            if not dm or dm.group(1) not in acc.folders or dm.group(2) != mid:
                return self.send(409, "bad destination\n")
            mail["folder"] = dm.group(1)
            return self.send(201, "moved\n", [("Location", dest)])
        return self.send(405, "method not allowed\n")

    def folder_list(self, acc, base):
        specials = {"active": "inbox", "trash": "deleteditems", "sent": "sentitems"}
        out = ['<?xml version="1.0" encoding="UTF-8"?>',
               '<D:multistatus xmlns:D="DAV:" xmlns:hm="urn:schemas:httpmail:">']
        for folder in acc.folders:
            if folder == "trash" and "nodeleted" in acc.flags:
                continue
            out += ["  <D:response>",
                    "    <D:href>%sfolders/%s/</D:href>" % (base, folder),
                    "    <D:propstat><D:prop>",
                    "    <D:isfolder>1</D:isfolder>",
                    "    <hm:special>%s</hm:special>" % specials.get(folder, ""),
                    "    </D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat>",
                    "  </D:response>"]
        out.append("</D:multistatus>")
        return "\n".join(out) + "\n"

    def mail_list(self, acc, base, folder):
        out = ['<?xml version="1.0" encoding="UTF-8"?>',
               '<D:multistatus xmlns:D="DAV:" xmlns:hm="urn:schemas:httpmail:"'
               ' xmlns:m="urn:schemas:mailheader:">']
        for mid in sorted(acc.mails):
            mail = acc.mails[mid]
            if mail["folder"] != folder:
                continue
            out += ["<D:response>",
                    "<D:href>%sfolders/%s/%s</D:href>" % (base, folder, mid),
                    "<D:propstat><D:prop><D:isfolder>0</D:isfolder>",
                    "<hm:read>%s</hm:read>" % mail["seen"],
                    "<m:hasattachment>0</m:hasattachment>",
                    "<m:to>%s</m:to>" % esc(acc.user),
                    "<m:from>%s</m:from>" % esc(mail["from"]),
                    "<m:subject>%s</m:subject>" % esc(mail["subject"]),
                    "<m:date>%s</m:date>" % esc(mail["date"]),
                    "<D:getcontentlength>%d</D:getcontentlength>" % len(mail["text"]),
                    "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat>",
                    "</D:response>"]
        out.append("</D:multistatus>")
        return "\n".join(out) + "\n"

    # ---- control ----
    def control(self, path, body):
        url = urllib.parse.urlsplit(path)
        query = urllib.parse.parse_qs(url.query)
        user = query.get("user", [""])[0].lower()
        with LOCK:
            if url.path == "/_control/setup":
                fields = {}
                for line in body.replace("\r\n", "\n").split("\n"):
                    if "=" in line:
                        k, v = line.split("=", 1)
                        fields.setdefault(k, []).append(v)
                acc = Account(fields)
                ACCOUNTS[acc.user.lower()] = acc
                LOG[:] = [entry for entry in LOG if entry[0] != acc.user.lower()]
                return self.send(200, "OK %s\n" % acc.token)
            if url.path == "/_control/state":
                acc = ACCOUNTS.get(user)
                if acc is None:
                    return self.send(404, "no such user\n")
                lines = sorted("%s %s" % (m["folder"], mid) for mid, m in acc.mails.items())
                return self.send(200, "".join(l + "\n" for l in lines))
            if url.path == "/_control/log":
                return self.send(200, "".join(l + "\n" for u, l in LOG if u == user))
        return self.send(404, "unknown control\n")


def main():
    global NAMESPACE
    port = int(sys.argv[1])
    if len(sys.argv) > 2:
        NAMESPACE = sys.argv[2]
    server = ThreadingHTTPServer(("127.0.0.1", port), Handler)
    server.daemon_threads = True
    server.serve_forever()


if __name__ == "__main__":
    main()
