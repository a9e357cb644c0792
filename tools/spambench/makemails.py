#!/usr/bin/env python3
"""Writes mails of real size and shape for the scoring benchmark: a genuine and a spam folder
(one RFC 822 mail a file), made from the labelled set of the tests (tests/app/spam/labelled)
with the header a delivered mail carries (a chain of Received lines, signatures,
authentication results) and, for a share of the genuine ones, HTML newsletters of 20-100 kB.

    makemails.py <out folder> [genuine count] [spam count] [seed]

The counts default to 4150 and 1900, the share of a mailbox the benchmark is measured on.
"""
import os
import random
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
LABELLED = os.path.join(ROOT, "tests", "app", "spam", "labelled")


def read_set(side):
    folder = os.path.join(LABELLED, side)
    mails = []
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            mails.append((name, f.read().decode("latin-1")))
    return mails


def delivery_header(r, n):
    """What servers add on the way: Received lines, DKIM and ARC signatures, results."""
    hops = []
    for k in range(r.randint(3, 7)):
        ip = ".".join(str(r.randint(1, 223)) for _ in range(4))
        hops.append("Received: from mx%d.relay%d.test (mx%d.relay%d.test [%s])\n"
                    "\tby mail%d.vl.test (Postfix) with ESMTPS id %X\n"
                    "\tfor <robin.berg@vl.test>; Mon, 14 Dec 2026 %02d:%02d:%02d +0000\n"
                    % (k, n % 97, k, n % 97, ip, k, r.getrandbits(40), r.randint(0, 23),
                       r.randint(0, 59), r.randint(0, 59)))
    sig = "".join(r.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
                  for _ in range(r.choice((344, 172))))
    lines = ["\n\t " + sig[i:i + 70] for i in range(0, len(sig), 70)]
    dkim = ("DKIM-Signature: v=1; a=rsa-sha256; c=relaxed/relaxed; d=relay%d.test; s=s%d;\n"
            "\th=from:to:subject:date:message-id:mime-version; bh=%s=;\n\tb=%s\n"
            % (n % 97, n % 5, sig[:43], "".join(lines)))
    auth = ("Authentication-Results: mail0.vl.test; dkim=pass header.d=relay%d.test;\n"
            "\tspf=pass smtp.mailfrom=relay%d.test; dmarc=pass header.from=relay%d.test\n"
            "X-Spam-Checked: yes\nReturn-Path: <bounce-%d@relay%d.test>\n"
            % (n % 97, n % 97, n % 97, n, n % 97))
    return "".join(hops) + dkim + auth


def newsletter(r, n):
    """An HTML newsletter of 20-100 kB: layout tables, remote images, a plain part."""
    shop = r.choice(["Fjordline Outdoor", "Northwind Books", "Skyline Travel", "Harbour Deli",
                     "Cedar Home", "Pixel Store", "Green Thumb Garden", "City Theatre"])
    dom = shop.lower().replace(" ", "") + ".test"
    words = ("warm light new classic winter summer organic handmade best seller colour size "
             "fit comfort travel city weekend family price week offer collection design "
             "quality recycled favourite season gift idea").split()
    target = r.randint(20000, 100000)
    head = ("From: %s <news@%s>\nTo: robin.berg@vl.test\nSubject: %s\n"
            "Date: Sat, 12 Dec 2026 07:30:00 +0100\nMessage-ID: <nl-%d@%s>\nMIME-Version: 1.0\n"
            "List-Id: <news.%s>\nList-Unsubscribe: <https://%s/u?id=%d>\n"
            "List-Unsubscribe-Post: List-Unsubscribe=One-Click\nFeedback-ID: %d:nl:esp\n"
            "Content-Type: multipart/alternative; boundary=\"b%d\"\n\n"
            % (shop, dom, r.choice(["Our winter picks", "New this week", "Weekend deals",
                                     "Your December newsletter", "Up to 30% off"]),
               n, dom, dom, dom, n, n, n))
    plain = ["--b%d\nContent-Type: text/plain; charset=utf-8\n\n" % n]
    html = ["--b%d\nContent-Type: text/html; charset=utf-8\n\n<!DOCTYPE html>\n<html><head>"
            "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n"
            "<style>body{margin:0;padding:0}table{border-collapse:collapse}img{border:0;"
            "display:block}.pre{display:none;font-size:1px;max-height:0;overflow:hidden}"
            "</style></head>\n<body bgcolor=\"#eeeeee\">\n<div class=\"pre\" style=\"display:"
            "none;font-size:1px;color:#eeeeee\">News from %s</div>\n<center><table width=\"100%%\""
            " bgcolor=\"#eeeeee\"><tr><td align=\"center\"><table width=\"600\" bgcolor=\"#ffffff\">"
            "\n<tr><td><a href=\"https://%s/?utm_source=nl\"><img src=\"http://img.%s/logo.png\" "
            "width=\"200\" alt=\"%s\"></a></td></tr>\n" % (n, shop, dom, dom, shop)]
    size = len(head)
    k = 0
    while size < target:
        name = " ".join(r.choice(words).capitalize() for _ in range(2))
        text = " ".join(r.choice(words) for _ in range(r.randint(12, 30))).capitalize() + "."
        price = "%d.%02d" % (r.randint(5, 300), r.choice((0, 90, 95)))
        plain.append("%s - %s\n%s\nhttps://%s/p/%d\n\n" % (name, price, text, dom, k))
        block = ("<tr><td style=\"padding:0 30px;\"><table width=\"100%%\" border=\"0\" "
                 "cellpadding=\"0\" cellspacing=\"0\"><tr>\n<td width=\"260\" valign=\"top\" "
                 "style=\"padding:10px 0;\"><a href=\"https://%s/p/%d?utm_source=nl&amp;"
                 "utm_campaign=%d\"><img src=\"http://img.%s/p/%d.jpg\" width=\"260\" "
                 "height=\"200\" alt=\"%s\" style=\"display:block;border:0;width:100%%;\"></a>"
                 "</td>\n<td width=\"20\" style=\"font-size:0;line-height:0;\">&nbsp;</td>\n"
                 "<td width=\"260\" valign=\"top\" style=\"font-family:Arial,sans-serif;"
                 "font-size:14px;line-height:20px;color:#333333;\"><h3 style=\"margin:0 0 6px 0;"
                 "font-size:18px;\">%s</h3>\n<p style=\"margin:0 0 10px 0;\">%s</p>\n<p style=\""
                 "font-size:20px;font-weight:bold;color:#c0392b;\">%s</p>\n<table border=\"0\">"
                 "<tr><td bgcolor=\"#2a7ae2\" style=\"border-radius:4px;\"><a href=\"https://%s/"
                 "p/%d\" style=\"display:inline-block;padding:10px 18px;color:#ffffff;\">Shop now"
                 "</a></td></tr></table>\n</td></tr></table></td></tr>\n<tr><td height=\"1\" "
                 "bgcolor=\"#e5e5e5\" style=\"font-size:0;line-height:0;\">&nbsp;</td></tr>\n"
                 % (dom, k, n, dom, k, name, name, text, price, dom, k))
        html.append(block)
        size += len(block) + len(plain[-1])
        k += 1
    plain.append("View in your browser: https://%s/v/%d\nUnsubscribe: https://%s/u?id=%d\n\n"
                 % (dom, n, dom, n))
    html.append("<tr><td align=\"center\" style=\"font-size:12px;color:#777777;\">You are "
                "receiving this email because you signed up at %s.<br><a href=\"https://%s/pref\">"
                "Manage your preferences</a> | <a href=\"https://%s/u?id=%d\">Unsubscribe</a>"
                "<img src=\"http://track.%s/o/%d.gif\" width=\"1\" height=\"1\"></td></tr>\n"
                "</table></td></tr></table></center></body></html>\n\n--b%d--\n"
                % (dom, dom, dom, n, dom, n, n))
    return head + "".join(plain) + "".join(html)


def varied(r, text, n):
    """A labelled mail as another delivery: its header behind the servers' lines, its body
    repeated now and then (longer threads and digests)."""
    header, _, body = text.partition("\n\n")
    header = header.replace("Message-ID: <", "Message-ID: <%d." % n, 1)
    if "text/plain" in header and r.random() < 0.25:
        body = body + ("\n> " + body.replace("\n", "\n> ")) * r.randint(1, 3)
    return delivery_header(r, n) + header + "\n\n" + body


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    genuine = int(sys.argv[2]) if len(sys.argv) > 2 else 4150
    spam = int(sys.argv[3]) if len(sys.argv) > 3 else 1900
    r = random.Random(int(sys.argv[4]) if len(sys.argv) > 4 else 1)
    sides = {"genuine": (genuine, read_set("genuine")), "spam": (spam, read_set("spam"))}
    total = 0
    for side, (count, mails) in sides.items():
        folder = os.path.join(out, side)
        os.makedirs(folder, exist_ok=True)
        for n in range(count):
            if side == "genuine" and r.random() < 0.3:
                name, text = "newsletter", newsletter(r, n)
                text = delivery_header(r, n) + text
            else:
                name, text = r.choice(mails)
                text = varied(r, text, n)
            data = text.replace("\n", "\r\n").encode("latin-1")
            total += len(data)
            with open(os.path.join(folder, "%05d-%s" % (n, name.replace(".eml", "") + ".eml")),
                      "wb") as f:
                f.write(data)
    print("%d genuine and %d spam mails, %.1f MB, in %s" % (genuine, spam, total / 1e6, out))


if __name__ == "__main__":
    main()
