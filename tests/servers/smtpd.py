#!/usr/bin/python3
"""Test SMTP server: aiosmtpd with AUTH LOGIN, PLAIN and CRAM-MD5.

Every received mail is written to the spool folder as <n>.eml (the data exactly as received,
after the server undid dot-stuffing) and <n>.json (envelope sender, recipients, login).
A sender or recipient whose local part begins with "reject" is refused with 550.
With --login-only the server names itself vl-smtp-login and offers AUTH LOGIN alone.
Usage: smtpd.py [--login-only] [HOST:]PORT SPOOL USER:PASSWORD...   (HOST defaults to 127.0.0.1)
"""
import asyncio, base64, hashlib, hmac, json, os, sys, time
from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword, SMTP

args = sys.argv[1:]
login_only = args[:1] == ["--login-only"]
if login_only:
    args = args[1:]
host, _, port = args[0].rpartition(":")
host, port = host or "127.0.0.1", int(port)
spool, creds = args[1], dict(c.split(":", 1) for c in args[2:])
os.makedirs(spool, exist_ok=True)
counter = [0]


class Handler:
    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if address.lower().startswith("reject"):
            return "550 5.7.1 <%s>: sender refused" % address
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower().startswith("reject"):
            return "550 5.1.1 <%s>: no such user here" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        counter[0] += 1
        base = os.path.join(spool, "%04d" % counter[0])
        with open(base + ".eml.tmp", "wb") as f:
            f.write(envelope.original_content or envelope.content)
        meta = {"mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos,
                "login": login_name(session.auth_data)}
        with open(base + ".json", "w") as f:
            json.dump(meta, f)
        os.rename(base + ".eml.tmp", base + ".eml")
        return "250 OK queued"

    async def auth_CRAM__MD5(self, server, args):
        challenge = "<%d.%d@vl-test>" % (os.getpid(), time.time_ns())
        reply = await server.challenge_auth(base64.b64encode(challenge.encode()).decode(), encode_to_b64=False)
        if reply is None or not isinstance(reply, bytes):
            return AuthResult(success=False, handled=False)
        try:
            user, digest = reply.decode().rsplit(" ", 1)
        except ValueError:
            return AuthResult(success=False, handled=False)
        want = hmac.new(creds.get(user, "\0").encode(), challenge.encode(), hashlib.md5).hexdigest()
        ok = user in creds and hmac.compare_digest(want, digest)
        return AuthResult(success=ok, handled=False, auth_data=user.encode() if ok else None)


def login_name(data):
    if isinstance(data, bytes):
        return data.decode()
    return data if isinstance(data, str) else None


def authenticator(server, session, envelope, mechanism, auth_data):
    if isinstance(auth_data, LoginPassword):
        user, pw = auth_data.login.decode(), auth_data.password.decode()
        if creds.get(user) == pw:
            return AuthResult(success=True, auth_data=user)
    return AuthResult(success=False, handled=False)


class Server(Controller):
    def factory(self):
        return SMTP(self.handler, hostname="vl-smtp-login" if login_only else "vl-smtp-test",
                    authenticator=authenticator, auth_require_tls=False, auth_required=False,
                    decode_data=False,
                    auth_exclude_mechanism=["PLAIN", "CRAM-MD5"] if login_only else [])


c = Server(Handler(), hostname=host, port=port)
c.start()
try:
    while True:
        time.sleep(3600)
finally:
    c.stop()
