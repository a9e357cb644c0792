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
         "plain \xC3\xBC", "<b>html</b>"},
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
        STRING headerOut, wantPlain, wantHtml;
        STRING type("text/plain");
        GetMailTextPart(header, body, headerOut, wantPlain, type, NULL);
        type = "text/html";
        GetMailTextPart(header, body, headerOut, wantHtml, type, NULL);
        EXPECT_EQ(S(plain), S(wantPlain)) << c.name;
        EXPECT_EQ(S(html), S(wantHtml)) << c.name;
        // The table's own texts, so that both ways cannot go wrong together.
        if (c.plain) {
            EXPECT_EQ(S(plain).substr(0, strlen(c.plain)), c.plain) << c.name;
            EXPECT_EQ(S(html).substr(0, strlen(c.html)), c.html) << c.name;
        }
    }
}
