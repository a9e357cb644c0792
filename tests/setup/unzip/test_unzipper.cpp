// UNZIPPER against python-made archives, with Debian's zipinfo and unzip as the reference for
// the listing and the bytes (make_fixtures.py); the name rules and the refused archives.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "setup/unzip/unzipper.h"
#include "lib/core/progstate.h"
#include "tests/support/testutil.h"

using testutil::ReadBytes;
using testutil::WriteBytes;

namespace
{
    std::string Fixture(const char* name)
    {
        return testutil::WinePath(VL_UNZIP_FIXTURES) + "\\" + name;
    }

    std::vector<std::string> Listing(UNZIPPER& z)
    {
        std::vector<std::string> rows;
        char name[UNZIPPER::NAMESIZE];
        for (int size = z.First(name); name[0]; size = z.Next(name))
            rows.push_back(std::to_string(size) + " " + name);
        return rows;
    }

    // The answers the ask box gives, and the texts it was shown.
    int gReply = IDNO;
    std::vector<std::string> gAsked;
    int WINAPI FakeBox(HWND, LPCSTR text, LPCSTR caption, UINT type)
    {
        EXPECT_EQ(type & MB_YESNO, (UINT)MB_YESNO);
        gAsked.push_back(std::string(caption) + "|" + text);
        return gReply;
    }

    // setup's language library as gLangModule and the fake box while the test runs.
    class SetupTexts
    {
    public:
        SetupTexts() : Saved(gLangModule), SavedBox(UNZIPPER::pMessageBox)
        {
            Module = LoadLibraryA("setupenglish.dll");
            EXPECT_TRUE(Module != NULL);
            gLangModule = Module;
            UNZIPPER::pMessageBox = FakeBox;
            gAsked.clear();
        }
        ~SetupTexts()
        {
            gLangModule = Saved;
            UNZIPPER::pMessageBox = SavedBox;
            if (Module)
                FreeLibrary(Module);
        }
        HMODULE Module, Saved;
        int (WINAPI* SavedBox)(HWND, LPCSTR, LPCSTR, UINT);
    };
}

TEST(Unzipper, NameRules)
{
    struct { const char* name; int safe; } cases[] = {
        { "readme.txt", 1 }, { "sub/deeper/x.bin", 1 }, { "sub/", 1 }, { "a..b.txt", 1 },
        { "...", 1 }, { "sub\\x.txt", 1 }, { "./x.txt", 1 },
        { "", 0 }, { "../x.txt", 0 }, { "..", 0 }, { "a/../../x.txt", 0 }, { "sub/..", 0 },
        { "..\\x.txt", 0 }, { "a\\..\\x", 0 }, { "/x.txt", 0 }, { "\\x.txt", 0 },
        { "C:/x.txt", 0 }, { "C:x.txt", 0 }, { "a:b.txt", 0 }, { "x.txt:stream", 0 },
    };
    for (auto& c : cases)
        EXPECT_EQ(UnzipNameIsSafe(c.name), c.safe) << c.name;
    EXPECT_EQ(UnzipNameIsSafe(NULL), 0);
}

// Entry order, names, sizes and total as zipinfo lists them; the walk ends with an empty name.
TEST(Unzipper, ListingMatchesZipinfo)
{
    for (const char* name : { "plain", "limit", "name149" }) {
        std::string list = ReadBytes(testutil::WinePath(VL_UNZIP_FIXTURES) + "\\" + name + ".list");
        std::vector<std::string> expected = testutil::SplitLines(list);
        ASSERT_FALSE(expected.empty()) << name;
        std::string total = expected.back();
        expected.pop_back();
        UNZIPPER z(Fixture((std::string(name) + ".zip").c_str()).c_str(), NULL, NULL);
        EXPECT_EQ(z.ListError, 0) << name;
        EXPECT_EQ(Listing(z), expected) << name;
        EXPECT_EQ("total " + std::to_string(UNZIPPER::Total()), total) << name;
        char after[UNZIPPER::NAMESIZE] = "x";
        EXPECT_EQ(z.Next(after), 0);
        EXPECT_STREQ(after, "");
    }
}

TEST(Unzipper, EmptyArchiveListsNothing)
{
    UNZIPPER z(Fixture("empty.zip").c_str(), NULL, NULL);
    char name[UNZIPPER::NAMESIZE] = "x";
    EXPECT_EQ(z.First(name), 0);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(UNZIPPER::Total(), 0);
    EXPECT_EQ(z.ListError, 0);
}

// Missing, damaged and over-limit archives and hostile names: refused whole, nothing listed,
// the reason and the hostile name kept for the caller's message, and no assertion (the after-
// test check fails on one).
TEST(Unzipper, RefusedArchives)
{
    struct { const char* file; int refusal; const char* name; } refused[] = {
        { "missing.zip", UNZIPPER::REFUSED_MISSING, "" },
        { "notzip.zip", UNZIPPER::REFUSED_UNREADABLE, "" },
        { "truncated.zip", UNZIPPER::REFUSED_UNREADABLE, "" },
        { "toomany.zip", UNZIPPER::REFUSED_TOOMANY, "" },
        { "entries100k.zip", UNZIPPER::REFUSED_TOOMANY, "" },
        { "name150.zip", UNZIPPER::REFUSED_LONGNAME, "" },
        { "hostile0.zip", UNZIPPER::REFUSED_OUTSIDE, "../x.txt" },
        { "hostile1.zip", UNZIPPER::REFUSED_OUTSIDE, "/x.txt" },
        { "hostile2.zip", UNZIPPER::REFUSED_OUTSIDE, "\\x.txt" },
        { "hostile3.zip", UNZIPPER::REFUSED_OUTSIDE, "C:/x.txt" },
        { "hostile4.zip", UNZIPPER::REFUSED_OUTSIDE, "a/../../x.txt" },
        { "hostile5.zip", UNZIPPER::REFUSED_OUTSIDE, "..\\x.txt" },
        { "hostile6.zip", UNZIPPER::REFUSED_OUTSIDE, "a:b.txt" },
        { "hostile7.zip", UNZIPPER::REFUSED_OUTSIDE, "sub/.." },
    };
    {
        UNZIPPER ok(Fixture("plain.zip").c_str(), NULL, NULL);
        EXPECT_EQ(ok.Refusal, UNZIPPER::REFUSED_NONE);
    }
    for (auto& r : refused) {
        UNZIPPER z(Fixture(r.file).c_str(), NULL, NULL);
        EXPECT_EQ(z.ListError, 1) << r.file;
        EXPECT_EQ(z.Refusal, r.refusal) << r.file;
        EXPECT_EQ(testutil::S(z.RefusedName), r.name) << r.file;
        char name[UNZIPPER::NAMESIZE] = "x";
        EXPECT_EQ(z.First(name), 0) << r.file;
        EXPECT_STREQ(name, "") << r.file;
        EXPECT_EQ(UNZIPPER::Total(), 0) << r.file;
    }
}

// Every entry extracted into a fresh folder (made on the way) equals what unzip extracts.
TEST(Unzipper, ExtractsTheBytesUnzipDoes)
{
    testutil::TempDir tmp("vlunzip");
    std::string dest = tmp.Path("Program Files\\Vt");
    UNZIPPER z(Fixture("plain.zip").c_str(), NULL, NULL);
    std::string ref = testutil::WinePath(VL_UNZIP_FIXTURES) + "\\plain.ref\\";
    char name[UNZIPPER::NAMESIZE];
    int entries = 0;
    for (z.First(name); name[0]; z.Next(name), entries++) {
        int answer = -1;
        EXPECT_EQ(z.Extract(name, dest.c_str(), &answer), 1) << name;
        EXPECT_EQ(answer, 1) << name;
        std::string rel(name);
        for (char& c : rel)
            if (c == '/')
                c = '\\';
        if (rel.back() == '\\') {
            EXPECT_TRUE(GetFileAttributesA((dest + "\\" + rel).c_str()) & FILE_ATTRIBUTE_DIRECTORY);
            continue;
        }
        std::string got = ReadBytes(dest + "\\" + rel);
        EXPECT_EQ(got.size(), ReadBytes(ref + rel).size()) << name;
        EXPECT_TRUE(got == ReadBytes(ref + rel)) << name;
    }
    EXPECT_EQ(entries, 7);
    EXPECT_EQ(tmp.Count(), 1);
    testutil::TempDir none("vlunzip");
    EXPECT_EQ(z.Extract("no/such/entry.txt", none.Dir.c_str(), NULL), 0);
}

// A CRC error fails the entry and keeps the file that was there; the good entry still goes.
TEST(Unzipper, BadCrcKeepsTheOldFile)
{
    testutil::TempDir tmp("vlunzip");
    ASSERT_TRUE(WriteBytes(tmp.Path("bad.txt"), "old"));
    UNZIPPER z(Fixture("badcrc.zip").c_str(), NULL, NULL);
    EXPECT_EQ(z.ListError, 0);
    int answer = -1;
    EXPECT_EQ(z.Extract("good.txt", tmp.Dir.c_str(), &answer), 1);
    EXPECT_EQ(ReadBytes(tmp.Path("good.txt")), "good bytes\n");
    EXPECT_EQ(z.Extract("bad.txt", tmp.Dir.c_str(), &answer), 0);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(ReadBytes(tmp.Path("bad.txt")), "old");
    EXPECT_EQ(tmp.Files(), "bad.txt|good.txt");
}

// Names that leave the folder are refused before anything is written.
TEST(Unzipper, HostileNamesWriteNothingOutside)
{
    testutil::TempDir tmp("vlunzip");
    std::string dest = tmp.Path("inst");
    UNZIPPER z(Fixture("plain.zip").c_str(), NULL, NULL);
    for (const char* h : { "../readme.txt", "sub/../../readme.txt", "/readme.txt", "\\readme.txt",
                           "C:/readme.txt", "..\\readme.txt" }) {
        int answer = -1;
        EXPECT_EQ(z.Extract(h, dest.c_str(), &answer), 0) << h;
        EXPECT_EQ(answer, 0) << h;
    }
    EXPECT_EQ(tmp.Files(), "");
}

// "ProtectedFiles" keeps an existing file without a question; "AskOverwrite" asks text 2992
// with the description only when the file exists; a name in both is kept unasked; list names
// with "\" and in other case match.
TEST(Unzipper, ProtectedAndAskLists)
{
    SetupTexts texts;
    testutil::TempDir tmp("vlunzip");
    UNZIPPER z(Fixture("plain.zip").c_str(), "readme.txt;the read-me|SUB\\DATA.BIN|empty.txt",
               "sub\\deeper\\stored.bin|empty.txt;ignored");
    EXPECT_EQ(z.AskList.Length(), (int)strlen("readme.txt;the read-me|SUB/DATA.BIN|empty.txt"));
    struct { const char* entry; const char* file; int result, answer; int reply; const char* asked; std::string after; } cases[] = {
        // missing: extracted without a question
        { "readme.txt", "readme.txt", 1, 1, IDNO, "", "stored member\n" },
        { "sub/deeper/stored.bin", "sub\\deeper\\stored.bin", 1, 1, IDNO, "", "" },
    };
    for (auto& c : cases) {
        int answer = -1;
        EXPECT_EQ(z.Extract(c.entry, tmp.Dir.c_str(), &answer), c.result) << c.entry;
        EXPECT_EQ(answer, c.answer) << c.entry;
    }
    EXPECT_TRUE(gAsked.empty());
    EXPECT_EQ(ReadBytes(tmp.Path("readme.txt")), "stored member\n");

    // Present now: each list decides.
    ASSERT_TRUE(WriteBytes(tmp.Path("readme.txt"), "mine"));
    ASSERT_TRUE(WriteBytes(tmp.Path("sub\\deeper\\stored.bin"), "kept"));
    ASSERT_TRUE(WriteBytes(tmp.Path("sub\\data.bin"), "ask me"));
    ASSERT_TRUE(WriteBytes(tmp.Path("empty.txt"), "both lists"));
    int answer = -1;
    EXPECT_EQ(z.Extract("sub/deeper/stored.bin", tmp.Dir.c_str(), &answer), 1);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(ReadBytes(tmp.Path("sub\\deeper\\stored.bin")), "kept");
    EXPECT_EQ(z.Extract("empty.txt", tmp.Dir.c_str(), &answer), 1);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(ReadBytes(tmp.Path("empty.txt")), "both lists");
    EXPECT_TRUE(gAsked.empty());

    gReply = IDNO;
    EXPECT_EQ(z.Extract("readme.txt", tmp.Dir.c_str(), &answer), 1);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(ReadBytes(tmp.Path("readme.txt")), "mine");
    ASSERT_EQ(gAsked.size(), 1u);
    EXPECT_EQ(gAsked[0], "Replace file|The file the read-me is already installed.\rDo you want to replace it?");

    gReply = IDYES;
    EXPECT_EQ(z.Extract("sub/data.bin", tmp.Dir.c_str(), &answer), 1);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(ReadBytes(tmp.Path("sub\\data.bin")).size(), 70000u);
    ASSERT_EQ(gAsked.size(), 2u);
    EXPECT_NE(gAsked[1].find("The file SUB/DATA.BIN is"), std::string::npos) << gAsked[1];
}
