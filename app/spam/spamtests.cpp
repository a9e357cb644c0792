// The whole-text, HTML, recipient and subject tests of the scoring.
#include <stdint.h>
#include <string.h>
#include <string>
#include <vector>
#include "app/mail/mailrecord.h"
#include "app/spam/spamcheck.h"
#include "ids/spam.h"
#include "lib/core/stringarray.h"
#include "lib/core/harvo.h"
#include "lib/core/html.h"

namespace
{
    int IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
    int IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
    // ASCII letters in lower case, up to the first NUL.
    std::string Lowered(const STRING& text)
    {
        std::string low(text.NotNull() ? (const char*)text : "");
        for (char& c : low)
            if (c >= 'A' && c <= 'Z')
                c = (char)(c + 32);
        return low;
    }

    // The items of a ";"-separated list (to its first NUL; a line end separates too), each
    // trimmed of blanks and line ends, empty ones left out. Counted first and each fitted to
    // its length: a language may list tens of thousands of words.
    std::vector<STRING> ListItems(const STRING& list)
    {
        std::vector<STRING> items;
        const char* text = list.NotNull() ? (const char*)list : "";
        for (int pass = 0; pass < 2; pass++) {
            size_t n = 0;
            for (const char* p = text; *p;) {
                const char* stop = p + strcspn(p, ";\n");
                const char* a = p;
                const char* b = stop;
                while (a < b && (*a == ' ' || *a == '\t' || *a == '\r'))
                    a++;
                while (b > a && (b[-1] == ' ' || b[-1] == '\t' || b[-1] == '\r'))
                    b--;
                if (b > a) {
                    n++;
                    if (pass) {
                        items.emplace_back(STRINGBLOCKSIZE(16));
                        items.back().AppendBytes(a, (int)(b - a));
                    }
                }
                p = *stop ? stop + 1 : stop;
            }
            if (!pass)
                items.reserve(n);
        }
        return items;
    }

    // The stored value of name (the empty text when missing), read under the record's lock.
    template <class USE>
    void WithValue(HASH& rec, const char* name, USE use)
    {
        rec.Names.Lock();
        int k = rec.IndexOf(name);
        use(k >= 0 ? rec.ValueAt(k) : STRING(""));
        rec.Names.Unlock();
    }

    STRING WithCount(int id, int n)
    {
        STRING text = SpamText(id);
        text.Replace("$HOWMANY", STRING(n));
        return text;
    }

    // Whether what occurs in the n bytes at text (n no further than its first NUL), as
    // FindText tells it; the first byte is looked for eight bytes at a time.
    int Occurs(const char* text, size_t n, const char* what)
    {
        size_t m = strlen(what);
        if (m == 0)
            return 1;
        if (m > n)
            return 0;
        const unsigned char first = (unsigned char)what[0];
        const uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
        const uint64_t pattern = ones * first;
        size_t last = n - m;        // the last position a match can start at
        size_t i = 0;
        while (i <= last) {
            if (i + 8 <= n) {
                uint64_t chunk;
                memcpy(&chunk, text + i, 8);
                uint64_t v = chunk ^ pattern;
                if (((v - ones) & ~v & highs) == 0) {
                    i += 8;
                    continue;
                }
            }
            size_t stop = i + 8 < last + 1 ? i + 8 : last + 1;
            for (; i < stop; i++)
                if ((unsigned char)text[i] == first && memcmp(text + i + 1, what + 1, m - 1) == 0)
                    return 1;
        }
        return 0;
    }

    // Whether the n bytes at text hold one from 0x80 up (known is -1 until first asked): a
    // word that begins with one cannot occur in a text without.
    int HasHighBytes(const char* text, size_t n, int& known)
    {
        if (known < 0) {
            known = 0;
            for (size_t i = 0; i < n && !known; i++)
                known = (unsigned char)text[i] >= 0x80;
        }
        return known;
    }

    char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? (char)(c + 32) : c; }

    // Where the n bytes at text hold "charset=" (in any case) and where "?": every charset
    // pattern begins with one of the two, so it can only occur there.
    struct PATTERNSTARTS
    {
        std::vector<size_t> Charset, Query;
    };

    PATTERNSTARTS StartsOf(const char* text, size_t n)
    {
        PATTERNSTARTS at;
        for (const char* e = text; (e = FindByte(e, '=', n - (e - text))) != NULL; e++) {
            size_t i = e - text;
            int same = i >= 7;
            for (size_t k = 0; same && k < 7; k++)
                same = LowerAscii(text[i - 7 + k]) == "charset"[k];
            if (same)
                at.Charset.push_back(i - 7);
        }
        for (const char* q = text; (q = FindByte(q, '?', n - (q - text))) != NULL; q++)
            at.Query.push_back(q - text);
        return at;
    }

    // Whether the lower-case pattern occurs in the n bytes at text in any case; lower is the
    // text in lower case, made when first needed.
    int OccursAt(const char* text, size_t n, std::string& lower, const PATTERNSTARTS& at,
                 const std::string& pattern)
    {
        if (pattern.compare(0, 8, "charset=") != 0 && pattern.compare(0, 1, "?") != 0) {
            if (lower.empty())
                for (size_t i = 0; i < n; i++)
                    lower += LowerAscii(text[i]);
            return Occurs(lower.c_str(), lower.size(), pattern.c_str());
        }
        const std::vector<size_t>& starts = pattern[0] == '?' ? at.Query : at.Charset;
        for (size_t i : starts) {
            int same = i + pattern.size() <= n;
            for (size_t k = 0; same && k < pattern.size(); k++)
                same = LowerAscii(text[i + k]) == pattern[k];
            if (same)
                return 1;
        }
        return 0;
    }

    void TrimRight(STRING& text, const char* chars)
    {
        if (text.Length() > 0)
            text.Strip('R', chars);
        if (text.IsNull())
            text = "";
    }
}

int CheckEightBit(SPAMSERVICES& app, const STRING& text, int& significance, STRING& why)
{
    significance = 0;
    why = "";
    int start = text.Pos("\n\n");
    if (start < 0)
        return 0;
    // By byte: 1 from 0x80 up, 2 counted (neither blank nor digit).
    static const struct KINDS
    {
        unsigned char Of[256];
        KINDS()
        {
            for (int c = 0; c < 256; c++)
                Of[c] = (unsigned char)((c >= 0x80) | (!IsSpace(c) && !IsDigit(c) ? 2 : 0));
        }
    } kinds;
    int eight = 0, counted = 0;
    const unsigned char* b = (const unsigned char*)(const char*)text;
    for (int i = start, n = text.Length(); i < n; i++) {
        unsigned k = kinds.Of[b[i]];
        eight += k & 1;
        counted += k >> 1;
    }
    if (app.GetSettingInt("SpamDoEightbit") == 0 || counted <= 100 || eight <= counted / 2)
        return 0;
    significance = 3;
    why = SpamText(IDS_SPAM_EIGHTBIT);
    return 500;
}

std::vector<LANGUAGECHECK> LanguageChecks(HASHLIST& languages)
{
    std::vector<LANGUAGECHECK> checks;
    // Made in place: a copy would copy every word.
    checks.reserve(languages.NumItems());
    for (int i = 0; i < languages.NumItems(); i++) {
        HASH* rec = languages.Get(i);
        if (!rec)
            continue;
        checks.emplace_back();
        LANGUAGECHECK& c = checks.back();
        c.Key.Format("SpamDoLanguage.%d", rec->Value("Id").AsInt());
        c.National = rec->Value("NationalChars");
        c.National.Strip('B', " \t");
        c.Explain = rec->Value("Name.Engl") + " language (";
        // The lists' own ends are trimmed with every item.
        WithValue(*rec, "CharSet", [&c](const STRING& v) { c.Charsets = ListItems(v); });
        for (const STRING& name : c.Charsets) {
            // Joined, not formatted: a name of any length stays whole.
            const char* forms[][2] = {{"charset=", ""}, {"charset='", "'"}, {"charset=\"", "\""},
                                      {"?", "?"}};
            for (auto& f : forms)
                c.Patterns.push_back(Lowered(STRING(f[0]) + name + f[1]));
        }
        WithValue(*rec, "CommonWords", [&c](const STRING& v) { c.Words = ListItems(v); });
    }
    return checks;
}

int CheckLanguages(SPAMSERVICES& app, HASHLIST& languages, const STRING& text,
                   int& significance, STRING& why)
{
    return CheckLanguages(app, LanguageChecks(languages), text, significance, why);
}

int CheckLanguages(SPAMSERVICES& app, const std::vector<LANGUAGECHECK>& languages,
                   const STRING& text, int& significance, STRING& why)
{
    significance = 0;
    why = "";
    int points = 0;
    std::string lower;      // the text in lower case, made when a pattern needs it
    int high = -1;          // whether the text has a byte from 0x80 up; -1 not looked yet
    int looked = 0;         // starts made
    PATTERNSTARTS starts;
    // Searches stop at the first NUL, as FindText does.
    size_t textLength = text.Length() > 0 ? strlen(text) : 0;
    for (size_t i = 0; i < languages.size() && points == 0; i++) {
        const LANGUAGECHECK& lang = languages[i];
        // The settings record refuses new names: an unknown language id is only probed.
        if (!app.HasSetting(lang.Key) || app.GetSettingInt(lang.Key) == 0)
            continue;
        STRING explain = lang.Explain;
        if (!lang.Charsets.empty() && !looked && text.Length() > 0) {
            starts = StartsOf(text, textLength);
            looked = 1;
        }
        for (size_t k = 0; k < lang.Charsets.size(); k++) {
            // The four forms of the name, as iPos would find them.
            for (int f = 0; f < 4; f++) {
                if (text.Length() > 0 &&
                    OccursAt(text, textLength, lower, starts, lang.Patterns[k * 4 + f])) {
                    explain += "charset=" + lang.Charsets[k] + ", ";
                    points = 500;
                    break;
                }
            }
        }
        const STRING& national = lang.National;
        if (national.Length() > 0) {
            unsigned char isNational[256] = {0};
            for (int k = 0; k < national.Length(); k++)
                isNational[(unsigned char)*national[k]] = 1;
            isNational[0] = 0;
            int found = 0;
            const unsigned char* b = (const unsigned char*)(const char*)text;
            for (int k = 0; k < text.Length(); k++)
                found += isNational[b[k]];
            if (found > 3) {
                explain.AppendFormat("%d national characters, ", found);
                points = 500;
            }
        }
        for (const STRING& word : lang.Words)
            if (textLength > 0 && (!(word[0][0] & 0x80) || HasHighBytes(text, textLength, high)) &&
                Occurs(text, textLength, word)) {
                explain += "\"" + word + "\", ";
                points = 500;
            }
        if (points) {
            significance = 3;
            TrimRight(explain, ", ");
            explain += ")";
            why = explain;
        }
    }
    return points;
}

namespace
{
    // What the HTML test counts, in one walk over the tags.
    struct HTMLCOUNTS
    {
        int Images = 0;         // "<img" tags with "src=http://" once quotes are gone
        int Links = 0, InLink = 0, Inside = 0;
    };

    // A tag ends in ">", which no prefix holds: the comparisons stop inside it.
    void CountTag(const char* tag, int length, void* context)
    {
        HTMLCOUNTS& c = *(HTMLCOUNTS*)context;
        if (PrefixICmp(tag, "<img") == 0) {
            STRING t(tag, length);
            t.Replace("\"", "");
            if (t.iPos("src=http://") >= 0)
                c.Images++;
        }
        if (PrefixICmp(tag, "<a ") == 0) {
            c.Links++;
            c.InLink = 1;
        } else if (PrefixICmp(tag, "</a") == 0) {
            c.InLink = 0;
        } else if (c.InLink) {
            c.Inside++;
        }
    }
}

int CheckHtml(HASH& vars, const STRING& html, int& significance, STRING& why)
{
    significance = 0;
    why = "";
    int points = 0;
    // Whether the text (to its first NUL) holds "<img" or "<IMG", and "<a " or "<A ".
    int images = 0, links = 0;
    const char* p = html.Length() > 0 ? (const char*)html : "";
    for (p = FindByteOrNul(p, '<'); *p && !(images && links); p = FindByteOrNul(p + 1, '<')) {
        images |= (p[1] == 'i' && p[2] == 'm' && p[3] == 'g') ||
                  (p[1] == 'I' && p[2] == 'M' && p[3] == 'G');
        links |= (p[1] == 'a' || p[1] == 'A') && p[2] == ' ';
    }
    HTMLCOUNTS c;
    if (images || links)
        EachHtmlTag(html, CountTag, &c);
    int n = images ? c.Images : 0;
    if (n > 0) {
        significance = (n - 1) / SpamVarDivisor(vars, "HtmlExtImgSigificance") + 1;
        if (significance > SPAM_IMAGESTEPS)
            significance = SPAM_IMAGESTEPS;
        points = SpamVarInt(vars, "HtmlExtImage") * significance;
        why = WithCount(IDS_SPAM_EXTIMAGES, n);
    }
    if (links && c.Links > 0 && c.Links < SpamVarInt(vars, "HtmlTagsInLinkSafeCount") &&
        c.Inside > 0) {
        points += c.Inside * SpamVarInt(vars, "HtmlTagsInLink");
        significance += SpamVarInt(vars, "HtmlTagsInLinkSignif");
        if (why.Length() > 0)
            why += "; ";
        why += SpamText(IDS_SPAM_TAGSINLINKS);
    }
    return points;
}

int CheckRecipients(SPAMSERVICES& app, HASH& vars, HASH& account, const STRING& to,
                    const STRING& cc, int& significance, STRING& why)
{
    significance = 0;
    why = "";
    STRING own = app.GetSetting("SpamMyEmail");
    own += "\n{me}";
    own.Replace(";", "\n");
    int toMe = 0;
    STRINGARRAY owns(own, "\n");
    for (int n = 0; !toMe && n < owns.NumItems(); n++) {
        STRING& line = *owns.Get(n);
        line.Strip('B', " \"\t\r\n");
        if (line.Length() > 3 && (to.iPos(line) >= 0 || cc.iPos(line) >= 0))
            toMe = 1;
    }
    int recipients = 1;
    const STRING* lines[] = {&to, &cc};
    for (const STRING* l : lines)
        for (int k = 0; k < l->Length(); k++)
            if (*(*l)[k] == ',' || *(*l)[k] == ';')
                recipients++;
    int b = app.GetSettingInt("SpamBccReceiver"), d = app.GetSettingInt("SpamDistrLists");
    int h = account["DoSpamSpecial"].AsInt() != 0 ? account["SpamSpecialHaveDistrLists"].AsInt()
                                                   : app.GetSettingInt("SpamHaveDistrLists");
    int f = h ? d : 3;
    if (b < f)
        f = b;
    int points = 0;
    if (!toMe) {
        why = SpamText(IDS_SPAM_NOTTOME) + " ";
        points = SpamVarInt(vars, "AddrNotToMe") * (f + 1);
        significance = 1;
    }
    int limit = SpamVarInt(vars, "AddrMultiRecipLimit");
    if (recipients >= limit) {
        why += WithCount(IDS_SPAM_MANYRECIP, limit);
        significance++;
        points += SpamVarInt(vars, "AddrPerMultiRecip") * (app.GetSettingInt("SpamMultiReicipients") + 1);
    }
    TrimRight(why, ", ");
    return points;
}

int CheckSubject(SPAMSERVICES& app, HASH& vars, HASH& account, const STRING& subjectIn,
                 STRING& why, int& significance)
{
    significance = 0;
    why = "";
    STRING subject = subjectIn.NotNull() ? subjectIn : STRING("");
    subject.Strip('L', " \t");
    MAILBUILDER::DecodeHeaderCharset(subject, 1);
    TrimRight(subject, " \t\r\n");
    int len = subject.Length();
    if (len == 0)
        return 0;

    const unsigned char* s = (const unsigned char*)(const char*)subject;
    int odd = 0, lower = 0, p = -1, run = 0;
    for (int i = 0; i < len; i++) {
        unsigned char c = s[i];
        if (c != ' ' && !IsDigit(c) && (c <= '@' || c >= 0x80))
            odd++;
        if (c >= 'a' && c <= 'z')
            lower++;
        if (c == ' ' || c == '.') {
            p = i;
            run = p < 2 ? 0 : (s[i - 1] == c ? run + 1 : 0);
        }
    }
    int points = 0;
    int n = len - 1;
    while (n >= 0 && (IsDigit(s[n]) || s[n] == '[' || s[n] == ']' || s[n] == '.'))
        n--;
    int follow = len - 1 - n;
    int bogus = (n > 1 && (s[n] == ' ' || s[n] == '.') && (s[n - 1] == ' ' || s[n - 1] == '.') &&
                 follow >= 4 && follow <= 7) ||
                (run >= 10 && p >= len - 12 && p <= len - 4);
    if (bogus) {
        points = SpamVarInt(vars, "SubjectWithBogusId");
        why = SpamText(IDS_SPAM_BOGUSID);
        significance = 1;
        if (p >= 0)
            subject.Truncate(p);
        TrimRight(subject, " \t");
    }
    int l = subject.Length();
    if (l > 10) {
        // Each finding after another is set off from it.
        const char* gap = why.Length() > 0 ? ", " : "";
        if (odd >= l * 70 / 100) {
            why += gap;
            why += SpamText(IDS_SPAM_SUBJECT8BIT);
            points += SpamVarInt(vars, "Subject8BitChars");
            significance += SpamVarInt(vars, "Subject8BitCharsSig");
        } else if (lower < l / 5) {
            why += gap;
            why += SpamText(IDS_SPAM_SUBJECTCAPS);
            points += SpamVarInt(vars, "SubjectAllUcase");
            significance++;
        }
    }

    STRING own = account["Email"];
    own += "\n";
    own += app.GetSetting("SpamMyEmail");
    own.Replace("\r", "");
    own.Replace(";", "\n");
    int full = 0;
    STRING first;
    STRINGARRAY entries(own, "\n");
    for (int k = 0; k < entries.NumItems(); k++) {
        STRING& entry = *entries.Get(k);
        entry.Strip('B', "\t ");
        if (k == 0)
            first = entry;
        if (entry.IndexOfByte('@') >= 0 && subject.Pos(entry) >= 0) {
            if (why.Length() > 0)
                why += ", ";
            why += SpamText(IDS_SPAM_SUBJECTFULL);
            points += SpamVarInt(vars, "SubjectContainsFullEmail");
            significance++;
            full = 1;
            break;
        }
    }
    if (!full && first.NotNull()) {
        int at = first.IndexOfByte('@');
        STRING name = at >= 0 ? first.Left(at) : first;
        // An account without an address has no mailbox name to look for.
        if (name.Length() > 0) {
            int part = SpamVarInt(vars, "SubjectContainsEmailPart");
            if (PrefixICmp(subject, name) == 0) {
                if (why.Length() > 0)
                    why += ", ";
                why += SpamText(IDS_SPAM_SUBJECTSTART);
                points += part / 2 + part;
                significance++;
            } else if (subject.Pos(name) >= 0) {
                if (why.Length() > 0)
                    why += ", ";
                why += SpamText(IDS_SPAM_SUBJECTPART);
                points += part;
                significance++;
            }
        }
    }
    TrimRight(why, "/");
    return points;
}
