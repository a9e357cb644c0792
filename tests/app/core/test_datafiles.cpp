// The data files at start and end: every seed of a fresh data folder from the default files
// (here small copies in the test's own program folder), older files taken over, the statistics'
// expiry, the question about a newer default rule file, an unreadable account list that
// survives a start and an exit, the account password protected on disk and still good for a
// login to Dovecot, the sorted account list without run-time keys, and a failed save.
#include <gtest/gtest.h>
#include <windows.h>
#include <time.h>
#include <algorithm>
#include <string>
#include <vector>
#include "app/core/appstate.h"
#include "app/core/approot.h"
#include "app/core/datafiles.h"
#include "lib/core/hashlist.h"
#include "lib/core/osysfile.h"
#include "lib/core/progstate.h"
#include "tests/support/apptest.h"
#include "tests/support/testutil.h"

using testutil::Bytes;
using testutil::ReadBytes;
using testutil::S;
using testutil::WriteBytes;

namespace
{
    std::string Value(HASH& record, const char* key)
    {
        record.Names.Lock();
        std::string v = record.Exists(key) ? Bytes(record.Get(key)) : "<none>";
        record.Names.Unlock();
        return v;
    }

    // The records of a list file.
    HASHLIST ListFile(const std::string& path)
    {
        HASHLIST list;
        list.Load(path.c_str());
        return list;
    }

    bool Contains(const std::string& text, const std::string& what)
    {
        return text.find(what) != std::string::npos;
    }

    void SetOld(const std::string& path)
    {
        HANDLE h = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, NULL, OPEN_EXISTING, 0, NULL);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
        SYSTEMTIME st = {2001, 1, 0, 1, 12, 0, 0, 0};
        FILETIME ft;
        SystemTimeToFileTime(&st, &ft);
        SetFileTime(h, NULL, NULL, &ft);
        CloseHandle(h);
    }

    class DataFiles : public ::testing::Test
    {
    protected:
        testutil::APPFOLDERS Folders{"vldata"};
        APP* App = NULL;
        std::string Data(const char* name) { return ReadBytes(Folders.DataFile(name)); }
        void Default(const char* name, const std::string& text)
        {
            ASSERT_TRUE(WriteBytes(Folders.ProgFile(name), text));
        }
        // The shipped mail types, as the build puts them beside the test programs.
        void ShippedTypes()
        {
            ASSERT_TRUE(CopyFileA((Folders.Current.Before + "\\def_types.ini").c_str(),
                                  Folders.ProgFile("def_types.ini").c_str(), FALSE));
        }
    };
}

TEST_F(DataFiles, FreshFolderGetsEverySeed)
{
    Default("def_spamdef.dat", "#V2.7\nlottery 100\n");
    Default("def_spamuserdef.dat", "mine 5\n");
    Default("def_languages.ini", "[#0]\nName=Chinese\n\n");
    Default("def_friends.dat", "a@x.test; b@y.test;c@z.test");
    Default("def_badsenders.dat", "  spam1@bad.test\t\r\n\nspam2@bad.test\n");
    ShippedTypes();
    App = Folders.Start();
    std::string today = S(OSYS::GetDate());

    EXPECT_EQ(Data("spamdef.dat"), "#V2.7\r\nlottery 100\r\n");
    EXPECT_EQ(Data("userdef.dat"), "mine 5\r\n");
    EXPECT_EQ(Data("spamvars.dat"), "");
    EXPECT_EQ(Data("languages.ini"), "[#0]\r\nName=Chinese\r\n\r\n");
    HASHLIST friends = ListFile(Folders.DataFile("friends.ini"));
    ASSERT_EQ(friends.NumItems(), 3);
    const char* addresses[] = {"a@x.test", "b@y.test", "c@z.test"};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(Value(*friends.Get(i), "Email"), addresses[i]);
        EXPECT_EQ(Value(*friends.Get(i), "Date"), today);
        EXPECT_EQ(friends.Get(i)->Names.NumItems(), 2);
    }
    HASHLIST spammers = ListFile(Folders.DataFile("spamsenders.ini"));
    ASSERT_EQ(spammers.NumItems(), 2);
    EXPECT_EQ(Value(*spammers.Get(0), "Email"), "spam1@bad.test");

    struct RULE { const char* name; const char* words; const char* options, *value, *significance; };
    const RULE bad[] = {
        {"Spam Words (body)", "viagra; penis enlargement\ntemple kiff", "8", "500", "5"},
        {"Spam Words (header)", "afternic; bcentral; steady monthly income\nwork from home; no experience needed", "32", "500", "5"},
        {"Spam Indicators", "merchant; credit card\nincome; APR\nBusiness Proposal", "140", "80", "1"},
    };
    const RULE good[] = {
        {"My Interests", "vorlithane\ndilbert\nebay daily status", "65548", "0", "1"},
        {"Non Spam (Header)", "", "65568", "0", "1"},
        {"Good Words (header)", "X-NTCR-JOB", "12", "-100", "-1"},
    };
    struct { const char* file; const RULE* rules; } lists[] = {{"badwords.ini", bad}, {"goodwords.ini", good}};
    for (const auto& l : lists) {
        HASHLIST rules = ListFile(Folders.DataFile(l.file));
        ASSERT_EQ(rules.NumItems(), 3) << l.file;
        for (int i = 0; i < 3; i++) {
            HASH& r = *rules.Get(i);
            const RULE& want = l.rules[i];
            EXPECT_EQ(r.Names.NumItems(), 5);
            EXPECT_EQ(Value(r, "Name"), want.name);
            // CR LF in the setting: the file keeps it escaped, the list reads it back.
            std::string words = Value(r, "Words");
            for (size_t at; (at = words.find('\r')) != std::string::npos;)
                words.erase(at, 1);
            EXPECT_EQ(words, want.words) << want.name;
            EXPECT_EQ(Value(r, "Options"), want.options) << want.name;
            EXPECT_EQ(Value(r, "Value"), want.value) << want.name;
            EXPECT_EQ(Value(r, "Significance"), want.significance) << want.name;
        }
    }
    for (const char* seed : {"SpamBadDynaWords", "SpamBadWordsHdr", "SpamBadWordsBody",
                             "SpamMyInterests", "SpamGoodWords", "SpamNonSpamHdr"})
        EXPECT_EQ(S(App->GetSetting(seed)), "") << seed << " is used once";

    ASSERT_EQ(App->MailTypes.NumItems(), 2) << "the shipped types";
    EXPECT_EQ(Value(*App->MailTypes.Get(0), "Name"), "Important");
    EXPECT_EQ(App->MailTypes.Get(0)->Names.NumItems(), 13);
    // The fixture's empty account list keeps the first-run wizard away.
    EXPECT_EQ(App->AccountList.NumItems(), 0) << "an empty account list";
    EXPECT_EQ(App->StatList.NumItems(), 0);
    for (const char* later : {"mailtypes.ini", "stats.ini"})
        EXPECT_EQ(Data(later), "<missing>") << later;

    App->AddStatistic("Trash");
    Folders.Stop();
    EXPECT_EQ(ListFile(Folders.DataFile("mailtypes.ini")).NumItems(), 2);
    EXPECT_EQ(Data("accounts.ini"), "");
    EXPECT_TRUE(Contains(Data("stats.ini"), "[#0]\r\n#Key=" + today + "\r\nDelete=0\r\nLtime="));
    EXPECT_TRUE(Contains(Data("stats.ini"), "\r\nManualDel=0\r\nMove=0\r\nRecover=0\r\nTrash=1\r\n\r\n"));

    // The next start finds every file and changes none of them.
    WriteBytes(Folders.DataFile("friends.ini"), "[#0]\r\nEmail=kept@x.test\r\n\r\n");
    WriteBytes(Folders.DataFile("spamvars.dat"), "x=1\r\n");
    App = Folders.Start();
    EXPECT_EQ(Data("friends.ini"), "[#0]\r\nEmail=kept@x.test\r\n\r\n");
    EXPECT_EQ(Data("spamvars.dat"), "x=1\r\n");
    EXPECT_EQ(ListFile(Folders.DataFile("badwords.ini")).NumItems(), 3);
    EXPECT_EQ(App->StatList.NumItems(), 1);
}

// Without default files the seeded files are empty; lists of an older version are taken as
// they are.
TEST_F(DataFiles, MissingDefaultsAndOlderLists)
{
    WriteBytes(Folders.DataFile("myfriends.dat"), "old@friend.test; other@friend.test\r\n");
    WriteBytes(Folders.DataFile("badsenders.dat"), "old@spam.test\r\n");
    App = Folders.Start();
    for (const char* empty : {"spamdef.dat", "userdef.dat", "spamvars.dat", "languages.ini"})
        EXPECT_EQ(Data(empty), "") << empty;
    EXPECT_EQ(Data("friends.ini"), "old@friend.test; other@friend.test\r\n");
    EXPECT_EQ(Data("spamsenders.ini"), "old@spam.test\r\n");
    EXPECT_EQ(App->MailTypes.NumItems(), 0);
}

TEST(OldList, Table)
{
    struct { const char* text; std::vector<std::string> emails; } cases[] = {
        {"a@x.test; b@y.test;c@z.test", {"a@x.test", "b@y.test", "c@z.test"}},
        {"[#0]\nEmail=a@x.test\n\n", {}},
        {"[#0] a@x.test", {}},
        {" a@x.test \n\t\n;;b@y.test\t;  ", {"a@x.test", "b@y.test"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        HASHLIST list;
        HASH first;
        first["Email"] = "already@x.test";
        list.Add(first);
        APP::ParseOldList(c.text, list);
        ASSERT_EQ(list.NumItems(), 1 + (int)c.emails.size()) << c.text;
        for (size_t i = 0; i < c.emails.size(); i++) {
            EXPECT_EQ(Value(*list.Get(1 + (int)i), "Email"), c.emails[i]);
            EXPECT_EQ(Value(*list.Get(1 + (int)i), "Date"), S(OSYS::GetDate()));
        }
    }
    EXPECT_TRUE(GetFileTimeString("C:\\no\\such\\file").IsNull());
    std::string t = S(GetFileTimeString("vorlithane.exe"));
    ASSERT_EQ(t.size(), 19u) << t;
    EXPECT_EQ(t[4], '-');
    EXPECT_EQ(t[10], ' ');
    EXPECT_EQ(t[16], ':');
}

TEST_F(DataFiles, StatisticsExpireAfterNinetyDays)
{
    unsigned long day = (unsigned long)time(NULL) / 86400UL;
    std::string text;
    struct { const char* key; long back; } rows[] = {{"d91", 91}, {"d90", 90}, {"none", -1}, {"d0", 0}};
    for (int i = 0; i < 4; i++) {
        text += "[#" + std::to_string(i) + "]\n#Key=" + rows[i].key + "\nTrash=2\n";
        if (rows[i].back >= 0)
            text += "Ltime=" + std::to_string(day - rows[i].back) + "\n";
        text += "\n";
    }
    WriteBytes(Folders.DataFile("stats.ini"), text);
    App = Folders.Start();
    ASSERT_EQ(App->StatList.NumItems(), 2);
    EXPECT_STREQ(App->StatList.Get(0)->Key, "d90");
    EXPECT_STREQ(App->StatList.Get(1)->Key, "d0");
    EXPECT_EQ(Value(*App->StatList.Get(0), "ManualDel"), "0");
    Folders.Stop();
    std::string saved = Data("stats.ini");
    EXPECT_TRUE(Contains(saved, "#Key=d90\r\nDelete=0\r\nLtime=" + std::to_string(day - 90) +
                                    "\r\nManualDel=0\r\nMove=0\r\nRecover=0\r\nTrash=2\r\n"));
    EXPECT_FALSE(Contains(saved, "d91"));
    EXPECT_FALSE(Contains(saved, "none"));
}

TEST_F(DataFiles, NewerDefaultRuleFileIsOfferedOnce)
{
    Default("def_spamdef.dat", "#V2.9\nnewer\n");
    WriteBytes(Folders.DataFile("spamdef.dat"), "#V2.1\r\nmine\r\n");
    SetOld(Folders.DataFile("spamdef.dat"));
    {
        testutil::BOXRECORDER boxes(IDNO);
        App = Folders.Start();
        ASSERT_EQ(boxes.Boxes.size(), 1u);
        EXPECT_TRUE(Contains(boxes.Boxes[0].Text, "newer spam rule file")) << boxes.Boxes[0].Text;
        EXPECT_EQ(boxes.Boxes[0].Style & MB_YESNO, (UINT)MB_YESNO);
        EXPECT_EQ(Data("spamdef.dat"), "#V2.1\r\nmine\r\n") << "refused: kept, its time renewed";
        Folders.Stop();
        App = Folders.Start();
        EXPECT_EQ(boxes.Boxes.size(), 1u) << "not asked again";
        Folders.Stop();
    }
    SetOld(Folders.DataFile("spamdef.dat"));
    testutil::BOXRECORDER yes(IDYES);
    App = Folders.Start();
    EXPECT_EQ(yes.Boxes.size(), 1u);
    EXPECT_EQ(Data("spamdef.dat"), "#V2.9\r\nnewer\r\n");
    Folders.Stop();
    App = Folders.Start();
    EXPECT_EQ(yes.Boxes.size(), 1u);
}

// An account list that exists but cannot be read is reported and never overwritten.
TEST_F(DataFiles, UnreadableAccountListSurvivesStartAndExit)
{
    const std::string cases[] = {
        std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR binary", 22),
        "Name=Home\nType=1\n\n",                       // no section line
        "[#0]\nName=Home\n[broken\nType=1\n\n",
        "[#0]\nName=Home\njust text\n\n",
        "[#0]\nName=Home\nSource2=se\\cret\n\n",       // a broken escape
        "[#0]\nName=Home\nSource2=\\x4\n\n",
    };
    for (const std::string& bytes : cases) {
        ASSERT_TRUE(WriteBytes(Folders.DataFile("accounts.ini"), bytes));
        testutil::BOXRECORDER boxes;
        App = Folders.Start();
        ASSERT_EQ(boxes.Boxes.size(), 1u);
        EXPECT_TRUE(Contains(boxes.Boxes[0].Text, Folders.DataFile("accounts.ini")));
        EXPECT_EQ(App->AccountList.NumItems(), 0);
        HASH added;
        added["Name"] = "New";
        App->InitAccount(added);
        App->AccountList.Add(added);
        App->SaveFiles(1);
        Folders.Stop();
        EXPECT_EQ(Data("accounts.ini"), bytes) << "byte for byte";
    }

    // Held open without sharing by another program: the same.
    WriteBytes(Folders.DataFile("accounts.ini"), "[#0]\r\nName=Home\r\n\r\n");
    HANDLE held = CreateFileA(Folders.DataFile("accounts.ini").c_str(), GENERIC_READ, 0, NULL,
                              OPEN_EXISTING, 0, NULL);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    {
        testutil::BOXRECORDER boxes;
        App = Folders.Start();
        EXPECT_EQ(boxes.Boxes.size(), 1u);
        Folders.Stop();
    }
    CloseHandle(held);
    EXPECT_EQ(Data("accounts.ini"), "[#0]\r\nName=Home\r\n\r\n");

    // An empty list is a list.
    WriteBytes(Folders.DataFile("accounts.ini"), "");
    testutil::BOXRECORDER none;
    App = Folders.Start();
    EXPECT_EQ(none.Boxes.size(), 0u);
    Folders.Stop();
}

// A password stored plain by an older version is protected after one start; the account
// still logs in to Dovecot with it.
TEST_F(DataFiles, AccountPasswordIsProtectedAndStillLogsIn)
{
    NEED_PEER("VL_POP3_PORT");
    std::string port = testutil::Env("VL_POP3_PORT");
    std::string pop = "[#0]\nName=b pop\nType=1\nEmail=b@vl.test\nSource=127.0.0.1:" + port + "|u57\n" +
                      "Source2=pw57\n@Handle=999\n@InUpdate=1\n\n";
    std::string web = "[#1]\nName=a web\nType=3\nEmail=a@vl.test\nSource=web.test|me\nSource2=={{" +
                      S(STRING("older:raw").ToBase64()) + "}}\n\n";
    WriteBytes(Folders.DataFile("accounts.ini"), pop + web);
    App = Folders.Start();
    ASSERT_EQ(App->AccountList.NumItems(), 2);
    HASH& b = *App->AccountList.Get(0);
    EXPECT_EQ(Value(b, "Source2"), "pw57");
    EXPECT_TRUE(b["Source2"].Flags & STRINGFLAG_RAW);
    EXPECT_NE(Value(b, "@Handle"), "999") << "run-time keys start afresh";
    EXPECT_EQ(Value(b, "@InUpdate"), "0");
    EXPECT_EQ(Value(*App->AccountList.Get(1), "Source2"), "older:raw");

    // A save while running: sorted by name, no run-time keys, no password readable.
    App->SaveFiles(1);
    std::string saved = Data("accounts.ini");
    EXPECT_LT(saved.find("Name=a web"), saved.find("Name=b pop"));
    EXPECT_FALSE(Contains(saved, "\n@")) << "no run-time key";
    EXPECT_FALSE(Contains(saved, "pw57"));
    EXPECT_FALSE(Contains(saved, S(STRING("pw57").ToBase64())));
    EXPECT_FALSE(Contains(saved, "older:raw"));
    EXPECT_TRUE(Contains(saved, "Source2=={{"));
    EXPECT_TRUE(Contains(saved, "SpamFolder=spam\r\n"));
    EXPECT_EQ(Value(*App->AccountList.Get(0), "Name"), "a web");
    EXPECT_NE(Value(*App->AccountList.Get(0), "@Handle"), "<none>") << "the records keep theirs";
    Folders.Stop();
    EXPECT_EQ(Data("accounts.ini").find("pw57"), std::string::npos);

    App = Folders.Start();
    HASH* account = App->FindAccount(atoi(Value(*App->AccountList.Get(1), "@Handle").c_str()));
    ASSERT_TRUE(account != NULL);
    EXPECT_EQ(Value(*account, "Source2"), "pw57");
    STRING result;
    EXPECT_EQ(App->GetMailbox(*account, result), 1) << S(result);
    EXPECT_TRUE(Contains(S(result), "0 total")) << S(result);
}

// A file that cannot be written: logged, the status text names it, the run goes on. Files
// that are not lists load nothing (and raise no assertion).
TEST_F(DataFiles, FailedSaveBecomesTheStatusText)
{
    ASSERT_TRUE(CreateDirectoryA(Folders.DataFile("mailtypes.ini").c_str(), NULL));
    WriteBytes(Folders.DataFile("stats.ini"), "Trash=1\nno list at all\n");
    ShippedTypes();
    testutil::BOXRECORDER boxes;
    App = Folders.Start();
    EXPECT_EQ(App->MailTypes.NumItems(), 2) << "unreadable: the shipped types";
    EXPECT_EQ(App->StatList.NumItems(), 0) << "not a list: the statistics start empty";
    EXPECT_EQ(Bytes(App->GetStatusText()), "<null>");
    App->SaveFiles(4);
    EXPECT_EQ(Data("stats.ini"), "Trash=1\nno list at all\n") << "unreadable: not overwritten";
    Folders.Stop();

    // A list that was read but cannot be written: held open without sharing by another program.
    RemoveDirectoryA(Folders.DataFile("mailtypes.ini").c_str());
    WriteBytes(Folders.DataFile("mailtypes.ini"), "[#0]\nName=Mine\n\n");
    App = Folders.Start();
    EXPECT_EQ(App->MailTypes.NumItems(), 1);
    HANDLE held = CreateFileA(Folders.DataFile("mailtypes.ini").c_str(), GENERIC_READ, 0, NULL,
                              OPEN_EXISTING, 0, NULL);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    App->SaveFiles(2);
    EXPECT_EQ(S(App->GetStatusText()), "Could not save " + Folders.DataFile("mailtypes.ini"));
    CloseHandle(held);
}

// Mail types and statistics that exist but cannot be read as they stand: the run uses the
// defaults in memory, the user is told once, and the files stay byte for byte.
TEST_F(DataFiles, DamagedMailTypesAndStatisticsAreLeftAsTheyAre)
{
    const std::string good = "[#0]\nName=Mine\nDoPopup=1\n\n";
    const std::string cases[] = {
        "[#0]\nName=Mine\nDoPopup=1",                 // cut: no line end
        "[#0]\nName=Mine\nstray line\n\n",
        "[#0]\nName=Mi\\qne\n\n",                   // an unknown escape
        std::string("[#0]\nName=Mi\0ne\n\n", 15),
        "[#0\nName=Mine\n\n",                         // no closing bracket
        "[#0]\nName=Mine\n" + std::string(10 << 20, 'x') + "\n\n",     // a 10 MB line
        "[#0]\nName=Mine\nPad=" + std::string((size_t)kDataFileMax + 1, 'y') + "\n\n", // beyond a list's size
    };
    ShippedTypes();
    for (const char* file : {"mailtypes.ini", "stats.ini"}) {
        for (const std::string& bytes : cases) {
            SCOPED_TRACE(std::string(file) + ": " + Bytes(STRING(bytes.data(), (int)std::min<size_t>(bytes.size(), 40))));
            ASSERT_TRUE(WriteBytes(Folders.DataFile(file), bytes));
            testutil::BOXRECORDER boxes;
            App = Folders.Start();
            ASSERT_EQ(boxes.Boxes.size(), 1u) << "told once";
            EXPECT_TRUE(Contains(boxes.Boxes[0].Text, Folders.DataFile(file))) << boxes.Boxes[0].Text;
            if (std::string(file) == "mailtypes.ini") {
                EXPECT_EQ(App->MailTypes.NumItems(), 2) << "the shipped types in memory";
            }
            App->AddStatistic("Trash");
            App->SaveFiles(-1);
            Folders.Stop();
            EXPECT_EQ(Data(file), bytes) << "byte for byte";
            DeleteFileA(Folders.DataFile(file).c_str());
        }
    }
    // A sound list is loaded and saved again without a box.
    WriteBytes(Folders.DataFile("mailtypes.ini"), good);
    testutil::BOXRECORDER none;
    App = Folders.Start();
    EXPECT_EQ(App->MailTypes.NumItems(), 1);
    Folders.Stop();
    EXPECT_EQ(none.Boxes.size(), 0u);
    EXPECT_TRUE(Contains(Data("mailtypes.ini"), "Name=Mine"));
}

// A settings file that cannot be read as it stands (the password's escape broken, a stray
// line, or held by another program) is left as it is: the run has the defaults, and the
// password's value shows nowhere.
TEST_F(DataFiles, DamagedSettingsAreLeftAsTheyAre)
{
    const std::string cases[] = {
        "SpamTrashPoints=77\nSpamSmptpAuthPass=se\\cret7\n",
        "SpamTrashPoints=77\nsecret7\n",
        "SpamTrashPoints=77\r\n",                      // held open below
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes);
        ASSERT_TRUE(WriteBytes(Folders.DataFile("vorlithane.ini"), bytes));
        bool hold = bytes.find('\r') != std::string::npos;
        HANDLE held = hold ? CreateFileA(Folders.DataFile("vorlithane.ini").c_str(), GENERIC_READ,
                                         0, NULL, OPEN_EXISTING, 0, NULL)
                           : INVALID_HANDLE_VALUE;
        testutil::BOXRECORDER boxes;
        App = Folders.Start();
        // One box names the file; a run on the defaults also gives the notice of a connection
        // type not chosen yet.
        int named = 0;
        for (const auto& box : boxes.Boxes)
            named += Contains(box.Text, Folders.DataFile("vorlithane.ini")) ? 1 : 0;
        EXPECT_EQ(named, 1);
        EXPECT_LE(boxes.Boxes.size(), 2u);
        EXPECT_EQ(S(App->GetSetting("SpamTrashPoints")), "250") << "the default";
        Folders.Stop();
        if (hold)
            CloseHandle(held);
        EXPECT_EQ(Data("vorlithane.ini"), bytes) << "byte for byte";
        EXPECT_EQ(ReadBytes(Folders.ProgFile("assert.log")).find("cret"), std::string::npos);
    }
}

// A stored password that cannot be unprotected here (a profile from another user or machine)
// reads as empty, is kept on disk as it was stored until a new one is entered, and the user
// is told once.
TEST_F(DataFiles, UnreadableStoredPasswordIsKeptUntilANewOne)
{
    // Protected bytes by their header, but not made for this user.
    std::string blob("\x01\0\0\0Wine Crypt32 ok\0" "foreign", 27);
    std::string base64 = S(STRING(blob.data(), (int)blob.size()).ToBase64());
    std::string stored = "Source2=={{" + base64 + "}}";
    std::string setting = "SpamSmptpAuthPass=={{" + base64 + "}}";
    WriteBytes(Folders.DataFile("accounts.ini"), "[#0]\nName=Home\nType=1\nEmail=home@vl.test\n" + stored + "\n\n");
    WriteBytes(Folders.DataFile("vorlithane.ini"), "Version=3.00\nConnectionType=0\n" + setting + "\n");
    {
        testutil::BOXRECORDER boxes;
        App = Folders.Start();
        ASSERT_EQ(boxes.Boxes.size(), 1u);
        EXPECT_TRUE(Contains(boxes.Boxes[0].Text, "Home")) << boxes.Boxes[0].Text;
        EXPECT_TRUE(Contains(boxes.Boxes[0].Text, "vorlithane.ini")) << boxes.Boxes[0].Text;
    }
    ASSERT_EQ(App->AccountList.NumItems(), 1);
    EXPECT_EQ(Value(*App->AccountList.Get(0), "Source2"), "");
    EXPECT_EQ(S(App->GetSetting("SpamSmptpAuthPass")), "");
    Folders.Stop();
    EXPECT_TRUE(Contains(Data("accounts.ini"), stored + "\r\n")) << Data("accounts.ini");
    EXPECT_TRUE(Contains(Data("vorlithane.ini"), setting + "\r\n")) << Data("vorlithane.ini");

    // A new password replaces it.
    {
        testutil::BOXRECORDER boxes;
        App = Folders.Start();
        EXPECT_EQ(boxes.Boxes.size(), 1u);
    }
    HASH& account = *App->AccountList.Get(0);
    account.Names.Lock();
    account["Source2"] = "typed";
    account.Names.Unlock();
    App->SetSetting("SpamSmptpAuthPass", "typed2");
    Folders.Stop();
    EXPECT_FALSE(Contains(Data("accounts.ini"), stored));
    EXPECT_FALSE(Contains(Data("vorlithane.ini"), base64));
    testutil::BOXRECORDER none;
    App = Folders.Start();
    EXPECT_EQ(none.Boxes.size(), 0u);
    EXPECT_EQ(Value(*App->AccountList.Get(0), "Source2"), "typed");
    EXPECT_EQ(S(App->GetSetting("SpamSmptpAuthPass")), "typed2");
}

// Mail types read with few of their fields are saved as they were read (their defaults stay
// implicit, yet apply), and the next start reads them all back.
TEST_F(DataFiles, SparseMailTypesAreSavedAsReadAndReadBack)
{
    std::string file;
    const int n = 3000;
    for (int i = 0; i < n; i++)
        file += "[#" + std::to_string(i) + "]\r\nDoBody=1\r\nDoSpam=1\r\nKeywords=word" + std::to_string(i) +
                "\r\nName=Type " + std::to_string(i) + "\r\n\r\n";
    ASSERT_TRUE(WriteBytes(Folders.DataFile("mailtypes.ini"), file));
    App = Folders.Start();
    ASSERT_EQ(App->MailTypes.NumItems(), n);
    // "SpamPoints" is missing: its default 1 applies.
    EXPECT_EQ(App->GetTypeIndex(STRING("Subject: hello\n\nbody"), 1), 0);
    EXPECT_EQ(App->GetTypeIndex(STRING("Subject: hello\n\nword7"), 0), 7);
    EXPECT_EQ(App->GetTypeIndex(STRING("Subject: hello\n\nbody"), 0), -1);
    App->SaveFiles(2);
    EXPECT_EQ(Data("mailtypes.ini"), file) << "saved as read";
    Folders.Stop();
    testutil::BOXRECORDER boxes;
    App = Folders.Start();
    EXPECT_EQ(App->MailTypes.NumItems(), n);
    EXPECT_EQ(boxes.Boxes.size(), 0u);
}

// The size bound on disk bytes (each LF written as CR LF): a save up to the bound reads back
// at the next start; a save beyond it is refused, said in the status text, and the file
// stays as it was.
TEST_F(DataFiles, WhatTheSaveWritesTheStartReads)
{
    App = Folders.Start();
    const std::string path = Folders.DataFile("stats.ini");
    const std::string head = "[#0]\n#Key=20261217\nPad=", tail = "\n\n";
    // Four LFs, each one byte more on disk.
    size_t fill = (size_t)kDataFileMax - head.size() - tail.size() - 4;
    {
        STRING text((head + std::string(fill, 'p') + tail).c_str());
        EXPECT_EQ(DataFileBytes(text), kDataFileMax);
        ASSERT_EQ(App->SaveDataFile("stats.ini", text), 1);
    }
    EXPECT_EQ((long long)ReadBytes(path).size(), kDataFileMax);
    EXPECT_EQ(CheckDataFile(path.c_str(), 1), DATAFILE_READABLE);
    {
        STRING text((head + std::string(fill + 1, 'q') + tail).c_str());
        EXPECT_LT((long long)text.Length(), kDataFileMax) << "only the CR LF line ends pass the bound";
        EXPECT_EQ(App->SaveDataFile("stats.ini", text), 0);
    }
    EXPECT_EQ(S(App->GetStatusText()),
              path + " was not saved: it would be larger than the 64 MB a data file may have, so it "
                     "could not be read again. The file stays as it was.");
    std::string kept = ReadBytes(path);
    EXPECT_EQ((long long)kept.size(), kDataFileMax);
    EXPECT_EQ(kept.substr(head.size() + 2, 3), "ppp") << "the file as it was";
}
