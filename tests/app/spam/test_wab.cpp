// Address-book friends against the stand-in WAB32 (tests/standins/wab32): the contents walk
// with its skipped rows and failing entry, the property names, the library found only by a
// full path, the rule load that makes every address a friend, and the option switching
// itself off when the book cannot be had. The registered path is one value for the whole
// prefix, so these tests hold a named mutex while they change it.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include "app/spam/spamcheck.h"
#include "app/spam/spamwords.h"
#include "app/spam/wab.h"
#include "lib/core/harvo.h"
#include "tests/support/spamapp.h"
#include "tests/support/testutil.h"

using namespace testutil;

namespace
{
    const char* kKey = "Software\\Microsoft\\WAB\\DLLPath";

    std::string StandInPath()
    {
        char exe[MAX_PATH];
        GetModuleFileNameA(NULL, exe, sizeof exe);
        std::string dir = exe;
        return dir.substr(0, dir.find_last_of('\\')) + "\\wab32.dll";
    }

    void Register(const std::string& path)
    {
        HKEY k;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, NULL, 0, KEY_WRITE, NULL, &k, NULL),
                  ERROR_SUCCESS);
        RegSetValueExA(k, "", 0, REG_SZ, (const BYTE*)path.c_str(), (DWORD)path.size() + 1);
        RegCloseKey(k);
    }

    // The stand-in registered and serving its book for the test's lifetime; afterwards the
    // value names the stand-in again, which serves nothing to processes without the fixture
    // variable.
    struct STANDIN : ::testing::Test
    {
        HANDLE Mutex = CreateMutexA(NULL, FALSE, "VlWabRegistryTests");
        void SetUp() override
        {
            ASSERT_EQ(WaitForSingleObject(Mutex, 60000), WAIT_OBJECT_0);
            Register(StandInPath());
            SetEnvironmentVariableA("VL_WABFIXTURE", "1");
        }
        void TearDown() override
        {
            WAB::UnloadDll();
            Register(StandInPath());
            SetEnvironmentVariableA("VL_WABFIXTURE", NULL);
            ReleaseMutex(Mutex);
            CloseHandle(Mutex);
        }
        static void Live(LONG& buffers, LONG& objects)
        {
            buffers = objects = -1;
            HMODULE lib = GetModuleHandleA(StandInPath().c_str());
            auto live = (void (*)(LONG*, LONG*))GetProcAddress(lib, "VlWabLive");
            ASSERT_TRUE(live != NULL);
            live(&buffers, &objects);
        }
    };

    struct RULES : STANDIN
    {
        TempDir Data{"vlwab"};
        SPAMAPP App{Data.Dir};
        SPAMRULES Rules;
        void SetUp() override
        {
            STANDIN::SetUp();
            Rules.WordLogPath = Data.Path("spamwords.log").c_str();
            App.Set("SpamDoWab", "1");
        }
    };
}

TEST_F(STANDIN, ThePersonsOfTheBookWithTheirAddresses)
{
    ASSERTWATCH watch;
    {
        WAB book;
        ASSERT_EQ(book.Opened, 1);
        ASSERT_EQ(book.Load(), 1);
        // The distribution list is skipped; the Unicode-only address and the entry that
        // cannot be opened give empty addresses.
        struct { const char* name; const char* email; } want[] = {
            {"Bob Stone", "bob.stone@friends.example.net"}, {"Uma Wide", ""},
            {"Broken Entry", ""}, {"Ann Lee", "ann.lee@mail.example.org"}};
        ASSERT_EQ(book.NumEntries(), 4);
        for (int i = 0; i < 4; i++) {
            WABENTRY e = book.GetEntry(i);
            EXPECT_EQ(S(e.Name), want[i].name) << i;
            EXPECT_EQ(S(e.Email), want[i].email) << i;
        }
        EXPECT_GE(watch.Filed(), 1);
        EXPECT_NE(watch.Details().find("!HR_FAILED(hr)"), std::string::npos) << watch.Details();

        // The person read last is Ann Lee; "Fax" is the home fax, not the business one.
        EXPECT_EQ(S(book.GetProperty("Fax")), "+1 555 0101");
        EXPECT_EQ(S(book.GetProperty("BusinessFax")), "+1 555 0199");
        EXPECT_EQ(S(book.GetProperty("Name")), "Ann Lee");
        EXPECT_EQ(S(book.GetProperty("Surname")), "");
        EXPECT_EQ(S(book.PropertyNames.Value("Name")), "805371934");
        EXPECT_EQ(S(book.PropertyNames.Value("PerosnalPage")), "978321438");
        long before = watch.Count();
        EXPECT_EQ(S(book.GetProperty("Nickname")), "");
        EXPECT_EQ(watch.Count() - before, 1);
        // Outside the list: the array's assertions and an empty entry.
        EXPECT_EQ(S(book.GetEntry(4).Email), "");
    }
    // Every buffer freed and every object released.
    LONG buffers, objects;
    Live(buffers, objects);
    EXPECT_EQ(buffers, 0);
    EXPECT_EQ(objects, 0);
}

TEST_F(RULES, EveryAddressIsAFriendButTheOwnOnes)
{
    App.Set("SpamMyEmail", "me@home.example;ann.lee@mail.example.org");
    WriteBytes(Data.Path("spamdef.dat"), "#V2.1\n");
    WriteBytes(Data.Path("userdef.dat"), "B|100/2|casino\nD|100|free\n");
    App.Set("SpamDoDomain", "0");
    App.Set("SpamMinWords", "1");
    SPAMENGINE engine{App, Rules};
    HASH account;
    account["Email"] = "me@home.example";
    account["DoSpamFilter"] = "1";
    account["DoSpamSpecial"] = "0";
    account["SpamSpecialHaveDistrLists"] = "0";
    account["@Handle"] = "4100";
    auto score = [&](const char* from) {
        HASHLIST mails;
        HASH mail;
        mail["X-Transport"] = (std::string("From: ") + from + "\nTo: me@home.example\n").c_str();
        mail["Body"] = "a\nb\ncasino casino free free\n";
        mail["Subject"] = "";
        mail["X-SpamPoints"] = "-1";
        mails.Add(mail);
        engine.SpamFilter(account, mails);
        return atoi(mails.Get(0)->Get("X-SpamPoints"));
    };
    EXPECT_EQ(score("Bob Stone <bob.stone@friends.example.net>"), 0);
    EXPECT_GT(score("Someone <someone@else.example>"), 0);
    // Ann's address is one of the user's own: no friend entry for it.
    EXPECT_GT(score("Ann Lee <ann.lee@mail.example.org>"), 0);

    std::string log = ReadBytes(Data.Path("spamwords.log"));
    EXPECT_NE(log.find("bob.stone@friends.example.net"), std::string::npos) << log;
    EXPECT_NE(log.find("0/0 (FROM/EXCEPTION)"), std::string::npos) << log;
    EXPECT_EQ(log.find("ann.lee@"), std::string::npos) << log;
    EXPECT_EQ(log.find("uma@"), std::string::npos) << log;
    EXPECT_EQ(log.find("broken@"), std::string::npos) << log;
    EXPECT_EQ(S(App.GetSetting("SpamDoWab")), "1");
}

TEST_F(RULES, WithoutTheBookTheOptionSwitchesItselfOff)
{
    TempDir here{"vlwabcwd"};
    ASSERT_TRUE(CopyFileA(StandInPath().c_str(), here.Path("wab32.dll").c_str(), FALSE));
    char cwd[MAX_PATH];
    GetCurrentDirectoryA(sizeof cwd, cwd);
    struct
    {
        const char* what;
        std::string registered;
        const char* fixture;
    } cases[] = {
        {"a registered library that is not there", here.Path("none\\wab32.dll"), "1"},
        // A bare name is never looked up in the current folder, which holds one.
        {"a bare name", "wab32.dll", "1"},
        {"a library whose WABOpen fails", StandInPath(), NULL},
    };
    SetCurrentDirectoryA(here.Dir.c_str());
    for (auto& c : cases) {
        WAB::UnloadDll();
        Register(c.registered);
        SetEnvironmentVariableA("VL_WABFIXTURE", c.fixture);
        {
            WAB book;
            EXPECT_EQ(book.Opened, 0) << c.what;
            EXPECT_EQ(book.Load(), 0) << c.what;
            EXPECT_EQ(book.NumEntries(), 0) << c.what;
            EXPECT_EQ(S(book.PropertyNames.Value("HomeEmail")), "805503006") << c.what;
        }
        App.Set("SpamDoWab", "1");
        Rules.LoadSpamdef(App);
        EXPECT_EQ(S(App.GetSetting("SpamDoWab")), "0") << c.what;
    }
    SetCurrentDirectoryA(cwd);
    WAB::UnloadDll();
    WAB::UnloadDll();   // nothing loaded: nothing happens
    EXPECT_EQ(GetModuleHandleA("wab32.dll"), (HMODULE)NULL);
}
