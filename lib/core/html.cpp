// HTML helpers: entity decoding, splitting text from tags, plain-text rendering,
// comment removal and attribute reading.
#include "lib/core/html.h"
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
// it stops at MAXREPEATEDTAG bytes: a further stray ">" then gives no tag (quoted plain text
// full of ">" would otherwise make the tag list grow with the square of the text); the text
// rendering still acts on it as before.
class TAGREADER
{
    enum { MAXREPEATEDTAG = 4096 };
    STRING Tag;
    int InTag = 0;
    char Quote = 0;
public:
    enum { TEXT, INTAG, CLOSED, DROPPED };

    TAGREADER() { Tag = ""; }
    const STRING& TagText() const { return Tag; }

    int Feed(char c)
    {
        if (c == '<') {
            InTag = 1;
            Tag = "<";
            return INTAG;
        }
        if (c == '>' && !Quote && !InTag && Tag.Length() >= MAXREPEATEDTAG)
            return DROPPED;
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

void SplitHtml(const char* html, STRING& text, STRINGARRAY& tags)
{
    STRING out(STRINGBLOCKSIZE(4096));
    TAGREADER reader;
    for (const char* p = html ? html : ""; *p; p++) {
        switch (reader.Feed(*p)) {
        case TAGREADER::TEXT:
            out.AppendBytes(p, 1);
            break;
        case TAGREADER::CLOSED:
            tags.Add(reader.TagText());
            break;
        }
    }
    if (out.NotNull()) {
        DecodeHtmlEntities(out);
        RemoveFF(out);
    }
    text = out;
}

void HtmlToText(const char* html, STRING& text, STRINGARRAY& tags, int images)
{
    STRING out(STRINGBLOCKSIZE(4096));
    TAGREADER reader;
    int space = 0;
    for (const char* p = html ? html : ""; *p; p++) {
        int kind = reader.Feed(*p);
        if (kind == TAGREADER::TEXT) {
            unsigned char c = (unsigned char)*p;
            if (!IsBlank(c)) {
                out.AppendBytes(p, 1);
                space = 0;
            } else if (!space && c != '\r') {
                out.AppendBytes(" ", 1);
                space = 1;
            }
            continue;
        }
        if (kind != TAGREADER::CLOSED && kind != TAGREADER::DROPPED)
            continue;
        const STRING& tag = reader.TagText();
        if (kind == TAGREADER::CLOSED)
            tags.Add(tag);
        if (StartsWithNoCase(tag, "<br>")) {
            out.Append("\n");
            space = 1;
        } else if (StartsWithNoCase(tag, "<p>")) {
            out.Append("\n\n");
            space = 1;
        } else if (StartsWithNoCase(tag, "<tr")) {
            out.Append("\n");
            space = 1;
        } else if (images && StartsWithNoCase(tag, "<img")) {
            STRING alt;
            GetAttributeValue(alt, tag, "alt");
            if (alt.Length()) {
                out.Append("[image=");
                out.Append(alt);
                out.Append("]");
            } else {
                out.Append("[image]");
            }
        } else if (StartsWithNoCase(tag, "<li>")) {
            out.Append("\n*");
        } else if (StartsWithNoCase(tag, "</ul>") || StartsWithNoCase(tag, "</title>")) {
            out.Append("\n\n");
            space = 1;
        }
    }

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
    text = out;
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
