// Upgrades and migration: the user's own words of an old master rule file; the settings of
// an older version carried forward by the application object (old lists converted, the old
// master merged and replaced, old keys removed, the version compared as text); nothing
// touched without a new master; the dial-up notice against the stand-in RAS library; the
// misspelled registry key and data folder, and the older product taken over, on registry
// keys of the test's own; and the real program carrying an older version forward at start.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include "app/core/approot.h"
#include "app/core/appstate.h"
#include "app/core/upgrade.h"
#include "lib/core/progstate.h"
#include "lib/core/registry.h"
#include "tests/support/apptest.h"
#include "tests/probe/probe.h"
#include "tests/support/programrun.h"
#include "tests/support/rasstandin.h"
#include "tests/support/testutil.h"

using testutil::S;

namespace
{
    // The B and S lines each carry one phrase that kNewMaster lacks, while the H line is the same
    // in both. Any shared word, or the H line, turning up in a result therefore shows that the
    // subtraction went wrong.
    const char* kOldMaster = "# old rules, no version line\r\n"
                             "B|100/1| viagra; cheap pills; my own word\r\n"
                             "S|50| free money ;another own\r\n"
                             "H|10|common\r\n"
                             "[Section]\r\n/ a comment\r\n\r\n";
    const char* kNewMaster = "#V2.301#\nB|100/1|viagra; cheap pills\nS|50|free money\nH|10|common\n";

    std::string Lf(std::string s)
    {
        // Only the CR is erased and the search starts over, so "\r\r\n" shrinks to "\r\n" and then
        // to "\n". A CR with no LF behind it stays.
        for (size_t p; (p = s.find("\r\n")) != std::string::npos;)
            s.erase(p, 1);
        return s;
    }

    std::string Emails(const std::string& path)
    {
        return testutil::ListValues(path, "Email");
    }

    // Settings files hold paths with doubled backslashes, so C:\a is written as C:\\a. The tests
    // use this both to write a settings file and to search one, which keeps the two forms equal.
    std::string Escaped(const std::string& path)
    {
        std::string out;
        for (char c : path)
            out += c == '\\' ? std::string("\\\\") : std::string(1, c);
        return out;
    }

    // True for a folder as well as for a file, and the tests use it for both. Any failure to read
    // the attributes counts as absent.
    bool Exists(const std::string& path)
    {
        return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    }
}

// Words are looked up in the whole new master, not in the line of the same kind: F|2|viagra
// disappears although the new master has viagra only on a B line, and B|1 is matched although the
// score there is 100/1. What is left keeps its own prefix up to the second bar.
TEST(Upgrade, OwnRuleLinesKeepOnlyTheUsersWords)
{
    // The CRLF input comes back with plain LF endings, and the comment, section and blank lines
    // leave nothing behind. From the B line, viagra and cheap pills go and " my own word" stays,
    // its leading space included.
    EXPECT_EQ(S(UPGRADE::OwnRuleLines(kOldMaster, kNewMaster)), "B|100/1| my own word\nS|50| another own\n");
    // Case matters, a word is matched whole, a line without words of its own goes.
    EXPECT_EQ(S(UPGRADE::OwnRuleLines("B|1|Viagra; viagras; viagra\nF|2|viagra\n", kNewMaster)),
              "B|1| Viagra; viagras\n");
    EXPECT_EQ(S(UPGRADE::OwnRuleLines("", kNewMaster)), "");
    // With an empty new master there is nothing to subtract, so each word counts as the user's
    // own.
    EXPECT_EQ(S(UPGRADE::OwnRuleLines("B|1|mine\n", "")), "B|1| mine\n");
}

namespace
{
    // An application object over an older version's data folder: the settings file of
    // version, an old friends list and an old master rule file, the new master beside the
    // program; every box recorded.
    // While it lives, every account dialog this process opens is closed, as by a user who
    // fills in the address later (the upgrade opens one for an account without an address).
    struct DIALOGCLOSER
    {
        // Shared by two threads: the destructor sets it to 1 and the loop polls it, both through
        // interlocked calls.
        volatile LONG Done = 0;
        HANDLE Thread = NULL;
        DIALOGCLOSER()
        {
            // The lambda captures nothing, as a thread routine must, so the object travels as the
            // void pointer. The thread keeps that address, hence the object must stay in place
            // while the thread runs.
            Thread = CreateThread(NULL, 0, [](LPVOID p) WINAPI -> DWORD {
                DIALOGCLOSER* self = (DIALOGCLOSER*)p;
                // Exchanging 0 for 0 changes nothing; it is an atomic read of the flag.
                while (!InterlockedCompareExchange(&self->Done, 0, 0))
                    if (HWND dialog = probe::FindOwn(NULL, "#32770", 200))
                        probe::CloseBox(dialog);
                return 0;
            }, this, 0, NULL);
        }
        ~DIALOGCLOSER()
        {
            // The flag must be set before the wait, or the loop would not end. The wait comes
            // before the members go, because the thread still reads Done through its pointer.
            InterlockedExchange(&Done, 1);
            WaitForSingleObject(Thread, 10000);
            CloseHandle(Thread);
        }
    };

    // Members are destroyed in reverse order, so the closer thread is stopped before the folders
    // are removed. It already runs during SetUp and covers every start a test makes.
    class UpgradeApp : public ::testing::Test
    {
    protected:
        testutil::APPFOLDERS Folders{"vlupgrade"};
        DIALOGCLOSER Closer;
        // Set by Start() alone. A test that stops and starts again must go through Start(), since
        // Setting() reads through this pointer.
        APP* App = NULL;
        std::string D;

        void SetUp() override { D = Folders.Data.Dir; }
        // Writes the complete old state afresh, so it can be called again after an upgrade has
        // renamed or rewritten the files. The text in more is appended as it stands and must
        // consist of whole lines. A failed ASSERT leaves only this function, not the calling test.
        void Old(const char* version, const std::string& more = "")
        {
            ASSERT_TRUE(testutil::WriteBytes(Folders.ProgFile("def_spamdef.dat"), kNewMaster));
            ASSERT_TRUE(testutil::WriteBytes(D + "\\spamdef.dat", kOldMaster));
            ASSERT_TRUE(testutil::WriteBytes(D + "\\userdef.dat", "# my rules\r\nB|5| kept\r\n"));
            ASSERT_TRUE(testutil::WriteBytes(D + "\\myfriends.dat", "a@x.test;b@y.test"));
            // Three accounts for three cases: the first has an address and TrayCheck=0, so a
            // change to that value can be seen; the second has no address; the third has none
            // either but is of type 5, which the upgrade does not ask about.
            ASSERT_TRUE(testutil::WriteBytes(D + "\\accounts.ini",
                                             "[#0]\r\nName=First\r\nType=1\r\nEmail=me@x.test\r\nTrayCheck=0\r\n\r\n"
                                             "[#1]\r\nName=Second\r\nType=1\r\n\r\n"
                                             "[#2]\r\nName=Proxy\r\nType=5\r\n\r\n"));
            ASSERT_TRUE(testutil::WriteBytes(D + "\\vorlithane.ini",
                                             std::string("Version=") + version + "\r\nConnectionType=0\r\n" +
                                                 "SpamMyFriends=" + Escaped(D + "\\myfriends.dat") + "\r\n" +
                                                 "SpamBadSubject=subject words\r\nSpamBadWordsInSubject=1\r\n" +
                                                 "SpamDoEastern=1\r\nSpamEasternCharsets=koi8-r\r\n" + more));
        }
        // Hands the pointer back so that a test can wrap the call in ASSERT_TRUE and stop on null
        // before Setting() uses it.
        APP* Start()
        {
            App = Folders.Start();
            return App;
        }
        std::string Setting(const char* key) { return App->HasSetting(key) ? S(App->GetSetting(key)) : "<none>"; }
    };
}

TEST_F(UpgradeApp, OlderVersionCarriedForward)
{
    Old("2.00");
    // The recorder must exist before the start, because the box about the missing address comes up
    // while the application object is being built.
    testutil::BOXRECORDER boxes(IDOK);
    ASSERT_TRUE(Start());
    EXPECT_EQ(Setting("Version"), "3.00");
    // The old friends list became a list file beside it, the old file kept as ".bak".
    EXPECT_EQ(Setting("SpamMyFriends"), D + "\\friends.ini");
    EXPECT_EQ(Emails(D + "\\friends.ini"), "a@x.test;b@y.test;");
    EXPECT_EQ(testutil::ReadBytes(D + "\\myfriends.bak"), "a@x.test;b@y.test");
    EXPECT_FALSE(Exists(D + "\\myfriends.dat"));
    // The old master: its own words joined the user's rules, it stays as ".bak", the new
    // master is in use.
    EXPECT_EQ(Lf(testutil::ReadBytes(D + "\\userdef.dat")), "# my rules\nB|5| kept\n\nB|100/1| my own word\nS|50| another own\n");
    EXPECT_EQ(testutil::ReadBytes(D + "\\spamdef.bak"), kOldMaster);
    EXPECT_EQ(Lf(testutil::ReadBytes(D + "\\spamdef.dat")), kNewMaster);
    // The old keys went; the subject words moved on as the old word list (to the body seed).
    for (const char* gone : {"SpamBadSubject", "SpamDoEastern", "SpamEasternCharsets", "SpamBadWordsInBody",
                             "SpamBadWordsInSubject"})
        EXPECT_EQ(Setting(gone), "<none>") << gone;
    EXPECT_EQ(Setting("SpamBadWordsBody"), "subject words");
    EXPECT_EQ(Setting("SpamBadWords"), D + "\\badwords.ini");
    // Only the account without an address that is no proxy account is asked about.
    ASSERT_EQ(boxes.Boxes.size(), 1u) << boxes.Boxes[0].Text << " / " << boxes.Boxes.back().Text;
    EXPECT_NE(boxes.Boxes[0].Text.find("has no e-mail address"), std::string::npos);
    EXPECT_EQ(boxes.Boxes[0].Caption, "Vorlithane Desktop");
    EXPECT_EQ(testutil::Field(*App->AccountList.Get(0), "TrayCheck"), "0") << "2.00 is not below 1.02";
    // Saved as 3.00, the next start upgrades nothing again.
    Folders.Stop();
    // Puts an old-style list back as bait. A second conversion would rename it to ".bak", so its
    // presence after the next start shows that the saved version 3.00 stopped the upgrade.
    ASSERT_TRUE(testutil::WriteBytes(D + "\\myfriends.dat", "c@z.test"));
    ASSERT_TRUE(Start());
    EXPECT_EQ(Setting("SpamMyFriends"), D + "\\friends.ini");
    EXPECT_TRUE(Exists(D + "\\myfriends.dat"));
}

TEST_F(UpgradeApp, VersionsAreComparedAsText)
{
    // The comparison goes character by character: "2.10" and "2.9" both beat "2.09" at the first
    // digit after the dot, though 2.9 is the smaller number, while "2.08" loses at the last digit.
    // Only "1.01" is also below "1.02", so only there does TrayCheck turn from 0 to 1.
    struct { const char* version; bool converts; const char* trayCheck; } cases[] = {
        {"2.10", false, "0"},       // above "2.09" as text
        {"2.9", false, "0"},
        {"2.08", true, "0"},
        {"1.01", true, "1"},        // below "1.02": the first account shows in the tray count
    };
    for (const auto& c : cases) {
        Old(c.version);
        ASSERT_TRUE(Start());
        // The ".bak" file is the sign that the friends list was converted; SpamDoEastern vanishing
        // is the second sign of the same step.
        EXPECT_EQ(Exists(D + "\\myfriends.bak"), c.converts) << c.version;
        EXPECT_EQ(Setting("SpamDoEastern"), c.converts ? "<none>" : "1") << c.version;
        EXPECT_EQ(testutil::Field(*App->AccountList.Get(0), "TrayCheck"), c.trayCheck) << c.version;
        EXPECT_EQ(Setting("Version"), "3.00");
        Folders.Stop();
        // Old() does not remove these results. The ".bak" left by the "2.08" row would otherwise
        // make the "1.01" row pass even if nothing had been converted.
        DeleteFileA((D + "\\myfriends.bak").c_str());
        DeleteFileA((D + "\\friends.ini").c_str());
        DeleteFileA((D + "\\spamdef.bak").c_str());
    }
}

TEST_F(UpgradeApp, WithoutTheNewMasterNothingIsTouched)
{
    Old("2.00");
    // Old() has just written this file, so it has to be deleted after that call and before the
    // start.
    DeleteFileA(Folders.ProgFile("def_spamdef.dat").c_str());
    ASSERT_TRUE(Start());
    EXPECT_EQ(testutil::ReadBytes(D + "\\spamdef.dat"), kOldMaster);
    EXPECT_FALSE(Exists(D + "\\spamdef.bak"));
    EXPECT_EQ(testutil::ReadBytes(D + "\\userdef.dat"), "# my rules\r\nB|5| kept\r\n");
    // The version still moves on to 3.00, although the master and the user's rules were left
    // alone.
    EXPECT_EQ(Setting("Version"), "3.00");
}

TEST_F(UpgradeApp, DialUpNoticeWhenTheEntryIsGone)
{
    testutil::RASSTANDIN ras;
    ASSERT_TRUE(ras.Bind()) << "the stand-in rasapi32 is not the one loaded";
    ras.Reset();
    ras.AddEntry("Net1");
    // The second row finds "Net1" under the name "net1", so case does not matter in the lookup.
    // The third row has type -1 and no entry name and ends like a lost entry: notice given, type
    // back to 0. In the last row type 0 means the entry name is not checked at all.
    struct { const char* settings; bool notice; const char* after; } cases[] = {
        {"ConnectionType=1\r\nEntryToMonitor=Gone\r\n", true, "0"},
        {"ConnectionType=1\r\nEntryToMonitor=net1\r\n", false, "1"},
        {"ConnectionType=-1\r\n", true, "0"},
        {"ConnectionType=0\r\nEntryToMonitor=Gone\r\n", false, "0"},
    };
    for (const auto& c : cases) {
        // Version 3.00 keeps the upgrade out of the way, and no account file is written here, so a
        // recorded box can only be the dial-up notice.
        ASSERT_TRUE(testutil::WriteBytes(D + "\\vorlithane.ini", std::string("Version=3.00\r\n") + c.settings));
        // Made anew for each row, so that the count starts at zero.
        testutil::BOXRECORDER boxes(IDOK);
        ASSERT_TRUE(Start());
        EXPECT_EQ(boxes.Boxes.size(), c.notice ? 1u : 0u) << c.settings;
        // The count check above does not stop the test when it fails, so the list is tested again
        // before its first box is read.
        if (c.notice && !boxes.Boxes.empty()) {
            EXPECT_NE(boxes.Boxes[0].Text.find("no longer exists"), std::string::npos);
        }
        EXPECT_EQ(Setting("ConnectionType"), c.after) << c.settings;
        Folders.Stop();
    }
    ras.Reset();
}

namespace
{
    // Registry keys of the test's own in place of the publisher's and the older product's.
    class Migration : public UpgradeApp
    {
    protected:
        // The process id gives each run a key of its own; process 1234 uses
        // Software\VlTestMigrate1234. It must be declared before OldKey, whose initial value is
        // built from it.
        std::string Pub = "Software\\VlTestMigrate" + std::to_string(GetCurrentProcessId());
        std::string OldKey = Pub + "\\Trevisk";
        // Copied when the fixture is constructed, before SetUp puts the test's names in, so
        // TearDown can restore the real ones.
        MIGRATIONKEYS Saved = gMigrationKeys;
        testutil::TempDir Place{"vlmigrate"};

        void SetUp() override
        {
            UpgradeApp::SetUp();
            ASSERT_TRUE(testutil::WriteBytes(D + "\\vorlithane.ini", "Version=3.00\r\nConnectionType=0\r\n"));
            // The application starts while the original key names are still in place. The tests
            // then call the migration methods themselves, on the test's keys.
            ASSERT_TRUE(Start());
            // Only the pointers are stored, so Pub and OldKey must not change or go away while
            // they are in use.
            gMigrationKeys.Publisher = Pub.c_str();
            gMigrationKeys.OldProduct = OldKey.c_str();
        }
        void TearDown() override
        {
            // The names are restored first, while the strings they point into still exist.
            // Deleting Pub in both hives takes OldKey with it, as that key lies beneath it.
            gMigrationKeys = Saved;
            testutil::DeleteRegTree(HKEY_CURRENT_USER, Pub);
            testutil::DeleteRegTree(HKEY_LOCAL_MACHINE, Pub);
        }
        static void Put(HKEY root, const std::string& path, const char* name, const std::string& value)
        {
            REGISTRY key(root, path.c_str(), NULL, REGISTRY::MODE_CREATE);
            ASSERT_TRUE(key.Write(name, value.c_str()));
        }
        static std::string Get(HKEY root, const std::string& path, const char* name)
        {
            REGISTRY key(root, path.c_str(), NULL, REGISTRY::MODE_READ);
            STRING v = key.Read(name);
            return v.IsNull() ? "<none>" : S(v);
        }
    };
}

TEST_F(Migration, MisspelledKeyAndDataFolderAreMended)
{
    std::string oldDir = Place.Dir + "\\VorlithaneDeskop", newDir = Place.Dir + "\\VorlithaneDesktop";
    ASSERT_TRUE(CreateDirectoryA(oldDir.c_str(), NULL));
    // Two of these paths are expected to follow the folder to its new name. The deletion log is
    // the counterexample: it keeps the old path although it lies in the same folder.
    ASSERT_TRUE(testutil::WriteBytes(oldDir + "\\vorlithane.ini",
                                     "SpamMyFriends=" + Escaped(oldDir + "\\friends.ini") + "\r\nSpamFilename=" +
                                         Escaped(oldDir + "\\spamdef.dat") + "\r\nSpamDeletionLog=" +
                                         Escaped(oldDir + "\\log.txt") + "\r\n"));
    Put(HKEY_LOCAL_MACHINE, Pub + "\\VorlithaneDeskop", "Installed", "yes");
    Put(HKEY_LOCAL_MACHINE, Pub + "\\VorlithaneDeskop", "Path", "C:\\prog");
    Put(HKEY_CURRENT_USER, Pub + "\\VorlithaneDeskop", "ApplicationDataDir", oldDir);
    // The method returns 1 when it has mended something. Both hives must be handled in this one
    // call, as the machine's key and the user's key are checked afterwards.
    EXPECT_EQ(App->MigrateRegistryKey(), 1);
    EXPECT_EQ(Get(HKEY_LOCAL_MACHINE, Pub + "\\VorlithaneDesktop", "Installed"), "yes");
    EXPECT_EQ(Get(HKEY_LOCAL_MACHINE, Pub + "\\VorlithaneDesktop", "Path"), "C:\\prog");
    // This value is rewritten rather than copied: it was stored with the misspelled folder and
    // must now name the renamed one.
    EXPECT_EQ(Get(HKEY_CURRENT_USER, Pub + "\\VorlithaneDesktop", "ApplicationDataDir"), newDir);
    EXPECT_FALSE(REGISTRY::KeyExists(HKEY_LOCAL_MACHINE, Pub.c_str(), "VorlithaneDeskop", REGISTRY::MODE_READ));
    EXPECT_FALSE(REGISTRY::KeyExists(HKEY_CURRENT_USER, Pub.c_str(), "VorlithaneDeskop", REGISTRY::MODE_READ));
    EXPECT_FALSE(Exists(oldDir));
    std::string settings = testutil::ReadBytes(newDir + "\\vorlithane.ini");
    EXPECT_NE(settings.find("SpamMyFriends=" + Escaped(newDir + "\\friends.ini")), std::string::npos) << settings;
    EXPECT_NE(settings.find("SpamFilename=" + Escaped(newDir + "\\spamdef.dat")), std::string::npos);
    EXPECT_NE(settings.find("SpamDeletionLog=" + Escaped(oldDir + "\\log.txt")), std::string::npos) << "not one of the five";
    EXPECT_EQ(App->MigrateRegistryKey(), 0) << "nothing left to mend";

    // The new folder exists already: the key names it, the old folder stays where it is.
    ASSERT_TRUE(CreateDirectoryA(oldDir.c_str(), NULL));
    // The key already has its right name and only the value points to the old folder. The method
    // corrects the value yet returns 0, so a zero does not mean that the registry is unchanged.
    Put(HKEY_CURRENT_USER, Pub + "\\VorlithaneDesktop", "ApplicationDataDir", oldDir);
    EXPECT_EQ(App->MigrateRegistryKey(), 0);
    EXPECT_EQ(Get(HKEY_CURRENT_USER, Pub + "\\VorlithaneDesktop", "ApplicationDataDir"), newDir);
    EXPECT_TRUE(Exists(oldDir));
}

TEST_F(Migration, OlderProductTakenOverIntoTheDataFolder)
{
    std::string old = Place.Dir + "\\old";
    ASSERT_TRUE(CreateDirectoryA(old.c_str(), NULL));
    ASSERT_TRUE(CreateDirectoryA((old + "\\sub").c_str(), NULL));
    ASSERT_TRUE(testutil::WriteBytes(old + "\\trevisk.ini", "SpamMyFriends=" + Escaped(old + "\\friends.ini") + "\r\n"));
    // A file one level down shows that subfolders are carried over too.
    ASSERT_TRUE(testutil::WriteBytes(old + "\\sub\\note.txt", "from the old product"));
    // Both folders now hold an accounts.ini with different contents, which sets up the check that
    // the user's present file wins.
    ASSERT_TRUE(testutil::WriteBytes(old + "\\accounts.ini", "old accounts"));
    ASSERT_TRUE(testutil::WriteBytes(D + "\\accounts.ini", "[#0]\r\nName=Mine\r\nType=1\r\nEmail=me@x.test\r\n\r\n"));
    // SetUp wrote this file for its own start. With it gone, its presence later tells whether the
    // take-over ran.
    DeleteFileA((D + "\\vorlithane.ini").c_str());

    // Nothing under the machine's key: no question.
    {
        testutil::BOXRECORDER boxes(IDYES);
        // The recorder would answer yes, so the result of 0 comes from the missing key and not
        // from a refusal.
        EXPECT_EQ(App->MigrateOldProduct(), 0);
        EXPECT_TRUE(boxes.Boxes.empty());
    }
    Put(HKEY_LOCAL_MACHINE, OldKey, "Installed", "1");
    Put(HKEY_CURRENT_USER, OldKey, "Colour", "blue");
    Put(HKEY_CURRENT_USER, OldKey, "ApplicationDataDir", old);
    {
        // A refusal returns 0 and copies nothing. It is not remembered either: the next call asks
        // the same question again.
        testutil::BOXRECORDER boxes(IDNO);
        EXPECT_EQ(App->MigrateOldProduct(), 0);
        EXPECT_EQ(boxes.Boxes.size(), 1u);
        EXPECT_FALSE(Exists(D + "\\vorlithane.ini"));
    }
    testutil::BOXRECORDER boxes(IDYES);
    EXPECT_EQ(App->MigrateOldProduct(), 1);
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_NE(boxes.Boxes[0].Text.find("older spam filter"), std::string::npos);
    // The product key names no data folder: the files went into the program's data folder.
    std::string settings = testutil::ReadBytes(D + "\\vorlithane.ini");
    // Two changes in one: trevisk.ini arrives under the program's own settings name, and the path
    // inside it now points into the data folder.
    EXPECT_NE(settings.find("SpamMyFriends=" + Escaped(D + "\\friends.ini")), std::string::npos) << settings;
    EXPECT_EQ(testutil::ReadBytes(D + "\\sub\\note.txt"), "from the old product");
    EXPECT_NE(testutil::ReadBytes(D + "\\accounts.ini"), "old accounts") << "an existing file is not overwritten";
    EXPECT_FALSE(Exists(testutil::Cwd() + "\\trevisk.ini")) << "nothing into the current folder";
    // Values except the data folder, each as the bytes of its text.
    HKEY k;
    // Read with the plain registry calls, because the test needs the stored type and the exact
    // byte count.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, (Pub + "\\VorlithaneDesktop").c_str(), 0, KEY_READ, &k), ERROR_SUCCESS);
    DWORD type = 0;
    char value[64] = "";
    DWORD size = sizeof value;
    EXPECT_EQ(RegQueryValueExA(k, "Colour", NULL, &type, (BYTE*)value, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, (DWORD)REG_BINARY);
    // The string is built from the size returned, so "blue" must be exactly 4 bytes. A stored
    // terminating zero would make it 5 and the comparison would fail.
    EXPECT_EQ(std::string(value, size), "blue");
    EXPECT_NE(RegQueryValueExA(k, "ApplicationDataDir", NULL, NULL, NULL, NULL), ERROR_SUCCESS);
    RegCloseKey(k);
}

TEST(UpgradeProgram, OlderVersionCarriedForwardAtStart)
{
    // Declared first, so it is released last, after the program run and the installation folder
    // are done with.
    testutil::MAINWINDOWLOCK lock;
    testutil::INSTALL in("upgrade");
    std::string d = in.Data;
    // The source is a relative name, so the test has to run from the folder that holds the real
    // master file.
    ASSERT_TRUE(CopyFileA("def_spamdef.dat", (in.Prog + "\\def_spamdef.dat").c_str(), FALSE));
    std::string master = testutil::ReadBytes("def_spamdef.dat");
    ASSERT_TRUE(testutil::WriteBytes(d + "\\spamdef.dat", "B|100/1| viagra; a word of my own\r\n"));
    // The space after the first semicolon is deliberate: it must not end up in the converted
    // address.
    ASSERT_TRUE(testutil::WriteBytes(d + "\\myfriends.dat", "a@x.test; b@y.test;c@z.test"));
    ASSERT_TRUE(testutil::WriteBytes(d + "\\badsenders.dat", "spam@x.test"));
    ASSERT_TRUE(testutil::WriteBytes(d + "\\vorlithane.ini",
                                     "Version=2.05\r\nConnectionType=0\r\nSpamMyFriends=" + Escaped(d + "\\myfriends.dat") +
                                         "\r\nSpamBadSenders=" + Escaped(d + "\\badsenders.dat") +
                                         "\r\nSpamFilename=" + Escaped(d + "\\spamdef.dat") + "\r\n"));
    testutil::RUN run;
    ASSERT_TRUE(run.Start(in, ""));
    ASSERT_NE(run.Window("HarvoVorlithaneWinClass"), (HWND)NULL);
    // The window can be there before start-up has finished, so the log is polled for the closing
    // line, 300 times at 100 ms, or about 30 seconds. Running out of time is no failure in itself;
    // the checks below then decide.
    for (int t = 0; t < 30000 && in.Log().find("APP::APP done") == std::string::npos; t += 100)
        Sleep(100);
    // The program is ended before its files are read, so the checks see what it left behind on
    // disk.
    EXPECT_EQ(run.Exit(), 0u);
    std::string settings = in.Settings();
    // The line breaks on both sides make this match a whole line and not part of a longer key or
    // value.
    EXPECT_NE(settings.find("\r\nVersion=3.00\r\n"), std::string::npos);
    EXPECT_NE(settings.find("SpamMyFriends=" + Escaped(d + "\\friends.ini")), std::string::npos);
    EXPECT_NE(settings.find("SpamBadSenders=" + Escaped(d + "\\spamsenders.ini")), std::string::npos);
    EXPECT_EQ(Emails(d + "\\friends.ini"), "a@x.test;b@y.test;c@z.test;");
    EXPECT_EQ(Emails(d + "\\spamsenders.ini"), "spam@x.test;");
    EXPECT_TRUE(Exists(d + "\\myfriends.bak") && Exists(d + "\\badsenders.bak"));
    // Line endings are evened out on both sides, so only the text of the master is compared; the
    // ".bak" below must match byte for byte.
    EXPECT_EQ(Lf(testutil::ReadBytes(d + "\\spamdef.dat")), Lf(master));
    EXPECT_EQ(testutil::ReadBytes(d + "\\spamdef.bak"), "B|100/1| viagra; a word of my own\r\n");
    std::string user = Lf(testutil::ReadBytes(d + "\\userdef.dat"));
    // This test writes no userdef.dat beforehand. The leading line break requires the rule to
    // begin a line of its own, with only the user's phrase left on it.
    EXPECT_NE(user.find("\nB|100/1| a word of my own\n"), std::string::npos) << user;
}
