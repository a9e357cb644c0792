// STRING: NULL and empty, the allocator's granules, parts, fields, edits, formatting,
// the NULL guard and the text files (text mode, safe replace).
#include <gtest/gtest.h>
#include <windows.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include "lib/core/harvo.h"
#include "lib/core/strings.h"
#include "tests/support/expectassert.h"
#include "tests/support/testutil.h"

namespace {

using namespace testutil;

// Exercises STRING and the free functions around it: building, cutting, searching, formatting,
// saving and loading text. Three things are checked throughout: NULL and empty are different
// states, the length and not a NUL decides where the text ends, and the buffer keeps a terminator
// behind the text. Some state outlives a single test, namely the NULL guard's flags, the log file
// and the block pool, so the tests that touch it put the flags back to 0, close the log or release
// the pool themselves. EnvVar sets an environment variable for one scope, and ASSERTWATCH collects
// the failed checks filed during a scope.
class EnvVar
{
    const char* Name;
public:
    EnvVar(const char* name, const char* value) : Name(name) { SetEnvironmentVariableA(name, value); }
    ~EnvVar() { SetEnvironmentVariableA(Name, NULL); }
};

}

TEST(String, NullAndEmptyDiffer)
{
    STRING def;
    STRING fromnull((const char*)NULL);
    STRING empty("");
    // A NULL pointer wins over the length: the result is a NULL string and none of the five bytes
    // is read.
    STRING bytes(NULL, 5);
    EXPECT_TRUE(def.IsNull());
    EXPECT_TRUE(fromnull.IsNull());
    EXPECT_TRUE(bytes.IsNull());
    EXPECT_FALSE(empty.IsNull());
    EXPECT_EQ(empty.Length(), 0);
    EXPECT_STREQ((const char*)empty, "");

    STRING s("x");
    s = STRING();           // assigning a NULL string frees
    EXPECT_TRUE(s.IsNull());
    s.AppendBytes("", 0);   // an empty append makes it non-NULL
    EXPECT_TRUE(s.NotNull());
    EXPECT_EQ(s.Length(), 0);

    STRING n(-42);
    EXPECT_STREQ((const char*)n, "-42");
    STRING withnul("a\0b", 3);
    EXPECT_EQ(withnul.Length(), 3);
    STRING copy(withnul);
    EXPECT_EQ(Bytes(copy), std::string("a\0b", 3));

    STRING setif;
    // The call returns the string itself, so it can be chained; the second call finds text and
    // changes nothing.
    setif.SetIfNull("first").SetIfNull("second");
    EXPECT_STREQ((const char*)setif, "first");
}

TEST(String, BufferGranules)
{
    // The buffer is the length plus two bytes, rounded up to a multiple of 96: 94 + 2 fits 96
    // exactly, 95 + 2 needs 192, and 191 + 2 needs 288.
    struct { int len; int buflen; } cases[] = { { 0, 96 }, { 94, 96 }, { 95, 192 }, { 190, 192 }, { 191, 288 } };
    for (auto& c : cases) {
        STRING s;
        s = std::string(c.len, 'x').c_str();
        EXPECT_EQ(s.BufLen, c.buflen) << c.len;
        EXPECT_EQ(s.Buffer[s.Length()], 0);
    }

    // Growing by appends: from a 32768-byte buffer on, the granule follows the size
    // (16382 first, then about half the buffer), never above 131072; the buffer itself grows
    // by half its size at least.
    STRING big;
    std::string chunk(1000, 'y');
    int upgraded = 0, maxgranule = 0, moves = 0;
    for (int i = 0; i < 3000; i++) {
        int before = big.BufLen;
        big.Append(chunk.c_str());
        // A change of the buffer size stands for one reallocation, which is what the limit on
        // moves below counts.
        moves += big.BufLen != before;
        if (!upgraded && (big.Flags & STRINGFLAG_DYNABLOCK)) {
            upgraded = 1;
            EXPECT_GE(big.BufLen, 32768);
            EXPECT_EQ(big.BlockSize, 16382);
        }
        if (big.BlockSize > maxgranule)
            maxgranule = big.BlockSize;
        // One byte beyond the text must always fit, for the terminator.
        ASSERT_GE(big.BufLen, big.Length() + 1);
    }
    EXPECT_TRUE(upgraded);
    EXPECT_EQ(maxgranule, 131072);
    // With granules of 96 bytes each of the 3000 appends of 1000 bytes would need a new buffer.
    EXPECT_LT(moves, 40) << "the buffer grows geometrically";
    EXPECT_EQ(big.Length(), 3000000);
    EXPECT_EQ(big.Buffer[big.Length()], 0);
}

TEST(String, Parts)
{
    STRING s("abcdef");
    // A length of -1 takes everything to the end, and a length past the end is cut there: from 3,
    // ten characters give "def". A start at or behind the end gives an empty string, not NULL.
    struct { int pos, len; const char* want; } mids[] = {
        { 3, 10, "def" }, { 6, 1, "" }, { 10, 1, "" }, { 0, -1, "abcdef" }, { 1, 2, "bc" },
    };
    for (auto& c : mids) {
        STRING m = s.Mid(c.pos, c.len);
        EXPECT_FALSE(m.IsNull());
        EXPECT_STREQ((const char*)m, c.want) << c.pos << "," << c.len;
    }
    EXPECT_STREQ((const char*)STRING("abc").Right(10), "abc");
    EXPECT_STREQ((const char*)STRING("abc").Right(2), "bc");
    EXPECT_STREQ((const char*)STRING("abc").Left(2), "ab");
    EXPECT_FALSE(STRING().Mid(0, 3).IsNull());
    // The second argument is a set of characters, not a word: the copy ends before the first '='
    // or ';'. From 4, just behind the '=', it runs up to the ';'.
    EXPECT_STREQ((const char*)STRING("key=value;x").MidUntil(0, "=;"), "key");
    EXPECT_STREQ((const char*)STRING("key=value;x").MidUntil(4, "=;"), "value");
}

TEST(String, Searching)
{
    // The last two columns are the results with and without regard to case. An empty search text
    // is found at the start position, 2 in the second row, but not in an empty text.
    struct { const char* text; const char* find; int start; int pos; int ipos; } cases[] = {
        { "", "", 0, -1, -1 },
        { "abc", "", 2, 2, 2 },
        { "abc", "c", 3, -1, -1 },
        { "Hello World", "world", 0, -1, 6 },
        { "Hello World", "o", 5, 7, 7 },
        { "aXbxc", "X", 0, 1, 1 },
        { "aaab", "aab", 0, 1, 1 },             // a partial match, then the real one
        { "ababc", "abc", 0, 2, 2 },
        { "abc", "abcd", 0, -1, -1 },           // longer than the text
        { "xyz", "yz", 1, 1, 1 },
    };
    for (auto& c : cases) {
        STRING s(c.text);
        EXPECT_EQ(s.Pos(c.find, c.start), c.pos) << c.text << "/" << c.find;
        EXPECT_EQ(s.iPos(c.find, c.start), c.ipos) << c.text << "/" << c.find;
    }
    int pos = 99;
    EXPECT_EQ(STRING("abc").Find("z", &pos), 0);
    // A failed search overwrites the position with -1, so the old 99 does not survive.
    EXPECT_EQ(pos, -1);
    EXPECT_EQ(STRING("abc").iFind("B", &pos), 1);
    EXPECT_EQ(pos, 1);
    STRING withnul("ab\0cd", 5);
    EXPECT_EQ(withnul.Pos("cd"), -1);          // a NUL ends the text search
    EXPECT_EQ(withnul.IndexOfByte('d'), 4);    // the byte search covers every byte
    EXPECT_EQ(withnul.FindChar('q', &pos), 0);
}

// The word-at-a-time searches against a byte loop: every start alignment, every place of the
// byte (and of a NUL before it), bytes from 0x80 up around it.
TEST(String, WordSearchesMatchAByteLoop)
{
    alignas(16) char buf[64];
    // The buffer is aligned to 16, so these offsets reach every alignment within 16 bytes. At most
    // 15 + 40 = 55 of the 64 bytes are used, and the zeroed rest ends the text.
    for (int at = 0; at < 16; at++) {
        for (int n = 0; n <= 40; n++) {
            for (int hit = -1; hit < n; hit++) {
                // -1 means no NUL; after that it stands at 6, 13, 20 and so on, before, on or
                // behind the byte searched for.
                for (int nul = -1; nul < n; nul += 7) {
                    memset(buf, 0, sizeof buf);
                    for (int k = 0; k < n; k++)
                        buf[at + k] = (char)(k % 3 ? 'a' + k % 26 : 0x80 | k);   // never 0xFE
                    if (hit >= 0)
                        buf[at + hit] = (char)0xFE;
                    // Written after the searched byte, so where both fall on the same place only
                    // the NUL remains and nothing is there to be found.
                    if (nul >= 0)
                        buf[at + nul] = 0;
                    const char* p = buf + at;
                    const char* want = NULL;
                    for (int k = 0; k < n && !want; k++)
                        if (p[k] == (char)0xFE)
                            want = p + k;
                    // FindByte goes by the count and must pass over a NUL; FindByteOrNul below
                    // takes no count and stops at whichever comes first.
                    EXPECT_EQ(FindByte(p, 0xFE, n), want) << at << " " << n << " " << hit;
                    const char* stop = p;
                    while (*stop && *stop != (char)0xFE)
                        stop++;
                    EXPECT_EQ(FindByteOrNul(p, 0xFE), stop) << at << " " << n << " " << hit;
                    // The search text is the marked byte and the byte behind it, so a full match
                    // exists unless a NUL comes earlier. With no byte behind it, the first byte of
                    // the text is used. If the second byte is 0, the search text is just one
                    // character long.
                    const char two[] = {(char)0xFE, p[hit + 1 < n && hit >= 0 ? hit + 1 : 0], 0};
                    EXPECT_EQ(FindText(p, two), strstr(p, two)) << at << " " << n << " " << hit;
                }
            }
        }
    }
}

TEST(String, CompareIgnoringCase)
{
    EXPECT_EQ(StrICmp("Email", "EMAIL"), 0);
    // '_' is 0x5F. It lies below 'd' (0x64) but above 'D' (0x44), so the order holds only if both
    // sides are folded to lower case.
    EXPECT_LT(StrICmp("Email_X", "EmailDoPopup"), 0);   // '_' sorts before letters
    EXPECT_GT(StrICmp("b", "A"), 0);
    EXPECT_EQ(StrICmp(NULL, NULL, 1), 0);
    // With the flag, NULL against a text gives 1 on either side. That says only that they differ,
    // so this form cannot be used for sorting.
    EXPECT_EQ(StrICmp(NULL, "a", 1), 1);
    EXPECT_EQ(StrICmp("a", NULL, 1), 1);
    EXPECT_EQ(StrICmp(NULL, "<null>"), 0);              // NULL reads as "<NULL>"
}

TEST(String, Tokens)
{
    // Fields count from 0, and each separator ends one, so "a,,b" has an empty field 1 and "a,"
    // ends with an empty one. Past the last field the result is NULL, or empty with
    // STRFIELD_EMPTY. Flag 1 returns the rest of the text with its separators, "b,c".
    struct { const char* text; const char* seps; int n; int flags; const char* want; } cases[] = {
        { "a,,b", ",", 0, 0, "a" },
        { "a,,b", ",", 1, 0, "" },
        { "a,,b", ",", 2, 0, "b" },
        { "a,,b", ",", 3, 0, NULL },
        { "a,,b", ",", 3, STRFIELD_EMPTY, "" },
        { "a,b,c", ",", 1, 1, "b,c" },
        { "a,", ",", 1, 0, "" },
        { "one two", " ", 1, 0, "two" },
        { "x;y z", "; ", 2, 0, "z" },
    };
    for (auto& c : cases) {
        STRING t = STRING(c.text).Token(c.n, c.seps, c.flags);
        if (!c.want)
            EXPECT_TRUE(t.IsNull()) << c.text << " " << c.n;
        else
            EXPECT_EQ(Bytes(t), c.want) << c.text << " " << c.n;
    }
    EXPECT_TRUE(STRING().Token(0, ",").IsNull());
    EXPECT_STREQ((const char*)STRING("l1\nl2").Line(1), "l2");
    EXPECT_STREQ((const char*)STRING("f1\tf2\tf3").TabField(2), "f3");
    EXPECT_STREQ((const char*)STRING("w1 w2").Word(0), "w1");
    EXPECT_EQ(STRING("a,,b").NumTokens(","), 3);
    // A NULL string counts as one token although its Token(0) is NULL, so a loop over the count
    // can meet a NULL.
    EXPECT_EQ(STRING().NumTokens(","), 1);
}

TEST(String, ChangesInPlace)
{
    // Inserted text is not searched again, or "a" to "aa" would never end; three letters become
    // six. With exact 0 the case is ignored, and an empty search text changes nothing.
    struct { const char* text; const char* find; const char* with; int exact; const char* want; } reps[] = {
        { "aaa", "a", "aa", 1, "aaaaaa" },
        { "abcabc", "bc", "bc", 1, "abcabc" },
        { "aXbxc", "x", "-", 0, "a-b-c" },
        { "aXbxc", "x", "-", 1, "aXb-c" },
        { "abc", "", "z", 1, "abc" },
        { "a.b.c", ".", "", 1, "abc" },
    };
    for (auto& c : reps) {
        STRING s(c.text);
        s.Replace(c.find, c.with, c.exact);
        EXPECT_STREQ((const char*)s, c.want) << c.text;
    }

    STRING s("abcdef");
    s.Truncate(4);
    EXPECT_STREQ((const char*)s, "abcd");
    EXPECT_EQ(s.Buffer[4], 0);
    EXPECT_EQ(s.Buffer[5], 0);          // removed bytes are cleared
    // A length beyond the text leaves it alone; Truncate never lengthens.
    s.Truncate(10);
    EXPECT_STREQ((const char*)s, "abcd");
    s.CutLeft(1);
    EXPECT_STREQ((const char*)s, "bcd");
    s.CutRight(1);
    EXPECT_STREQ((const char*)s, "bc");
    // Cutting more than is there empties the string but does not make it NULL.
    s.CutRight(5);
    EXPECT_FALSE(s.IsNull());
    EXPECT_EQ(s.Length(), 0);

    STRING star("*C:\\Data");
    // One call removes at most one character and returns whether it did.
    EXPECT_EQ(star.CutLeftIf('*'), 1);
    EXPECT_EQ(star.CutLeftIf('*'), 0);
    EXPECT_STREQ((const char*)star, "C:\\Data");

    STRING f("abc");
    // The count comes first, then the position: two '-' go in at index 1.
    f.InsertFill(2, 1, '-');
    EXPECT_STREQ((const char*)f, "a--bc");
    f.InsertFill(2, 5, '-');            // pos at the end: nothing
    EXPECT_STREQ((const char*)f, "a--bc");
    f.Insert("XY", 0);
    EXPECT_STREQ((const char*)f, "XYa--bc");
    // Insert accepts the end as a position and appends there, while InsertFill above does nothing
    // at the same place. A position past the end is ignored.
    f.Insert("!", f.Length());
    EXPECT_STREQ((const char*)f, "XYa--bc!");
    f.Insert("?", 99);
    EXPECT_STREQ((const char*)f, "XYa--bc!");

    STRING c("MiXed 123");
    c.ToLower();
    EXPECT_STREQ((const char*)c, "mixed 123");
    c.ToUpper();
    EXPECT_STREQ((const char*)c, "MIXED 123");
    STRING n;
    n.ToUpper();
    EXPECT_TRUE(n.IsNull());
}

TEST(String, Strip)
{
    // 'L' strips the left end, 'R' the right and 'B' both, and the letter may be lower case. The
    // blank inside "a b" stays, and a text made only of strip characters becomes empty, not NULL.
    struct { const char* text; char how; const char* want; } cases[] = {
        { "  a b \t", 'B', "a b" },
        { "  a b \t", 'L', "a b \t" },
        { "  a b \t", 'r', "  a b" },
        { " \t \t", 'B', "" },
    };
    for (auto& c : cases) {
        STRING s(c.text);
        s.Strip(c.how, " \t");
        EXPECT_FALSE(s.IsNull());
        EXPECT_STREQ((const char*)s, c.want) << "[" << c.text << "] " << c.how;
    }
    STRING n;
    n.Strip('B', " ");
    EXPECT_TRUE(n.IsNull());
}

TEST(String, OneLineTakesOutLineBreaksAndNul)
{
    // The length is checked as well because a string compare stops at a NUL. In the row with "RCPT
    // TO" the line break goes and the words stay, so text behind a break can no longer begin a
    // line of its own.
    const struct { STRING in; const char* want; int len; } cases[] = {
        { STRING(), "", 0 },
        { STRING(""), "", 0 },
        { STRING("plain value"), "plain value", 11 },
        { STRING("a\rb"), "ab", 2 },
        { STRING("a\nRCPT TO:<x>"), "aRCPT TO:<x>", 12 },
        { STRING("a\r\nBcc: x\r\n"), "aBcc: x", 7 },
        { STRING("a\0b\0", 4), "ab", 2 },
        { STRING("\r\n\0", 3), "", 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        STRING got = OneLine(c.in);
        EXPECT_FALSE(got.IsNull());
        EXPECT_EQ(got.Length(), c.len);
        EXPECT_STREQ((const char*)got, c.want);
    }
}

TEST(String, NoControlsKeepsOnlyPrintableBytes)
{
    // Bytes below 0x20 and 0x7F go, those from 0x80 up stay. Only the ESC byte of a control
    // sequence is removed and the rest remains as plain text. Some literals are split because a
    // hex escape would otherwise swallow a following letter such as 'b'.
    const struct { STRING in; const char* want; } cases[] = {
        { STRING(), "" },
        { STRING("Re: price list"), "Re: price list" },
        { STRING("\x1b[sb;*=2151]Exit\x1b[s]"), "[sb;*=2151]Exit[s]" },
        { STRING("a\x0e" "b\x0f" "c\x7f" "d"), "abcd" },
        { STRING("\t1\r\n2\0" "3", 7), "123" },
        { STRING("\x1b$B%F%9%H\x1b(B"), "$B%F%9%H(B" },
        { STRING("caf\xe9 \x80\xa0"), "caf\xe9 \x80\xa0" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        STRING got = NoControls(c.in);
        EXPECT_FALSE(got.IsNull());
        EXPECT_STREQ((const char*)got, c.want);
    }
}

TEST(String, NumbersAndIndexes)
{
    // Leading blanks and a sign are accepted and reading stops at the first other character, so "
    // -17x" gives -17. Without any digit the result is 0.
    struct { const char* text; int want; } cases[] = {
        { "42", 42 }, { "  -17x", -17 }, { "+5", 5 }, { "abc", 0 }, { "", 0 },
    };
    for (auto& c : cases)
        EXPECT_EQ(STRING(c.text).AsInt(), c.want) << c.text;
    EXPECT_EQ(STRING().AsInt(), 0);

    STRING s("abc");
    // The index operator returns a pointer to the character, hence the star, and a write through
    // it changes the string.
    EXPECT_EQ(*s[1], 'b');
    *s[1] = 'B';
    EXPECT_STREQ((const char*)s, "aBc");
    EXPECT_EQ(*s.CharAt(3), 0);         // the terminator is addressable
}

TEST(String, Concatenation)
{
    STRING withnul("x\0y", 3);
    STRING r1 = withnul + "z";
    EXPECT_EQ(Bytes(r1), std::string("x\0yz", 4));   // the left keeps every byte
    STRING r2 = STRING("a") + withnul;
    EXPECT_EQ(Bytes(r2), "ax");                       // the right is cut at its NUL
    STRING r3 = STRING("a") + STRING();
    EXPECT_EQ(Bytes(r3), "a<NULL>");
    STRING r4 = STRING("a") + (const char*)NULL;
    EXPECT_EQ(Bytes(r4), "a<NULL>");
    // A NULL pointer on the left adds nothing, whereas on the right it adds "<NULL>" as in the
    // lines above.
    STRING r5 = (const char*)NULL + STRING("b");
    EXPECT_EQ(Bytes(r5), "b");
    STRING r6 = "pre-" + STRING("b");
    EXPECT_EQ(Bytes(r6), "pre-b");

    STRING a;
    a.Append(NULL);
    EXPECT_EQ(Bytes(a), "<NULL>");
    STRING b("0123");
    b.Append("456789", 3);
    EXPECT_EQ(Bytes(b), "0123456");
    // Appending a STRING goes by its length and keeps the NUL and the 'y' behind it, unlike the
    // right side of '+', which is cut at the NUL.
    b += withnul;
    EXPECT_EQ(Bytes(b), std::string("0123456x\0y", 10));
}

TEST(String, NullGuardFollowsEnvironment)
{
    {
        EnvVar v("HARVOFAILONNULL", "1");
        // With the value 1 a NULL is passed on as NULL instead of the text "<NULL>", so the joins
        // and appends below add nothing.
        EXPECT_EQ(SafeStr(NULL, "t"), nullptr);
        STRING r = STRING("a") + STRING();
        EXPECT_EQ(Bytes(r), "a");
        EXPECT_EQ(STRING().AsInt(), 0);
        STRING ap;
        ap.Append(NULL);
        EXPECT_TRUE(ap.IsNull());
    }
    // Unset again: the flags read last stay in force until the variable says otherwise.
    {
        // Needed because removing the variable does not reset the flags: without a call under "0"
        // the value 1 would stay in force for the tests that follow.
        EnvVar v("HARVOFAILONNULL", "0");
        EXPECT_STREQ(SafeStr(NULL, "t"), "<NULL>");
    }
    EXPECT_STREQ(SafeStr(NULL, "t"), "<NULL>");
    EXPECT_STREQ(SafeStr("text", "t"), "text");
}

// The source of an append or insert may lie in the string's own buffer; growing the buffer
// must not read it after it was freed.
TEST(String, AppendsFromItsOwnBuffer)
{
    std::string text(90, 'a');
    text += "0123";
    STRING s(text.c_str());                     // 94 bytes in a 96-byte buffer
    ASSERT_EQ(s.BufLen, 96);
    s.Append(s.Buffer + 90, 4);                 // forces a new buffer
    EXPECT_EQ(Bytes(s), text + "0123");

    STRING t(text.c_str());
    // Source and target are the same object, so both its buffer and its length change while it is
    // being appended.
    t += t;
    EXPECT_EQ(Bytes(t), text + text);

    STRING u(text.c_str());
    // Inserting at the front also shifts the source bytes to the right, so they have to be kept
    // before the shift.
    u.Insert(u.Buffer + 90, 0);
    EXPECT_EQ(Bytes(u), "0123" + text);

    STRING v(text.c_str());
    v = v.Buffer + 90;                          // assigning its own tail
    EXPECT_EQ(Bytes(v), "0123");

    STRING w(text.c_str());
    // From offset 88 the text reads "aa0123". It must be formatted completely before the buffer
    // grows.
    w.AppendFormat("%s", w.Buffer + 88);
    EXPECT_EQ(Bytes(w), text + "aa0123");
}

TEST(String, FormatLimits)
{
    // The check rc<sizeof(buf)-1 passes 2046 and fails 2047, which is what a 2048-byte buffer
    // gives.
    struct { int len; int ok; } cases[] = { { 10, 1 }, { 2046, 1 }, { 2047, 0 }, { 5000, 0 } };
    for (auto& c : cases) {
        std::string text(c.len, 'f');
        STRING s("old");
        ASSERTWATCH w;
        int rc = s.Format("%s", text.c_str());
        // The return value is the length the full text would have, even when it was cut: 5000 is
        // returned while 2046 characters are stored. Use Length() for what is there.
        EXPECT_EQ(rc, c.len);
        EXPECT_EQ(w.Count(), c.ok ? 0 : 1) << c.len;
        if (!c.ok) {
            EXPECT_NE(w.Details().find("rc<sizeof(buf)-1"), std::string::npos);
        }
        // Overflow keeps the first 2046 characters, terminated.
        int want = c.ok ? c.len : 2046;
        EXPECT_EQ(s.Length(), want) << c.len;
        EXPECT_EQ((int)strlen(s), want);
    }
    STRING a("x");
    std::string t4094(4094, 'g');
    // The limit of 4094 applies to the added text alone, so the string ends up with 1 + 4094
    // characters.
    EXPECT_EQ(a.AppendFormat("%s", t4094.c_str()), 4094);
    EXPECT_EQ(a.Length(), 4095);
    STRING b("x");
    std::string t9000(9000, 'g');
    ASSERTWATCH w;
    b.AppendFormat("%s", t9000.c_str());
    EXPECT_EQ(w.Count(), 1);
    EXPECT_EQ(b.Length(), 1 + 4094);

    STRING n;
    // The width of 5 counts the point and the decimal, so 3.14159 becomes "003.1".
    n.Format("%d-%s-%05.1f", 7, "x", 3.14159);
    EXPECT_STREQ((const char*)n, "7-x-003.1");
    n.AppendFormat("/%lld", 1LL << 40);
    EXPECT_STREQ((const char*)n, "7-x-003.1/1099511627776");
}

TEST(String, TextFiles)
{
    TempDir dir("vl_strings_textfiles");
    std::string path = dir.Path("t.txt");

    // Mode "w" writes each LF as CR LF, while "wb" writes the bytes as they are.
    EXPECT_EQ(STRING("a\nb").Save(path.c_str(), "w"), 1);
    EXPECT_EQ(ReadBytes(path.c_str()), "a\r\nb");
    EXPECT_EQ(STRING("a\nb").Save(path.c_str(), "wb"), 1);
    EXPECT_EQ(ReadBytes(path.c_str()), "a\nb");
    // Appending changes only the new text: the bare LF written by "wb" stays, and the added one
    // becomes CR LF.
    EXPECT_EQ(STRING("+c\n").Save(path.c_str(), "a"), 1);
    EXPECT_EQ(ReadBytes(path.c_str()), "a\nb+c\r\n");

    // In text mode CR LF reads as LF and the byte 0x1A ends the text, so the 'c' behind it is
    // lost; "rb" returns all six bytes.
    EXPECT_TRUE(WriteBytes(path.c_str(), std::string("a\r\nb\x1A" "c", 6)));
    STRING in("keep");
    EXPECT_EQ(in.Load(path.c_str(), "r"), 1);
    EXPECT_EQ(Bytes(in), "a\nb");
    EXPECT_EQ(in.Load(path.c_str(), "rb"), 1);
    EXPECT_EQ(Bytes(in), std::string("a\r\nb\x1A" "c", 6));

    // Larger than one read, with CR LF on every line.
    std::string lines;
    for (int i = 0; i < 3000; i++)
        lines += "line " + std::to_string(i) + "\n";
    ASSERT_EQ(STRING(lines.c_str()).Save(path.c_str()), 1);
    EXPECT_EQ(in.Load(path.c_str()), 1);
    EXPECT_EQ(Bytes(in), lines);

    STRING missing("unchanged");
    // If the file cannot be opened, the string keeps its text. If it opens but reading fails, as
    // further below, the string is emptied; both return 0.
    EXPECT_EQ(missing.Load(dir.Path("none.txt").c_str()), 0);
    EXPECT_EQ(Bytes(missing), "unchanged");
    EXPECT_EQ(dir.Count(), 1);      // no temporary file stays behind

    // A file that opens but cannot be read (the process's own memory from its start, which
    // is not mapped): no text, and a failure.
    for (const char* mode : {"r", "rb"}) {
        STRING part("keep");
        // The path presumes that drive Z: shows the root of a Linux system, as Wine sets it up.
        EXPECT_EQ(part.Load("Z:\\proc\\self\\mem", mode), 0) << mode;
        EXPECT_EQ(part.Length(), 0) << mode;
    }
}

TEST(String, SaveReplacesSafelyAndReportsFailure)
{
    TempDir dir("vl_strings_saverep");
    std::string path = dir.Path("settings.ini");
    EXPECT_TRUE(WriteBytes(path.c_str(), "old contents\r\n"));

    // A target that another opener holds without sharing cannot be replaced: 0, old file whole.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(STRING("new\n").Save(path.c_str()), 0);
    // The handle was opened with sharing 0, so it has to be closed before ReadBytes can open the
    // file.
    CloseHandle(h);
    EXPECT_EQ(ReadBytes(path.c_str()), "old contents\r\n");
    EXPECT_EQ(dir.Count(), 1);

    // A folder that does not exist, and a directory as the target.
    EXPECT_EQ(STRING("x").Save(dir.Path("no\\such\\f.txt").c_str()), 0);
    EXPECT_EQ(STRING("x").Save(dir.Dir.c_str()), 0);

    EXPECT_EQ(STRING("new\n").Save(path.c_str()), 1);
    EXPECT_EQ(ReadBytes(path.c_str()), "new\r\n");
    EXPECT_EQ(dir.Count(), 1);

    // The shared helper, as the record files use it.
    EXPECT_EQ(SaveFileReplace(path.c_str(), "r1\nr2\n", 6, "w"), 1);
    EXPECT_EQ(ReadBytes(path.c_str()), "r1\r\nr2\r\n");
    EXPECT_EQ(SaveFileReplace(path.c_str(), "\x01\n", 2, "wb"), 1);
    EXPECT_EQ(ReadBytes(path.c_str()), "\x01\n");
    EXPECT_EQ(dir.Count(), 1);
}

// The block pool is shared by every thread.
TEST(String, PoolAcrossThreads)
{
    // A function cannot be defined inside another, but a static member of a local struct can serve
    // as the thread routine.
    struct WORK
    {
        static DWORD WINAPI Run(void* p)
        {
            int* bad = (int*)p;
            for (int i = 0; i < 20000; i++) {
                STRING a("short text");
                // The same text is built by joining here and by Format below. If two threads were
                // ever given the same block, the two results could differ.
                STRING b = a + "-" + STRING(i);
                STRING c;
                c.Format("short text-%d", i);
                if (strcmp(b, c) != 0)
                    (*bad)++;
            }
            return 0;
        }
    };
    // Each thread counts in its own element, so the counters need no lock. They are read after the
    // wait.
    int bad[4] = {};
    HANDLE th[4];
    for (int i = 0; i < 4; i++)
        th[i] = CreateThread(NULL, 0, WORK::Run, &bad[i], 0, NULL);
    WaitForMultipleObjects(4, th, TRUE, 60000);
    for (int i = 0; i < 4; i++) {
        CloseHandle(th[i]);
        EXPECT_EQ(bad[i], 0);
    }
}


// Memory running out (here: a size no block can have) keeps the text and shows no box, and the
// place files its first failure only, however often it fails.
TEST(String, MemoryFailuresAreFiledOncePerPlace)
{
    testutil::ASSERTWATCH watch;
    for (int i = 0; i < 50; i++) {
        STRING s("kept");
        // The request fails before the old buffer is given up, so "kept" must still be readable.
        s.Make(0x7FFFFFFF);
        EXPECT_EQ(testutil::S(s), "kept");
    }
    EXPECT_EQ(watch.Count(), 0);
    // At most one and not exactly one, since the place may have filed its failure earlier in the
    // same process.
    EXPECT_LE(watch.Filed(), 1);
}

TEST(String, FailedChecksNameTheCallSite)
{
    {
        // 3 sets both bits: the NULL adds nothing, as with 1, and the failed check is also filed,
        // with "STR::op2" naming the operator's second operand.
        EnvVar v("HARVOFAILONNULL", "3");
        ASSERTWATCH w;
        STRING r = STRING("a") + STRING();
        EXPECT_EQ(Bytes(r), "a");
        ASSERT_EQ(w.Count(), 1);
        EXPECT_NE(w.Details().find("p!=NULL"), std::string::npos);
        EXPECT_NE(w.Details().find("STR::op2||"), std::string::npos);
    }
    {
        EnvVar v("HARVOFAILONNULL", "2");       // bit 1 alone evaluates but never fails
        ASSERTWATCH w;
        EXPECT_EQ(Bytes(STRING("a") + STRING()), "a<NULL>");
        EXPECT_EQ(w.Count(), 0);
    }
    {
        EnvVar v("HARVOFAILONNULL", "0");
        // The call with a NULL makes the guard read the 0 while the variable is still set;
        // otherwise the 2 from above would stay in force.
        SafeStr(NULL, "reset");
    }
    // Each row has the condition expected in the details, a part of the values shown with it, and
    // the call that breaks it. In the first row s[5] yields a spare byte that reads 0; the 'x'
    // written to it must not show at s[7]. The other rows must leave the text unchanged.
    struct { const char* cond; const char* info; void (*run)(); } cases[] = {
        { "i>=0 && i<this->StrLen", "i= 7, len= 3, buf= abc",
          [] { STRING s("abc"); char* p = s[5]; EXPECT_EQ(*p, 0); *p = 'x'; EXPECT_EQ(*s[7], 0); } },
        { "i>=0 && i<=this->StrLen", "i= -1", [] { STRING s("abc"); EXPECT_EQ(*s.CharAt(-1), 0); } },
        { "how=='L' || how=='R' || how=='B'", "",
          [] { STRING s(" a "); s.Strip('X', " "); EXPECT_STREQ((const char*)s, " a "); } },
        { "newlength>=0", "", [] { STRING s("abc"); s.Truncate(-1); EXPECT_STREQ((const char*)s, "abc"); } },
        { "howmany>=0", "", [] { STRING s("abc"); s.CutLeft(-2); EXPECT_STREQ((const char*)s, "abc"); } },
        { "text!=this->Buffer", "", [] { STRING s("abc"); s.Insert(s, 1); EXPECT_STREQ((const char*)s, "abc"); } },
    };
    for (auto& c : cases) {
        ASSERTWATCH w;
        c.run();
        // At least one, because the first row fails its check twice, for index 5 and again for 7.
        EXPECT_GE(w.Count(), 1) << c.cond;
        EXPECT_NE(w.Details().find(c.cond), std::string::npos) << w.Details();
        EXPECT_NE(w.Details().find(c.info), std::string::npos) << w.Details();
    }
}

TEST(String, GranuleChangesAreTraced)
{
    TempDir dir("vl_strings_trace");
    std::string log = dir.Path("t.log");
    ASSERT_EQ(ParseLogOption(("/LOGIT:" + log).c_str()), 1);
    STRING big;
    std::string chunk(4000, 'q');
    // 40 times 4000 bytes make 160000, which passes the 32768-byte mark and then goes on growing,
    // so both trace lines appear.
    for (int i = 0; i < 40; i++)
        big.Append(chunk.c_str());
    // The log is closed first so that everything traced is in the file when it is read.
    ParseLogOption("/LOGITCLOSE");
    std::string text = ReadBytes(log.c_str());
    EXPECT_NE(text.find("STRING::Make Upgrade String to STRINGFLAG_DYNABLOCK\r\n"), std::string::npos);
    EXPECT_NE(text.find("STRING::Make STRINGFLAG_DYNABLOCK new blocksize "), std::string::npos);
}

// After the pool is released (end of WinMain), strings still alive free to the heap.
TEST(String, LiveOnAfterPoolRelease)
{
    STRING before("pooled block");
    STRING* many[200];
    for (int i = 0; i < 200; i++)
        many[i] = new STRING("short");
    // Deleting these strings before the release gives their blocks back, while "before" stays
    // alive across it.
    for (int i = 0; i < 200; i++)
        delete many[i];
    STRING::ReleasePool();
    STRING after("heap block");
    // The text of "before" must still be readable here: releasing the pool must not take away the
    // block of a living string.
    after += before;
    EXPECT_STREQ((const char*)after, "heap blockpooled block");
    before.Free();
    STRING::ReleasePool();      // a second release does nothing
    STRING again("x");
    EXPECT_STREQ((const char*)again, "x");
}
