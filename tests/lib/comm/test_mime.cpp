// Composition of outgoing messages (EMAIL::ComposeMessage, EMAIL::MakeBoundary) and the readers
// of received ones (MimeGetHeader, MimeGetHeaderValue, MimeDecodeBody, MimeSplitParts).
#include <gtest/gtest.h>
#include <windows.h>
#include <stdio.h>
#include <string.h>
#include <regex>
#include <string>
#include <vector>
#include "lib/comm/email.h"
#include "lib/comm/mime.h"
#include "lib/core/hashlist.h"
#include "tests/support/expectassert.h"

namespace {

// An empty STRING is answered without touching its characters. Otherwise the length goes along
// with the pointer, so NUL bytes inside survive, which the tests on binary bodies need.
std::string S(const STRING& s)
{
    return s.Length() ? std::string((const char*)s, s.Length()) : std::string();
}

// The inverse of S. Passing the length keeps NUL bytes, where a plain C string would end at the
// first one.
STRING T(const std::string& s)
{
    return STRING(s.data(), (int)s.size());
}

// What MakeBoundary returns when no attachment contains it. It is 30 characters long, and the 64
// character test counts on that.
const std::string BASE = "----=_Harvo_Mime_Part_08154711";
// The pattern takes in the line end before and after the date, so it fits a complete line inside
// the header and nothing shorter. Day, month and digits are checked for form here; whether they
// are the right ones is checked by the date test.
const std::regex DATELINE("\r\nDate: ([A-Z][a-z]{2}), (\\d\\d) ([A-Z][a-z]{2}) (\\d{4}) "
                          "(\\d\\d):(\\d\\d):(\\d\\d) \\+0000\r\n");

// Puts a fixed text in place of the changing date so that whole messages can be compared. A date
// line of another form is left as it is and makes the comparison fail.
std::string WithoutDate(const std::string& message)
{
    return std::regex_replace(message, DATELINE, "\r\nDate: -\r\n");
}

} // namespace

// ---- composition ----

// Four header lines, the empty line, the body lines cleaned, one more empty line.
TEST(MimeCompose, PlainMessage)
{
    // The body column leaves out the closing empty line, which is added for all cases below. A
    // line end at the end of the text counts as the start of another, empty line: "one" gives one
    // CRLF, while "a\n" gives two. Blanks before a line end go, and a CR without LF becomes a
    // blank.
    struct CASE { const char* text; const char* body; } cases[] = {
        {NULL, ""},
        {"", ""},
        {"one", "one\r\n"},
        {"a\n", "a\r\n\r\n"},
        {"tail \t \nnext", "tail\r\nnext\r\n"},
        {"crlf\r\nlines\r\n", "crlf\r\nlines\r\n\r\n"},
        {"in\rside", "in side\r\n"},
        {".\n..two", ".\r\n..two\r\n"},          // stuffing is the sender's
        {"\n\n", "\r\n\r\n\r\n"},
    };
    for (const CASE& c : cases) {
        EMAIL mail("Me <me@example.org>", "you@example.org", "Hello there", c.text, "smtp.test");
        std::string want = std::string("From: Me <me@example.org>\r\nTo: you@example.org\r\n"
                                       "Date: -\r\nSubject: Hello there\r\n\r\n") + c.body + "\r\n";
        EXPECT_EQ(want, WithoutDate(S(mail.ComposeMessage()))) << (c.text ? c.text : "NULL");
    }
}

// "Sun, 04 May 2003 15:30:00 +0000": the day name fits the date, and it is the UTC time now.
TEST(MimeCompose, DateIsRfc5322Utc)
{
    EMAIL mail("a", "b@c", "s", "t", "h");
    SYSTEMTIME before, after;
    // The time is taken on both sides of the call. If the minute changes while the message is
    // composed, one of the two still fits.
    GetSystemTime(&before);
    std::string message = S(mail.ComposeMessage());
    GetSystemTime(&after);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(message, m, DATELINE)) << message;
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    bool matches = false;
    for (const SYSTEMTIME& t : {before, after}) {
        char want[64];
        // The text stops at the minutes, so the seconds are not compared. wDayOfWeek counts from 0
        // for Sunday and can index directly, but wMonth counts from 1.
        snprintf(want, sizeof want, "%s, %02d %s %04d %02d:%02d", days[t.wDayOfWeek], t.wDay,
                 months[t.wMonth - 1], t.wYear, t.wHour, t.wMinute);
        // The match begins with CRLF and "Date: ", 2 + 6 = 8 characters, which are skipped here.
        std::string got = m.str(0).substr(8, strlen(want));
        matches = matches || got == want;
    }
    EXPECT_TRUE(matches) << m.str(0);
}

// Header values from received mail lose CR and LF, so they cannot add header lines.
TEST(MimeCompose, HeaderValuesCannotAddLines)
{
    // CR and LF are dropped, not turned into blanks as a lone CR in the body is: "Hi", two line
    // ends and "Fake body" come out as "HiFake body". The rest of the value stays, now as harmless
    // text of the same header line.
    EMAIL mail("Evil\r\nBcc: x@evil.test", "you@example.org\n", "Hi\r\n\r\nFake body\rX: y",
               "body", "smtp.test");
    EXPECT_EQ("From: EvilBcc: x@evil.test\r\nTo: you@example.org\r\nDate: -\r\n"
              "Subject: HiFake bodyX: y\r\n\r\nbody\r\n\r\n",
              WithoutDate(S(mail.ComposeMessage())));
}

TEST(MimeCompose, MultipartLayout)
{
    EMAIL mail("me@example.org", "you@example.org", "parts", "text line\n", "smtp.test");
    mail.Attachments.Add(STRING("Content-Type: text/plain\r\n\r\nfirst"));
    mail.Attachments.Add(STRING("Content-Type: application/octet-stream\r\n"
                                "Content-Transfer-Encoding: base64\r\n\r\nAAEC\r\n"));
    // The three line ends after "text line" are the line's own, the empty line that its LF opens,
    // and the closing empty line known from plain messages. Each attachment gets one CRLF after it
    // even if it ends in one, so the second is followed by two.
    std::string want = "From: me@example.org\r\nTo: you@example.org\r\nDate: -\r\nSubject: parts\r\n"
                       "Content-Type: multipart/mixed; boundary=\"" + BASE + "\"\r\n\r\n"
                       "--" + BASE + "\r\nContent-Type: text/plain\r\n\r\n"
                       "text line\r\n\r\n\r\n"
                       "--" + BASE + "\r\nContent-Type: text/plain\r\n\r\nfirst\r\n"
                       "--" + BASE + "\r\nContent-Type: application/octet-stream\r\n"
                       "Content-Transfer-Encoding: base64\r\n\r\nAAEC\r\n\r\n"
                       "--" + BASE + "--\r\n\r\n";
    std::string got = S(mail.ComposeMessage());
    EXPECT_EQ(want, WithoutDate(got));

    HASHLIST parts;     // and the readers take it apart again
    // The return value 1 says that a boundary was found. The four records are the empty text
    // before the first delimiter, the message text and the two attachments, which is why the
    // attachments are at 2 and 3.
    EXPECT_EQ(1, MimeSplitParts(T(got), parts));
    ASSERT_EQ(4, parts.NumItems());
    EXPECT_EQ("first", S(MimeDecodeBody(parts.Get(2)->Get("Data"), NULL)));
    // AAEC stands for the bytes 0, 1, 2. The explicit length keeps the leading NUL in the expected
    // string, and the capitals show that the encoding's name is compared without case.
    EXPECT_EQ(std::string("\0\1\2", 3), S(MimeDecodeBody(parts.Get(3)->Get("Data"), "BASE64")));
}

TEST(MimeCompose, BoundaryAvoidsTheParts)
{
    // One "$" is added until no part contains the candidate. A single pass adding one "$" per
    // matching part would not do: for the parts ending in "$$", "$" and nothing it would stop at
    // two, which the first part contains. Three are needed.
    struct CASE { std::vector<std::string> parts; std::string boundary; } cases[] = {
        {{}, BASE},
        {{"plain", "text"}, BASE},
        {{"x" + BASE + "y"}, BASE + "$"},
        {{"a", "--" + BASE + "--"}, BASE + "$"},
        {{BASE + "$", "b" + BASE}, BASE + "$$"},
        {{BASE + "$$", BASE + "$", BASE}, BASE + "$$$"},
        {{"----=_harvo_mime_part_08154711"}, BASE},     // compared with case
    };
    for (const CASE& c : cases) {
        EMAIL mail("a", "b", "c", "d", "e");
        for (const std::string& p : c.parts)
            mail.Attachments.Add(T(p));
        EXPECT_EQ(c.boundary, S(mail.MakeBoundary()));
    }
}

// A boundary that reaches 64 characters fails its assertion and is still made.
TEST(MimeCompose, BoundaryOf64CharactersAsserts)
{
    EMAIL mail("a", "b", "c", "d", "e");
    // The part holds 30 + 33 = 63 characters of boundary and with them all shorter candidates, so
    // the first free one has 34 "$" and 64 characters.
    mail.Attachments.Add(T(BASE + std::string(33, '$')));
    EXPECTASSERT expect(1);
    EXPECT_EQ(BASE + std::string(34, '$'), S(mail.MakeBoundary()));
}

// ---- readers ----

TEST(MimeRead, HeaderValueAndBody)
{
    // The X-Not line looks like a header but stands after the empty line, so looking it up must
    // give an empty value, just as a missing name does.
    std::string mail = "From: a@b\r\nSUBJECT:   folded\r\n\tsubject\r\nContent-Transfer-Encoding: base64\r\n"
                       "\r\naGVsbG8=\r\nX-Not: header\r\n";
    // The header is cut before the LF of the empty line, so the CR of that line is still part of
    // it.
    EXPECT_EQ("From: a@b\r\nSUBJECT:   folded\r\n\tsubject\r\nContent-Transfer-Encoding: base64\r\n\r",
              S(MimeGetHeader(T(mail))));
    // Names are found in any case. Blanks before the value are dropped, and the fold, a line end
    // and a tab, becomes one blank.
    struct CASE { const char* name; const char* value; } fields[] = {
        {"subject", "folded subject"},
        {"from", "a@b"},
        {"X-Not", ""},
        {"Missing", ""},
    };
    for (const CASE& c : fields)
        EXPECT_EQ(c.value, S(MimeGetHeaderValue(T(mail), c.name))) << c.name;

    // Without an encoding, or with one that needs no decoding such as 7bit, the body comes back
    // unchanged, its last line end included. Two bare LFs also make an empty line; a text without
    // an empty line has no body.
    struct BODY { const char* text; const char* encoding; std::string body; } bodies[] = {
        {"H: v\r\n\r\naGVsbG8=\r\n", "base64", "hello"},
        {"H: v\r\n\r\naGVsbG8=\r\n", "Base64", "hello"},
        {"H: v\r\n\r\naGVsbG8=\r\n", NULL, "aGVsbG8=\r\n"},
        {"H: v\r\n\r\naGVsbG8=\r\n", "7bit", "aGVsbG8=\r\n"},
        {"H: v\n\ncaf=E9 =3D", "QUOTED-PRINTABLE", "caf\xe9 ="},
        {"no empty line here", "base64", ""},
        {"", NULL, ""},
    };
    for (const BODY& b : bodies)
        EXPECT_EQ(b.body, S(MimeDecodeBody(STRING(b.text), b.encoding))) << b.text;
}

namespace {

// The expected fields of one record. The data includes the part's own header lines, and a field
// the part does not name is expected empty.
struct PART
{
    std::string type, charset, encoding, data;
};

// The expected result of one split: rc is 1 if the header names a boundary and 0 if not, and parts
// lists the records the call adds, the text before the first delimiter being the first of them.
struct SPLITCASE
{
    const char* name;
    std::string mail;
    int rc;
    std::vector<PART> parts;
};

} // namespace

TEST(MimeRead, SplitParts)
{
    // The boundary stands behind another parameter, in quotes and on a folded line. The epilogue
    // after the closing delimiter must not turn up in a record.
    const std::string real =
        "From: \"Shop\" <news@shop.example>\r\n"
        "Content-Type: multipart/alternative; charset=\"utf-8\";\r\n"
        "\tboundary=\"b1_5f3a9c\"\r\n"
        "MIME-Version: 1.0\r\n"
        "\r\n"
        "This is a multi-part message in MIME format.\r\n"
        "\r\n"
        "--b1_5f3a9c\r\n"
        "Content-Type: text/plain; charset=\"utf-8\"\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n"
        "\r\n"
        "Hall=C3=B6chen\r\n"
        "\r\n"
        "--b1_5f3a9c\r\n"
        "Content-Type: text/html; charset=utf-8\r\n"
        "Content-Transfer-Encoding: base64\r\n"
        "\r\n"
        "PGI+aGk8L2I+\r\n"
        "\r\n"
        "--b1_5f3a9c--\r\n"
        "epilogue\r\n";
    // The header lines stay in the data so that MimeDecodeBody can be applied to a record as to a
    // whole mail. The line ends before the next delimiter are gone.
    const std::string ctPlain = "Content-Type: text/plain; charset=\"utf-8\"\r\n"
                                "Content-Transfer-Encoding: quoted-printable\r\n\r\nHall=C3=B6chen";
    const std::string ctHtml = "Content-Type: text/html; charset=utf-8\r\n"
                               "Content-Transfer-Encoding: base64\r\n\r\nPGI+aGk8L2I+";
    // The charset field is the second piece of the content type, cut at the semicolons, with
    // quotes taken off its ends. It keeps its leading blank, the word charset= and the inner
    // quote, so charset="utf-8" loses just the last quote.
    SPLITCASE cases[] = {
        {"charset before a quoted boundary, folded", real, 1,
         {{"", "", "", "This is a multi-part message in MIME format."},
          {"text/plain", " charset=\"utf-8", "quoted-printable", ctPlain},
          {"text/html", " charset=utf-8", "base64", ctHtml}}},
        {"bare boundary after another parameter",
         "Content-Type: multipart/related; type=\"text/html\"; boundary=XyZ; start=\"<a>\"\r\n\r\n"
         "--XyZ\r\nContent-Type: text/html\r\n\r\n<p>\r\n--XyZ\r\n\r\nraw\r\n--XyZ--", 1,
         {{"", "", "", ""}, {"text/html", "", "", "Content-Type: text/html\r\n\r\n<p>"},
          {"", "", "", "raw"}}},
        {"parameter name in capitals",
         "Content-Type: multipart/mixed; BOUNDARY=\"q\"\r\n\r\npre\r\n--q\r\nContent-Type: a/b\r\n\r\nx\r\n--q--\r\n", 1,
         {{"", "", "", "pre"}, {"a/b", "", "", "Content-Type: a/b\r\n\r\nx"}}},
        {"no closing delimiter keeps the tail",
         "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: a/b\r\n\r\none\r\n--b\r\n\r\ntwo\r\ntail\r\n", 1,
         {{"", "", "", ""}, {"a/b", "", "", "Content-Type: a/b\r\n\r\none"}, {"", "", "", "two\r\ntail"}}},
        {"a 0x01 byte of the body is no delimiter",
         "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\nx\x01y\r\n--b--", 1,
         {{"", "", "", ""}, {"", "", "", "x y"}}},
        {"no boundary: the whole body",
         "Content-Type: text/plain; charset=us-ascii\r\n\r\n\r\nhello\r\n--b\r\n", 0,
         {{"", "", "", "hello\r\n--b"}}},
        {"boundary word in another parameter only",
         "Content-Type: text/plain; name=\"boundary.txt\"\r\n\r\nbody", 0,
         {{"", "", "", "body"}}},
        {"empty message", "", 0, {{"", "", "", ""}}},
    };
    for (const SPLITCASE& c : cases) {
        HASHLIST parts;
        HASH first;
        first["Data"] = "kept";
        parts.Add(first);           // the list is added to, not emptied
        EXPECT_EQ(c.rc, MimeSplitParts(T(c.mail), parts)) << c.name;
        // The extra one is the record put in beforehand. This must be an ASSERT, since the loop
        // below fetches records by number and uses them without a check.
        ASSERT_EQ((int)c.parts.size() + 1, parts.NumItems()) << c.name;
        EXPECT_EQ("kept", S(parts.Get(0)->Get("Data")));
        for (size_t i = 0; i < c.parts.size(); i++) {
            HASH* rec = parts.Get((int)i + 1);
            EXPECT_EQ(c.parts[i].type, S(rec->Get("Type"))) << c.name << " #" << i;
            EXPECT_EQ(c.parts[i].charset, S(rec->Get("Charset"))) << c.name << " #" << i;
            EXPECT_EQ(c.parts[i].encoding, S(rec->Get("Encoding"))) << c.name << " #" << i;
            EXPECT_EQ(c.parts[i].data, S(rec->Get("Data"))) << c.name << " #" << i;
            // The key is there even if the part has no such header and the type is empty.
            EXPECT_TRUE(rec->Exists("Content-Type"));
        }
    }

    HASHLIST parts;     // the parts of the real mail decode to their texts
    MimeSplitParts(T(real), parts);
    ASSERT_EQ(3, parts.NumItems());
    // The literal is split because a hex escape takes in as many hex digits as follow, and the c
    // of "chen" would be one.
    EXPECT_EQ("Hall\xc3\xb6" "chen", S(MimeDecodeBody(parts.Get(1)->Get("Data"), "quoted-printable")));
    EXPECT_EQ("<b>hi</b>", S(MimeDecodeBody(parts.Get(2)->Get("Data"), "base64")));
    // The text before the first delimiter has no empty line in it, so it decodes to an empty body.
    EXPECT_EQ("", S(MimeDecodeBody(parts.Get(0)->Get("Data"), NULL)));
}

namespace {

// The split done the plain way, as text operations on a copy of the body: its 0x01 bytes made
// blanks, every delimiter replaced by one 0x01, the body cut at the first "\x01--", blanks and
// line ends taken off both ends, then cut at every 0x01. The records are made as the reader
// makes them.
int PlainSplit(const STRING& message, HASHLIST& parts)
{
    STRING header = MimeGetHeader(message);
    std::string body = S(MimeDecodeBody(message, NULL));
    std::string boundary = S(GetParameter(MimeGetHeaderValue(header, "Content-Type"), "boundary"));
    // strchr also finds the terminating NUL of the set, so without the test of the character
    // itself NUL bytes would be stripped too.
    auto stripped = [](std::string s, const char* set) {
        size_t a = 0, b = s.size();
        while (a < b && s[a] && strchr(set, s[a]))
            a++;
        while (b > a && s[b - 1] && strchr(set, s[b - 1]))
            b--;
        return s.substr(a, b - a);
    };
    // Without a boundary the 0x01 bytes are not made blanks and the ends are not stripped here.
    // The loop further down still cuts at each 0x01, though the result is 0.
    if (!boundary.empty()) {
        for (char& c : body)
            if (c == '\x01')
                c = ' ';
        // The body has lost its 0x01 bytes by now but the delimiter keeps its own, so a boundary
        // with a 0x01 in it matches nowhere.
        std::string delimiter = "--" + boundary, out;
        size_t at = 0, hit;
        // The search goes on behind the delimiter found, so matches do not overlap. With the
        // boundary "--" the delimiter is "----", and six dashes become one 0x01 and "--", which is
        // then a closing delimiter.
        while ((hit = body.find(delimiter, at)) != std::string::npos) {
            out += body.substr(at, hit - at) + '\x01';
            at = hit + delimiter.size();
        }
        body = out + body.substr(at);
        // The cut takes the 0x01 away too, so the closing delimiter does not open another, empty
        // record.
        size_t closing = body.find("\x01--");
        if (closing != std::string::npos)
            body.resize(closing);
        body = stripped(body, "\n\r \t");
    }
    size_t start = 0;
    // The loop runs one step past the last byte to store the piece behind the last 0x01. An empty
    // body thus still gives one empty record.
    for (size_t i = 0; i <= body.size(); i++) {
        if (i < body.size() && body[i] != '\x01')
            continue;
        STRING piece = T(stripped(body.substr(start, i - start), "\r\n"));
        STRING contentType = MimeGetHeaderValue(piece, "Content-Type");
        STRING charset = contentType.Token(1, ";", STRFIELD_EMPTY);
        charset.Strip('B', "\"");
        HASH record;
        record["Content-Type"] = contentType;
        record["Encoding"] = MimeGetHeaderValue(piece, "Content-Transfer-Encoding");
        record["Type"] = contentType.Token(0, ";", STRFIELD_EMPTY);
        record["Charset"] = charset;
        record["Data"] = piece;
        parts.Add(record);
        start = i + 1;
    }
    // A boundary named in the header is enough for 1, even if no delimiter occurs in the body.
    return boundary.empty() ? 0 : 1;
}

} // namespace

// The reader finds the same records as the plain text operations on mails built from the
// pieces a delimiter can collide with: runs of dashes, delimiters back to back, 0x01 and NUL
// bytes, blanks before the closing one, boundaries with a blank or a 0x01 in them or a blank
// at their end.
TEST(MimeRead, SplitMatchesPlainTextOperations)
{
    const char* const heads[] = {
        "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n",
        "Content-Type: multipart/mixed; boundary=\"a b\"\n\n",
        "Content-Type: multipart/mixed; boundary=\"b\x01\"\r\n\r\n",
        "Content-Type: multipart/mixed; boundary=\"b \"\r\n\r\n",
        "Content-Type: multipart/mixed; boundary=--\r\n\r\n",
        "Content-Type: text/plain\r\n\r\n",
        "Content-Type: multipart/mixed; boundary=b\r\n",       // no empty line: no body
    };
    // The pieces with a 0x01 before a b are written as two literals, as "\x01b" would be the
    // single byte 0x1B.
    const char* const bits[] = {
        "--b", "--a b", "--a\x01" "b", "--b\x01", "--b ", "--", "-", "----", "\x01", "(NUL)",
        "\r\n", "\n", " ", "\t", "b", "x", "Content-Type: text/html; charset=\"u\"\r\n",
        "Content-Transfer-Encoding: base64\r\n", "\r\n\r\n",
    };
    std::vector<std::string> pieces(std::begin(bits), std::end(bits));
    // A string made from a C string would end at the NUL, so this piece is put in by hand. The 9
    // is its position in bits and must move with it.
    pieces[9] = std::string(1, '\0');    // "(NUL)"
    // The fixed seed makes each run build the same mails, so the round number in a failure is
    // enough to find the mail again. The upper bits are used because the low bits of such a
    // generator repeat after a few steps.
    unsigned seed = 12345;
    auto next = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int round = 0; round < 3000; round++) {
        std::string mail = heads[next(sizeof heads / sizeof heads[0])];
        // Between 0 and 23 pieces follow the head, so mails with nothing behind the header occur
        // as well.
        for (unsigned k = next(24); k > 0; k--)
            mail += pieces[next((unsigned)pieces.size())];
        HASHLIST fast, plain;
        int rcFast = MimeSplitParts(T(mail), fast);
        int rcPlain = PlainSplit(T(mail), plain);
        ASSERT_EQ(rcPlain, rcFast) << round;
        ASSERT_EQ(plain.NumItems(), fast.NumItems()) << round;
        // The text form of the lists compares their records in one go. The ASSERT ends the test at
        // the first round that differs.
        ASSERT_EQ(S(plain.ToString()), S(fast.ToString())) << round;
    }
}
