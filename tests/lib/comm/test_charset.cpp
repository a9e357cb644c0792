// Charset names read as code pages, and received text converted to the ANSI code page by
// Windows' converters (Wine's here). Expected texts are windows-1252, the tests' prefix's.
#include <gtest/gtest.h>
#include <string>
#include "lib/comm/charset.h"
#include "tests/support/testutil.h"

using testutil::S;

// Lookup ignores case, blanks and double quotes around the name, and whatever follows an asterisk,
// so "utf-8*en" still gives 65001. A return of 0 means no known charset and also covers an empty,
// NULL or overlong name.
TEST(Charset, NamesAndAliases)
{
    struct CASE { const char* name; UINT page; } cases[] = {
        {"utf-8", 65001}, {"UTF8", 65001}, {"\"Utf-8\"", 65001}, {" utf-8 ", 65001},
        {"utf-8*en", 65001}, {"US-ASCII", 20127}, {"ISO-8859-1", 1252}, {"latin1", 1252},
        {"iso-8859-2", 28592}, {"ISO_8859-15", 28605}, {"Windows-1250", 1250}, {"cp1251", 1251},
        {"koi8-r", 20866}, {"KOI8-U", 21866}, {"Shift_JIS", 932}, {"x-sjis", 932},
        {"GB2312", 936}, {"gbk", 936}, {"gb18030", 54936}, {"BIG5", 950}, {"euc-kr", 949},
        {"ks_c_5601-1987", 949}, {"iso-2022-jp", 50220}, {"euc-jp", 20932},
        {"x-unknown", 0}, {"", 0}, {NULL, 0}, {"utf-8-but-a-name-far-longer-than-any-charset", 0},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(CharsetCodePage(c.name), c.page) << (c.name ? c.name : "NULL");
    // The way back is not one to one: "euc-kr" and "ks_c_5601-1987" both read as 949, which is
    // written only as the latter. A page without a name of its own gets "windows-" and its number.
    EXPECT_EQ(S(CodePageCharset(932)), "shift_jis");
    EXPECT_EQ(S(CodePageCharset(949)), "ks_c_5601-1987");
    EXPECT_EQ(S(CodePageCharset(1252)), "windows-1252");
    EXPECT_EQ(S(CodePageCharset(65001)), "utf-8");
    EXPECT_EQ(S(CodePageCharset(12345)), "windows-12345");
}

TEST(Charset, ToAnsiConvertsOrLeavesTheBytes)
{
    // Every expected byte below assumes 1252 as the target, so under another code page the test
    // stops here.
    ASSERT_EQ(GetACP(), 1252u) << "the tests' prefix runs with the ANSI code page 1252";
    struct CASE { const char* charset; std::string in; std::string out; int converted; } cases[] = {
        {"utf-8", "Gr\xC3\xBC\xC3\x9F" "e", "Gr\xFC\xDF" "e", 1},
        {"\"UTF-8\"", "caf\xC3\xA9 \xE2\x82\xAC", "caf\xE9 \x80", 1},
        {"utf-8", "\xE6\x97\xA5\xE6\x9C\xAC \xC5\x82", "?? ?", 1},     // not in 1252, no best fit
        {"utf-8", std::string("a\0\xC3\xBC", 4), std::string("a\0\xFC", 3), 1},
        {"utf-8", "bad \xC3\x28 byte", "bad \xC3\x28 byte", 0},
        {"utf-8", "cut \xE2\x82", "cut \xE2\x82", 0},
        {"utf-8", "plain ascii", "plain ascii", 0},
        {"iso-8859-15", "\xA4 \xBD", "\x80 \x9C", 1},
        {"iso-8859-1", "\xFC\x93", "\xFC\x93", 0},
        {"windows-1250", "P\xF8\xEDli\x9A \x9Elu\x9Dou\xE8k\xFD", "P?\xEDli\x9A \x9Elu?ou?k\xFD", 1},
        {"koi8-r", "\xF0\xD2\xC9\xD7\xC5\xD4.", "??????.", 1},
        {"windows-1251", "\xCF\xF0\xE8", "???", 1},
        {"shift_jis", "\x93\xFA\x96\x7B", "??", 1},
        {"gb2312", "\xC4\xE3\xBA\xC3", "??", 1},
        {"big5", "\xA4\xA4", "?", 1},
        {"euc-kr", "\xC7\xD1", "?", 1},
        {"utf-7", "Hi Mom -+AOk-!", "Hi Mom -\xE9!", 1},
        {"euc-jp", "\xC6\xFC\xCB\xDC", "??", 1},
        {"us-ascii", "caf\xE9", "caf\xE9", 0},
        {"x-unknown", "\xC3\xBC", "\xC3\xBC", 0},
        {"", "\xC3\xBC", "\xC3\xBC", 0},
        {"utf-8", "", "", 0},
    };
    for (const CASE& c : cases) {
        // The length is passed because one row holds a NUL, where a plain C string would end. The
        // conversion changes the text in place, so each row needs a fresh one.
        STRING text(c.in.data(), (int)c.in.size());
        EXPECT_EQ(CharsetToAnsi(text, c.charset), c.converted) << c.charset << " " << c.in;
        EXPECT_EQ(S(text), c.out) << c.charset << " " << c.in;
    }
    // Lossless: converted only when no character becomes the default one.
    STRING whole("caf\xC3\xA9"), lossy("caf\xC3\xA9 \xE6\x97\xA5");
    // E9 in 1252 stands for the one accented letter, so nothing is lost and the text is converted.
    EXPECT_EQ(CharsetToAnsi(whole, "utf-8", 1), 1);
    EXPECT_EQ(S(whole), "caf\xE9");
    // One character without a place in 1252 holds back the whole text, even the accented letter
    // before it that would have fitted.
    EXPECT_EQ(CharsetToAnsi(lossy, "utf-8", 1), 0);
    EXPECT_EQ(S(lossy), "caf\xC3\xA9 \xE6\x97\xA5");
    // A code page the system has no converter for (Wine lacks ISO-2022-JP's) leaves the bytes.
    const std::string jis = "\x1B$B$3$s\x1B(B.";
    STRING text(jis.c_str());
    int has = IsValidCodePage(50220) != 0;
    EXPECT_EQ(CharsetToAnsi(text, "iso-2022-jp"), has);
    EXPECT_EQ(S(text), has ? "??." : jis);
}
