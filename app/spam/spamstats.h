// Daily statistics of what the program did to mail: one record per local day, keyed by the
// date "%04d-%02d-%02d", with the counters "Trash", "Delete", "Move", "Recover" and
// "ManualDel" and the day number "Ltime" of the last count, in the statistics list of the
// application object (saved as "stats.ini"). The application object forwards to these:
//   void APP::AddStatistic(const char* name) { SPAMSTATS::AddStatistic(StatList, name); }
// and so on for GetLocalDayTime, InitStatDay and the expiry at start.
#pragma once
#include "lib/core/hash.h"
#include "lib/core/hashlist.h"

class SPAMSTATS
{
public:
    // Adds 1 to the named counter of today's record, creating the record with every counter
    // at "0" first. The whole update holds the list's lock, so increments from several
    // threads never interleave.
    static void AddStatistic(KEYEDHASHLIST& stats, const char* name);
    // Seconds since 1970-01-01 00:00 UTC plus the local standard-time offset (east positive);
    // daylight saving is never part of the offset.
    static unsigned long GetLocalDayTime();
    // The offset GetLocalDayTime adds: 86400 minus local 1970-01-02 00:00:00 (standard time)
    // in seconds since 1970.
    static long LocalStandardOffset();
    // Gives each of the five counters "0" where the record holds no text for it.
    static void InitStatDay(HASH& record);
    // The expiry at start: every record gets its missing counters; a record whose "Ltime"
    // (atol; missing reads 0) is below utcDay - 90 is deleted. Returns the records deleted.
    static int ExpireStatistics(KEYEDHASHLIST& stats, unsigned long utcDay);
};
