#!/usr/bin/python3
"""Test SMTP server for sender verification: aiosmtpd that answers RCPT with 550 for local
parts beginning with "nobody" and 250 for every other address, and takes no mail.

Each command of a session is appended to the transcript file, one line each, "QUIT" included;
a session's lines are written together at its QUIT, so sessions at the same time don't mix.
Usage: verifysmtpd.py HOST:PORT TRANSCRIPT
"""
import asyncio, sys
from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP

host, _, port = sys.argv[1].rpartition(":")
transcript = sys.argv[2]


def note(session, line):
    lines = getattr(session, "vl_lines", [])
    session.vl_lines = lines
    lines.append(line)
    if line == "QUIT":
        with open(transcript, "a") as f:
            f.write("".join(l + "\n" for l in lines))
        lines.clear()


class Handler:
    async def handle_HELO(self, server, session, envelope, hostname):
        note(session, "HELO " + hostname)
        session.host_name = hostname
        return "250 {}".format(server.hostname)

    async def handle_MAIL(self, server, session, envelope, address, options):
        note(session, "MAIL FROM:" + (address if address.startswith("<") else "<%s>" % address))
        envelope.mail_from = address
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, options):
        note(session, "RCPT TO:<%s>" % address)
        if address.lower().startswith("nobody"):
            return "550 5.1.1 mailbox unavailable"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        return "554 no mail taken here"

    async def handle_QUIT(self, server, session, envelope):
        note(session, "QUIT")
        return "221 Bye"


controller = Controller(Handler(), hostname=host, port=int(port), server_hostname="verify.vltest")
controller.start()
try:
    asyncio.new_event_loop().run_forever()
finally:
    controller.stop()
