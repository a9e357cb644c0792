// Scoring: the run over a mail list and the line walk of one mail.
#include "app/spam/spamcheck.h"
#include <limits.h>
#include <string.h>
#include <algorithm>
#include <string>
#include <vector>
#include "app/mail/mailformat.h"
#include "app/mail/mailrecord.h"
#include "app/spam/spamreason.h"
#include "app/spam/trevisk.h"
#include "ids/spam.h"
#include "lib/core/harvo.h"
#include "lib/core/html.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"

namespace
{
    const char* Safe(const char* s);

    // Replace("\r\n", "\n"), Replace("\t", " ") and Replace("\n ", " ") one after the other,
    // in one pass in place: like them it changes nothing past the first NUL.
    void UnfoldHeader(STRING& header)
    {
        int n = header.Length();
        if (n == 0)
            return;
        char* const s = header[0];
        const char* nul = FindByte(s, 0, n);
        const int m = nul ? (int)(nul - s) : n;
        int w = 0, pending = 0;     // pending: a "\n" held back until the next byte is seen
        for (int r = 0; r < m;) {
            char c = s[r];
            if (c == '\r' && r + 1 < m && s[r + 1] == '\n') {
                c = '\n';
                r += 2;
            } else {
                r++;
            }
            if (c == '\t')
                c = ' ';
            if (pending) {
                pending = 0;
                if (c == ' ') {
                    s[w++] = ' ';
                    continue;
                }
                s[w++] = '\n';
            }
            if (c == '\n')
                pending = 1;
            else
                s[w++] = c;
        }
        if (pending)
            s[w++] = '\n';
        if (w == m)
            return;
        memmove(s + w, s + m, n - m);
        header.Make(w + n - m, s);
    }
}

STRING SpamText(int id)
{
    return OSYS::GetStringFromResource(id, gLangModule);
}

void SPAMENGINE::TakeLock()
{
    if (App.OnUiThread())
        Lock.WinRequest();
    else
        Lock.Request();
}

int SPAMENGINE::SpamFilter(HASH& account, HASHLIST& mails, LONG session)
{
    int on = App.GetSettingInt("SpamFilterDisabled") == 0 && account["DoSpamFilter"].AsInt() != 0;
    int handle = account["@Handle"].AsInt();
    int count = mails.NumItems();
    logit("APP::SpamFilter mailhash has %d items\n", count);
    TakeLock();
    if (on && (session == 0 || session != CheckedSession))
        Rules.LoadSpamdef(App);
    if (on)
        CheckedSession = session;
    STRING status = SpamText(IDS_SPAM_CHECKING);
    int rescore = Rescore != 0;
    int scored = 0, total = 0;
    for (int i = 0; i < count; i++) {
        HASH* mail = mails.Get(i);
        if (!mail)
            continue;
        STRING reasons;
        int points = 0, fresh = 0;
        STRING stored = mail->Exists("X-SpamPoints") ? STRING((*mail)["X-SpamPoints"]) : STRING("");
        if (on && (rescore || (stored.NotNull() && strcmp(stored, "-1") == 0))) {
            STRING header = (*mail)["X-Transport"];
            const STRING& body = (*mail)["Body"];
            STRING text, html, sent;
            // Converted only where no character is lost: the "?" of a character the code
            // page lacks would spell rule words ("???"); such text is scored as sent.
            GetMailTexts(header, body, text, html, &sent, 1);
            if (text.Pos("<!--") >= 0)
                text = RemoveHtmlComments(text);
            if (sent.Pos("<!--") >= 0)
                sent = RemoveHtmlComments(sent);
            UnfoldHeader(header);
            STRING progress = status;
            progress.AppendFormat(" %d/%d", i + 1, count);
            App.ShowAccountStatus(handle, progress);
            points = SpamCheckMessage(account, header, text, html, &reasons, handle, status,
                                      sent.NotNull() ? &sent : NULL);
            fresh = 1;
            scored++;
        } else if (on) {
            points = stored.NotNull() ? stored.AsInt() : 0;
        }
        STRING subject = (*mail)["Subject"];
        (*mail)["X-SpamPoints"] = STRING(points);
        // A mail scored now never keeps the reasons of an earlier scoring.
        if (fresh || reasons.Length() > 0) {
            if (reasons.IsNull())
                reasons = "";
            (*mail)["X-SpamReason"] = reasons;
        }
        logit("APP::SpamFilter mail %s gets %d points\n", Safe(subject), points);
        total += points;
    }
    InterlockedExchange(&Rescore, 0);
    ReleaseLock();
    logit("APP::SpamFilter done, total msgs %d, total points %d\n", scored, total);
    return count;
}

namespace
{
    const char* Safe(const char* s) { return s ? s : ""; }
    char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? (char)(c + 32) : c; }
    enum
    {
        SIGN_BANG = 1, SIGN_DOLLAR = 2, SIGN_DASH = 4, SIGN_SPACE = 8, SIGN_TAB = 16, SIGN_AMP = 32,
        SIGN_NUL = 64
    };
    const struct SIGNS
    {
        unsigned char Of[256];
        SIGNS() : Of()
        {
            Of['!'] = SIGN_BANG;
            Of['$'] = SIGN_DOLLAR;
            Of['-'] = SIGN_DASH;
            Of[' '] = SIGN_SPACE;
            Of['\t'] = SIGN_TAB;
            Of['&'] = SIGN_AMP;
            Of[0] = SIGN_NUL;
        }
    } Signs;
    int StartsWith(const char* line, const char* prefix) { return PrefixICmp(line, prefix) == 0; }
    // Whether the n bytes at line, up to their first NUL, are the marker.
    int IsHtmlMarker(const char* line, int n)
    {
        const int m = (int)strlen(SPAM_HTMLMARKER);
        return n >= m && memcmp(line, SPAM_HTMLMARKER, m) == 0 && (n == m || line[m] == 0);
    }

    // The entity at text (its "&") when it stands for a blank: its length, else 0.
    int BlankEntity(const char* text, const char* end)
    {
        const char* p = text + 1;
        if (p < end && *p == '#') {
            p++;
            int hex = p < end && (*p == 'x' || *p == 'X');
            if (hex)
                p++;
            long v = 0;
            int digits = 0;
            for (; p < end && digits < 8; p++, digits++) {
                char c = *p;
                int d = c >= '0' && c <= '9' ? c - '0'
                        : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
                if (d < 0)
                    break;
                v = v * (hex ? 16 : 10) + d;
            }
            if (!digits || p >= end || *p != ';')
                return 0;
            int blank = v == 9 || v == 32 || v == 160 || v == 8194 || v == 8195 || v == 8201 ||
                        v == 8239;
            return blank ? (int)(p + 1 - text) : 0;
        }
        const char* names[] = {"nbsp;", "ensp;", "emsp;", "thinsp;"};
        for (const char* n : names) {
            int len = (int)strlen(n);
            if (end - p >= len && _strnicmp(p, n, len) == 0)
                return len + 1;
        }
        return 0;
    }

    void AddReason(REASONBUILDER& reasons, const char* source, int type, int points,
                   int significance, const STRING& text, const STRING& why)
    {
        reasons.Add(source, type, points, significance, text, why, NULL);
    }

    // The number that starts a "X-SpamAssassin: " value; -1 when it is none or negative.
    int AssassinValue(const char* value)
    {
        while (*value == ' ' || *value == '\t')
            value++;
        if (*value < '0' || *value > '9')
            return -1;
        long v = 0;
        for (; *value >= '0' && *value <= '9'; value++)
            if (v < 1000000)
                v = v * 10 + (*value - '0');
        return (int)v;
    }

    // Whether a friend or other exception entry of the sender table names the parsed sender
    // address: the whole address ("a@b.example"), its domain ("@b.example") or a domain it
    // lies under ("b.example"). Never a text elsewhere on the "From:" line.
    int ExceptionNames(const STRING& word, const STRING& address)
    {
        int at = word.IndexOfByte('@');
        if (at > 0)
            return StrICmp(word, address) == 0;
        const char* domain = strchr(address, '@');
        if (!domain)
            return 0;
        if (at == 0)
            return StrICmp(word, domain) == 0;
        domain++;
        int dl = (int)strlen(domain), wl = word.Length();
        if (wl == 0 || wl > dl)
            return 0;
        if (StrICmp(domain + dl - wl, word) != 0)
            return 0;
        return wl == dl || domain[dl - wl - 1] == '.';
    }
}

void JoinBlanks(STRING& line)
{
    const char* p = line.Length() > 0 ? (const char*)line : "";
    const char* end = p + line.Length();
    // Most lines have nothing to join: they are left as they are.
    const char* q = p;
    for (; q < end; q++) {
        if (!(Signs.Of[(unsigned char)*q] & (SIGN_SPACE | SIGN_TAB | SIGN_AMP)))
            continue;
        if (*q == '&' && BlankEntity(q, end))
            break;
        if (*q == '\t')
            break;
        if (*q == ' ' && q + 1 < end && (q[1] == ' ' || q[1] == '\t' || q[1] == '&'))
            break;
    }
    if (q == end)
        return;
    // In place: the joined line is never longer, and the writing never passes the reading.
    char* const base = line[0];
    char* out = base + (q - p);
    int blank = 0;
    for (; q < end; q++) {
        int n = *q == '&' ? BlankEntity(q, end) : 0;
        if (n || *q == ' ' || *q == '\t') {
            if (!blank)
                *out++ = ' ';
            blank = 1;
            if (n)
                q += n - 1;
            continue;
        }
        blank = 0;
        *out++ = *q;
    }
    line.Truncate((int)(out - base));
}

namespace
{
    int IsStripped(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    // The n bytes at raw as the rule words meet them: blanks joined, " !" and " $" closed up,
    // in a header line the quotes gone and encoded words decoded, "-" as a blank, then blanks
    // and line ends off both ends (up to a NUL). A body line loses its ends first: they hold
    // only what the last step cuts anyway, and nothing they hold joins with what stays.
    // Returns 0 when the line holds no NUL for certain.
    int PrepareLine(STRING& line, const char* raw, int n, int header)
    {
        int from = 0;
        if (!header) {
            while (from < n && raw[from] && IsStripped(raw[from]))
                from++;
            while (n > from && raw[n - 1] && IsStripped(raw[n - 1]))
                n--;
        }
        // Which of "!", "$" and "-" the line holds (joining blanks takes and makes none), and
        // whether it has blanks to join: a tab, two blanks in a row or a blank's entity. Most
        // lines have none, and what needs them is skipped.
        unsigned signs = 0, pairs = 0, last = 0;
        for (int k = from; k < n; k++) {
            unsigned sign = Signs.Of[(unsigned char)raw[k]];
            signs |= sign;
            pairs |= sign & last;
            last = sign;
        }
        int join = (signs & SIGN_TAB) || (pairs & SIGN_SPACE);
        for (const char* a = raw + from; !join && (signs & SIGN_AMP) && a;) {
            a = FindByte(a, '&', raw + n - a);
            join = a && BlankEntity(a++, raw + n);
        }
        line.Make(n - from, raw + from);
        if (join)
            JoinBlanks(line);
        if (signs & SIGN_BANG)
            line.Replace(" !", "!");
        if (signs & SIGN_DOLLAR)
            line.Replace(" $", "$");
        if (header) {
            line.Replace("\"", "");
            // Without an encoded word's start the decoding would copy the line unchanged.
            if (line.Pos("=?") >= 0)
                MAILBUILDER::DecodeHeaderCharset(line, 1);
            signs = line.IndexOfByte('-') >= 0 ? SIGN_DASH : 0;
        }
        if (signs & SIGN_DASH) {
            // As Replace("-", " ") does: up to the first NUL. A body line's blanks were joined
            // above, so there only the blanks put side by side here are left to join.
            int pair = header;
            char before = 0;
            for (char* q = line.Length() > 0 ? line.Buffer : NULL; q && *q; q++) {
                char c = *q == '-' ? ' ' : *q;
                *q = c;
                pair |= c == ' ' && before == ' ';
                before = c;
            }
            if (pair)
                JoinBlanks(line);
        }
        line.Strip('B', " \t\r\n");
        // A header line's decoded words may spell one; the rest makes none.
        return header || (signs & SIGN_NUL);
    }

    // The state after s on a byte of class c: a child in the trie, else the same step from
    // s's fail state; dense(row state, c) for the dense states.
    template <class DENSE>
    int StepFrom(const WORDSCAN& scan, int s, int c, DENSE dense)
    {
        while (s >= scan.DenseStates) {
            for (int k = scan.ChildStart[s]; k < scan.ChildStart[s + 1]; k++)
                if (scan.ChildClass[k] == c)
                    return scan.ChildState[k];
            s = scan.Fail[s];
        }
        return dense(s, c);
    }
}

int WORDSCAN::Step(int s, int c) const
{
    return StepFrom(*this, s, c, [this](int r, int k) { return State(Dense[r * Classes + k]); });
}

void SPAMENGINE::MakeQuickLook()
{
    SPAMTABLE* tables[] = {&Rules.Words, &Rules.Senders, &Rules.Words};
    for (int t = 0; t < 3; t++) {
        SPAMTABLE& table = *tables[t];
        WORDSCAN& scan = Quick.Scan[t];
        // The third scan holds only the words that header lines other than the subject take.
        const unsigned kinds = t == 2 ? SPAMQUICK_HEADERKINDS : ~0u;
        // The words as the line walk compares them; at most 126 bytes of each.
        std::vector<std::string> words(table.Count);
        unsigned char byClass[256] = {0};
        int classes = 1;
        scan.Always.clear();
        // Sender exceptions are compared with the parsed address, not looked for in the line.
        auto always = [&](int i) {
            return words[i].empty() || (t == 1 && (table.Slots[i].Flags & SPAMFLAG_EXCEPTION));
        };
        auto taken = [&](int i) { return (table.Slots[i].Flags & kinds) != 0; };
        for (int i = 0; i < table.Count; i++) {
            if (!taken(i))
                continue;
            const char* w = table.Slots[i].Word;
            for (int k = 0; w && w[k] && k < 126; k++)
                words[i] += w[k] == '-' ? ' ' : LowerAscii(w[k]);
            if (always(i))
                scan.Always.push_back(i);
            for (unsigned char c : words[i])
                if (!byClass[c])
                    byClass[c] = (unsigned char)classes++;
        }
        scan.Classes = classes;
        for (int c = 0; c < 256; c++)
            scan.Class[c] = byClass[(unsigned char)LowerAscii((char)c)];
        // The trie, then its states numbered breadth first: the shallow ones step densely.
        struct NODE
        {
            std::vector<std::pair<int, int>> Children;     // class, node
            std::vector<int> Entries;
        };
        std::vector<NODE> trie(1);
        for (int i = 0; i < table.Count; i++) {
            if (!taken(i) || always(i))
                continue;
            int node = 0;
            for (unsigned char ch : words[i]) {
                int c = byClass[ch], next = -1;
                for (auto& child : trie[node].Children)
                    if (child.first == c)
                        next = child.second;
                if (next < 0) {
                    next = (int)trie.size();
                    trie[node].Children.push_back({c, next});
                    trie.emplace_back();
                }
                node = next;
            }
            trie[node].Entries.push_back(i);
        }
        int n = (int)trie.size();
        std::vector<int> order(1, 0), id(n, 0);
        scan.Depth.assign(n, 0);
        for (size_t k = 0; k < order.size(); k++) {
            std::vector<std::pair<int, int>>& children = trie[order[k]].Children;
            std::sort(children.begin(), children.end());
            for (auto& child : children) {
                id[child.second] = (int)order.size();
                scan.Depth[order.size()] = scan.Depth[k] + 1;
                order.push_back(child.second);
            }
        }
        scan.ChildStart.assign(n + 1, 0);
        scan.ChildClass.clear();
        scan.ChildState.clear();
        for (int s = 0; s < n; s++) {
            NODE& node = trie[order[s]];
            for (auto& child : node.Children) {
                scan.ChildClass.push_back((unsigned char)child.first);
                scan.ChildState.push_back(id[child.second]);
            }
            scan.ChildStart[s + 1] = (int)scan.ChildState.size();
        }
        // Fail links and the dense rows, breadth first: a fail link is always shallower.
        scan.DenseStates = std::min(n, std::max(1, 262144 / classes));
        std::vector<int> dense((size_t)scan.DenseStates * classes, 0);
        auto plain = [&](int r, int c) { return dense[(size_t)r * classes + c]; };
        scan.Fail.assign(n, 0);
        scan.Out.assign(n, -1);
        scan.HitStart.assign(n + 1, 0);
        scan.Hits.clear();
        for (int s = 0; s < n; s++) {
            for (int k = scan.ChildStart[s]; k < scan.ChildStart[s + 1]; k++)
                scan.Fail[scan.ChildState[k]] =
                    s == 0 ? 0 : StepFrom(scan, scan.Fail[s], scan.ChildClass[k], plain);
            if (s < scan.DenseStates) {
                int* row = &dense[(size_t)s * classes];
                if (s > 0)
                    memcpy(row, &dense[(size_t)scan.Fail[s] * classes], classes * sizeof(int));
                for (int k = scan.ChildStart[s]; k < scan.ChildStart[s + 1]; k++)
                    row[scan.ChildClass[k]] = scan.ChildState[k];
            }
            const std::vector<int>& own = trie[order[s]].Entries;
            int next = s > 0 ? scan.Out[scan.Fail[s]] : -1;
            scan.Out[s] = !own.empty() ? s : next;
            scan.HitStart[s] = (int)scan.Hits.size();
            for (int i : own)
                scan.Hits.push_back({i, scan.Depth[s], table.Slots[i].Flags});
            if (!own.empty() && next >= 0)
                for (int k = scan.HitStart[next]; k < scan.HitStart[next + 1]; k++) {
                    WORDSCAN::HIT hit = scan.Hits[k];
                    scan.Hits.push_back(hit);
                }
        }
        scan.HitStart[n] = (int)scan.Hits.size();
        scan.Dense.resize(dense.size());
        for (size_t k = 0; k < dense.size(); k++)
            scan.Dense[k] = scan.Code(dense[k]);
    }
    Quick.Counts[0] = Rules.Words.Count;
    Quick.Counts[1] = Rules.Senders.Count;
    Quick.Load = Rules.Loads;
    Quick.Valid = 1;
}

namespace
{
    // part itself, or its first SPAM_SCOREDBYTES in cut when it is longer.
    const STRING& Bounded(const STRING& part, STRING& cut, const char* what)
    {
        if (part.Length() <= SPAM_SCOREDBYTES)
            return part;
        logit("APP::SpamCheckMessage scores the first %d of the %d bytes of the %s\n",
              (int)SPAM_SCOREDBYTES, part.Length(), what);
        cut = part.Left(SPAM_SCOREDBYTES);
        return cut;
    }
}

int SPAMENGINE::SpamCheckMessage(HASH& account, const STRING& headerIn, const STRING& textIn,
                                 const STRING& htmlIn, STRING* reasonsOut, int accountHandle,
                                 const char* status, const STRING* textAsSent)
{
    STRING cutHeader, cutText, cutHtml;
    const STRING& header = Bounded(headerIn, cutHeader, "header");
    const STRING& text = Bounded(textIn, cutText, "text");
    const STRING& html = Bounded(htmlIn, cutHtml, "HTML text");
    HASH& vars = Rules.SpamVars;
    double dynaUpper = SpamVarInt(vars, "DynaUppercase"), dynaSubject = SpamVarInt(vars, "DynaSubject");
    double dynaTop = SpamVarInt(vars, "DynaBodyTop"), dynaBang = SpamVarInt(vars, "DynaExclamation");
    int distr = App.GetSettingInt("SpamDistrLists");
    int minWords = App.GetSettingInt("SpamMinWords");
    logit("APP::SpamCheckMessage\n");

    // Room for all of it at once: the appends below never move it.
    STRING all(STRINGBLOCKSIZE(header.Length() + text.Length() + html.Length() + 64));
    all = header;
    all += "\n\n";
    all += text;
    SPAMTABLE* tables[] = {&Rules.Words, &Rules.Senders};
    for (SPAMTABLE* t : tables)
        for (int i = 0; i < t->Count; i++)
            t->Slots[i].Found = 0;

    // A quick look takes only the entries whose word (in any case) the line holds, found in
    // one walk over the line. It stays off while the log takes the lines of every search.
    int quick = (LogLevelMask() & 0xF) < 7;
    if (quick && (!Quick.Valid || Quick.Load != Rules.Loads || Quick.Counts[0] != Rules.Words.Count ||
                  Quick.Counts[1] != Rules.Senders.Count))
        MakeQuickLook();
    if (LanguagesOf != Rules.Loads) {
        Languages = LanguageChecks(Rules.Languages);
        LanguagesOf = Rules.Loads;
    }
    std::vector<int>& candidates = Lines.Candidates;
    std::vector<unsigned>* marked = Lines.Marked;
    // Hits only ever mask words, so no search finds one before the first or after the last
    // (unless the word holds the mask's "@").
    std::vector<int>* firstAt = Lines.FirstAt;
    std::vector<int>* lastAt = Lines.LastAt;
    for (int t = 0; t < 2; t++) {
        size_t count = (size_t)tables[t]->Count;
        if (marked[t].size() != count / 32 + 1)
            marked[t].assign(count / 32 + 1, 0);
        firstAt[t].resize(count);
        lastAt[t].resize(count);
    }

    REASONBUILDER& reasons = Reasons;
    reasons.Clear();
    int significance;
    STRING why;
    // The 8-bit and language tests count the bytes as sent, whatever the text converted to.
    STRING sent;
    if (textAsSent) {
        STRING cutSent;
        sent = header;
        sent += "\n\n";
        sent += Bounded(*textAsSent, cutSent, "text as sent");
    }
    const STRING& counted = textAsSent ? sent : all;
    int points = CheckEightBit(App, counted, significance, why);
    AddReason(reasons, "", SPAMREASON_WHOLETEXT, points, significance, why, "");
    points = CheckLanguages(App, Languages, counted, significance, why);
    AddReason(reasons, "", SPAMREASON_WHOLETEXT, points, significance, why, "");
    sent.Free();

    all += "\n" SPAM_HTMLMARKER "\n";
    all += html;

    // A mail without an HTML part has its text as its HTML text too. There a line of the HTML
    // text that had no hit as a line of the text has none either: the entries it could hit
    // are fewer (found ones are skipped), its kind is no wider and no hit masks it first.
    auto plainText = [](const STRING& s) {
        return s.Length() == 0 || (!FindByte(s, 0, s.Length()) && !FindText(s, SPAM_HTMLMARKER));
    };
    int twice = quick && html.Length() > 0 && html.Length() == text.Length() &&
                memcmp(html, text, html.Length()) == 0 && plainText(header) && plainText(text);
    const int textAt = header.Length() + 2;
    const int markerAt = textAt + text.Length() + 1;
    const int htmlAt = markerAt + (int)strlen(SPAM_HTMLMARKER) + 1;
    std::vector<char>& textLineHit = Lines.TextLineHit;
    textLineHit.clear();
    int htmlLines = 0;

    STRING raw(""), line("");
    int inHeader = 1, inHtml = 0, bodyLine = 0, mailingSeen = 0;
    STRING lastTo("To: "), lastCc("Cc: "), from(""), subjectLine("");
    STRING address;
    std::string& excerpt = Lines.Excerpt;
    std::string& quoted = Lines.Quoted;
    STRING mailingWord;
    const char* p = all.Length() > 0 ? (const char*)all : "";
    const char* const start = p;
    const char* end = p + all.Length();
    while (p < end) {
        int textLine = -1, htmlLine = -1;
        if (twice) {
            int at = (int)(p - start);
            if (at >= textAt && at < markerAt) {
                textLine = (int)textLineHit.size();
                textLineHit.push_back(0);
            } else if (at >= htmlAt) {
                htmlLine = htmlLines++;
            }
        }
        const char* nl = FindByte(p, '\n', end - p);
        const char* lineEnd = nl ? nl : end;
        int rawLen = (int)(lineEnd - p);
        if (rawLen > 0 && p[rawLen - 1] == '\r')
            rawLen--;
        // Both texts keep their buffers from line to line. A body line's raw text is made
        // only for its first hit.
        int rawMade = inHeader;
        if (inHeader)
            raw.Make(rawLen, p);
        const char* const p0 = p;
        p = nl ? nl + 1 : end;

        unsigned kind = 0;
        int fromLine = 0;
        if (inHeader) {
            if (rawLen == 0) {
                inHeader = 0;
                STRING recipWhy;
                int pts = CheckRecipients(App, vars, account, lastTo, lastCc, significance, recipWhy);
                STRING source = lastTo + "\n" + lastCc;
                AddReason(reasons, source, SPAMREASON_RECIPIENTS, pts, significance,
                          SpamText(IDS_SPAM_RECIPIENTS), recipWhy);
                bodyLine = 0;
                continue;
            }
            if (StartsWith(raw, "Subject:")) {
                kind = SPAMFLAG_SUBJECT;
                subjectLine = raw;
                STRING subject = raw.Mid(8);
                int pts = CheckSubject(App, vars, account, subject, why, significance);
                AddReason(reasons, subject, SPAMREASON_SUBJECT, pts, significance,
                          SpamText(IDS_SPAM_SUBJECT), why);
            } else if (StartsWith(raw, "From:")) {
                kind = SPAMFLAG_FROM;
                fromLine = 1;
                from = raw.Mid(6);
                if (from.IsNull())
                    from = "";
                int pts = TREVISK::SpamFromFormatting(vars, from, significance, why);
                AddReason(reasons, from, SPAMREASON_SENDERFORMAT, pts, significance,
                          SpamText(IDS_SPAM_SENDER), why);
                STRING value(from);
                MAILBUILDER::SplitAddress(value, address);
            } else if (StartsWith(raw, "To:")) {
                kind = SPAMFLAG_TO;
                lastTo = raw;
            } else if (StartsWith(raw, "Cc:")) {
                kind = SPAMFLAG_TO;
                lastCc = raw;
            } else if (StartsWith(raw, "X-SpamAssassin: ")) {
                // The value comes from outside: a negative or unreadable one counts nothing.
                STRING value = raw.Mid(16);
                int v = AssassinValue(value);
                if (v > 0) {
                    int pts = (int)(SpamVarDecimal(vars, "AssassinToSpamPoint") * v);
                    if (pts != 0)
                        AddReason(reasons, raw, SPAMREASON_ASSASSIN, pts,
                                  v / SpamVarDivisor(vars, "AssassinSignificance"),
                                  SpamText(IDS_SPAM_ASSASSIN), value);
                }
            }
            if (!StartsWith(raw, "X-Transport"))
                kind |= SPAMFLAG_RFCHEADER;
        } else {
            if (!inHtml && IsHtmlMarker(p0, rawLen)) {
                inHtml = 1;
                continue;
            }
            kind = bodyLine++ < 3 ? SPAMFLAG_BODY | SPAMFLAG_BODYTOP : SPAMFLAG_BODY;
        }
        if (!kind)
            continue;
        if (htmlLine >= 0 && htmlLine < (int)textLineHit.size() && !textLineHit[htmlLine])
            continue;

        int mayHoldNul = PrepareLine(line, p0, rawLen, inHeader);
        if (line.Length() == 0)
            continue;

        int t = fromLine ? 1 : 0;
        SPAMTABLE& table = *tables[t];
        // The entries to try, in slot order: with the quick look only those the line holds.
        candidates.clear();
        if (quick) {
            // Marked by entry and taken in slot order: no sort of a long line's many.
            std::vector<unsigned>& mark = marked[t];
            int low = table.Count, high = -1;
            auto take = [&](int i, int start) {
                unsigned& bits = mark[i / 32];
                int& from = firstAt[t][i];
                int& to = lastAt[t][i];
                if (!(bits & (1u << (i % 32)))) {
                    from = to = start;
                } else {
                    from = start < from ? start : from;
                    to = start > to ? start : to;
                }
                bits |= 1u << (i % 32);
                low = i < low ? i : low;
                high = i > high ? i : high;
            };
            const WORDSCAN& scan =
                Quick.Scan[t == 0 && !(kind & ~SPAMQUICK_HEADERKINDS) ? 2 : t];
            // Taken without a place: any place may hold their words.
            for (int i : scan.Always) {
                if (!(table.Slots[i].Flags & kind))
                    continue;
                take(i, 0);
                lastAt[t][i] = INT_MAX;
            }
            // Every word the line holds up to its first NUL, in any case.
            const char* b = line;
            const char* nul = mayHoldNul ? FindByte(b, 0, line.Length()) : NULL;
            scan.Walk(b, nul ? nul : b + line.Length(), kind, take);
            for (int w = low / 32; high >= 0 && w <= high / 32; w++)
                for (unsigned bits = mark[w]; bits; bits &= bits - 1)
                    candidates.push_back(w * 32 + __builtin_ctz(bits));
            for (int w = low / 32; high >= 0 && w <= high / 32; w++)
                mark[w] = 0;
        } else {
            for (int i = 0; i < table.Count; i++)
                candidates.push_back(i);
        }
        for (int i : candidates) {
            SPAMWORD& e = table.Slots[i];
            if (!(e.Flags & kind))
                continue;
            if (e.Found && ((e.Flags & SPAMFLAG_EXCEPTION) || inHtml))
                continue;
            int capitals = 0, letters = 0, bangs = 0;
            int first = 0, last = INT_MAX;
            if (quick && e.Word.IndexOfByte('@') < 0) {
                first = firstAt[t][i];
                last = lastAt[t][i];
            }
            for (int pos = 0;;) {
                int hit;
                if (fromLine && (e.Flags & SPAMFLAG_EXCEPTION)) {
                    // Compared with the parsed address, once per line.
                    hit = pos == 0 && ExceptionNames(e.Word, address) ? 0 : -1;
                    letters = bangs = 0;
                } else if (pos > last) {
                    hit = -1;
                } else {
                    hit = SPAMRULES::FindSpamWord(e.Flags, e.Word, line, pos < first ? first : pos,
                                                  &letters, &bangs, &capitals);
                }
                logit_level(7, "APP::SpamCheckMessage testing %s on line %s, n= %d\n",
                            Safe(e.Word), Safe(line), hit);
                if (hit < 0)
                    break;
                if (textLine >= 0)
                    textLineHit[textLine] = 1;
                logit_level(2, "APP::SpamFilter '%s'/0x%04x found in %s\n", Safe(e.Word),
                            e.Flags, Safe(line));
                double pts = e.Points;
                if (e.Flags & SPAMFLAG_DYNAMIC) {
                    if (capitals)
                        pts = pts * (dynaUpper + 100) * 0.01;
                    if (kind & SPAMFLAG_SUBJECT)
                        pts = pts * (dynaSubject + 100) * 0.01;
                    if (kind & SPAMFLAG_BODYTOP)
                        pts = pts * (dynaTop + 100) * 0.01;
                    pts = pts + pts * dynaBang * 0.01 * bangs;
                }
                int base = e.Significance, found = e.Found;
                if (e.Flags & SPAMFLAG_MAILING) {
                    pts = pts * (distr + 1);
                    base = distr == 2 ? 1 : distr < 2 ? 0 : 2;
                    found = mailingSeen;
                    mailingSeen = 1;
                }
                int sig = (found || (e.Flags & SPAMFLAG_NOWORD)) ? 0 : base;
                if (e.Found >= SPAM_HITSCOUNTED)
                    pts = 0;
                int wordLen = e.Word.Length() < 126 ? e.Word.Length() : 126;
                if (!fromLine)
                    for (int k = hit; k < hit + wordLen + letters + bangs && k < line.Length(); k++)
                        *line[k] = '@';
                if (!rawMade)
                    raw.Make(rawLen, p0);
                rawMade = 1;
                const char* source = raw;
                if (line.Length() > 50) {
                    // An excerpt of the raw line around the hit, cut within its bounds.
                    int l = hit < 25 ? hit : 25;
                    int from0 = hit - l;
                    if (from0 > raw.Length())
                        from0 = raw.Length();
                    int len = wordLen + l + 30;
                    if (from0 + len > raw.Length())
                        len = raw.Length() - from0;
                    excerpt.assign(from0 > 0 ? "... " : "");
                    excerpt.append((const char*)raw + from0, len);
                    if (from0 + len < raw.Length())
                        excerpt += " ...";
                    source = excerpt.c_str();
                }
                quoted.clear();
                if (e.Flags & SPAMFLAG_MAILING) {
                    if (mailingWord.IsNull())
                        mailingWord = SpamText(IDS_SPAM_MAILINGWORD) + " ";
                    quoted.append(mailingWord, mailingWord.Length());
                }
                quoted += "'";
                if (e.Word.Length() > 0)
                    quoted.append(e.Word, e.Word.Length());
                quoted += "'";
                int type = (e.Flags & SPAMFLAG_EXCEPTION) && !e.Found ? SPAMREASON_EXCEPTION
                                                                       : SPAMREASON_WORD;
                reasons.Add(source, type, (int)pts, sig, quoted.c_str(), NULL, e.Source);
                if (e.Found < 0xFFFF)
                    e.Found++;
                if (fromLine && (e.Flags & SPAMFLAG_EXCEPTION))
                    break;
                pos = hit + 1;
            }
        }
    }

    if (html.Length() > 0) {
        int pts = CheckHtml(vars, html, significance, why);
        AddReason(reasons, "", SPAMREASON_HTML, pts, significance, SpamText(IDS_SPAM_HTML), why);
    }
    SPAMSUMMARY sum = reasons.Summary(minWords);
    if (!sum.NoSpam) {
        int pts = TREVISK::SpamFrom(App, vars, from, sum.Points, significance, why,
                                    accountHandle, status);
        AddReason(reasons, from, SPAMREASON_SENDERCHECK, pts, significance, why, "");
        sum = reasons.Summary(minWords);
    }
    int result = sum.NoSpam ? 0 : sum.Points;
    if (reasonsOut) {
        STRING escaped = reasons.Count() > 0 ? reasons.EscapedText() : STRING("");
        reasonsOut->Swap(escaped);
    }
    logit("APP::SpamCheckMessage %s returns spamidx= %d\n", Safe(subjectLine), result);
    return result;
}
