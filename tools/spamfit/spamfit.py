#!/usr/bin/python3
"""Fits the default spam rule set on labelled mail.

    spamfit.py [--folds K] [--out DIR] [--install] GENUINE[=W] ... -- SPAM[=W] ...

Every folder holds one RFC 822 mail a file (a folder may also be a file pattern with "*",
quoted); W weighs each of its mails (default 1). The mails
are scored by the engine itself through the scoring benchmark (tools/spambench.sh, without an
own address), with a rule file of candidate entries (phrases and words of subject and body,
header names and values, sender words, and the seed entries of tools/spamfit/seeds.dat) at probe
points and without significance, and with spam variables at probe values, so that the reasons
file tells which entries hit each mail with what weight, and what each built-in test found.
The fit then sets each entry's points and the built-in tests' spam variables under the
engine's arithmetic (summed points, hits of an entry counted three times at most, significance
from the points, the three-sign rule, the trash threshold of 250) by a logistic regression
with an L2 penalty on the entries scaled by their prior odds, genuine mail weighed up and
the median spam's evidence put on the threshold, prunes the entries that carry nothing,
scores again with the kept entries in their final order and fits once more.

Printed: the figures of K-fold runs (each fold's rule set made from the other folds alone, its
held-out mails scored by the engine with it) and of the set fitted on all mails, scored by the
engine: spam caught and genuine mail flagged at the trash and delete thresholds, and the spam
caught where 0.1 %, 0.5 % and 1 % of the genuine mail is flagged. Written into DIR (default
build/spamfit): spamdef.dat and spamvars.txt; --install copies the rule file to
program/defaults/def_spamdef.dat and the fitted defaults into app/spam/spamtables.cpp.
"""
import email
import email.header
import email.policy
import glob
import hashlib
import math
import multiprocessing
import os
import re
import shutil
import subprocess
import sys
import tempfile

# Folds fit side by side: one thread each.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
import numpy as np  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools", "spambench"))
import curve  # noqa: E402  the benchmark's own figures

TRASH, DELETE, MINSIGNS = 250, 500, 3
PROBE = 1000          # candidate points: a reason's points / PROBE is the entry's weight
MAXWORDS = 1700       # candidate entries of the word table (2048 slots, the rest for others)
MAXSENDERS = 300
KEEP = 1500           # entries of the shipped set at most
HITBUDGET = 40.0      # hits of the kept entries per mail on average: each costs scoring time
INNER = 10            # inner folds of the calibration
FPTARGET = 0.005      # genuine share at the trash level the calibration allows
PENALTY = 0.1         # the fit's L2 penalty is 1 / PENALTY per entry (mails weigh 1 on average)
ALPHA = 0.0005        # added to both sides' shares of an entry's mails in its prior odds
GENUINEWEIGHT = 3.0   # genuine mail weighs this much more than spam in the fit

# Built-in tests: spam variable, probe value, reason type, decoder of the probe points.
VARS = [
    ("AddrNotToMe", 1, 1, lambda p: p % 1000),
    ("AddrPerMultiRecip", 1000, 1, lambda p: p // 1000),
    ("SubjectWithBogusId", 1, 2, lambda p: p % 100),
    ("Subject8BitChars", 100, 2, lambda p: p // 100 % 100),
    ("SubjectAllUcase", 10000, 2, lambda p: p // 10000),
    ("SenderNoRealName", 2, 3, lambda p: p % 100 / 2),
    ("SenderAdddrDigits", 100, 3, lambda p: p // 100 % 100),
    ("SenderAlphaAfterDigits", 10000, 3, lambda p: p // 10000),
    ("HtmlExtImage", 1, 6, lambda p: p % 10),
    ("HtmlTagsInLink", 10, 6, lambda p: p // 10),
]
VARMAX = 300
# An entry's points at most either way: no one word outweighs the rest of a mail's evidence.
POINTS = (-120, 160)
SCALES = np.geomspace(0.2, 10, 80)   # the calibration's scales of the fitted points
# Without an own address every mail of the scoring counts as not addressed to the user: the
# not-to-me points are then the same for all and cannot be fitted, and a user's mail to
# himself never gets them. They stay at these points (the test's sign stays with them).
NOTTOME = 10

# Header fields the delivery adds (or a filter at the receiving end): never evidence.
DELIVERY = re.compile(r"^(received|delivered-to|return-path|envelope-to|x-original-to|x-spam.*|"
                      r"x-virus.*|x-uidl|status|x-status|x-keywords|lines|content-length|"
                      r"x-from-line|x-antiabuse|x-scanned.*|x-razor.*|x-pyzor.*|x-dcc.*|"
                      r"x-mailscanner.*|x-authentication-warning|x-rcpt-to|x-envelope.*|"
                      r"x-evolution.*|delivery-date|x-mozilla-status.*|date|message-id|to|cc|"
                      r"from|subject)$")
# Fields whose first words of value are candidates too.
VALUED = {"x-mailer", "user-agent", "x-mimeole", "content-type", "precedence", "x-priority",
          "x-msmail-priority", "importance", "content-transfer-encoding", "mime-version"}
TOKEN = re.compile(r"[a-z0-9]+")
STOP = set("the a an and or of to in on for is it at by be as this that with from are was "
           "you your we our i my me he she they them his her its not no but if so do have has "
           "had will can all any one".split())


class Mail:
    def __init__(self, path, spam, weight):
        self.path, self.spam, self.weight = path, spam, weight
        self.key = hashlib.sha1(path.encode()).hexdigest()


def unescape(s):
    """One level of the engine's escaped text form."""
    if "\\" not in s:
        return s
    out, i = [], 0
    while i < len(s):
        c = s[i]
        if c == "\\" and i + 1 < len(s):
            n = s[i + 1]
            if n == "x" and i + 3 < len(s):
                out.append(chr(int(s[i + 2:i + 4], 16)))
                i += 4
                continue
            out.append({"n": "\n", "t": "\t", "r": "\r", "0": "\0", "z": "\x1a"}.get(n, n))
            i += 2
            continue
        out.append(c)
        i += 1
    return "".join(out)


def reasons_of(text):
    """The reason records of a stored reasons text."""
    records = []
    for block in unescape(text).split("\n\n"):
        r = {}
        for line in block.split("\n"):
            if "=" in line and not line.startswith("#"):
                k, v = line.split("=", 1)
                r[k] = unescape(v)
        if "Type" in r:
            records.append(r)
    return records


def norm(word):
    return word.lower().replace("-", " ").strip()


# ---------------------------------------------------------------------------------------------
# Candidates

def decoded(value):
    try:
        return str(email.header.make_header(email.header.decode_header(value or "")))
    except Exception:
        return value or ""


def parts(msg):
    texts = []
    for part in msg.walk():
        if part.get_content_maintype() != "text":
            continue
        try:
            payload = part.get_payload(decode=True) or b""
        except Exception:
            payload = b""
        texts.append(payload.decode("latin-1"))
    return texts


def grams(line):
    """Words and phrases of two or three words of a line as the engine prepares it."""
    line = line.lower().replace("-", " ")
    toks = [(m.group(), m.start(), m.end()) for m in TOKEN.finditer(line)]
    out = set()
    for i, (t, s, e) in enumerate(toks):
        if len(t) >= 3 and not t.isdigit() and t not in STOP and len(t) <= 24:
            out.add(t)
        phrase, end = t, e
        for j in range(i + 1, min(i + 3, len(toks))):
            if line[end:toks[j][1]] != " ":
                break
            phrase, end = phrase + " " + toks[j][0], toks[j][2]
            words = phrase.split()
            if words[0].isdigit() or words[-1].isdigit() or words[-1] in STOP:
                break
            out.add(phrase)
    return out


def features_of(path):
    """(group, body and subject grams, header words, sender words, receiver words)."""
    with open(path, "rb") as f:
        raw = f.read()
    msg = email.message_from_bytes(raw, policy=email.policy.compat32)
    words = set()
    for text in [decoded(msg.get("Subject", ""))] + parts(msg):
        for line in text.splitlines():
            words |= grams(line)
    heads = set()
    for name, value in msg.items():
        n = name.lower()
        if DELIVERY.match(n) or not re.match(r"^[a-z0-9-]+$", n):
            continue
        heads.add(n + ":")
        if n in VALUED:
            v = " ".join(str(value).lower().split())
            first = re.match(r"[a-z0-9/.-]+", v)
            if first:
                heads.add(n + ": " + first.group())
            for cs in re.findall(r'charset="?([a-z0-9_.-]+)', v):
                heads.add("charset=" + cs)
    sender = decoded(msg.get("From", "")).lower()
    senders = {t for t in TOKEN.findall(sender) if len(t) >= 3 and not t.isdigit()}
    receivers = set()
    for h in ("To", "Cc", "Delivered-To", "X-Original-To", "Envelope-To"):
        for v in msg.get_all(h) or []:
            receivers |= set(TOKEN.findall(decoded(v).lower()))
    # A list's own name says which list, not what kind of mail: left out as well.
    for v in msg.get_all("List-Id") or []:
        name = re.search(r"<([^.>]+)", str(v))
        if name:
            receivers |= set(TOKEN.findall(name.group(1).lower()))
    domain = re.search(r"@([a-z0-9.-]+)", sender)
    group = msg.get("List-Id") or (domain.group(1) if domain else sender)
    return group.lower(), words, heads, senders, receivers


def seeds():
    """The seed entries, as (kind, word); exceptions become evidence."""
    out = []
    with open(os.path.join(ROOT, "tools", "spamfit", "seeds.dat"), encoding="latin-1") as f:
        for line in f:
            line = line.rstrip()
            if not line or line[0] in "#/[":
                continue
            fields = (line.split("|") + ["", ""])[:3]
            kind = "F" if "F" in fields[0] else "H" if "H" in fields[0] else "D"
            for w in fields[2].split(";"):
                w = w.replace("%3B", ";").replace("%3b", ";").replace("%2A", "*").strip()
                if w:
                    out.append((kind, w))
    return out


def propose(mails, feats):
    """Candidate entries in engine order: (kind, word). Each normalised word once."""
    def df(index):
        counts = {}
        for m in mails:
            g = feats[m.key][0]
            for t in feats[m.key][index]:
                c = counts.setdefault(t, [0.0, 0.0, set()])
                c[1 if m.spam else 0] += m.weight
                c[2].add(g)
        return counts

    ng = sum(m.weight for m in mails if not m.spam)
    ns = sum(m.weight for m in mails if m.spam)
    receivers = set()
    for m in mails:
        receivers |= feats[m.key][4]

    def ranked(counts, limit, minshare):
        picked = []
        for t, (g, s, groups) in counts.items():
            if ":" not in t and "=" not in t and any(w in receivers for w in t.split()):
                continue
            a, b = s / ns, g / ng
            if max(a, b) < minshare or len(groups) < 5:
                continue
            lo = math.log((a + 1.0 / ns) / (b + 1.0 / ng))
            if abs(lo) < 1.0:
                continue
            picked.append((abs(lo) * math.sqrt(max(a, b)), t))
        picked.sort(reverse=True)
        return [t for _, t in picked[:limit]]

    out, seen = [], set()

    def add(kind, w):
        n = norm(w)
        if n and n not in seen:
            seen.add(n)
            out.append((kind, w))

    seeded = seeds()
    for kind, w in seeded:
        if kind == "H":
            add("H", w)
    for w in ranked(df(2), 200, 0.01):
        add("H", w)
    body = ranked(df(1), MAXWORDS, 0.008)
    # Longer phrases first: a phrase's hit is used up before its words are tested.
    for kind, w in seeded:
        if kind == "D":
            add("D", w)
    for w in sorted(body, key=lambda t: -len(t.split())):
        add("D", w)
    # The word table's slots: the built-in entries and the character sets need a few.
    out = out[:2000]
    for kind, w in seeded:
        if kind == "F":
            add("F", w)
    for w in ranked(df(3), MAXSENDERS, 0.01):
        add("F", w)
    return out


# ---------------------------------------------------------------------------------------------
# Scoring through the engine

def rule_line(kind, points, sig, word):
    word = word.replace(";", "%3B")
    if sig == 0 and points >= 0:
        return "%s*|%d|%s" % (kind, points, word)
    return "%s|%d%s|%s" % (kind, points, "" if sig == 1 else "/%d" % sig, word)


def engine(mails, rules_text, vars_text, work):
    """Scores the mails with the rule file and spam variables: {key: (points, reasons)}."""
    folder = os.path.join(work, "mails")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for m in mails:
        shutil.copyfile(m.path, os.path.join(folder, m.key))
    rules, varsf = os.path.join(work, "rules.dat"), os.path.join(work, "vars.dat")
    with open(rules, "w", encoding="latin-1") as f:
        f.write(rules_text)
    with open(varsf, "w", encoding="latin-1") as f:
        f.write(vars_text)
    csvf, reasons = os.path.join(work, "out.csv"), os.path.join(work, "out.reasons")
    run = subprocess.run(["bash", os.path.join(ROOT, "tools", "spambench.sh"), folder, csvf, "",
                          "1", reasons, rules, varsf], capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit("scoring failed:\n" + run.stdout[-2000:] + run.stderr[-2000:])
    speed = re.search(r"mails per second (\d+)", run.stdout)
    points = {}
    with open(csvf, encoding="latin-1") as f:
        for row in f.read().splitlines()[1:]:
            name, p = row.split(",")[:2]
            points[name.strip('"')] = int(p)
    out = {}
    with open(reasons, encoding="latin-1") as f:
        for line in f:
            name, _, text = line.rstrip("\n").partition("\t")
            out[name] = (points.get(name, 0), reasons_of(text))
    return out, int(speed.group(1)) if speed else 0


def probe_vars():
    # The image divisor as the decoding reckons with it, whatever its default.
    return "".join("%s=%d\n" % (name, probe) for name, probe, _, _ in VARS) + \
        "HtmlExtImgSigificance=3\n"


class Data:
    """The weights the engine found: entry hits, built-in findings, fixed points and signs."""

    def __init__(self, mails, cands, scored):
        index = {norm(w): i for i, (_, w) in enumerate(cands)}
        self.X = np.zeros((len(mails), len(cands)))
        self.hits = np.zeros(len(cands))           # every hit, counted or not (scoring time)
        self.V = np.zeros((len(mails), len(VARS)))
        self.images = np.zeros(len(mails))         # images counted by the HTML test
        self.fixed = np.zeros(len(mails))          # points that no fit changes
        self.fixsig = np.zeros(len(mails))
        self.varsig = np.zeros((len(mails), 4))    # signs of the types 1, 2, 3 and 6 (links)
        self.exception = np.zeros(len(mails), bool)
        for r, m in enumerate(mails):
            for rec in scored[m.key][1]:
                t, p = int(rec["Type"]), int(rec.get("Points", "0") or 0)
                sig = int(rec.get("Significance", "0") or 0)
                if t == 7:
                    i = index.get(norm(rec.get("Text", "").strip("'")))
                    if i is not None:
                        self.X[r, i] += p / PROBE
                        self.hits[i] += int(rec.get("Howmany", "1") or 1)
                elif t == 8:
                    self.exception[r] = True
                elif t in (1, 2, 3, 6):
                    for k, (_, _, vt, dec) in enumerate(VARS):
                        if vt == t:
                            self.V[r, k] = dec(p)
                    if t == 6:
                        n = re.match(r"\s*(\d+)", rec.get("Why", ""))
                        many = n and "images" in rec.get("Why", "")
                        self.images[r] = int(n.group(1)) if many else 0
                        self.varsig[r, 3] = sig - self.V[r, VARNAMES.index("HtmlExtImage")]
                    else:
                        self.varsig[r, (1, 2, 3).index(t)] = sig
                else:
                    self.fixed[r] += p
                    self.fixsig[r] += sig
        self.y = np.array([1.0 if m.spam else 0.0 for m in mails])
        self.w = np.array([m.weight for m in mails])


VARNAMES = [v[0] for v in VARS]


def signs_of(points, step):
    """An entry's significance from its points: (cut, step) gives none below cut points, one
    sign per step points up to 3 above it; strong genuine evidence takes a sign away."""
    cut, step = step
    s = np.clip(np.round(points / step), 1, 3)
    s[points < cut] = 0
    s[points <= -100] = -1
    return s


def image_steps(n, div):
    return np.where(n > 0, np.minimum((np.maximum(n, 1) - 1) // div + 1, 2), 0)


def simulate(d, rows, p, v, step, div):
    """The engine's verdict arithmetic on the fitted numbers: (points, signs) of each mail."""
    X, V = d.X[rows], d.V[rows].copy()
    V[:, VARNAMES.index("HtmlExtImage")] = image_steps(d.images[rows], div)
    pts = X @ p + V @ v + d.fixed[rows]
    hit = (X > 0).astype(float)
    sig = hit @ signs_of(p, step) + d.fixsig[rows]
    # A built-in test's reason of 0 points is dropped, its signs with it.
    for k, t in enumerate((1, 2, 3)):
        tp = sum(V[:, i] * v[i] for i, (_, _, vt, _) in enumerate(VARS) if vt == t)
        sig += np.where(tp != 0, d.varsig[rows, k], 0)
    img = V[:, VARNAMES.index("HtmlExtImage")]
    links = V[:, VARNAMES.index("HtmlTagsInLink")]
    tp6 = img * v[VARNAMES.index("HtmlExtImage")] + links * v[VARNAMES.index("HtmlTagsInLink")]
    sig += np.where(tp6 != 0, img + d.varsig[rows, 3], 0)
    pts = np.trunc(pts)
    return np.where(d.exception[rows] | (sig < MINSIGNS), 0, pts), pts


def fit(d, rows, start=None, iters=30):
    """Points of the entries and values of the spam variables: a logistic fit with an
    intercept and an L2 penalty (Newton's method) on the entries' columns scaled by their prior
    odds, genuine mail weighed up; the points are scaled so that the median spam's evidence
    falls on the trash threshold. A spam variable the fit would make negative is held at 0
    and the rest fitted again. Returns the points, the variables and the fit's own weights,
    from which a fit on like rows starts."""
    X, V, y = d.X[rows], d.V[rows], d.y[rows]
    # Each entry's column is scaled by its prior odds (the log ratio of the shares of spam and
    # genuine mail it hits): the penalty then holds an entry that parts the two sides clearly
    # less than one seen on both.
    hit, spam, weight = X > 0, y > 0, d.w[rows]
    share = lambda side: (weight[side] @ hit[side]) / weight[side].sum()
    prior = np.abs(np.log((share(spam) + ALPHA) / (share(~spam) + ALPHA)))
    X = X * prior
    w = d.w[rows] * np.where(y > 0, 1.0, GENUINEWEIGHT)
    w = w / w.mean()
    nx, nv = X.shape[1], V.shape[1]
    free = np.ones(nv, bool)
    free[0] = False     # the not-to-me points stay
    while True:
        A = np.hstack([X, V[:, free], np.ones((len(rows), 1))])
        penalty = np.full(A.shape[1], 1.0 / PENALTY)
        penalty[-1] = 0
        cols = np.concatenate([np.ones(nx, bool), free, [True]])
        theta = start[cols].copy() if start is not None else np.zeros(A.shape[1])
        for _ in range(iters):
            pr = 1 / (1 + np.exp(-np.clip(A @ theta, -30, 30)))
            g = A.T @ (w * (pr - y)) + penalty * theta
            H = (A * (w * pr * (1 - pr))[:, None]).T @ A + np.diag(penalty + 1e-9)
            delta = np.linalg.solve(H, g)
            theta -= delta
            if np.max(np.abs(delta)) < 1e-5:
                break
        v = np.zeros(nv)
        v[free] = theta[nx:nx + free.sum()]
        if (v >= 0).all():
            break
        free &= v >= 0
    # The median spam's evidence (X p + V v) falls on the threshold; the calibration then
    # moves it. The intercept is no measure: with mails the fit parts well it lies near 0. The
    # built-in tests' fixed points (8-bit text, languages) are not the fit's to weigh.
    evidence = A[:, :-1] @ theta[:-1]
    scale = TRASH / max(np.median(evidence[y > 0]), 1e-3)
    v = v * scale
    v[0] = NOTTOME
    weights = np.zeros(nx + nv + 1)
    weights[cols] = theta
    return theta[:nx] * prior * scale, v, weights


def scaled(p, v, a):
    """Points and spam variables at scale a, the points held to POINTS; the not-to-me points
    stay. The bounds apply to the scaled numbers, the same for every fit whatever its own
    scale."""
    v = np.clip(np.round(v * a), 0, VARMAX)
    v[0] = NOTTOME
    return np.clip(np.round(p * a), *POINTS), v


def calibrate(d, parts):
    """Scale, sign step and image divisor that catch the most spam while at most FPTARGET of
    the genuine mail reaches the trash threshold, judged on out-of-fold scores: parts holds
    (rows, points, variables) of fits that never saw those rows."""
    y = np.concatenate([d.y[rows] > 0 for rows, _, _ in parts])
    best = None
    for div in (3, 5, 10):
        for step in [(c, st) for c in (1, 10, 25) for st in (60, 100)]:
            for a in SCALES:
                s = np.concatenate([simulate(d, rows, *scaled(p, v, a), step, div)[0]
                                    for rows, p, v in parts])
                # Mails counted as they are, not by their weights: one weighed-up mail
                # alone would outweigh the target.
                fp = np.mean(s[~y] >= TRASH)
                tp = np.mean(s[y] >= TRASH)
                if fp <= FPTARGET and (best is None or tp > best[0] + 1e-9):
                    best = (tp, a, step, div)
    return best if best else (0, SCALES[0], (25, 100), 10)


def ruleset(cands, p, step, where):
    """The rule file text: entries with points, in their engine order, under sections."""
    sig = signs_of(p, step)
    names = {"H": "header", "D": "subject and body", "F": "sender"}
    lines, section = [], None
    order = sorted(range(len(cands)), key=lambda i: (("H", "D", "F").index(cands[i][0]),
                                                     p[i] >= 0, i))
    for kind, word, pts, s in [(cands[i][0], cands[i][1], p[i], sig[i]) for i in order]:
        if pts == 0:
            continue
        sec = "%s: %s" % ("Genuine mail" if pts < 0 else "Spam", names[kind])
        if sec != section:
            lines.append("\n[%s]" % sec)
            section = sec
        lines.append(rule_line(kind, int(pts), int(s), word))
    head = HEADER % where
    return head + "\n".join(lines) + "\n"


HEADER = """#V2.400#
# Vorlithane Desktop default spam rules, fitted on labelled mail by tools/spamfit.sh (see the
# README): every entry's points were fitted to %s, scored by the
# engine itself. Made again with:
#   bash tools/spamfit.sh --install %s
#
# A line is  letters|points[/significance]|word; word; ...
#   H header lines   T To: and Cc:   F the From: line   S Subject:   B body
#   D dynamic (subject and body; more points for capitals, subject, top lines and "!")
#   M mailing-list word   X exception (the mail is not spam)   * no significance
# Without "/" a hit counts as one clear sign; a mail needs three signs to be spam.
# An entry adds the points of its first three hits in a mail at most. Earlier lines win: a
# phrase matched here is used up before later rules see its words. Negative points are
# evidence of genuine mail (list headers among them: a spammer can add those too).
"""


def vars_text(v, div):
    return "".join("%s=%d\n" % (n, x) for n, x in zip(VARNAMES, v)) + \
        "HtmlExtImgSigificance=%d\n" % div


def make_set(train, allmails, feats, work, where, log):
    """The rule file and spam variables fitted on train."""
    cands = propose(train, feats)
    log("  %d candidates (%d header, %d subject and body, %d sender)" % (
        len(cands), sum(c[0] == "H" for c in cands), sum(c[0] == "D" for c in cands),
        sum(c[0] == "F" for c in cands)))
    chosen = set(id(m) for m in train)
    rows = [i for i, m in enumerate(allmails) if id(m) in chosen]
    for rnd in range(2):
        text = HEADER % where + "[Candidates]\n" + "\n".join(
            rule_line(k, PROBE, 0, w) for k, w in cands) + "\n"
        scored, _ = engine(allmails, text, probe_vars(), work)
        d = Data(allmails, cands, scored)
        p, v, theta = fit(d, rows)
        if rnd == 0:
            # The entries that carry the most per hit, within the hit budget (hits counted
            # over all mails).
            weight = np.abs(p) * (d.X[rows] > 0).sum(axis=0) / (d.hits + 1)
            keep, spent, budget = [], 0.0, HITBUDGET * len(allmails)
            for i in np.argsort(-weight):
                # At the fit's scale, where the median spam has 250 points.
                if len(keep) < KEEP and abs(p[i]) >= 0.5 and spent + d.hits[i] <= budget:
                    keep.append(i)
                    spent += d.hits[i]
            keep.sort()
            # Engine order as the rule file writes it: by kind and side, then candidate order.
            order = sorted(keep, key=lambda i: (("H", "D", "F").index(cands[i][0]), p[i] >= 0, i))
            cands = [cands[i] for i in order]
    # Out-of-fold scores of the training mails for the calibration.
    inner = []
    for k in range(INNER):
        fold = [r for r in rows if int(allmails[r].key[8:16], 16) % INNER == k]
        rest = [r for r in rows if int(allmails[r].key[8:16], 16) % INNER != k]
        pk, vk, _ = fit(d, rest, theta)
        inner.append((fold, pk, vk))
    tp, a, step, div = calibrate(d, inner)
    log("  calibrated: scale %.2f, signs from %d points, one per %d, image divisor %d (out of "
        "fold: %.1f %% spam at the trash level)" % (a, step[0], step[1], div, tp * 100))
    p, v = scaled(p, v, a)
    return ruleset(cands, p, step, where), vars_text(v, div), (p, v, step, div, cands)


def figures(genuine, spam):
    rows = curve.curve(genuine, spam)
    out = {"trash": (curve.share(genuine, TRASH), curve.share(spam, TRASH)),
           "delete": (curve.share(genuine, DELETE), curve.share(spam, DELETE))}
    for rate in (0.001, 0.005, 0.01):
        out[rate] = curve.caught_at(rows, rate)[0]
    return out


def show(name, f, n):
    print("%-26s genuine %4d spam %4d | trash 250: genuine %.2f %%, spam %.1f %% | delete 500: "
          "genuine %.2f %%, spam %.1f %% | at 0.1/0.5/1 %% genuine: %.1f / %.1f / %.1f %% spam"
          % (name, n[0], n[1], f["trash"][0] * 100, f["trash"][1] * 100, f["delete"][0] * 100,
             f["delete"][1] * 100, f[0.001] * 100, f[0.005] * 100, f[0.01] * 100))
    sys.stdout.flush()


def install(rules, v, div):
    shutil.copyfile(rules, os.path.join(ROOT, "program", "defaults", "def_spamdef.dat"))
    src = os.path.join(ROOT, "app", "spam", "spamtables.cpp")
    with open(src) as f:
        code = f.read()
    values = dict(zip(VARNAMES, (int(x) for x in v)))
    values["HtmlExtImgSigificance"] = div
    for name, new in values.items():
        pat = re.compile(r'(\{"%s",\s*")(-?\d+)( *)(//)' % name)
        m = pat.search(code)
        if not m:
            sys.exit("no default of %s in %s" % (name, src))
        width = len(m.group(2)) + len(m.group(3))
        text = str(new)
        code = code[:m.start(2)] + text + " " * max(1, width - len(text)) + code[m.start(4):]
        if m.group(2) != text:
            print("  %s: %s -> %s" % (name, m.group(2), text))
    with open(src, "w") as f:
        f.write(code)


FOLDJOB = None


def fold_run(k):
    """Fold k of the K-fold run: (k, its mails, their scores, the log lines)."""
    mails, feats, out, where, folds = FOLDJOB
    lines = []
    test = [m for m in mails if int(m.key[:8], 16) % folds == k]
    train = [m for m in mails if int(m.key[:8], 16) % folds != k]
    lines.append("fold %d of %d: fitted on %d mails" % (k + 1, folds, len(train)))
    work = tempfile.mkdtemp(prefix="vlfold.", dir=out)
    rules, vars_, _ = make_set(train, mails, feats, work, where, lines.append)
    scored, _ = engine(test, rules, vars_, work)
    shutil.rmtree(work, ignore_errors=True)
    return k, test, {m.key: scored[m.key][0] for m in test}, lines


def main():
    args = sys.argv[1:]
    folds, out, do_install = 5, os.path.join(ROOT, "build", "spamfit"), False
    while args and args[0].startswith("--") and args[0] != "--":
        opt = args.pop(0)
        if opt == "--folds":
            folds = int(args.pop(0))
        elif opt == "--out":
            out = os.path.abspath(args.pop(0))
        elif opt == "--install":
            do_install = True
        else:
            sys.exit(__doc__)
    if "--" not in args:
        sys.exit(__doc__)
    cut = args.index("--")
    mails = []
    for arg, spam in [(a, False) for a in args[:cut]] + [(a, True) for a in args[cut + 1:]]:
        folder, _, w = arg.partition("=")
        paths = glob.glob(folder) if "*" in folder else \
            [os.path.join(folder, name) for name in os.listdir(folder)]
        for path in sorted(os.path.abspath(p) for p in paths):
            if os.path.isfile(path):
                mails.append(Mail(path, spam, float(w or 1)))
    if not any(m.spam for m in mails) or all(m.spam for m in mails):
        sys.exit("both sides need mails")
    os.makedirs(out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="vlfit.", dir=out)
    feats = {m.key: features_of(m.path) for m in mails}
    # The folders as the header names them: outside the project by their last two names.
    named = [a if not os.path.isabs(a.partition("=")[0]) or
             os.path.abspath(a).startswith(ROOT + os.sep) else
             "<corpus>/" + os.path.basename(a.partition("=")[0].rstrip("/")) +
             (("=" + a.partition("=")[2]) if "=" in a else "") for a in args]
    where = ("%d genuine and %d spam mails" % (sum(not m.spam for m in mails),
                                              sum(m.spam for m in mails)),
             " ".join("'%s'" % a if "*" in a else a for a in named))
    log = print
    counts = lambda ms: (sum(not m.spam for m in ms), sum(m.spam for m in ms))

    # K folds side by side: each fold's set made from the others, its own mails scored by the
    # engine. The first scoring builds the benchmark; the folds then run it as it is.
    engine(mails[:1], HEADER % where, probe_vars(), work)
    os.environ["SPAMBENCH_BUILT"] = "1"
    global FOLDJOB
    FOLDJOB = (mails, feats, out, where, folds)
    held = {}
    with multiprocessing.Pool(max(1, min(folds, os.cpu_count() // 2))) as pool:
        for k, test, scores, lines in pool.imap(fold_run, range(folds)):
            for line in lines:
                print(line)
            for m in test:
                held[m.key] = scores[m.key]
            f = figures([held[m.key] for m in test if not m.spam],
                        [held[m.key] for m in test if m.spam])
            show("  fold %d" % (k + 1), f, counts(test))

    log("the set on all mails")
    rules, vars_, (p, v, step, div, cands) = make_set(mails, mails, feats, work, where, log)
    rfile, vfile = os.path.join(out, "spamdef.dat"), os.path.join(out, "spamvars.txt")
    with open(rfile, "w", encoding="latin-1") as f:
        f.write(rules)
    with open(vfile, "w") as f:
        f.write(vars_)
    scored, speed = engine(mails, rules, vars_, work)
    print()
    folders = {}
    for m in mails:
        folders.setdefault((os.path.dirname(m.path), m.spam), []).append(m)
    gen = lambda src, ms: [src[m.key] if isinstance(src[m.key], int) else src[m.key][0]
                           for m in ms if not m.spam]
    spm = lambda src, ms: [src[m.key] if isinstance(src[m.key], int) else src[m.key][0]
                           for m in ms if m.spam]
    if folds:
        show("%d-fold, all folders" % folds, figures(gen(held, mails), spm(held, mails)),
             counts(mails))
    show("fitted set, all folders", figures(gen(scored, mails), spm(scored, mails)), counts(mails))
    for (folder, _), ms in sorted(folders.items()):
        label = os.path.basename(os.path.dirname(folder)) + "/" + os.path.basename(folder)
        side = "genuine" if not ms[0].spam else "spam"
        vals = (gen(held, ms) if side == "genuine" else spm(held, ms)) if folds else []
        fitted = gen(scored, ms) if side == "genuine" else spm(scored, ms)
        print("  %-30s %s %4d: at the trash level %d-fold %.2f %%, fitted %.2f %%" % (
            label[-30:], side, len(ms), folds, curve.share(vals, TRASH) * 100,
            curve.share(fitted, TRASH) * 100))
    print("entries %d, scoring speed %d mails/s (all folders in one run)" % (
        sum(1 for x in p if x != 0), speed))
    print("rule file: %s\nspam variables: %s" % (rfile, vfile))
    if do_install:
        install(rfile, v, div)
        print("installed: program/defaults/def_spamdef.dat, app/spam/spamtables.cpp")
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
