// Housekeeping: the age of a spam sender in months of 30 days, the trash expiry by the files'
// write times, the spam-sender expiry through the list files' shared change, the hour stamps
// that space the three steps; and the real program emptying its trash and its spam-sender
// list of what is past its age at start, keeping what is younger.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include "app/core/approot.h"
#include "app/core/appstate.h"
#include "lib/core/progstate.h"
#include "tests/support/apptest.h"
#include "tests/support/programrun.h"
#include "tests/support/testutil.h"

using testutil::S;

namespace
{
    const long long kDay = 864000000000LL;      // in 100 ns
    const long long kHour = kDay / 24;

    FILETIME Ago(long long units)
    {
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        unsigned long long t = ((unsigned long long)now.dwHighDateTime << 32 | now.dwLowDateTime) - units;
        FILETIME out = {(DWORD)t, (DWORD)(t >> 32)};
        return out;
    }

    // The local date that many days before today, "%04d-%02d-%02d".
    std::string DaysAgo(int days)
    {
        FILETIME utc = Ago(days * kDay), local;
        FileTimeToLocalFileTime(&utc, &local);
        SYSTEMTIME st;
        FileTimeToSystemTime(&local, &st);
        char s[16];
        snprintf(s, sizeof s, "%04d-%02d-%02d", st.wYear, st.wMonth, st.wDay);
        return s;
    }

    // A trash pair written that long ago (by the ".ini"'s write time).
    void TrashPair(const std::string& dir, const char* id, long long age)
    {
        std::string ini = dir + "\\" + id + ".ini", txt = dir + "\\" + id + ".txt";
        ASSERT_TRUE(testutil::WriteBytes(ini, "Subject=trashed\r\n"));
        ASSERT_TRUE(testutil::WriteBytes(txt, "body\r\n"));
        HANDLE h = CreateFileA(ini.c_str(), FILE_WRITE_ATTRIBUTES, 0, NULL, OPEN_EXISTING, 0, NULL);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        FILETIME t = Ago(age);
        SetFileTime(h, NULL, NULL, &t);
        CloseHandle(h);
    }

    std::string SenderList(std::initializer_list<std::pair<const char*, std::string>> senders)
    {
        std::string text;
        int i = 0;
        for (const auto& s : senders) {
            text += "[#" + std::to_string(i++) + "]\r\nEmail=" + s.first + "\r\n";
            if (!s.second.empty())
                text += "Date=" + s.second + "\r\n";
            text += "\r\n";
        }
        return text;
    }

    std::string Emails(const std::string& path)
    {
        return testutil::ListValues(path, "Email");
    }
}

TEST(Housekeeping, SenderAgeInMonthsOfThirtyDays)
{
    struct { const char* date; const char* today; int months; int expired; } cases[] = {
        {"2026-01-31", "2026-04-01", 2, 1},     // 121 - 61 = 60 days: two months
        {"2026-01-31", "2026-03-31", 2, 1},     // 31 March counts as 1 April
        {"2026-01-31", "2026-03-30", 2, 0},
        {"2025-12-15", "2026-02-14", 2, 0},     // 59 days across the year
        {"2025-12-15", "2026-02-15", 2, 1},
        {"2026-03-01", "2026-03-01", 0, 1},
        {"2026-05-01", "2026-03-01", 1, 0},     // dated after today
        {"", "2026-03-01", 0, 0},               // no date never expires
        {"2026-03", "2027-03-01", 1, 0},
        {"yesterday", "2027-03-01", 1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(APP::SenderExpired(c.date, c.today, c.months), c.expired) << c.date << " " << c.today;
}

namespace
{
    class HousekeepingApp : public ::testing::Test
    {
    protected:
        testutil::APPFOLDERS Folders{"vlhousekeep"};
        APP* App = NULL;
        std::string Trash, Senders;

        void SetUp() override
        {
            App = Folders.Start();
            ASSERT_TRUE(App != NULL);
            Trash = S(gTrashDir);
            Senders = S(App->GetSetting("SpamBadSenders"));
        }
        bool Has(const char* id, const char* end = ".ini") { return testutil::ReadBytes(Trash + "\\" + id + end) != "<missing>"; }
    };
}

TEST_F(HousekeepingApp, TrashPairsGoByTheirAge)
{
    TrashPair(Trash, "100", 10 * kDay);
    TrashPair(Trash, "101", 10 * kDay - kHour);         // 9 days and 23 hours
    TrashPair(Trash, "102", -2 * kDay);                 // dated in the future (clock set back)
    ASSERT_TRUE(CreateDirectoryA((Trash + "\\folder.ini").c_str(), NULL));
    App->EmptyTrash(0, 10);
    EXPECT_TRUE(Has("100")) << "switched off";
    App->EmptyTrash(1, 10);
    EXPECT_FALSE(Has("100"));
    EXPECT_FALSE(Has("100", ".txt"));
    EXPECT_TRUE(Has("101") && Has("101", ".txt"));
    EXPECT_TRUE(Has("102"));
    App->EmptyTrash(1, 0);
    EXPECT_FALSE(Has("101") || Has("101", ".txt"));
    EXPECT_TRUE(Has("102")) << "not written yet, by its clock";
    EXPECT_NE(GetFileAttributesA((Trash + "\\folder.ini").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(HousekeepingApp, SpamSendersGoByTheirDateOnlyWhenSwitchedOn)
{
    std::string list = SenderList({{"old@x.test", DaysAgo(365)}, {"young@x.test", DaysAgo(10)},
                                   {"undated@x.test", ""}, {"odd@x.test", "last week"},
                                   {"older@x.test", DaysAgo(100)}});
    ASSERT_TRUE(testutil::WriteBytes(Senders, list));
    App->SetSetting("SpamExpireSpammersMonths", "2");
    App->SetSetting("SpamDoExpireSpammers", "0");
    App->ExpireSpammers();
    EXPECT_EQ(testutil::ReadBytes(Senders), list) << "switched off";
    App->SetSetting("SpamDoExpireSpammers", "1");
    App->ExpireSpammers();
    EXPECT_EQ(Emails(Senders), "young@x.test;undated@x.test;odd@x.test;");
    // Nothing more to expire: the file is not written again.
    std::string now = testutil::ReadBytes(Senders);
    SetFileAttributesA(Senders.c_str(), FILE_ATTRIBUTE_READONLY);
    App->ExpireSpammers();
    SetFileAttributesA(Senders.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(testutil::ReadBytes(Senders), now);
}

TEST_F(HousekeepingApp, HourStampsSpaceTheSteps)
{
    App->SetSetting("SpamDoExpireSpammers", "1");
    App->SetSetting("SpamExpireSpammersMonths", "1");
    long hour = (long)(OSYS::Time() / 3600);
    auto Round = [&](const char* id) {
        TrashPair(Trash, id, 30 * kDay);
        ASSERT_TRUE(testutil::WriteBytes(Senders, SenderList({{id, DaysAgo(90)}})));
        App->Housekeeping();
    };
    // The first call after start runs all three steps.
    Round("200");
    EXPECT_FALSE(Has("200"));
    EXPECT_EQ(Emails(Senders), "");
    EXPECT_EQ(App->TrashHour, hour);
    EXPECT_EQ(App->SpammerHour, hour);
    EXPECT_EQ(App->UpdateHour, hour);
    EXPECT_TRUE(App->hUpdateThread != NULL) << "the update check started";
    // Within the same hours nothing runs again.
    Round("201");
    EXPECT_TRUE(Has("201"));
    EXPECT_EQ(Emails(Senders), "201;");
    // Four hours after the last trash expiry it runs again; the senders wait for eight.
    App->TrashHour = hour - 4;
    App->SpammerHour = hour - 7;
    Round("202");
    EXPECT_FALSE(Has("201") || Has("202"));
    EXPECT_EQ(Emails(Senders), "202;");
    // A clock set back by a day runs no expiry, but a changed hour starts the update check.
    App->TrashHour = App->SpammerHour = hour + 24;
    App->UpdateHour = hour + 24;
    Round("203");
    EXPECT_TRUE(Has("203"));
    EXPECT_EQ(Emails(Senders), "203;");
    EXPECT_EQ(App->UpdateHour, hour);
}

TEST(HousekeepingProgram, TrashAndSpamSendersPastTheirAgeGoAtStart)
{
    testutil::MAINWINDOWLOCK lock;
    testutil::INSTALL in("housekeep");
    std::string trash = in.Data + "\\trash";
    ASSERT_TRUE(CreateDirectoryA(trash.c_str(), NULL));
    TrashPair(trash, "300", 12 * kDay);
    TrashPair(trash, "301", 3 * kDay);
    ASSERT_TRUE(testutil::WriteBytes(in.Data + "\\spamsenders.ini",
                                     SenderList({{"old@x.test", DaysAgo(200)}, {"young@x.test", DaysAgo(20)},
                                                 {"undated@x.test", ""}})));
    ASSERT_TRUE(testutil::WriteBytes(in.Data + "\\vorlithane.ini",
                                     "ConnectionType=0\r\nSpamEmptyTrashDays=10\r\nSpamDoExpireSpammers=1\r\n"
                                     "SpamExpireSpammersMonths=3\r\n"));
    testutil::RUN run;
    ASSERT_TRUE(run.Start(in, ""));
    ASSERT_NE(run.Window("HarvoVorlithaneWinClass"), (HWND)NULL);
    auto Done = [&] { return in.Log().find("APP::ExpireSpammers 1 of ") != std::string::npos; };
    for (int t = 0; t < 30000 && !Done(); t += 100)
        Sleep(100);
    EXPECT_TRUE(Done()) << in.Log();
    EXPECT_EQ(run.Exit(), 0u);
    auto Exists = [&](const char* name) { return GetFileAttributesA((trash + "\\" + name).c_str()) != INVALID_FILE_ATTRIBUTES; };
    EXPECT_FALSE(Exists("300.ini") || Exists("300.txt"));
    EXPECT_TRUE(Exists("301.ini") && Exists("301.txt"));
    EXPECT_EQ(Emails(in.Data + "\\spamsenders.ini"), "young@x.test;undated@x.test;");
}
