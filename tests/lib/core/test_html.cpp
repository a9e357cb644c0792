// HTML helpers: tag splitting with its quote and stray ">" rules, plain-text rendering,
// entity decoding, comment removal, attribute reading.
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>
#include "lib/core/html.h"
#include "lib/core/stringarray.h"

namespace {

// Null and empty both become "", so tests that care about the difference ask IsNull or NotNull on
// the STRING itself.
std::string Str(const STRING& s)
{
    return s.IsNull() ? std::string() : std::string((const char*)s, s.Length());
}

std::vector<std::string> Items(STRINGARRAY& a)
{
    std::vector<std::string> out;
    for (int i = 0; i < a.NumItems(); i++)
        out.push_back(Str(*a.Get(i)));
    return out;
}

// Returns the rendering alone and drops the tag list. Image marks are on unless a test passes 0.
std::string ToText(const char* html, int images = 1)
{
    STRING text;
    STRINGARRAY tags;
    HtmlToText(html, text, tags, images);
    return Str(text);
}

}  // namespace

TEST(HtmlToText, RendersParagraphsBreaksAndImages)
{
    STRING text;
    STRINGARRAY tags;
    HtmlToText("<p>Hello&nbsp;<b>World</b><br><img src=x.gif alt=\"Logo\"></p>", text, tags, 1);
    // "<p>" gives two line ends, "<br>" gives one and "</p>" gives none. The tag list keeps every
    // tag as written and in order, including those that print nothing.
    EXPECT_EQ(Str(text), "\n\nHello World\n[image=Logo]");
    EXPECT_EQ(Items(tags), (std::vector<std::string>{ "<p>", "<b>", "</b>", "<br>",
                                                      "<img src=x.gif alt=\"Logo\">", "</p>" }));

    EXPECT_EQ(ToText("<p>Hello<img src=x.gif alt=\"Logo\">", 0), "\n\nHello");
}

TEST(HtmlToText, TagsActOnlyOnTheirExactPrefixes)
{
    // Case does not matter, but the form does: "<br>" breaks the line and "<br/>" does not, "<p>"
    // acts and "<p align=left>" does not, while "<TR" works with attributes behind it. A missing
    // alt and an empty one both give "[image]".
    const struct { const char* html; const char* text; } cases[] = {
        { "a<BR>b", "a\nb" },
        { "a<br/>b", "ab" },
        { "a<p align=left>b", "ab" },
        { "a<TR class=x>b", "a\nb" },
        { "<ul><LI>one<li>two</UL>end", "\n*one\n*two\n\nend" },
        { "<title>T</title>x", "T\n\nx" },
        { "a<img src=x.gif>b", "a[image]b" },
        { "a<IMG alt=\"\">b", "a[image]b" },
        { "<br>a>b", "\na\nb" },      // a stray ">" repeats the last tag
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(ToText(c.html), c.text);
    }
}

TEST(HtmlToText, CollapsesWhiteSpace)
{
    // A run of white space shrinks to one blank, also at the start of the text. A carriage return
    // is dropped and does not count as a blank, so "a\rb" closes up to "ab".
    const struct { const char* html; const char* text; } cases[] = {
        { "a \t \n  b", "a b" },
        { "a\r\nb", "a b" },
        { "   x", " x" },
        { "a\rb", "ab" },
        { "<br>  x", "\nx" },          // a line break counts as white space already written
        { "<li> x", "\n* x" },         // the list mark does not
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(ToText(c.html), c.text);
    }
}

TEST(HtmlToText, WrapsAtTheFirstBlankAfter77Bytes)
{
    // Without a blank there is nowhere to break, so 100 letters stay on one line.
    std::string letters(100, 'x');
    EXPECT_EQ(ToText(letters.c_str()), letters);

    std::string words, line16;
    for (int i = 0; i < 40; i++)
        words += i ? " abcd" : "abcd";
    for (int i = 0; i < 16; i++)
        line16 += i ? " abcd" : "abcd";
    // Sixteen words of four letters with their blanks make 79 bytes. The blank after word 15 is at
    // 74, too early to break, and the next one is at 79. Forty words thus give lines of 16, 16 and
    // 8 words, the last 8 * 5 - 1 = 39 bytes long.
    std::string line8 = line16.substr(0, 8 * 5 - 1);
    EXPECT_EQ(ToText(words.c_str()), line16 + "\n" + line16 + "\n" + line8);

    // The blank that breaks stands 77 or more bytes after the last line break (or the start).
    const struct { std::string html, text; } edges[] = {
        { std::string(76, 'x') + " y", std::string(76, 'x') + " y" },
        { std::string(77, 'x') + " y", std::string(77, 'x') + "\ny" },
        { "<br>" + std::string(75, 'x') + " y", "\n" + std::string(75, 'x') + " y" },
        { "<br>" + std::string(76, 'x') + " y", "\n" + std::string(76, 'x') + "\ny" },
    };
    // After "<br>" 76 letters are enough to break where the start of the text needs 77, since the
    // line end itself counts as one byte of the distance.
    for (const auto& e : edges)
        EXPECT_EQ(ToText(e.html.c_str()), e.text);

    // Entities are decoded after wrapping: a &nbsp; never becomes a line break.
    std::string nbsp = std::string(80, 'x') + "&nbsp;y";
    EXPECT_EQ(ToText(nbsp.c_str()), std::string(80, 'x') + " y");
}

TEST(HtmlEntities, DecodesTheTableOnly)
{
    // Names are case-sensitive, unknown ones stay as they are, and "&nbsp" works without its
    // semicolon. The order of decoding shows in the last two cases: "&amp;" is handled after
    // "&auml;", so "&auml;" is left over, but before "&lt;", so "&amp;lt;" ends up as "<".
    const struct { const char* in; const char* out; } cases[] = {
        { "&auml;&ouml;&uuml;&Auml;&Ouml;&Uuml;&szlig;", "\xE4\xF6\xFC\xC4\xD6\xDC\xDF" },
        { "&#196;&#214;&#220;&#223;&#228;&#246;&#252;", "\xC4\xD6\xDC\xDF\xE4\xF6\xFC" },
        { "a&nbsp;b&nbspc", "a b c" },
        { "&amp;&gt;&lt;&quot;", "&><\"" },
        { "&AUML;&#x41;&euro;", "&AUML;&#x41;&euro;" },
        { "&amp;auml;", "&auml;" },
        { "&amp;lt;", "<" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        STRING s(c.in);
        DecodeHtmlEntities(s);
        EXPECT_EQ(Str(s), c.out);
    }
}

TEST(SplitHtml, SeparatesTextFromTags)
{
    STRING text;
    STRINGARRAY tags;
    // An entry put in beforehand shows that SplitHtml appends to the list and does not clear it.
    tags.Add(STRING("kept"));
    SplitHtml("<p>Gr&uuml;&szlig;e <b>x</b>\xFFy", text, tags);
    // The literal is split after \xDF because the "e" that follows is a hex digit and would be
    // read as part of the escape. The \xFF byte of the input is missing from the text.
    EXPECT_EQ(Str(text), "Gr\xFC\xDF" "e xy");
    EXPECT_EQ(Items(tags), (std::vector<std::string>{ "kept", "<p>", "<b>", "</b>" }));

    STRINGARRAY none;
    SplitHtml("<b></b>", text, none);
    // Input with tags alone replaces the earlier text with null, not with an empty string; Str
    // would hide that.
    EXPECT_TRUE(text.IsNull());
}

TEST(HtmlToText, TagListFilledAtOnceStaysAnOrdinaryList)
{
    STRING text;
    STRINGARRAY tags;
    // The stray ">" after "b" repeats the image tag with one more ">", and the repeat is rendered
    // as an image again.
    HtmlToText("<p>a<img alt='x'>b>c", text, tags, 1);
    EXPECT_EQ(Str(text), "\n\na[image=x]b[image=x]c");
    EXPECT_EQ(Items(tags), (std::vector<std::string>{ "<p>", "<img alt='x'>", "<img alt='x'>>" }));
    // Grown, copied, deleted and appended to as any list.
    *tags.Get(0) += " and more text than the tag had room for";
    tags.Delete(1);
    tags.Add(STRING("<added>"));
    STRINGARRAY copy(tags);
    HtmlToText("<i>z", text, copy, 1);
    EXPECT_EQ(Items(copy), (std::vector<std::string>{
        "<p> and more text than the tag had room for", "<img alt='x'>>", "<added>", "<i>" }));
    // The "<i>" went into the copy alone, so the copy shares no storage with the list it was made
    // from.
    EXPECT_EQ(Items(tags).size(), 3u);
}

TEST(SplitHtml, QuotedPlainTextKeepsTheRepeatedTagBounded)
{
    // 20,000 quoted lines: every stray ">" repeats the tag once more, up to a bounded length.
    std::string html = "<br>";
    // Each round adds one stray ">" and 13 bytes of text, which explains the length checked below.
    // Every repeat is one byte longer than the one before, so listing them all would grow with the
    // square of the line count.
    for (int i = 0; i < 20000; i++)
        html += "> quoted line\n";
    STRING text;
    STRINGARRAY tags;
    SplitHtml(html.c_str(), text, tags);
    EXPECT_EQ(text.Length(), 20000 * 13);
    ASSERT_GE(tags.NumItems(), 2);
    EXPECT_LT(tags.NumItems(), 20000);
    EXPECT_EQ(Str(*tags.Get(1)), "<br>>");
    size_t longest = 0;
    long long bytes = 0;
    for (int i = 0; i < tags.NumItems(); i++) {
        longest = std::max(longest, (size_t)tags.Get(i)->Length());
        bytes += tags.Get(i)->Length();
    }
    EXPECT_LE(longest, 4097u);
    // Within twice the text, not the 8 MB of every repeat up to the length bound.
    EXPECT_LE(bytes, 4096 + 2LL * (long long)html.size()) << bytes;

    // The rendering still breaks the line at each of them, as at a repeated "<br>".
    STRING plain;
    STRINGARRAY seen;
    HtmlToText(html.c_str(), plain, seen, 0);
    // One line end comes from the "<br>" and 20000 from the strays. Repeats left out of the tag
    // list must therefore still act on the rendering.
    EXPECT_EQ(std::count(plain.Buffer, plain.Buffer + plain.Length(), '\n'), 20001);
}

TEST(HtmlToText, RepeatedTagsOfADocumentStayWithinABudgetLinearInIt)
{
    // Each short tag followed by thousands of stray ">": every burst alone is under the
    // length bound, together their repeats would take gigabytes.
    std::string burst = "<br>" + std::string(4092, '>') + "x";
    // A burst has one real tag and 4092 strays, so it must render as 4093 line breaks however many
    // of its repeats are listed.
    std::string html;
    for (int i = 0; i < 300; i++)
        html += burst;
    STRING text;
    STRINGARRAY tags;
    HtmlToText(html.c_str(), text, tags, 0);
    long long bytes = 0;
    for (int i = 0; i < tags.NumItems(); i++)
        bytes += tags.Get(i)->Length();
    // The last term allows for the 300 real "<br>" tags of 4 bytes each, which are listed even
    // when the budget for repeats is used up.
    EXPECT_LE(bytes, 4096 + 2LL * (long long)html.size() + 300LL * 4);
    EXPECT_GT(bytes, (long long)html.size()) << "the budget is used";
    EXPECT_EQ(Str(*tags.Get(0)), "<br>");
    EXPECT_EQ(Str(*tags.Get(1)), "<br>>");
    EXPECT_EQ(Str(*tags.Get(tags.NumItems() - 1)), "<br>") << "each burst's own tag stays";
    // The rendering still breaks the line at every one of them.
    EXPECT_EQ(std::count(text.Buffer, text.Buffer + text.Length(), '\n'), 300 * 4093);
    EXPECT_EQ(std::count(text.Buffer, text.Buffer + text.Length(), 'x'), 300);
}

TEST(SplitHtml, QuotesAndStrayClosers)
{
    // A stray ">" with no tag before it is listed as ">" alone. Both kinds of quote protect a ">"
    // inside them, and the text keeps its blanks uncollapsed, as the two in "a  b" show.
    const struct { const char* html; const char* text; std::vector<std::string> tags; } cases[] = {
        { "a > b", "a  b", { ">" } },
        { "<i>a>b", "ab", { "<i>", "<i>>" } },
        { "<a title=\"x>y\">z", "z", { "<a title=\"x>y\">" } },
        // A quote left open holds every ">" until it closes in a later tag; "<" restarts the tag.
        { "<a b=\"c>d>e<f\">g", "g", { "<f\">" } },
        { "<a b='c>x 'y>z", "z", { "<a b='c>x 'y>" } },
        { "<a b=\"c\">x>y", "xy", { "<a b=\"c\">", "<a b=\"c\">>" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        STRING text;
        STRINGARRAY tags;
        SplitHtml(c.html, text, tags);
        EXPECT_EQ(Str(text), c.text);
        EXPECT_EQ(Items(tags), c.tags);
    }
}

TEST(EachHtmlTag, VisitsTheTagsSplitHtmlLists)
{
    // 5000 strays behind a 3-byte tag go past the length limit on repeats, so both functions must
    // also agree on which repeats they leave out.
    std::string strays = "<b>" + std::string(5000, '>') + "<i>x>>";
    const char* cases[] = {"a > b", "<i>a>b", "<a b=\"c>d>e<f\">g", "<a b=\"c\">x>y",
                           "<a b='c>x 'y>z", "<a title=\"x>y\">z", "> > <p>>", "<x '>' y> '> <z>",
                           "<p><a href=\"x\"><img src=\"http://y\"></a></p>", "", "no tags",
                           "<unclosed", strays.c_str()};
    for (const char* html : cases) {
        SCOPED_TRACE(html);
        STRING text;
        STRINGARRAY tags;
        SplitHtml(html, text, tags);
        std::vector<std::string> seen;
        // The callback gets a pointer and a length and copies that many bytes without counting on
        // a terminator. The lambda captures nothing, so the result vector travels through the
        // context pointer.
        EachHtmlTag(html, [](const char* tag, int length, void* c) {
            ((std::vector<std::string>*)c)->push_back(std::string(tag, length));
        }, &seen);
        EXPECT_EQ(seen, Items(tags));
    }
}

TEST(RemoveHtmlComments, DropsCommentsOnly)
{
    // A comment left open swallows the rest of the text. Comments do not nest: the first "-->"
    // ends one, whatever was opened inside it, and a "-->" outside a comment is plain text.
    const struct { const char* in; const char* out; } cases[] = {
        { "a<!--x-->b<!--y-->c", "abc" },
        { "a<!--x", "a" },
        { "a-->b", "a-->b" },
        { "a<!-b--c", "a<!-b--c" },
        { "<!--x--><!--y-->z", "z" },
        { "a<!--<!--x-->b-->c", "ab-->c" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(Str(RemoveHtmlComments(c.in)), c.out);
    }
    // Empty input gives an empty string that is not null, which a comparison through Str could not
    // show.
    STRING empty = RemoveHtmlComments("");
    EXPECT_TRUE(empty.NotNull());
}

TEST(GetAttributeValue, ReadsQuotedAndBareValues)
{
    const char* digest = "Digest realm=\"home\", algorithm=\"md5\", qop=auth";
    // The name matches in any case but must follow a blank; after a tab it is not found. A blank
    // may stand behind "=" but not before it. A bare value keeps a closing ">", as in "Photo>",
    // and an unclosed quote runs to the end of the text.
    const struct { const char* text; const char* name; const char* value; } cases[] = {
        { digest, "realm", "home" },
        { digest, "algorithm", "md5" },
        { digest, "qop", "auth" },
        { digest, "nonce", "" },
        { "<img alt=Photo>", "alt", "Photo>" },
        { "<img alt=\"x\">", "ALT", "x" },
        { "<img\talt=\"x\">", "alt", "" },
        { "<img alt='a b'>", "alt", "a b" },
        { "<img alt= \"x\">", "alt", "x" },
        { "<img alt=\"unclosed", "alt", "unclosed" },
        { "<img alt =x>", "alt", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.name);
        // The old content proves that an attribute that is not found clears the output instead of
        // leaving it as it was.
        STRING out("old");
        EXPECT_EQ(Str(GetAttributeValue(out, c.text, c.name)), c.value);
        EXPECT_EQ(Str(out), c.value);
    }
}
