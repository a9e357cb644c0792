// The mail-record builder and the body part choice: tables of header fields, encoded words,
// dates, addresses, part choices and display texts.
#include <gtest/gtest.h>
#include <windows.h>
#include <string.h>
#include <string>
#include "app/mail/mailformat.h"
#include "app/mail/mailrecord.h"
#include "lib/core/hash.h"
#include "lib/core/progstate.h"
#include "tests/support/expectassert.h"

namespace {

// A null STRING comes back as "<null>", so an expectation can tell it from an empty one. Length()
// is passed along, so a zero byte inside the text does not end the comparison early.
std::string S(const STRING& s)
{
    return s.NotNull() ? std::string((const char*)s, s.Length()) : std::string("<null>");
}

// A POP3-style header record around a raw header.
STRING Record(const char* header, const char* size = "2048", const char* id = "UID1")
{
    STRING raw(header);
    STRING r("X-Size: ");
    r += size;
    r += "\nX-Message-Id: ";
    r += id;
    r += "\nX-Transport: ";
    // The header has line breaks of its own, while the record is read as one "Name: value" per
    // line. Escape folds the header into a single line; MakeMailItem undoes it, which is why the
    // tests can expect X-Transport to equal the raw header again.
    r += raw.Escape("");
    r += "\n";
    return r;
}

HASH Account()
{
    HASH a;
    a["Name"] = "Home";
    a["Email"] = "me@home.test";
    return a;
}

// Each row holds one field and the pair it must split into. Only the first address of a list
// counts, a comment in parentheses is dropped, and a route such as "@hop.test:" goes from the
// address. Without a separate name, the address serves as both. An angle bracket that is not
// closed is no address mark, so the whole text stays. Brackets and commas inside quotes or an
// encoded word do not split anything.
TEST(SplitAddress, FieldsGiveNameAndAddress)
{
    struct CASE { const char* in; const char* name; const char* address; } cases[] = {
        {"\"Doe, John\" <john@x.test>", "Doe, John", "john@x.test"},
        {"Anna <anna@x.test>, Bert <bert@x.test>", "Anna", "anna@x.test"},
        {"plain@x.test (Plain Person)", "plain@x.test", "plain@x.test"},
        {"plain@x.test", "plain@x.test", "plain@x.test"},
        {"<only@x.test>", "only@x.test", "only@x.test"},
        {"Group: a@x.test;", "a@x.test", "a@x.test"},
        {"undisclosed-recipients:;", "undisclosed-recipients", ""},
        {"\"<Karen Duarte\" <karen@example.com>", "<Karen Duarte", "karen@example.com"},
        {"\"Books@Books\"@example.com", "\"Books@Books\"@example.com", "\"Books@Books\"@example.com"},
        {"Shop <\"a b\"@example.com>", "Shop", "\"a b\"@example.com"},
        {"x@y.test (a (nested) comment) ", "x@y.test", "x@y.test"},
        {"Relay <@hop.test:r@y.test>", "Relay", "r@y.test"},
        {"open <angle@x.test", "open <angle@x.test", "open <angle@x.test"},
        {"\"Q\\\"uote\" <q@x.test>", "Q\"uote", "q@x.test"},
        {"Name <a@x.test> trailer", "Name  trailer", "a@x.test"},
        {"  \t", "", ""},
        {"back\\", "back", "back"},
        {"(unclosed comment <a@x.test>", "", ""},
        // An encoded word is display name, whatever it holds.
        {"=?utf-8?Q?x=0D=0ARCPT_TO:<victim@x.test>?= <r@y.test>",
         "=?utf-8?Q?x=0D=0ARCPT_TO:<victim@x.test>?=", "r@y.test"},
        {"=?utf-8?q?<v@x.test>,_<w@x.test>?= Shop <r@y.test>", "=?utf-8?q?<v@x.test>,_<w@x.test>?= Shop", "r@y.test"},
        {"=?utf-8?Q?a?=<r@y.test>", "=?utf-8?Q?a?=", "r@y.test"},
        {"=?broken <a@x.test>", "=?broken", "a@x.test"},
        {"=? not a word ?= <a@x.test>", "=? not a word ?=", "a@x.test"},
        {"=?utf-8?Q?open", "=?utf-8?Q?open", "=?utf-8?Q?open"},
    };
    for (const CASE& c : cases) {
        STRING value(c.in), address;
        // The call works in place: value goes in as the whole field and comes out as the display
        // name, while address is output only. A caller that still needs the raw field has to copy
        // it first.
        MAILBUILDER::SplitAddress(value, address);
        EXPECT_EQ(S(value), c.name) << c.in;
        EXPECT_EQ(S(address), c.address) << c.in;
    }
}

TEST(SplitAddress, LongFieldIsCutNotOverrun)
{
    std::string big = "\"" + std::string(5000, 'n') + "\" <far@x.test>";
    STRING value(big.c_str()), address;
    MAILBUILDER::SplitAddress(value, address);
    // The 5000 letters run past the cut at 1023, so the closing quote and the bracketed address
    // behind them are lost. What is left has no address mark and serves as both name and address,
    // hence the equal lengths.
    EXPECT_EQ(value.Length(), 1023);
    EXPECT_EQ(value.Length(), address.Length());
}

// Results are in windows-1252, so u umlaut is the byte FC and the euro sign of iso-8859-15 (A4)
// becomes 80. Characters that code page lacks turn into one question mark each, as the six
// Cyrillic letters show. Bytes of an unknown charset, or bytes that are not valid in the named
// one, pass through unchanged. Blanks between two adjacent encoded words vanish, but blanks next
// to plain text stay. In Q text "=4" before the end gives the byte 04.
TEST(DecodeHeaderCharset, EncodedWords)
{
    struct CASE { const char* in; const char* out; } cases[] = {
        {"=?ISO-8859-1?Q?Gr=FC=DFe?=", "Gr\xFC\xDF" "e"},
        {"=?iso-8859-1?q?a_b=3Dc?=", "a b=c"},
        {"=?utf-8?Q?Gr=C3=BC=C3=9Fe?=", "Gr\xFC\xDF" "e"},
        {"=?ISO-2022-JP?Q?=A4=A3?=", "\xA4\xA3"},
        {"=?utf-8?X?a=41?=", "a=41"},
        {"=?utf-8?Q?a?=  \t =?utf-8?Q?b?=", "ab"},
        {"=?utf-8?Q?a?= x =?utf-8?Q?b?=", "a x b"},
        {"=?utf-8?Q?two_words?=", "two words"},
        {"=?utf-8?B?SGFsbG8=?=", "Hallo"},
        {"=?KOI8-R?b?8NLJ18XU?=", "??????"},
        {"=?UTF-8?B?w7xiZXI=?= =?UTF-8?B?w7xiZXI=?=", "\xFC" "ber\xFC" "ber"},
        // converted by run: a character split across two words of one charset is whole
        {"=?utf-8?B?ww==?= =?UTF-8?B?vA==?=", "\xFC"},
        {"=?utf-8?B?ww==?= x =?utf-8?B?vA==?=", "\xC3 x \xBC"},
        {"=?utf-8?Q?=C3=BC?= =?iso-8859-15?Q?=A4?=", "\xFC\x80"},
        {"=?utf-8*de?Q?=C3=BC?=", "\xFC"},
        {"=?utf-8?Q?bad_=C3?=", "bad \xC3"},
        {"=?x-unknown?Q?=C3=BC?=", "\xC3\xBC"},
        {"Re: =?ISO-8859-1?Q?caf=E9?= now", "Re: caf\xE9 now"},
        {"no words here", "no words here"},
        {"=?broken?Q", "=?broken?Q"},
        {"ok =?utf-8?Q?x?= then =?bad", "ok x then =?bad"},
        {"=?ISO-8859-1?Q?end=?=", "end="},
        {"=?ISO-8859-1?Q?end=4?=", "end\x04"},
        {"=?ISO-8859-1?Q?=zzok?=", "=ok"},
    };
    for (const CASE& c : cases) {
        STRING text(c.in);
        MAILBUILDER::DecodeHeaderCharset(text);
        EXPECT_EQ(S(text), c.out) << c.in;
    }
}

// Date and time are the sender's wall clock, so "+0200" shifts nothing. Short years are completed:
// 99 gives 1999, 02 gives 2002, and 103 counts from 1900 and gives 2003. Month names are English
// and match by case, so "Mai" and "may" give month 00 although the date still counts as
// understood. A day and month without a year do not.
TEST(ParseMailDate, Forms)
{
    struct CASE { const char* in; int understood; const char* date; const char* time; } cases[] = {
        {"Mon, 5 May 2003 10:20:30 +0200", 1, "2003-05-05", "10:20"},
        {"5 May 2003 10:20:30 +0200", 1, "2003-05-05", "10:20"},
        {"29 Aug 2002 11:19:27 -0400", 1, "2002-08-29", "11:19"},
        {"Wed,29 May 2002 17:51:47 +0800", 1, "2002-05-29", "17:51"},
        {"Fri, 30 Aug 02 09:08:07 GMT", 1, "2002-08-30", "09:08"},
        {"Fri, 1 Jan 99 23:45 +0000", 1, "1999-01-01", "23:45"},
        {"  Sat ,  2 Feb 2002 (comment)", 1, "2002-02-02", "00:00"},
        {"Mon, 5 May", 0, "0000-05-05", "00:00"},
        {"ISO:2003-5-6 7:8:9", 1, "2003-05-06", "07:08"},
        {"ISO:2003-5-6", 0, "2003-05-06", "00:00"},
        {"Tue, 6 May 103 01:02:03 GMT", 1, "2003-05-06", "01:02"},
        {"Tue, 6 May 03 01:02:03 GMT", 1, "2003-05-06", "01:02"},
        {"Wed, 7 Mai 2003 11:12:13 +0000", 1, "2003-00-07", "11:12"},
        {"Thu, 8 may 2003", 1, "2003-00-08", "00:00"},
        {"", 0, "0000-00-00", "00:00"},
        {"garbage", 0, "0000-00-00", "00:00"},
    };
    for (const CASE& c : cases) {
        STRING date, time;
        // The strings are checked even where the result is 0, because ParseMailDate then still
        // fills in what it could read, with zeros for the rest: "Mon, 5 May" gives 0000-05-05.
        // Callers have to look at the return value, not at whether the strings are empty.
        EXPECT_EQ(MAILBUILDER::ParseMailDate(STRING(c.in), date, time, NULL), c.understood) << c.in;
        EXPECT_EQ(S(date), c.date) << c.in;
        EXPECT_EQ(S(time), c.time) << c.in;
    }
    SYSTEMTIME st;
    // The pattern 0x55 stands in each field beforehand, so a field that ParseMailDate leaves alone
    // would show up as 0x5555. That matters for wDayOfWeek and wMilliseconds: both must be written
    // as 0, and the day of the week stays 0 even for this Friday.
    memset(&st, 0x55, sizeof(st));
    STRING date, time;
    MAILBUILDER::ParseMailDate(STRING("Fri, 31 Dec 2004 23:59:58 -0500"), date, time, &st);
    EXPECT_EQ(st.wYear, 2004);
    EXPECT_EQ(st.wMonth, 12);
    EXPECT_EQ(st.wDay, 31);
    EXPECT_EQ(st.wHour, 23);
    EXPECT_EQ(st.wMinute, 59);
    EXPECT_EQ(st.wSecond, 58);
    EXPECT_EQ(st.wDayOfWeek, 0);
    EXPECT_EQ(st.wMilliseconds, 0);
}

TEST(ParseMailDate, OverlongMonthWordIsBounded)
{
    std::string text = "Mon, 5 " + std::string(4000, 'M') + " 2003 10:20:30 +0200";
    STRING date, time;
    MAILBUILDER::ParseMailDate(STRING(text.c_str()), date, time, NULL);
    // Characters 5 and 6 of "YYYY-MM-DD" are the month. A word of 4000 letters is no known month,
    // so they read 00. The year and the time behind the word are left open here.
    EXPECT_EQ(S(date).substr(5, 2), "00");
}

TEST(MakeMailItem, FoldedEncodedHeaderGivesRecord)
{
    const char* header =
        "Received: from relay.test by mx.test; Mon, 5 May 2003 10:20:30 +0200\n"
        "From: =?ISO-8859-1?Q?J=FCrgen?= M\n"
        " <juergen@x.test>\n"
        "To: \"Doe, Jane\" <jane@y.test>, other@y.test\n"
        "Subject: =?utf-8?B?SGFsbG8=?=\n"
        "\t=?ISO-8859-1?Q?Welt?=  \n"
        "Date: Tue, 6 May 2003 08:00:00 +0000\n"
        "Message-Id: <abc@x.test>\n"
        "Content-Type: text/plain; charset=iso-8859-1\n"
        "\n";
    HASH account = Account();
    HASH mail;
    // The target HASH may already hold fields that the builder does not produce. They have to
    // survive the call, which the last expectation checks.
    mail["X-Bounce"] = "kept";
    ASSERT_EQ(MAILBUILDER::MakeMailItem(account, Record(header, "1048576"), STRING("line\n"), mail), 1);
    EXPECT_EQ(S(mail["From"]), "J\xFCrgen M");
    EXPECT_EQ(S(mail["FromEmail"]), "juergen@x.test");
    // Of several recipients the record keeps the first one's display name only.
    EXPECT_EQ(S(mail["To"]), "Doe, Jane");
    EXPECT_EQ(S(mail["Subject"]), "HalloWelt");     // the blank between the words goes
    EXPECT_EQ(S(mail["MessageId"]), "<abc@x.test>");
    EXPECT_EQ(S(mail["X-Message-Id"]), "UID1");
    // The Received line comes first in the header and has a readable date too, yet the Date field
    // wins. Received serves only when Date is absent or cannot be read, as the next test shows.
    EXPECT_EQ(S(mail["X-Datetime"]), "Tue, 6 May 2003 08:00:00 +0000");
    EXPECT_EQ(S(mail["X-Size"]), "1 MB");
    EXPECT_EQ(S(mail["X-Seen"]), "");
    // The record has no spam line, and -1 marks "not rated", which differs from a rating of 0.
    // X-Seen likewise stays empty when the record says nothing about it.
    EXPECT_EQ(S(mail["X-SpamPoints"]), "-1");
    EXPECT_EQ(S(mail["X-Ignore"]), "0");
    EXPECT_EQ(S(mail["Body"]), "line\n");
    EXPECT_EQ(S(mail["Content-Type"]), "text/plain; charset=iso-8859-1");
    EXPECT_EQ(S(mail["X-Transport"]), header);
    EXPECT_EQ(S(mail["Account"]), "Home");
    EXPECT_EQ(S(mail["AccountEmail"]), "me@home.test");
    EXPECT_EQ(S(mail["X-Bounce"]), "kept");
}

TEST(MakeMailItem, DateFallsBackToReceivedOrRawText)
{
    // X-Datetime is found in three steps: the Date field if it parses, else the trimmed text after
    // the semicolon of Received if that parses, else the Date text as it stands. So "yesterday" is
    // kept when Received gives no date either, and a mail with neither field gets an empty string.
    struct CASE { const char* header; const char* datetime; } cases[] = {
        {"From: a@x.test\nReceived: by mx.test; Mon, 5 May 2003 10:20:30 +0200\n\n",
         "Mon, 5 May 2003 10:20:30 +0200"},
        {"Date: May 2003\nReceived: by mx.test;  Wed, 7 May 2003 01:00:00 +0000 \n\n",
         "Wed, 7 May 2003 01:00:00 +0000"},
        {"Date: yesterday\nReceived: by mx.test; not a date\n\n", "yesterday"},
        {"Date: yesterday\nReceived: by mx.test without a date\n\n", "yesterday"},
        {"From: a@x.test\n\n", ""},
    };
    for (const CASE& c : cases) {
        HASH account = Account();
        HASH mail;
        ASSERT_EQ(MAILBUILDER::MakeMailItem(account, Record(c.header), STRING(""), mail), 1);
        EXPECT_EQ(S(mail["X-Datetime"]), c.datetime) << c.header;
    }
}

TEST(MakeMailItem, MissingMessageIdGivesStableCrc)
{
    const char* header = "From: Ann <ann@x.test>\nTo: Bob <bob@y.test>\nSubject: Hi\n\n";
    STRING expect;
    // A mail without a Message-Id is identified by the CRC of recipient name, sender name and
    // subject joined without separators, here "Bob", "Ann" and "Hi", printed as an unsigned
    // decimal. Changing the order or the parts would give known mails new identities.
    expect.Format("%lu", (unsigned long)STRING("BobAnnHi").Crc());
    for (int round = 0; round < 2; round++) {
        HASH account = Account();
        HASH mail;
        // The record is put together by hand because Record() puts in an X-Message-Id line.
        // Without that line, the computed CRC has to fill both id fields.
        STRING record("X-Size: 10\nX-Transport: ");
        record += STRING(header).Escape("");
        record += "\n";
        ASSERT_EQ(MAILBUILDER::MakeMailItem(account, record, STRING(""), mail), 1);
        EXPECT_EQ(S(mail["MessageId"]), S(expect));
        EXPECT_EQ(S(mail["X-Message-Id"]), S(expect));
    }
}

TEST(MakeMailItem, HeaderRecordLinesOfOtherHandlers)
{
    // The size is 5 times 2^30 and does not fit 32 bits, so it must be handled in 64 bits to come
    // out as "5 GB". The lines after X-Transport have to be read as well, whatever their order,
    // and "yes" for X-Seen is stored as "1".
    STRING record("X-Size: 5368709120\nX-Transport: ");
    record += STRING("Subject: x\n\n").Escape("");
    record += "\nX-Message-Id: 77\nX-Seen: yes\nX-SpamPoints: 12\nX-SpamReason: words\n";
    HASH account = Account();
    HASH mail;
    ASSERT_EQ(MAILBUILDER::MakeMailItem(account, record, STRING("b"), mail), 1);
    EXPECT_EQ(S(mail["X-Seen"]), "1");
    EXPECT_EQ(S(mail["X-SpamPoints"]), "12");
    EXPECT_EQ(S(mail["X-SpamReason"]), "words");
    EXPECT_EQ(S(mail["X-Size"]), "5 GB");
    EXPECT_EQ(S(mail["X-Message-Id"]), "77");
}

// Outside data raises no assertion: a header record without a header still gives the
// record of what could be read, and 0 tells that it is not the whole mail.
TEST(MakeMailItem, NoTransportGivesTheRecordOfWhatWasRead)
{
    HASH account = Account();
    HASH mail;
    // A HASH used for an earlier mail may come in. The old subject must be emptied even though no
    // header is there to replace it, while X-Bounce is not the builder's field and stays.
    mail["Subject"] = "old";
    mail["X-Bounce"] = "1";
    EXPECT_EQ(MAILBUILDER::MakeMailItem(account, STRING("X-Size: 1\nX-Message-Id: 3\nX-Seen: 0\n"),
                                        STRING("body"), mail), 0);
    EXPECT_EQ(S(mail["Subject"]), "");
    EXPECT_EQ(S(mail["From"]), "");
    EXPECT_EQ(S(mail["X-Transport"]), "");
    EXPECT_EQ(S(mail["Body"]), "body");
    EXPECT_EQ(S(mail["X-Message-Id"]), "3");
    EXPECT_EQ(S(mail["X-Seen"]), "0");
    EXPECT_EQ(S(mail["X-SpamPoints"]), "-1");
    EXPECT_EQ(S(mail["Account"]), "Home");
    EXPECT_EQ(S(mail["X-Bounce"]), "1");
}

// The Mime-Version line matters: a multipart body is taken apart only when it is there. The same
// body under a header without it comes back whole, with type multipart/alternative.
const char* kAlternative =
    "Mime-Version: 1.0\n"
    "Content-Type: multipart/alternative; boundary=\"b1\"\n";

TEST(GetMailTextPart, PartChoice)
{
    const char* altBody =
        "--b1\nContent-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: quoted-printable\n\n"
        "plain =C3=BC\n--b1\nContent-Type: text/html\nContent-Transfer-Encoding: base64\n\n"
        "PGI+aHRtbDwvYj4=\n--b1--\n";
    const char* imageBody =
        "--b1\nContent-Type: image/png\nContent-Transfer-Encoding: base64\n\niVBORw0KGgo=\n"
        "--b1\nContent-Type: text/html\n\n<p>only html</p>\n--b1--\n";
    struct CASE {
        const char* header; const char* body; const char* want;
        const char* type; const char* params; const char* text;
    } cases[] = {
        {kAlternative, altBody, "text/plain", "text/plain", " charset=utf-8", "plain \xFC"},
        {kAlternative, altBody, "text/html", "text/html", "", "<b>html</b>"},
        {kAlternative, imageBody, "text/plain", "text/html", "", "<p>only html</p>"},
        {"Mime-Version: 1.0\nContent-Type: multipart/mixed; boundary=zz\n"
         "Content-Transfer-Encoding: 7bit\n",
         "--zz\nContent-Type: image/gif\n\nGIF\n--zz\nContent-Type: application/pdf\n\nPDF\n--zz--\n",
         "text/plain", "multipart/mixed", " boundary=zz",
         "--zz\nContent-Type: image/gif\n\nGIF\n--zz\nContent-Type: application/pdf\n\nPDF\n--zz--\n"},
        {"Content-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: quoted-printable\n",
         "Gr=FC=DFe\n", "text/plain", "text/plain", " charset=iso-8859-1", "Gr\xFC\xDF" "e\n"},
        {"Content-Type: multipart/alternative; boundary=\"b1\"\n", altBody, "text/html",
         "multipart/alternative", " boundary=\"b1\"", altBody},
        {"Subject: plain\n", "just text\n", "text/plain", "", "", "just text\n"},
        {"Subject: ends with its empty line\n\n", "\nbody after a blank line\n", "text/plain", "", "",
         "\nbody after a blank line\n"},
    };
    for (const CASE& c : cases) {
        STRING headerOut, text, params;
        // The type goes in as the wanted kind and comes out as the kind delivered. If the wanted
        // text part does not exist, another text part is taken, so asking for plain text can give
        // text/html. With no text part at all, the body comes back whole with the outer type, so a
        // caller must read type again after the call.
        STRING type(c.want);
        GetMailTextPart(STRING(c.header), STRING(c.body), headerOut, text, type, &params);
        EXPECT_EQ(S(type), c.type) << c.header << c.want;
        EXPECT_EQ(S(params), c.params) << c.header << c.want;
        std::string got = S(text);
        // Line breaks at the end are dropped from both sides before comparing, since the break
        // before a boundary is not what is tested. Breaks at the start count: a body that begins
        // with an empty line has to keep it.
        while (!got.empty() && (got.back() == '\n' || got.back() == '\r'))
            got.pop_back();
        std::string want = c.text;
        while (!want.empty() && want.back() == '\n')
            want.pop_back();
        EXPECT_EQ(got, want) << c.header << c.want;
        EXPECT_EQ(S(headerOut), c.header);
    }
}

// Units step by 1024 and the quotient is cut, not rounded: 2047 / 1024 gives 1 KB and 1048575
// bytes are still 1023 KB. Negative sizes are cut towards zero, so -5000 gives -4 KB.
TEST(FormatSize, UnitsAndTruncation)
{
    struct CASE { long long size; const char* text; } cases[] = {
        {0, "0 KB"}, {1023, "0 KB"}, {2047, "1 KB"}, {1048575, "1023 KB"},
        {1048576, "1 MB"}, {1073741823, "1023 MB"}, {1073741824, "1 GB"},
        {5368709120LL, "5 GB"}, {-5000, "-4 KB"},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(S(FormatSize(c.size)), c.text) << c.size;
}

TEST(FormatNumber, Groups)
{
    EXPECT_EQ(S(FormatNumberWith(1234567, ".")), "1.234.567");
    EXPECT_EQ(S(FormatNumberWith(123, ".")), "123");
    EXPECT_EQ(S(FormatNumberWith(123456, "'")), "123'456");
    EXPECT_EQ(S(FormatNumberWith(0, ".")), "0");
}

TEST(FormatDuration, Words)
{
    // The words are picked by position between the bars: 0 is seconds, 2 minutes, 4 hours, 5 days
    // and 8 milliseconds. An "x" in a result would show that a wrong position was read.
    STRING units("s|x|m|x|hours|days|x|x|ms");
    // 90061000 ms is 1 day, 1 hour, 1 minute and 1 second; from an hour upwards the seconds are
    // left out. A leading count of 1 takes the word without its s, a following one does not. The
    // resolution sets the last digit: 61500 ms gives 1.5 s at 100, 1 s at 1000 and no seconds at
    // 60000.
    struct CASE { long long ms; int resolution; const char* text; } cases[] = {
        {90061000, 1000, "1 day, 1 hours, 1 m"},
        {3600000, 1000, "1 hour, 0 m"},
        {7260000, 1000, "2 hours, 1 m"},
        {61500, 100, "1 m, 1.5 s"},
        {61500, 1000, "1 m, 1 s"},
        {61500, 60000, "1 m"},
        {5300, 100, "5.3 s"},
        {5300, 1000, "5 s"},
        {5300, 60000, "0 m"},
        {7, 10, "7 ms"},
        {250, 10, "0.25 s"},
        {250, 1000, "0 s"},
        {250, 60000, "0 m"},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(S(FormatDurationWith(c.ms, c.resolution, units)), c.text) << c.ms;
}

TEST(FormatDuration, UnitWordsComeFromTheLanguageLibrary)
{
    // Loaded as a data file, the library gives access to its resources without running any of its
    // code.
    HMODULE lib = LoadLibraryExA("vorlithaneenglish.dll", NULL, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_TRUE(lib != NULL);
    HMODULE old = gLangModule;
    gLangModule = lib;
    STRING text = FormatDuration(3600000, 1000);
    // The global handle is put back before the library is freed and before anything is compared.
    // Otherwise later code would look up its texts in a module that is gone.
    gLangModule = old;
    FreeLibrary(lib);
    EXPECT_EQ(S(text), "1 hour, 0 min");
}

}  // namespace
