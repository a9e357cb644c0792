#!/usr/bin/env python3
"""Scripted HTTP peer for the web client tests: the replies a real server will not give.

Paths (the first segment chooses; any rest, e.g. a test's own key, is free):
  /echo      200 image/x-echo, the raw request as the body (CR LF kept by the client)
  /cut       Content-Length 1000, 400 bytes, then close
  /gzipcut   gzip body cut below its Content-Length, then close
  /gzipnot   "Content-Encoding: gzip" on a body that is not gzip
  /stall     no Content-Length, a few bytes, then silence (connection kept open)
  /silent    nothing at all, connection kept open
  /bigheader a 100 KB header line before a small body
  /longstatus a 5000-byte status line
  /floodheader header lines without end; /floodbody a body without end (no Content-Length)
  /gzipbomb  a gzip body of 64 kB inflating to 64 MB
  /deflate   zlib-wrapped deflate body; /rawdeflate the bare deflate stream
  /digest    Digest challenge with qop list "auth,auth-int" and an opaque; user dig:dpw
  /basic401  always 401 with a Basic challenge
  /noauth    401 without WWW-Authenticate
  /count/X   the number of requests so far whose path was X (query cut)
A request with an absolute target ("http://host/path") is answered as a proxy would:
  /p407      always 407
Usage: webpeer.py PORT
"""
import hashlib
import socket
import socketserver
import sys
import threading
import time
import zlib

COUNTS = {}
LOCK = threading.Lock()
HOLD = 20  # seconds a stalled reply is held open at most


def deflate_page():
    return b"".join(b"deflate line %d of the page\n" % i for i in range(300))


BOMB = []


def gzip_bomb():
    """64 MB of zeros, gzipped (made once)."""
    with LOCK:
        if not BOMB:
            c = zlib.compressobj(9, zlib.DEFLATED, 31)
            block = b"\0" * (1 << 20)
            BOMB.append(b"".join(c.compress(block) for _ in range(64)) + c.flush())
        return BOMB[0]


def md5(text):
    return hashlib.md5(text.encode("latin-1")).hexdigest()


def attributes(value):
    out = {}
    for part in value.split(","):
        if "=" in part:
            k, v = part.split("=", 1)
            out[k.strip().lower()] = v.strip().strip('"')
    return out


class Handler(socketserver.BaseRequestHandler):
    def read_request(self):
        data = b""
        self.request.settimeout(10)
        while b"\r\n\r\n" not in data:
            chunk = self.request.recv(4096)
            if not chunk:
                return None
            data += chunk
        head, _, body = data.partition(b"\r\n\r\n")
        length = 0
        for line in head.split(b"\r\n")[1:]:
            if line.lower().startswith(b"content-length:"):
                length = int(line.split(b":", 1)[1])
        while len(body) < length:
            chunk = self.request.recv(4096)
            if not chunk:
                break
            body += chunk
        return head, body, data[: len(head) + 4] + body

    def hold(self):
        self.request.settimeout(HOLD)
        end = time.time() + HOLD
        try:
            while time.time() < end:
                if not self.request.recv(4096):
                    return
        except OSError:
            pass

    def flood(self, first, piece):
        """Sends first, then piece again and again until the client goes away."""
        try:
            self.request.sendall(first)
            end = time.time() + HOLD
            while time.time() < end:
                self.request.sendall(piece)
        except OSError:
            pass

    def send(self, status, headers, body=b""):
        head = "HTTP/1.0 %s\r\n" % status
        head += "".join("%s: %s\r\n" % h for h in headers)
        self.request.sendall(head.encode("latin-1") + b"\r\n" + body)

    def handle(self):
        got = self.read_request()
        if not got:
            return
        head, body, raw = got
        lines = head.decode("latin-1").split("\r\n")
        target = lines[0].split(" ")[1] if len(lines[0].split(" ")) > 1 else "/"
        proxied = target.lower().startswith("http://")
        if proxied:
            rest = target[7:]
            target = "/" + rest.split("/", 1)[1] if "/" in rest else "/"
        path = target.split("?")[0]
        with LOCK:
            COUNTS[path] = COUNTS.get(path, 0) + 1
        hdr = {}
        for line in lines[1:]:
            if ":" in line:
                k, v = line.split(":", 1)
                hdr[k.strip().lower()] = v.strip()
        first = path.split("/")[1] if "/" in path else ""
        if proxied and first == "p407":
            b = b"proxy auth needed\n"
            self.send("407 Proxy Authentication Required",
                      [("Proxy-Authenticate", 'Basic realm="peer"'), ("Content-Length", len(b))], b)
        elif first == "count":
            key = path[len("/count"):]
            with LOCK:
                n = COUNTS.get(key, 0)
            b = b"%d\n" % n
            self.send("200 OK", [("Content-Type", "text/plain"), ("Content-Length", len(b))], b)
        elif first == "setcookie":
            b = b"cookies set\n"
            self.send("200 OK", [("Content-Type", "text/plain"),
                                 ("Set-Cookie", "sess=s3ssionVal; path=/"),
                                 ("set-cookie", "t=t1cketVal"), ("Content-Length", len(b))], b)
        elif first == "echo":
            self.send("200 OK", [("Content-Type", "image/x-echo"), ("Content-Length", len(raw))], raw)
        elif first == "cut":
            self.send("200 OK", [("Content-Type", "text/plain"), ("Content-Length", 1000)], b"x" * 400)
        elif first == "gzipcut":
            self.send("200 OK", [("Content-Type", "text/plain"), ("Content-Encoding", "gzip"),
                                 ("Content-Length", 50)], b"\x1f\x8b" + b"z" * 18)
        elif first == "gzipnot":
            self.send("200 OK", [("Content-Type", "text/plain"), ("Content-Encoding", "gzip")],
                      b"not gzip at all\n")
        elif first == "stall":
            self.send("200 OK", [("Content-Type", "text/plain")], b"partial\n")
            self.hold()
        elif first == "silent":
            self.hold()
        elif first == "bigheader":
            self.send("200 OK", [("Content-Type", "text/plain"), ("X-Big", "a" * 100000),
                                 ("Content-Length", 3)], b"ok\n")
        elif first == "longstatus":
            b = b"ok\n"
            self.request.sendall(b"HTTP/1.0 200 " + b"S" * 5000 + b"\r\nContent-Length: 3\r\n\r\n" + b)
        elif first == "floodheader":
            self.flood(b"HTTP/1.0 200 OK\r\n", b"X-Flood: " + b"f" * 90 + b"\r\n")
        elif first == "floodbody":
            self.flood(b"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n", b"b" * 4096)
        elif first == "gzipbomb":
            data = gzip_bomb()
            self.send("200 OK", [("Content-Type", "text/plain"), ("Content-Encoding", "gzip"),
                                 ("Content-Length", len(data))], data)
        elif first in ("deflate", "rawdeflate"):
            page = deflate_page()
            if first == "deflate":
                data = zlib.compress(page)
            else:
                c = zlib.compressobj(6, zlib.DEFLATED, -15)
                data = c.compress(page) + c.flush()
            self.send("200 OK", [("Content-Type", "text/plain"), ("Content-Encoding", "deflate"),
                                 ("Content-Length", len(data))], data)
        elif first == "digest":
            auth = hdr.get("authorization", "")
            ok = False
            if auth.lower().startswith("digest "):
                a = attributes(auth[7:])
                ha1 = md5("dig:peer:dpw")
                ha2 = md5("%s:%s" % (lines[0].split(" ")[0], a.get("uri", "")))
                want = md5(":".join([ha1, "n0nce", a.get("nc", ""), a.get("cnonce", ""),
                                     a.get("qop", ""), ha2]))
                ok = (a.get("username") == "dig" and a.get("qop") == "auth" and
                      a.get("opaque") == "op123" and a.get("uri") == target and
                      a.get("response") == want)
            if ok:
                b = b"digest ok\n"
                self.send("200 OK", [("Content-Type", "text/plain"), ("Content-Length", len(b))], b)
            else:
                b = b"digest needed\n"
                self.send("401 Unauthorized",
                          [("WWW-Authenticate",
                            'Digest realm="peer", nonce="n0nce", qop="auth,auth-int", opaque="op123"'),
                           ("Content-Length", len(b))], b)
        elif first == "basic401":
            b = b"no\n"
            self.send("401 Unauthorized", [("WWW-Authenticate", 'Basic realm="peer"'),
                                           ("Content-Length", len(b))], b)
        elif first == "noauth":
            b = b"no\n"
            self.send("401 Unauthorized", [("Content-Length", len(b))], b)
        else:
            b = b"unknown\n"
            self.send("404 Not Found", [("Content-Length", len(b))], b)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


if __name__ == "__main__":
    with Server(("127.0.0.1", int(sys.argv[1])), Handler) as server:
        server.serve_forever()
