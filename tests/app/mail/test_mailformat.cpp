// Both texts of a mail from one split: what GetMailTextPart gives for the plain and the HTML
// text, for a table of mail shapes.
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include "app/mail/mailformat.h"
#include "tests/support/testutil.h"

using testutil::S;

TEST(GetMailTexts, GiveWhatEachPartChoiceGives)
{
    const char* alt = "Mime-Version: 1.0\nContent-Type: multipart/alternative; boundary=\"b1\"\n";
    const char* mixed = "Mime-Version: 1.0\nContent-Type: multipart/mixed; boundary=zz\n";
    // When just one kind of text part exists, both outputs get it, and of two plain parts the last
    // one counts, hence "second" twice. A row with NULL texts has no fixed expectation and rests
    // on the comparison with GetMailTextPart.
    struct
    {
        const char* name;
        const char* header;
        const char* body;
        const char* plain;  // the texts wanted, as they come
        const char* html;
    } cases[] = {
        {"both parts, encoded", alt,
         "--b1\nContent-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: "
         "quoted-printable\n\nplain =C3=BC\n--b1\nContent-Type: text/html\n"
         "Content-Transfer-Encoding: base64\n\nPGI+aHRtbDwvYj4=\n--b1--\n",
         "plain \xFC", "<b>html</b>"},
        {"only an HTML part", alt,
         "--b1\nContent-Type: image/png\n\niVBORw0KGgo=\n--b1\nContent-Type: text/html\n\n"
         "<p>only html</p>\n--b1--\n",
         "<p>only html</p>", "<p>only html</p>"},
        {"only a plain part", mixed,
         "--zz\nContent-Type: text/plain\n\nfirst\n--zz\nContent-Type: text/plain\n\nsecond\n"
         "--zz--\n",
         "second", "second"},
        {"no text part", mixed, "--zz\nContent-Type: image/gif\n\nGIF\n--zz--\n", NULL, NULL},
        {"one part of MIME", "Mime-Version: 1.0\nContent-Type: text/plain\n", "one part\n", NULL,
         NULL},
        {"not MIME, encoded",
         "Content-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n", "Gr=FC=DFe\n",
         NULL, NULL},
        {"head with its empty line", "Subject: s\n\n", "\nafter a blank line\n", NULL, NULL},
        {"no body", "Subject: s\n", "", NULL, NULL},
    };
    for (auto& c : cases) {
        STRING header(c.header), body(c.body);
        STRING plain, html;
        GetMailTexts(header, body, plain, html);
        // GetMailTextPart picks one part per call, so it is asked twice, once for each type, to
        // get what GetMailTexts gives in one go.
        STRING headerOut, wantPlain, wantHtml;
        STRING type("text/plain");
        GetMailTextPart(header, body, headerOut, wantPlain, type, NULL);
        type = "text/html";
        GetMailTextPart(header, body, headerOut, wantHtml, type, NULL);
        // This compares the texts to their last byte, including a line end that the prefix check
        // below leaves open.
        EXPECT_EQ(S(plain), S(wantPlain)) << c.name;
        EXPECT_EQ(S(html), S(wantHtml)) << c.name;
        // The table's own texts, so that both ways cannot go wrong together.
        if (c.plain) {
            // Compared as a prefix, because the text of a part may go on with a line end that the
            // table does not spell out.
            EXPECT_EQ(S(plain).substr(0, strlen(c.plain)), c.plain) << c.name;
            EXPECT_EQ(S(html).substr(0, strlen(c.html)), c.html) << c.name;
        }
    }
}

// Without parts the text is what follows the first empty line of header, line end and body:
// the header's own empty line at its end or inside it, or the one put after it.
TEST(GetMailTexts, AMailWithoutPartsIsItsBodyFromTheFirstEmptyLine)
{
    // A line end is put between header and body unless the header already ends in an empty line.
    // "Subject: s" with the body "b\n\nc" thus becomes "Subject: s\nb\n\nc", whose first empty
    // line lies in the body, and the text is "c". A header of just "\n" gives "\n\nb": its own
    // line is the first empty one, so "\nb" remains.
    struct
    {
        const char* name;
        const char* header;     // NULL: a NULL string
        const char* body;
        const char* text;
    } cases[] = {
        {"line end at its end", "Subject: s\n", "b\n", "b\n"},
        {"empty line at its end", "Subject: s\n\n", "\nb\n", "\nb\n"},
        {"CR LF empty line at its end", "Subject: s\r\n\r\n", "b", "b"},
        {"LF CR LF at its end", "Subject: s\n\r\n", "b", "b"},
        {"empty line inside", "A: 1\n\nB: 2\n", "b", "B: 2\n\nb"},
        {"empty lines inside and at its end", "A: 1\n\nB: 2\n\n", "b", "B: 2\n\nb"},
        {"no line end at its end", "Subject: s", "b\n\nc", "c"},
        {"only a line end", "\n", "b", "\nb"},
        {"only CR LF", "\r\n", "b", "\nb"},
        {"empty", "", "b", "b"},
        {"NULL", NULL, "b", "b"},
        {"no body", "Subject: s\n", "", ""},
        {"encoded", "Content-Transfer-Encoding: base64\n", "aGk=\n", "hi"},
        {"encoded after an inner empty line",
         "Content-Transfer-Encoding: quoted-printable\n\nX: y\n", "a=3Db\n", "X: y\n\na=b\n"},
    };
    for (auto& c : cases) {
        // The default STRING is NULL, which the row named NULL needs; it must give the same text
        // as an empty header.
        STRING header = c.header ? STRING(c.header) : STRING(), body(c.body);
        STRING plain, html;
        GetMailTexts(header, body, plain, html);
        // With no parts to choose from, plain and HTML text are the same. The transfer encoding
        // named in the header is still undone, so "aGk=" arrives as "hi".
        EXPECT_EQ(S(plain), c.text) << c.name;
        EXPECT_EQ(S(html), c.text) << c.name;
    }
}

TEST(GetMailTexts, TextsComeInTheAnsiCodePageAndThePlainTextAlsoAsSent)
{
    const char* alt = "Mime-Version: 1.0\nContent-Type: multipart/alternative; boundary=\"b1\"\n";
    // The expected bytes presuppose a Western ANSI code page such as 1252: the euro sign is A4 in
    // ISO-8859-15 and 80 there. Cyrillic letters have no place in it and turn into question marks,
    // so the text as sent is the one that still holds them. Text with invalid UTF-8 or an unknown
    // charset passes unchanged. The X-Body-Charset line keeps A3 as it is, which ISO-8859-2 alone
    // would turn into a question mark.
    struct
    {
        const char* name;
        const char* header;
        const char* body;
        // Some literals are split, as in "\xDF" "e", because a hex escape takes in all hex digits
        // after it and would swallow the letter e.
        const char* plain;
        const char* html;
        const char* sent;   // NULL: not converted
    } cases[] = {
        {"each part its own charset", alt,
         "--b1\nContent-Type: text/plain; charset=\"UTF-8\"\nContent-Transfer-Encoding: "
         "quoted-printable\n\nGr=C3=BC=C3=9Fe\n--b1\nContent-Type: text/html; charset=iso-8859-15\n"
         "Content-Transfer-Encoding: base64\n\nPGI+pDwvYj4=\n--b1--\n",
         "Gr\xFC\xDF" "e", "<b>\x80</b>", "Gr\xC3\xBC\xC3\x9F" "e"},
        {"a part without one takes the mail's",
         "Mime-Version: 1.0\nContent-Type: multipart/mixed; boundary=zz; charset=koi8-r\n",
         "--zz\nContent-Type: text/plain\n\n\xF0\xD2\xC9\xD7\xC5\xD4\n--zz--\n", "??????", "??????",
         "\xF0\xD2\xC9\xD7\xC5\xD4"},
        {"only HTML, in UTF-8", alt,
         "--b1\nContent-Type: text/html; charset=utf-8\n\n<p>caf\xC3\xA9</p>\n--b1--\n",
         "<p>caf\xE9</p>", "<p>caf\xE9</p>", "<p>caf\xC3\xA9</p>"},
        {"not MIME, 8-bit UTF-8", "Content-Type: text/plain; charset=utf-8\n", "caf\xC3\xA9\n",
         "caf\xE9", "caf\xE9", "caf\xC3\xA9"},
        {"invalid UTF-8", "Content-Type: text/plain; charset=utf-8\n", "caf\xC3(\n", "caf\xC3(",
         "caf\xC3(", NULL},
        {"unknown charset", "Content-Type: text/plain; charset=x-mine\n", "caf\xC3\xA9\n",
         "caf\xC3\xA9", "caf\xC3\xA9", NULL},
        {"ASCII needs nothing", "Content-Type: text/plain; charset=utf-8\n", "plain\n", "plain",
         "plain", NULL},
        {"a store's body already in ANSI",
         "Content-Type: text/plain; charset=iso-8859-2\nX-Body-Charset: ansi\n", "\xA3 5\n",
         "\xA3 5", "\xA3 5", NULL},
        {"the same named ISO-8859-2 only", "Content-Type: text/plain; charset=iso-8859-2\n",
         "\xA3 5\n", "? 5", "? 5", "\xA3 5"},
    };
    for (auto& c : cases) {
        STRING header(c.header), body(c.body);
        // The old text must be gone afterwards: a mail that needed no conversion has to leave this
        // NULL and not merely untouched.
        STRING plain, html, sent("stale");
        GetMailTexts(header, body, plain, html, &sent);
        EXPECT_EQ(S(plain).substr(0, strlen(c.plain)), c.plain) << c.name;
        EXPECT_EQ(S(html).substr(0, strlen(c.html)), c.html) << c.name;
        if (c.sent)
            EXPECT_EQ(S(sent).substr(0, strlen(c.sent)), c.sent) << c.name;
        else
            EXPECT_TRUE(sent.IsNull()) << c.name << ": " << S(sent);
        // The call for a single part must convert in the same way, or a viewer using it would show
        // other characters than GetMailTexts delivers.
        STRING headerOut, viewed, type("text/plain");
        GetMailTextPart(header, body, headerOut, viewed, type, NULL);
        EXPECT_EQ(S(viewed), S(plain)) << c.name;
    }
}
