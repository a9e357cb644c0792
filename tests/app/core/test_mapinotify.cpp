// The real program's MAPI new-mail notification on the stand-in MAPI32 (beside the program,
// its store from "VL_MAPI_DROP"): without a MAPI account the library is not even loaded; with
// one, a mail dropped into the store's inbox makes the MAPI account poll at once (it has no
// poll interval, so nothing else would poll it), and the next poll lists the new mail.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include "tests/support/programrun.h"
#include "tests/support/testutil.h"

namespace
{
    using testutil::Occurrences;

    // The test's drop folder as the program's environment, while it lives.
    struct DROPFOLDER
    {
        testutil::TempDir Dir{"vlmapidrop"};
        DROPFOLDER() { SetEnvironmentVariableA("VL_MAPI_DROP", Dir.Dir.c_str()); }
        ~DROPFOLDER() { SetEnvironmentVariableA("VL_MAPI_DROP", NULL); }
        bool Initialized() const { return GetFileAttributesA(Dir.Path("initialized").c_str()) != INVALID_FILE_ATTRIBUTES; }
        // A mail written beside the folder and renamed into it, so the store takes it whole.
        bool Drop(const char* name, const std::string& mail) const
        {
            std::string tmp = Dir.Path(name) + ".tmp";
            return testutil::WriteBytes(tmp, mail) && MoveFileA(tmp.c_str(), (Dir.Path(name) + ".msg").c_str());
        }
    };

    bool WaitLog(const testutil::INSTALL& in, const std::string& text, size_t count, int ms = 20000)
    {
        for (int t = 0; t < ms; t += 50) {
            if (Occurrences(in.Log(), text) >= count)
                return true;
            Sleep(50);
        }
        return false;
    }
}

TEST(MapiNotify, NewMailInTheStoreMakesTheMapiAccountPollAtOnce)
{
    testutil::MAINWINDOWLOCK lock;
    DROPFOLDER drop;
    testutil::INSTALL in("mapinotify");
    ASSERT_TRUE(CopyFileA("mapi32.dll", (in.Prog + "\\mapi32.dll").c_str(), FALSE));

    // No MAPI account: MAPI32 is not loaded.
    {
        ASSERT_TRUE(testutil::WriteBytes(in.Data + "\\accounts.ini",
                                         "[#0]\r\nName=Pop\r\nType=1\r\nEmail=me@x.test\r\nUpdateSuspended=1\r\n\r\n"));
        testutil::RUN run;
        ASSERT_TRUE(run.Start(in, ""));
        ASSERT_NE(run.Window("HarvoVorlithaneWinClass"), (HWND)NULL);
        ASSERT_TRUE(WaitLog(in, "APP::APP done", 1));
        EXPECT_EQ(run.Exit(), 0u);
        EXPECT_FALSE(drop.Initialized());
    }

    ASSERT_TRUE(testutil::WriteBytes(in.Data + "\\accounts.ini",
                                     "[#0]\r\nName=Local\r\nType=0\r\nEmail=me@x.test\r\nSource=mapi|\r\nDoSpamFilter=0\r\n\r\n"
                                     "[#1]\r\nName=Pop\r\nType=1\r\nEmail=me@x.test\r\nUpdateSuspended=1\r\n\r\n"));
    DeleteFileA((in.Prog + "\\logit.log").c_str());
    testutil::RUN run;
    ASSERT_TRUE(run.Start(in, ""));
    ASSERT_NE(run.Window("HarvoVorlithaneWinClass"), (HWND)NULL);
    // The start polls the MAPI account once.
    ASSERT_TRUE(WaitLog(in, "HANDLEMAPIACCOUNT::EnumEmails done ok= 1", 1)) << in.Log();
    EXPECT_TRUE(drop.Initialized());
    // Dropped once that poll has ended: a notice that comes while the account is polled is
    // cleared when the poll stamps the account at its end.
    ASSERT_TRUE(WaitLog(in, "APP::WorkerThread #0 done", 1)) << in.Log();
    ASSERT_TRUE(drop.Drop("first", "Subject: Dropped in\r\nFrom: ann@example.org\r\nTo: me@x.test\r\n\r\nhello\r\n"));
    EXPECT_TRUE(WaitLog(in, "APP::MapiCallbackFunction reached", 1)) << in.Log();
    EXPECT_TRUE(WaitLog(in, "APP::ForceRefresh  Local 0", 2)) << "the start's and the notice's";
    EXPECT_TRUE(WaitLog(in, "HANDLEMAPIACCOUNT::EnumEmails done ok= 1", 2)) << in.Log();
    EXPECT_EQ(run.Exit(), 0u);
    std::string log = in.Log();
    EXPECT_EQ(testutil::MissingLogLine(log, {"APP::MapiCallbackFunction reached", "APP::ForceRefresh  Local 0",
                                             "APP::MapiCallbackFunction done", "HANDLEMAPIACCOUNT::EnumEmails done ok= 1"}),
              "");
    EXPECT_EQ(Occurrences(log, "APP::ForceRefresh  Pop"), 0u) << "only the MAPI account";
    std::string accounts = testutil::ReadBytes(in.Data + "\\accounts.ini");
    EXPECT_NE(accounts.find("LastRC=1|1"), std::string::npos) << accounts;
    EXPECT_NE(log.find("APP::~APP hMapiClass completed"), std::string::npos);
}
