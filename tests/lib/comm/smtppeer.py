#!/usr/bin/env python3
"""Scripted SMTP peers for the sender tests: refusals at each step, multi-line replies, a peer
that closes or stalls, and a raw wire transcript.

Control port (argv[1]): a test connects, sends a scenario name and LF, and reads back a port
number and LF. One SMTP session is served on that port; when it ends, every byte the client
sent comes back over the control connection, which then closes.

Usage: smtppeer.py CONTROLPORT
"""
import base64
import socket
import sys
import threading

HOLD = 20           # seconds a stalling peer keeps the connection open at most
CHALLENGE = "<4711.0815@peer.test>"

DEFAULT = {
    "greet": ["220 peer.test ESMTP"],
    "EHLO": ["250-peer.test", "250-AUTH LOGIN CRAM-MD5", "250 HELP"],
    "HELO": ["250 peer.test"],
    "AUTHLOGIN": ["334 VXNlcm5hbWU6"],
    "LOGINUSER": ["334 UGFzc3dvcmQ6"],
    "LOGINPASS": ["235 2.7.0 Authentication successful"],
    "AUTHCRAM": ["334 " + base64.b64encode(CHALLENGE.encode()).decode()],
    "CRAMRESP": ["235 2.7.0 Authentication successful"],
    "MAIL": ["250 2.1.0 Ok"],
    "RCPT": ["250 2.1.5 Ok"],
    "DATA": ["354 End data with <CR><LF>.<CR><LF>"],
    "DOT": ["250 2.0.0 Ok: queued"],
    "QUIT": ["221 2.0.0 Bye"],
}

LONG = "x" * 300

# Each scenario changes some replies of DEFAULT; "close" drops the connection, "stall" says
# nothing more and holds the connection open.
SCENARIOS = {
    "ok": {},
    "loginonly": {"EHLO": ["250-peer.test", "250-AUTH LOGIN", "250 HELP"]},
    "plainonly": {"EHLO": ["250-peer.test", "250-AUTH PLAIN", "250 HELP"]},
    "authlast": {"EHLO": ["250-peer.test", "250 AUTH LOGIN CRAM-MD5"]},
    "ehlo5xx": {"EHLO": ["554-peer.test no ESMTP here", "554-try HELO", "554 go away"],
                "HELO": ["501 5.5.4 not you either"]},
    "multigreet": {"greet": ["220-peer.test first", "220-second", "220 ready"]},
    "nogreet": {"greet": []},
    "cramrefused": {"AUTHCRAM": ["504 5.5.4 Unrecognized authentication type"]},
    "cramwrong": {"CRAMRESP": ["535 5.7.8 Authentication credentials invalid"]},
    "loginrefused": {"EHLO": ["250-peer.test", "250-AUTH LOGIN", "250 HELP"],
                     "AUTHLOGIN": ["504 5.5.4 not now"]},
    "userrefused": {"EHLO": ["250-peer.test", "250-AUTH LOGIN", "250 HELP"],
                    "LOGINUSER": ["535 5.7.8 no such user"]},
    "passrefused": {"EHLO": ["250-peer.test", "250-AUTH LOGIN", "250 HELP"],
                    "LOGINPASS": ["535 5.7.8 Authentication credentials invalid"]},
    "mailrefused": {"MAIL": ["553 5.7.1 Sender address rejected"]},
    "rcptrefused": {"RCPT": ["550 5.1.1 Recipient address rejected"]},
    "datarefused": {"DATA": ["554 5.5.1 No valid recipients"]},
    "dotrefused": {"DOT": ["552 5.3.4 Message too big"]},
    "longrefusal": {"RCPT": ["550 " + LONG]},
    "closeaftermail": {"MAIL": "close"},
    "greetrefused": {"greet": ["554 5.7.1 no service here"]},
    "endlessehlo": {"EHLO": ["250-peer.test"] * 300 + ["250 HELP"]},
    "rcptlaterefused": {"RCPT": ["250-first", "550 5.1.1 refused after all"]},
    "stallrcpt": {"RCPT": "stall"},
}


def serve_session(listener, scenario, control):
    listener.settimeout(30)
    heard = bytearray()
    try:
        conn, _ = listener.accept()
    except OSError:
        conn = None
    listener.close()
    if conn is None:
        control.close()
        return
    script = dict(DEFAULT)
    script.update(SCENARIOS.get(scenario, {}))
    conn.settimeout(HOLD)
    state = "cmd"

    def say(key):
        reply = script[key]
        if reply == "close":
            return False
        if reply == "stall":        # silent until the client goes away
            try:
                while True:
                    data = conn.recv(65536)
                    if not data:
                        break
                    heard.extend(data)
            except OSError:
                pass
            return False
        for line in reply:
            conn.sendall(line.encode() + b"\r\n")
        return True

    try:
        alive = say("greet")
        pending = b""
        while alive:
            data = conn.recv(65536)
            if not data:
                break
            heard.extend(data)
            pending += data
            while alive and b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                text = line.rstrip(b"\r").decode("latin-1")
                verb = text.split(" ")[0].upper()
                if state == "data":
                    if text == ".":
                        state = "cmd"
                        alive = say("DOT")
                    continue
                if state == "user":
                    state = "pass" if script["LOGINUSER"][0].startswith("334") else "cmd"
                    alive = say("LOGINUSER")
                elif state == "pass":
                    state = "cmd"
                    alive = say("LOGINPASS")
                elif state == "cram":
                    state = "cmd"
                    alive = say("CRAMRESP")
                elif verb in ("EHLO", "HELO", "MAIL", "RCPT", "QUIT"):
                    alive = say(verb) and verb != "QUIT"
                elif text.upper() == "AUTH LOGIN":
                    alive = say("AUTHLOGIN")
                    if script["AUTHLOGIN"][0].startswith("334"):
                        state = "user"
                elif text.upper() == "AUTH CRAM-MD5":
                    alive = say("AUTHCRAM")
                    if script["AUTHCRAM"][0].startswith("334"):
                        state = "cram"
                elif verb == "DATA":
                    alive = say("DATA")
                    if script["DATA"] != "close" and script["DATA"][0].startswith("354"):
                        state = "data"
                else:
                    conn.sendall(b"500 5.5.2 unknown command\r\n")
    except OSError:
        pass
    finally:
        conn.close()
    try:
        control.sendall(bytes(heard))
    except OSError:
        pass
    control.close()


def control_session(control):
    control.settimeout(30)
    try:
        name = b""
        while not name.endswith(b"\n"):
            chunk = control.recv(256)
            if not chunk:
                control.close()
                return
            name += chunk
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        control.sendall(b"%d\n" % listener.getsockname()[1])
    except OSError:
        control.close()
        return
    serve_session(listener, name.strip().decode(), control)


def control_loop(port):
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port))
    server.listen(16)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=control_session, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    control_loop(int(sys.argv[1]))
