#!/usr/bin/env python3
"""The poll benchmark's peer side: fills a Maildir with generated mails, and times python's
poplib and imaplib doing the poll's own commands one at a time on one connection.

  pollpeer.py fill <maildir> <n>
  pollpeer.py pop3|imap <port> <user> <password> headers|body|listing
Prints "seconds=<s>" for the timed run.
"""
import imaplib
import os
import poplib
import random
import sys
import time

FROMS = [
    '"List, News" <news@list.example.com>',
    '"<Karen Duarte" <karen@example.com>',
    '"Books@Books"@example.com',
    '=?ISO-8859-1?Q?J=FCrgen_M=FCller?= <jm@example.de>',
    '=?utf-8?B?R3LDvMOfZQ==?= <gruss@example.de>',
    'plain{n}@example.org (Plain Sender)',
    'Shop Team <shop{n}@shop.example.net>',
    'undisclosed-recipients:;',
]
SUBJECTS = [
    'Weekly news {n}',
    '=?utf-8?Q?Gr=C3=BC=C3=9Fe_aus_M=C3=BCnchen?= {n}',
    '=?ISO-2022-JP?Q?=1B$B$3$s$K$A$O=1B(B?= {n}',
    '=?UTF-8?B?w7xiZXI=?= =?UTF-8?B?w7xiZXI=?= {n}',
    'Re: your order {n}\n\tand a long folded line that goes on',
    '[list] discussion of item {n}',
]
DATES = [
    'Mon, 5 May 2003 10:20:30 +0200',
    '29 Aug 2002 11:19:27 -0400',
    'Wed,29 May 2002 17:51:47 +0800',
    'Fri, 30 Aug 02 09:08:07 GMT',
    'Tue, 14 Oct 2025 08:00:00 +0000 (UTC)',
]


def mail(n, rnd):
    hops = rnd.randint(2, 6)
    head = ['Return-Path: <bounce{}@list.example.com>'.format(n)]
    for h in range(hops):
        head.append('Received: from relay{0}.example.net (relay{0}.example.net [192.0.2.{1}])\n'
                    '\tby mx{0}.example.com with ESMTP id {2:08X};\n\t{3}'
                    .format(h, (n + h) % 250, n * 31 + h, DATES[0]))
    head.append('From: ' + FROMS[n % len(FROMS)].format(n=n))
    head.append('To: "Bench User" <bench@home.example>')
    head.append('Subject: ' + SUBJECTS[n % len(SUBJECTS)].format(n=n))
    head.append('Date: ' + DATES[n % len(DATES)])
    head.append('Message-ID: <{}.{}@mail.example.com>'.format(n, rnd.randint(0, 1 << 30)))
    head.append('MIME-Version: 1.0')
    head.append('Content-Type: text/plain; charset="utf-8"')
    head.append('Content-Transfer-Encoding: 8bit')
    head.append('X-Mailer: Bench Mailer 1.{}'.format(n % 10))
    # sizes: most a few KB, some tens of KB, a few large
    r = rnd.random()
    size = rnd.randint(800, 6000) if r < 0.7 else rnd.randint(6000, 40000) if r < 0.95 else \
        rnd.randint(40000, 200000)
    line = 'The quick brown fox jumps over the lazy dog, line {:06d} of mail {}.'
    body, i = [], 0
    while sum(len(b) + 1 for b in body) < size:
        body.append(line.format(i, n) if i % 97 else '.a line that begins with a dot')
        i += 1
    text = '\n'.join(head) + '\n\n' + '\n'.join(body) + '\n'
    return text.replace('\n', '\r\n').encode('utf-8')


def fill(maildir, n):
    rnd = random.Random(5)
    for sub in ('cur', 'new', 'tmp'):
        os.makedirs(os.path.join(maildir, sub), exist_ok=True)
    base = int(time.time()) - n
    for i in range(n):
        data = mail(i, rnd)
        name = '{}.M{}P1.bench,S={}:2,'.format(base + i, i, len(data))
        with open(os.path.join(maildir, 'cur', name), 'wb') as f:
            f.write(data)


def pop3(port, user, password, mode):
    t = time.perf_counter()
    c = poplib.POP3('127.0.0.1', port)
    c.user(user)
    c.pass_(password)
    c.stat()
    c.stat()                                    # the listing's own STAT
    listing = c.uidl()[1]
    if mode != 'listing':
        lines = 0 if mode == 'headers' else 8192 // 60
        for entry in listing:
            i = int(entry.split()[0])
            c.list(i)
            c.uidl(i)
            c.top(i, 30)
            c.top(i, lines)
    c.quit()
    return time.perf_counter() - t


def imap(port, user, password, mode):
    t = time.perf_counter()
    c = imaplib.IMAP4('127.0.0.1', port)
    c.login(user, password)
    c.select('INBOX')
    numbers = c.search(None, 'ALL')[1][0].split()
    for n in reversed(numbers):
        c.fetch(n, '(UID FLAGS)')
    if mode != 'listing':
        for n in reversed(numbers):
            c.fetch(n, '(RFC822.SIZE)')
            c.fetch(n, '(BODY.PEEK[HEADER])')
            c.fetch(n, '(FLAGS)')
            c.fetch(n, '(UID)')
            if mode == 'body':
                c.fetch(n, '(BODY.PEEK[TEXT]<0.8192>)')
    c.logout()
    return time.perf_counter() - t


def main():
    if sys.argv[1] == 'fill':
        fill(sys.argv[2], int(sys.argv[3]))
        return
    run = pop3 if sys.argv[1] == 'pop3' else imap
    print('seconds={:.3f}'.format(run(int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5])))


if __name__ == '__main__':
    main()
