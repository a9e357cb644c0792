// Daily statistics of spam actions.
#include "app/spam/spamstats.h"
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include "lib/core/harvo.h"
#include "lib/core/progstate.h"

namespace
{
    // InitStatDay gives each name here a starting "0". AddStatistic indexes the record with its
    // own name argument, so a name missing from this list would get no "0" before its first count.
    const char* const kCounters[] = {"Move", "Trash", "Delete", "Recover", "ManualDel"};
}

long SPAMSTATS::LocalStandardOffset()
{
    // January 2 keeps the result of mktime from going below zero in zones east of UTC, where local
    // midnight of January 1 lies before 1970. One hour east, local January 2 00:00 is 82800, and
    // 86400 - 82800 gives 3600.
    struct tm day2;
    memset(&day2, 0, sizeof day2);
    day2.tm_year = 70;
    day2.tm_mon = 0;
    day2.tm_mday = 2;
    day2.tm_isdst = 0;
    return 86400L - (long)mktime(&day2);
}

unsigned long SPAMSTATS::GetLocalDayTime()
{
    // The sum is formed in 64 bits, so a negative offset west of UTC is subtracted properly before
    // the cast to unsigned.
    return (unsigned long)((long long)time(NULL) + LocalStandardOffset());
}

void SPAMSTATS::InitStatDay(HASH& record)
{
    record.Names.Lock();
    for (const char* name : kCounters) {
        STRING& value = record[name];
        if (value.IsNull())
            value = "0";
    }
    record.Names.Unlock();
}

void SPAMSTATS::AddStatistic(KEYEDHASHLIST& stats, const char* name)
{
    STRING date = OSYS::GetDate();
    unsigned long daytime = GetLocalDayTime();
    STRING ltime;
    // Whole days since 1970 in local time, the unit ExpireStatistics compares with.
    ltime.Format("%lu", daytime / 86400UL);
    stats.Lock();
    HASH& record = stats[(const char*)date];
    InitStatDay(record);
    record.Names.Lock();
    record["Ltime"] = ltime;
    STRING& counter = record[name];
    counter = STRING(atoi(counter.IsNull() ? "" : (const char*)counter) + 1);
    record.Names.Unlock();
    stats.Unlock();
}

int SPAMSTATS::ExpireStatistics(KEYEDHASHLIST& stats, unsigned long utcDay)
{
    int deleted = 0;
    STRING now;
    now.Format("%lu", utcDay);
    stats.Lock();
    // The index moves on only when a record stays: after a delete the next record is expected at
    // the same i.
    for (int i = 0; i < stats.ItemCount;) {
        HASH& record = *stats.ppItems[i];
        // The log texts name the start-up step that runs the expiry.
        logit("APP::LoadFiles at .6.1 i= %d, now= %s, key= %s\n", i, (const char*)now,
              SafeStr(record.Key, "key"));
        InitStatDay(record);
        STRING ltime = record.Exists("Ltime") ? record["Ltime"] : STRING("");
        long day = atol(ltime.IsNull() ? "" : (const char*)ltime);
        // The signed 64-bit comparison keeps utcDay - 90 from wrapping for a small utcDay. With
        // utcDay 20000, day 19910 stays and 19909 goes.
        if ((long long)day < (long long)utcDay - 90) {
            stats.DYNARRAY<HASH>::Delete(i);
            logit("APP::LoadFiles at .6.2 i= %d\n", i);
            deleted++;
        } else {
            i++;
        }
    }
    stats.Unlock();
    return deleted;
}
