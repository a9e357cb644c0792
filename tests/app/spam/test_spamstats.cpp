// Daily statistics: the day record a count creates and updates, counts from several threads at
// once, the standard-time offset of the local day time, and the 90-day expiry at start.
#include <gtest/gtest.h>
#include <windows.h>
#include <stdlib.h>
#include <time.h>
#include <string>
#include "app/spam/spamstats.h"
#include "lib/core/progstate.h"
#include "tests/support/testutil.h"

using testutil::Bytes;

namespace
{
    std::string Value(HASH& record, const char* key)
    {
        return record.Exists(key) ? Bytes(record.Get(key)) : "<none>";
    }
}

TEST(SpamStats, CountsGoToTodaysRecord)
{
    KEYEDHASHLIST stats;
    stats["2001-01-01"]["Trash"] = "4";
    SPAMSTATS::AddStatistic(stats, "Trash");
    ASSERT_EQ(stats.NumItems(), 2) << "appended after the older day";
    HASH& today = *stats.Get(1);
    EXPECT_STREQ(today.Key, OSYS::GetDate());
    EXPECT_EQ(Value(today, "Trash"), "1");
    for (const char* zero : {"Delete", "Move", "Recover", "ManualDel"})
        EXPECT_EQ(Value(today, zero), "0") << zero;
    // Ltime is a day number, not a time in seconds: local seconds divided by 86400, the seconds of
    // a day, with the rest dropped.
    EXPECT_EQ(strtoul(Value(today, "Ltime").c_str(), NULL, 10), SPAMSTATS::GetLocalDayTime() / 86400UL);
    SPAMSTATS::AddStatistic(stats, "Trash");
    SPAMSTATS::AddStatistic(stats, "ManualDel");
    EXPECT_EQ(Value(today, "Trash"), "2");
    EXPECT_EQ(Value(today, "ManualDel"), "1");
    today["Move"] = "lots";
    SPAMSTATS::AddStatistic(stats, "Move");
    EXPECT_EQ(Value(today, "Move"), "1") << "a counter that is not a number counts on from 0";
    EXPECT_EQ(Value(*stats.Get(0), "Trash"), "4");
    EXPECT_EQ(Value(*stats.Get(0), "Delete"), "<none>") << "other days untouched";

    // Only missing counters are filled. Recover and Delete exist already, even though one is
    // empty, so three are added and the record ends with five names; Ltime is not among them.
    HASH kept;
    kept["Recover"] = "";
    kept["Delete"] = "0";
    SPAMSTATS::InitStatDay(kept);
    EXPECT_EQ(Value(kept, "Recover"), "") << "any text stays";
    EXPECT_EQ(Value(kept, "Trash"), "0");
    EXPECT_EQ(kept.Names.NumItems(), 5);
}

TEST(SpamStats, CountsFromThreadsAtOnceAddUp)
{
    KEYEDHASHLIST stats;
    // Three threads count the same name and one another name in the same record. An update lost
    // between reading and writing a counter would leave the sums below 3 * 500 = 1500 and 500.
    const char* names[] = {"Delete", "Delete", "Trash", "Delete"};
    struct ARG { KEYEDHASHLIST* Stats; const char* Name; } args[4];
    HANDLE threads[4];
    for (int n = 0; n < 4; n++) {
        args[n] = {&stats, names[n]};
        // A lambda can serve as a thread function only without captures, so the list and the name
        // travel through args, which must stay alive until the wait below has ended.
        threads[n] = CreateThread(NULL, 0, [](LPVOID p) WINAPI -> DWORD {
            ARG* a = (ARG*)p;
            for (int i = 0; i < 500; i++)
                SPAMSTATS::AddStatistic(*a->Stats, a->Name);
            return 0;
        }, &args[n], 0, NULL);
    }
    ASSERT_EQ(WaitForMultipleObjects(4, threads, TRUE, 60000), WAIT_OBJECT_0);
    for (HANDLE h : threads)
        CloseHandle(h);
    ASSERT_GE(stats.NumItems(), 1);
    int deletes = 0, trashes = 0;
    for (int i = 0; i < stats.NumItems(); i++) {     // a run across midnight has two days
        deletes += atoi(Value(*stats.Get(i), "Delete").c_str());
        trashes += atoi(Value(*stats.Get(i), "Trash").c_str());
    }
    EXPECT_EQ(deletes, 1500);
    EXPECT_EQ(trashes, 500);
}

// The offset is that of standard time, east positive, whatever daylight saving does.
TEST(SpamStats, LocalDayTimeAddsTheStandardOffset)
{
    // TZ and the C library's zone data belong to the whole process, so the old value is kept and
    // put back at the end for the tests that follow.
    std::string before = testutil::Env("TZ");
    // The sign in TZ is the reverse of the expected offset: CET-1 lies east and gives +3600, EST5
    // gives -18000. IST-5:30 is 5 * 3600 + 30 * 60 = 19800.
    struct { const char* tz; long offset; } zones[] = {
        {"TZ=CET-1CEST", 3600}, {"TZ=EST5EDT", -18000}, {"TZ=GMT0", 0}, {"TZ=IST-5:30", 19800},
    };
    for (const auto& z : zones) {
        _putenv(z.tz);
        _tzset();
        EXPECT_EQ(SPAMSTATS::LocalStandardOffset(), z.offset) << z.tz;
        // Both times are made signed before subtracting, so a zone west of Greenwich gives a
        // negative difference instead of a huge one. The two seconds of slack cover a clock tick
        // between the two readings.
        long long diff = (long long)SPAMSTATS::GetLocalDayTime() - (long long)time(NULL);
        EXPECT_GE(diff, z.offset - 2);
        EXPECT_LE(diff, z.offset + 2);
    }
    _putenv(("TZ=" + before).c_str());
    _tzset();
}

TEST(SpamStats, ExpiryKeepsNinetyDays)
{
    // With day 20000 the oldest day kept is 20000 - 90 = 19910, so 19909 goes. A missing or
    // unreadable Ltime expires as well, while a day in the future stays.
    const unsigned long day = 20000;
    KEYEDHASHLIST stats;
    struct { const char* key; const char* ltime; bool kept; } cases[] = {
        {"a-91", "19909", false}, {"b-90", "19910", true}, {"c-none", NULL, false},
        {"d-today", "20000", true}, {"e-text", "soon", false}, {"f-future", "20005", true},
    };
    for (const auto& c : cases) {
        HASH& r = stats[c.key];
        if (c.ltime)
            r["Ltime"] = c.ltime;
        r["Trash"] = "3";
    }
    EXPECT_EQ(SPAMSTATS::ExpireStatistics(stats, day), 3);
    std::string keys;
    for (int i = 0; i < stats.NumItems(); i++)
        keys += std::string(stats.Get(i)->Key) + " ";
    EXPECT_EQ(keys, "b-90 d-today f-future ");
    // The three expired records are gone, so index 0 is now "b-90", which was second before.
    HASH& kept = *stats.Get(0);
    EXPECT_EQ(Value(kept, "Trash"), "3");
    EXPECT_EQ(Value(kept, "ManualDel"), "0") << "missing counters are filled";
}
