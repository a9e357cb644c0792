#!/usr/bin/env python3
"""Mails in many charsets and what python's email package reads in them.

Prints one line per mail, five tab-separated hex fields: the mail as sent, then the sender's
display name, the first recipient's name, the subject and the text a reader is shown (its
text/plain part, else its text/html part), each as windows-1252 bytes: a character that code
page lacks is "?", and bytes python cannot read in their charset stay as they are.
With "--utf8" only the UTF-8 mails are printed.
"""
import base64
import codecs
import email
import email.header
import email.policy
import email.utils
import sys


def keep_bytes(err):
    """Encoding errors: bytes that could not be decoded (surrogates) go back as they were."""
    out = b""
    for ch in err.object[err.start:err.end]:
        code = ord(ch)
        out += bytes([code - 0xDC00]) if 0xDC80 <= code <= 0xDCFF else b"?"
    return out, err.end


codecs.register_error("vl_keep", keep_bytes)


def ansi(text):
    return text.encode("cp1252", errors="vl_keep")


def head(sender, to, subject, extra):
    return (b"From: " + sender + b"\nTo: " + to + b"\nSubject: " + subject +
            b"\nDate: Mon, 5 May 2003 10:20:30 +0200\nMime-Version: 1.0\n" + extra)


def b_word(charset, data):
    return b"=?" + charset.encode() + b"?B?" + base64.b64encode(data) + b"?="


def mails():
    """(UTF-8 mail, the mail as sent) for each mail."""
    u = lambda s: s.encode("utf-8")
    yield True, head(b"=?utf-8?Q?J=C3=BCrgen_M=C3=BCller?= <jm@x.test>",
                     b_word("UTF-8", u("Bj\u00f6rn")) + b" <u@home.test>",
                     b"=?utf-8?Q?Gr=C3=BC=C3=9Fe_aus_M=C3=BCnchen?=",
                     b"Message-Id: <q8@x.test>\nContent-Type: text/plain; charset=utf-8\n"
                     b"Content-Transfer-Encoding: 8bit\n\n" + u("Caf\u00e9 am Marienplatz, 5 \u20ac.\n"))
    # A character split between two words of one charset; 38 characters in 43 bytes: the
    # pop-up cuts a subject after 40 characters.
    subject = u("\u00dcberweisung \u2013 jetzt best\u00e4tigen, J\u00fcrgen")
    yield True, head(b_word("UTF-8", u("Jos\u00e9 Garc\u00eda")) + b" <jg@x.test>", b"u@home.test",
                     b_word("UTF-8", subject[:14]) + b"\n " + b_word("utf-8", subject[14:]),
                     b"Message-Id: <qp@x.test>\nContent-Type: text/plain; charset=\"UTF-8\"\n"
                     b"Content-Transfer-Encoding: quoted-printable\n\n"
                     b"Sch=C3=B6ne Gr=C3=BC=C3=9Fe =E2=80=93 =E2=\n=80=9ESmart=E2=80=9C =E6=97=A5\n")
    yield True, head(b_word("utf-8", u("Zo\u00eb Kr\u00fcger")) + b" <zoe@x.test>", b"u@home.test",
                     b_word("utf-8", u("\u00a1Hola se\u00f1or!")),
                     b"Message-Id: <b64@x.test>\nContent-Type: text/plain; charset=utf-8\n"
                     b"Content-Transfer-Encoding: base64\n\n" +
                     base64.encodebytes(u("\u00a1Hola se\u00f1or! \u0141\u00f3d\u017a\n")))
    yield True, head(b"=?utf-8?q?Ren=C3=A9e?= <renee@x.test>", b"u@home.test",
                     b"=?utf-8?Q?Men=C3=BC?= der Woche",
                     b"Message-Id: <alt@x.test>\n"
                     b"Content-Type: multipart/alternative; boundary=\"alt\"\n\n"
                     b"--alt\nContent-Type: text/plain; charset=utf-8\n"
                     b"Content-Transfer-Encoding: quoted-printable\n\nSuppe: Kn=C3=B6del\n"
                     b"--alt\nContent-Type: text/html; charset=utf-8\n\n<p>Suppe: Kn\xc3\xb6del</p>\n"
                     b"--alt--\n")
    # Spam, for a rule word "pillen".
    yield True, head(b"=?utf-8?Q?Gl=C3=BCcks_K=C3=B6nig?= <king@bad.test>", b"u@home.test",
                     b_word("utf-8", u("G\u00fcnstige Pillen f\u00fcr dich")),
                     b"Message-Id: <spam@bad.test>\nContent-Type: text/plain; charset=utf-8\n"
                     b"Content-Transfer-Encoding: 8bit\n\n" + u("Pillen kaufen, sofort \u2192 hier\n"))
    yield False, head(b"=?iso-8859-15?q?Fran=E7ois?= <fr@x.test>", b"u@home.test",
                      b"=?ISO-8859-15?Q?Preis_=A4_20?=",
                      b"Message-Id: <l9@x.test>\nContent-Type: text/plain; charset=iso-8859-15\n"
                      b"Content-Transfer-Encoding: quoted-printable\n\n=A4 und =BD\n")
    yield False, head(b"=?windows-1250?Q?Ji=F8=ED_Dvo=F8=E1k?= <jd@x.test>", b"u@home.test",
                      b"=?windows-1250?Q?P=F8=EDli=9A_=9Elu=9Dou=E8k=FD?=",
                      b"Message-Id: <cz@x.test>\nContent-Type: text/plain; charset=windows-1250\n"
                      b"Content-Transfer-Encoding: 8bit\n\n" + "K\u016f\u0148 \u00fap\u011bl \u010f\u00e1belsk\u00e9 \u00f3dy\n".encode("cp1250"))
    yield False, head(b_word("KOI8-R", "\u041f\u0440\u0438\u0432\u0435\u0442".encode("koi8-r")) +
                      b" <ru@x.test>", b"u@home.test", b"=?koi8-r?Q?=F0=D2=C9=D7=C5=D4?= mir",
                      b"Message-Id: <ru@x.test>\nContent-Type: text/plain; charset=koi8-r\n\n" +
                      "\u041f\u0440\u0438\u0432\u0435\u0442, 2003\n".encode("koi8-r"))
    yield False, head(b_word("Shift_JIS", "\u65e5\u672c\u8a9e".encode("shift_jis")) + b" <jp@x.test>",
                      b"u@home.test", b_word("shift_jis", "\u65e5\u672c\u8a9e test".encode("shift_jis")),
                      b"Message-Id: <jp@x.test>\nContent-Type: text/plain; charset=Shift_JIS\n"
                      b"Content-Transfer-Encoding: 8bit\n\n" + "\u65e5\u672c\u8a9e text\n".encode("shift_jis"))
    yield False, head(b_word("GB2312", "\u8d75\u4e09".encode("gb2312")) + b" <cn@x.test>", b"u@home.test",
                      b_word("gb2312", "\u4f60\u597d".encode("gb2312")) + b" GB",
                      b"Message-Id: <cn@x.test>\nContent-Type: text/plain; charset=gb2312\n"
                      b"Content-Transfer-Encoding: base64\n\n" +
                      base64.encodebytes("\u4f60\u597d, world\n".encode("gb2312")))
    yield False, head(b"=?x-unknown?Q?=E9t=E9?= <unk@x.test>", b"u@home.test",
                      b"=?x-unknown?Q?caf=C3=A9?=",
                      b"Message-Id: <unk@x.test>\nContent-Type: text/plain; charset=x-unknown\n"
                      b"Content-Transfer-Encoding: 8bit\n\nna\xc3\xafve \xe9t\xe9\n")
    yield False, head(b"Bad Bytes <bad@x.test>", b"u@home.test", b"invalid UTF-8",
                      b"Message-Id: <bad@x.test>\nContent-Type: text/plain; charset=utf-8\n"
                      b"Content-Transfer-Encoding: 8bit\n\ncaf\xe9 cr\xe8me \xc3\xa9\n")


def decoded(data, charset):
    """data read in charset as windows-1252 bytes; data itself when python cannot read it."""
    try:
        return ansi(data.decode(charset or "ascii"))
    except (LookupError, UnicodeDecodeError):
        return data


def words(value):
    """A header value with its encoded words decoded (email.header joins adjacent words of
    one charset first)."""
    return b"".join(decoded(data if isinstance(data, bytes) else data.encode("ascii"), charset)
                    for data, charset in email.header.decode_header(value))


def name(value):
    display, address = email.utils.parseaddr(value)
    return words(display) if display else address.encode("ascii")


def text_of(raw):
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    part = msg.get_body(("plain", "html"))
    return decoded(part.get_payload(decode=True), part.get_content_charset() or msg.get_content_charset())


def main():
    only_utf8 = "--utf8" in sys.argv[1:]
    for utf8, raw in mails():
        if only_utf8 and not utf8:
            continue
        msg = email.message_from_bytes(raw)
        fields = [raw, name(msg["From"]), name(msg["To"]), words(msg["Subject"]), text_of(raw)]
        print("\t".join(f.hex() for f in fields))


if __name__ == "__main__":
    main()
