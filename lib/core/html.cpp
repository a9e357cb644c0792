// HTML helpers: entity decoding, splitting text from tags, plain-text rendering,
// comment removal and attribute reading.
#include "lib/core/html.h"
#include <string>
#include "lib/core/harvo.h"
#include "lib/core/stringarray.h"
#include <string.h>

namespace {

const char* const Entities[][2] = {
    { "&auml;", "\xE4" },
    { "&ouml;", "\xF6" },
    { "&uuml;", "\xFC" },
    { "&Auml;", "\xC4" },
    { "&Ouml;", "\xD6" },
    { "&Uuml;", "\xDC" },
    { "&szlig;", "\xDF" },
    { "&nbsp;", " " },
    { "&nbsp", " " },
    { "&#196;", "\xC4" },
    { "&#214;", "\xD6" },
    { "&#220;", "\xDC" },
    { "&#223;", "\xDF" },
    { "&#228;", "\xE4" },
    { "&#246;", "\xF6" },
    { "&#252;", "\xFC" },
    { "&amp;", "&" },
    { "&gt;", ">" },
    { "&lt;", "<" },
    { "&quot;", "\"" },
};

// Tag recognition shared by SplitHtml and HtmlToText. The quote state outlives a tag, and a
// ">" outside a quote closes a tag even when none is open: the last tag text is then
// taken once more with that ">" appended. That repeat grows by a byte at every stray ">", so
// it stops at MAXREPEATEDTAG bytes, and all repeats of one document together stop at a budget
// of twice its length: a further stray ">" then gives no tag (quoted plain text full of ">",
// or many short tags each followed by thousands of them, would otherwise make the tag list
// grow with the square of the text); the text rendering still acts on it as before. The first
// dropped repeat is logged.
class TAGREADER
{
    enum { MAXREPEATEDTAG = 4096 };
    STRING Tag;
    int InTag = 0;
    char Quote = 0;
    long long Repeated = 0;
    long long Budget;
    int Logged = 0;
public:
    enum { TEXT, INTAG, CLOSED, DROPPED };

    explicit TAGREADER(long long budget) : Budget(budget) { Tag = ""; }
    const STRING& TagText() const { return Tag; }

    // The bytes all repeated tags of html may take: twice its length (and one whole repeat).
    static long long BudgetFor(const char* html)
    {
        return MAXREPEATEDTAG + 2LL * (long long)strlen(html ? html : "");
    }

    int Feed(char c)
    {
        if (c == '<') {
            InTag = 1;
            Tag = "<";
            return INTAG;
        }
        if (c == '>' && !Quote && !InTag) {
            long long bytes = Tag.Length() + 1;
            if (bytes > MAXREPEATEDTAG || Repeated + bytes > Budget) {
                if (!Logged)
                    logit("HTML tags: a stray \">\" after %lld bytes of repeated tags gives no "
                          "more tags\n", Repeated);
                Logged = 1;
                return DROPPED;
            }
            Repeated += bytes;
        }
        if (c == '>' && !Quote) {
            Tag.AppendBytes(&c, 1);
            InTag = 0;
            return CLOSED;
        }
        if (!InTag)
            return TEXT;
        Tag.AppendBytes(&c, 1);
        if (c == '"' || c == '\'') {
            if (!Quote)
                Quote = c;
            else if (Quote == c)
                Quote = 0;
        }
        return INTAG;
    }
};

void RemoveFF(STRING& text)
{
    if (text.IsNull() || text.IndexOfByte((char)0xFF) < 0)
        return;
    STRING out(STRINGBLOCKSIZE(text.Length() + 1));
    out = "";
    const char* p = text;
    int n = text.Length();
    int start = 0;
    for (int i = 0; i <= n; i++) {
        if (i == n || (unsigned char)p[i] == 0xFF) {
            if (i > start)
                out.AppendBytes(p + start, i - start);
            start = i + 1;
        }
    }
    text = out;
}

int StartsWithNoCase(const STRING& s, const char* prefix)
{
    return _strnicmp(s, prefix, strlen(prefix)) == 0;
}

int IsBlank(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

void DecodeHtmlEntities(STRING& text)
{
    for (const auto& e : Entities)
        text.Replace(e[0], e[1], 1);
}

namespace {

// Output of a walk: Count sizes it, Write fills a buffer of that size.
struct COUNTSINK
{
    int Bytes = 0;
    void Put(const char*, int n) { Bytes += n; }
    void Put(const char* text) { Bytes += (int)strlen(text); }
};

struct WRITESINK
{
    char* At;
    void Put(const char* p, int n)
    {
        memcpy(At, p, n);
        At += n;
    }
    void Put(const char* text) { Put(text, (int)strlen(text)); }
};

// The tags of html in the reader's order; At(i) is asked in order, and again from 0 for a
// further sweep.
class TAGWALK
{
    const char* Html;
    const char* P;
    long long Budget;
    TAGREADER Reader;
    int Next = 0;
public:
    TAGWALK(const char* html, long long budget)
        : Html(html ? html : ""), P(Html), Budget(budget), Reader(budget) {}

    const STRING& At(int i)
    {
        if (i < Next) {
            Reader = TAGREADER(Budget);
            P = Html;
            Next = 0;
        }
        for (; Next <= i && *P; P++)
            if (Reader.Feed(*P) == TAGREADER::CLOSED && Next++ == i) {
                P++;
                break;
            }
        return Reader.TagText();
    }
};

// Appends the n tags of html to tags. An empty list gets them packed, as a copy is (one
// block for all texts instead of an allocation per tag).
void AddTags(const char* html, long long budget, int n, STRINGARRAY& tags)
{
    if (n <= 0)
        return;
    TAGWALK walk(html, budget);
    tags.Lock();
    if (tags.ItemCount == 0) {
        tags.SetPacked(n, [&walk](int i) {
            const STRING& t = walk.At(i);
            return STRINGPIECE{ t.Buffer, t.StrLen, t.BlockSize, t.Flags };
        });
    } else {
        for (int i = 0; i < n; i++)
            tags.Add(walk.At(i));
    }
    tags.Unlock();
}

// The bytes outside tags; the number of tags that closed.
template <class SINK>
int Outside(const char* html, long long budget, SINK& out)
{
    TAGREADER reader(budget);
    int closed = 0;
    for (const char* p = html ? html : ""; *p; p++) {
        switch (reader.Feed(*p)) {
        case TAGREADER::TEXT:
            out.Put(p, 1);
            break;
        case TAGREADER::CLOSED:
            closed++;
            break;
        }
    }
    return closed;
}

// The plain-text rendering before wrapping; the number of tags that closed.
template <class SINK>
int Render(const char* html, long long budget, SINK& out, int images)
{
    TAGREADER reader(budget);
    int space = 0, closed = 0;
    for (const char* p = html ? html : ""; *p; p++) {
        int kind = reader.Feed(*p);
        if (kind == TAGREADER::TEXT) {
            unsigned char c = (unsigned char)*p;
            if (!IsBlank(c)) {
                out.Put(p, 1);
                space = 0;
            } else if (!space && c != '\r') {
                out.Put(" ", 1);
                space = 1;
            }
            continue;
        }
        if (kind != TAGREADER::CLOSED && kind != TAGREADER::DROPPED)
            continue;
        const STRING& tag = reader.TagText();
        if (kind == TAGREADER::CLOSED)
            closed++;
        if (StartsWithNoCase(tag, "<br>")) {
            out.Put("\n");
            space = 1;
        } else if (StartsWithNoCase(tag, "<p>")) {
            out.Put("\n\n");
            space = 1;
        } else if (StartsWithNoCase(tag, "<tr")) {
            out.Put("\n");
            space = 1;
        } else if (images && StartsWithNoCase(tag, "<img")) {
            STRING alt;
            GetAttributeValue(alt, tag, "alt");
            if (alt.Length()) {
                out.Put("[image=");
                out.Put(alt, alt.Length());
                out.Put("]");
            } else {
                out.Put("[image]");
            }
        } else if (StartsWithNoCase(tag, "<li>")) {
            out.Put("\n*");
        } else if (StartsWithNoCase(tag, "</ul>") || StartsWithNoCase(tag, "</title>")) {
            out.Put("\n\n");
            space = 1;
        }
    }
    return closed;
}

// out sized once for what walk writes (counted by a first run of it); stays NULL for nothing.
template <class WALK>
int Produce(STRING& out, WALK walk)
{
    COUNTSINK count;
    int closed = walk(count);
    if (count.Bytes == 0)
        return closed;
    out.Make(count.Bytes);
    if (out.Length() != count.Bytes)
        return closed;
    WRITESINK write{ out.Buffer };
    walk(write);
    *write.At = 0;
    return closed;
}

}  // namespace

void SplitHtml(const char* html, STRING& text, STRINGARRAY& tags)
{
    STRING out(STRINGBLOCKSIZE(4096));
    long long budget = TAGREADER::BudgetFor(html);
    int closed = Produce(out, [html, budget](auto& sink) { return Outside(html, budget, sink); });
    AddTags(html, budget, closed, tags);
    if (out.NotNull()) {
        DecodeHtmlEntities(out);
        RemoveFF(out);
    }
    text.Swap(out);
}

void EachHtmlTag(const char* html, void (*visit)(const char* tag, int length, void* context),
                 void* context)
{
    // TAGREADER's reading without its byte-by-byte copy: a tag is the bytes from its "<" to
    // its ">"; only a stray ">" makes a text of its own (the last tag, one ">" more each time).
    const char* p = html ? html : "";
    long long budget = TAGREADER::BudgetFor(p), repeated = 0;
    const char* start = NULL;   // the last tag's "<"
    int closed = 0;             // the length of the last tag as it closed; 0 for none
    std::string again;          // the last tag with the stray closers after it
    int inTag = 0;
    char quote = 0;
    for (; *p; p++) {
        char c = *p;
        if (c == '<') {
            inTag = 1;
            start = p;
            again.clear();
            continue;
        }
        if (c == '>' && !quote && !inTag) {
            if (again.empty() && start)
                again.assign(start, closed);
            long long bytes = (long long)again.size() + 1;
            if (bytes > 4096 || repeated + bytes > budget)
                continue;
            repeated += bytes;
            again += '>';
            visit(again.data(), (int)again.size(), context);
            continue;
        }
        if (!inTag)
            continue;
        if (c == '>' && !quote) {
            inTag = 0;
            closed = (int)(p + 1 - start);
            visit(start, closed, context);
        } else if (c == '"' || c == '\'') {
            if (!quote)
                quote = c;
            else if (quote == c)
                quote = 0;
        }
    }
}

void HtmlToText(const char* html, STRING& text, STRINGARRAY& tags, int images)
{
    STRING out(STRINGBLOCKSIZE(4096));
    long long budget = TAGREADER::BudgetFor(html);
    int closed = Produce(out, [html, budget, images](auto& sink) {
        return Render(html, budget, sink, images);
    });
    AddTags(html, budget, closed, tags);
    if (out.NotNull()) {
        int last = 0;
        for (int i = 0; i < out.Length(); i++) {
            char* c = out[i];
            if (*c == '\n')
                last = i;
            else if (*c == ' ' && i - last >= 77) {
                *c = '\n';
                last = i;
            }
        }
        DecodeHtmlEntities(out);
        RemoveFF(out);
    }
    text.Swap(out);
}

STRING RemoveHtmlComments(const char* text)
{
    STRING out(STRINGBLOCKSIZE(4096));
    out = "";
    const char* p = text ? text : "";
    for (;;) {
        const char* open = strstr(p, "<!--");
        if (!open) {
            out.Append(p);
            break;
        }
        if (open > p)
            out.AppendBytes(p, (int)(open - p));
        const char* close = strstr(open + 4, "-->");
        if (!close)
            break;
        p = close + 3;
    }
    return out;
}

STRING& GetAttributeValue(STRING& out, const char* text, const char* name)
{
    STRING hay(text ? text : "");
    STRING find = STRING(" ") + (name ? name : "") + "=";
    int pos = hay.iPos(find, 0);
    if (pos < 0) {
        out = "";
        return out;
    }
    const char* p = (const char*)hay + pos + find.Length();
    while (*p && IsBlank((unsigned char)*p))
        p++;
    const char* end;
    if (*p == '"' || *p == '\'') {
        char q = *p++;
        end = strchr(p, q);
    } else {
        end = strchr(p, ' ');
    }
    if (!end)
        end = p + strlen(p);
    out = STRING(p, (int)(end - p), 96);
    return out;
}
