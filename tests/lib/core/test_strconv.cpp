// STRING conversions: the backslash escape form, hex, base64 with MIME wrap, quoted-printable
// and the contents' CRC. Reference base64 values from RFC 4648's test vectors.
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include "lib/core/harvo.h"
#include "lib/core/strings.h"
#include "tests/support/expectassert.h"
#include "tests/support/testutil.h"

namespace {

// Passes byte strings through the STRING conversions and compares the complete result, mostly from
// tables of input and output. Of and Bytes carry the data between std::string and STRING by
// length, so NUL bytes take part like others. Where a conversion has a reverse, the result is also
// turned back and compared with the input. An ASSERTWATCH placed before a call counts the failed
// checks the call files and gives their details, which shows whether bad input was reported or
// passed quietly.
STRING Of(const std::string& bytes)
{
    return STRING(bytes.data(), (int)bytes.size());
}

using namespace testutil;

}

TEST(StrConv, EscapeTable)
{
    // The second column names further characters to escape: with "={}" the '=' becomes \x3d, while
    // without it "a=b" stays as it is. Tab, LF, CR, NUL, 0x1A and the backslash have short forms;
    // other control bytes and those from 0x80 up become \x with two lower-case digits. 0x7F stays.
    struct { std::string in; const char* extra; const char* out; } cases[] = {
        { "plain text ~\x7f", "", "plain text ~\x7f" },
        { "\t\n\xe4", "", "\\t\\n\\xe4" },
        { std::string("\\\0\r\x1a", 4), "", "\\\\\\0\\r\\z" },
        { "\x01\x0b\x0c\x1b\x1f\x80\xff", "", "\\x01\\x0b\\x0c\\x1b\\x1f\\x80\\xff" },
        { "a=b{c}", "={}", "a\\x3db\\x7bc\\x7d" },
        { "a=b", "", "a=b" },
    };
    for (auto& c : cases) {
        STRING e = Of(c.in).Escape(c.extra);
        EXPECT_EQ(Bytes(e), c.out);
        for (int i = 0; i < e.Length(); i++) {
            unsigned char b = (unsigned char)e.Buffer[i];
            EXPECT_TRUE(b >= 0x20 && b <= 0x7F) << c.out;
        }
    }
    EXPECT_EQ(Bytes(STRING().Escape("")), "");
    EXPECT_FALSE(STRING().Escape("").IsNull());
}

TEST(StrConv, UnescapeReversesEscapeForEveryByte)
{
    std::string all;
    for (int b = 0; b < 256; b++)
        all += (char)b;
    // A backslash followed by a plain 'x' must not turn into a hex escape on the way back; the two
    // NULs before it check bytes that would end a C string.
    all += std::string("\0\0\\x", 4);
    // The last set contains the backslash and the hex letters a to c, so the characters an escape
    // itself produces must not be escaped again.
    for (const char* extra : { "", "={}", "\\abc" }) {
        ASSERTWATCH w;
        EXPECT_EQ(Bytes(Of(all).Escape(extra).Unescape(0)), all) << extra;
        EXPECT_EQ(w.Count(), 0);
    }
    EXPECT_EQ(Bytes(STRING("\\x3D\\x3d").Unescape(0)), "==");
}

TEST(StrConv, UnescapeOfUnknownEscapes)
{
    {
        ASSERTWATCH w;
        // Argument 1 leaves an unknown escape as it stands and reports nothing; argument 0 drops
        // the backslash, keeps the 'q' and files one failed check.
        EXPECT_EQ(Bytes(STRING("a\\qb").Unescape(1)), "a\\qb");
        EXPECT_EQ(w.Count(), 0);
    }
    {
        ASSERTWATCH w;
        EXPECT_EQ(Bytes(STRING("a\\qb").Unescape(0)), "aqb");
        EXPECT_EQ(w.Count(), 1);
        EXPECT_NE(w.Details().find("FALSE"), std::string::npos);
    }
}

// Stored values may hold secrets: a failed escape names where it failed, none of the text.
TEST(StrConv, FailedEscapeShowsNoneOfTheText)
{
    for (const char* text : {"user:Sup3rSecretPassw0rd\\q@proxy", "pw\\q7", "pw7\\"}) {
        ASSERTWATCH w;
        STRING(text).Unescape(0);
        ASSERT_EQ(w.Count(), 1) << text;
        std::string details = w.Details();
        EXPECT_EQ(details.find("pw"), std::string::npos) << details;
        EXPECT_EQ(details.find("Sup"), std::string::npos) << details;
        EXPECT_EQ(details.find("user"), std::string::npos) << details;
        EXPECT_NE(details.find(" of "), std::string::npos) << details;
    }
}

// A short "\x" at the end of the text never reads past it.
TEST(StrConv, ShortHexEscapeAtTheEnd)
{
    // Each missing or bad digit files one failed check: "\x4" lacks one, "\x" lacks two. An escape
    // cut short gives no byte at all, whereas in "\xZ1" the Z counts as 0 and the 1 stays, giving
    // 0x01.
    struct { std::string in; const char* out; int asserts; } cases[] = {
        { "ab\\x4", "ab", 1 },
        { "ab\\x", "ab", 2 },
        { "\\xZ1", "\x01", 1 },     // a bad digit counts as 0; all four bytes are consumed
        { "x\\", "x", 1 },          // a lone backslash at the end
    };
    for (auto& c : cases) {
        // Bytes after the text that a reader past the end would pick up.
        std::string padded = c.in + "41";
        STRING s = Of(padded);
        s.Truncate((int)c.in.size());
        s.Buffer[c.in.size()] = 0;
        ASSERTWATCH w;
        EXPECT_EQ(Bytes(s.Unescape(0)), c.out) << c.in;
        EXPECT_EQ(w.Count(), c.asserts) << c.in;
    }
    EXPECT_EQ(Bytes(STRING("x\\").Unescape(1)), "x\\");
}

TEST(StrConv, Hex)
{
    EXPECT_EQ(Bytes(Of(std::string("\x0a\xff", 2)).ToHex()), "0aff");
    EXPECT_EQ(Bytes(Of(std::string("\0A", 2)).ToHex()), "0041");
    // Empty input gives a NULL string here, unlike Escape and ToBase64, which return an empty one.
    EXPECT_TRUE(STRING("").ToHex().IsNull());
    EXPECT_TRUE(STRING().ToHex().IsNull());
}

TEST(StrConv, Base64)
{
    // Three bytes make four characters. The last row has four bytes: 00 01 FF gives "AAH/", and
    // the single FE left over gives "/g==".
    struct { std::string in; const char* out; } cases[] = {
        { "", "" }, { "f", "Zg==" }, { "fo", "Zm8=" }, { "foo", "Zm9v" }, { "foob", "Zm9vYg==" },
        { "fooba", "Zm9vYmE=" }, { "foobar", "Zm9vYmFy" }, { std::string("\0\x01\xff\xfe", 4), "AAH//g==" },
    };
    for (auto& c : cases) {
        STRING b = Of(c.in).ToBase64(0);
        EXPECT_EQ(Bytes(b), c.out);
        EXPECT_EQ(Bytes(b.FromBase64()), c.in) << c.out;
    }
    EXPECT_FALSE(STRING().ToBase64(1).IsNull());
    EXPECT_EQ(STRING().ToBase64(1).Length(), 0);
}

TEST(StrConv, Base64MimeLines)
{
    std::string b57, b58;
    // 57 bytes are 19 groups of three, which fill exactly one line of 76 characters. With CR LF
    // that makes 78, so a full last line also gets its line end. The 58th byte, 0x39, opens a
    // second line as "OQ==".
    for (int i = 0; i < 57; i++)
        b57 += (char)i;
    b58 = b57 + (char)57;
    std::string l57 = Bytes(Of(b57).ToBase64(1));
    ASSERT_EQ(l57.size(), 78u);
    EXPECT_EQ(l57.substr(76), "\r\n");
    std::string l58 = Bytes(Of(b58).ToBase64(1));
    EXPECT_EQ(l58, "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4\r\nOQ==\r\n");
    EXPECT_EQ(Bytes(Of(l58).FromBase64()), b58);

    std::string big(1000, 'z');
    std::string wrapped = Bytes(Of(big).ToBase64(1));
    size_t start = 0, end;
    while ((end = wrapped.find("\r\n", start)) != std::string::npos) {
        // Only lines with another one behind them must be full. The 1000 bytes give 1336
        // characters: 17 lines of 76 and a last one of 44.
        if (end + 2 < wrapped.size()) {
            EXPECT_EQ(end - start, 76u);
        }
        start = end + 2;
    }
    EXPECT_EQ(start, wrapped.size());
    EXPECT_EQ(Bytes(Of(wrapped).FromBase64()), big);
}

TEST(StrConv, Base64Decoding)
{
    // Blanks, tabs and line breaks are skipped. Bytes come out when a group of four is complete or
    // closed by '=', so "Zm9vYg" yields "foo" and its last two characters give nothing.
    struct { const char* in; std::string out; } cases[] = {
        { "Zm9v\r\nYmFy", "foobar" },
        { " Zm 9v\tYg==", "foob" },
        { "Zm9vYg", "foo" },            // an unpadded last group of two is lost
        { "Zm9vYmE", "foo" },
        { "Zg==Zm9v", "f" },            // decoding stops after "="
        { "Zm8=", "fo" },
        { "=Zm9v", "" },
    };
    for (auto& c : cases)
        EXPECT_EQ(Bytes(STRING(c.in).FromBase64()), c.out) << c.in;
    EXPECT_FALSE(STRING().FromBase64().IsNull());
}

TEST(StrConv, QuotedPrintable)
{
    // Only '=' with two hex digits, or '=' before CR LF or LF, is taken out of the text. Anything
    // else stays unchanged, such as '=' before a CR alone, a bad digit, or a single digit at the
    // end.
    struct { std::string in; std::string out; } cases[] = {
        { "a=3Db=3dc", "a=b=c" },
        { "soft=\r\nbreak=\nhere", "softbreakhere" },
        { "end=", "end=" },
        { "bad=G1", "bad=G1" },
        { "lone=\rcr", "lone=\rcr" },
        { "=E4=c3=A4", "\xe4\xc3\xa4" },
        { "short=4", "short=4" },
        { std::string("nul=00x", 7), std::string("nul\0x", 5) },
    };
    for (auto& c : cases)
        EXPECT_EQ(Bytes(Of(c.in).FromQuotedPrintable()), c.out) << c.in;
}

TEST(StrConv, Crc)
{
    EXPECT_EQ(STRING("abc").Crc(), 0xCA6598D0u);
    EXPECT_EQ(STRING("").Crc(), 0u);
    EXPECT_EQ(STRING().Crc(), 0u);
    // The CRC runs over the stored length, so the bytes behind a NUL change it.
    EXPECT_NE(Of(std::string("a\0b", 3)).Crc(), STRING("a").Crc());
}
