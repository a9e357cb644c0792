// Housekeeping on the work thread: the trash expiry (at most every four hours), the
// spam-sender expiry (at most every eight hours) and the start of the update check once in
// every clock hour. The stamps are hour numbers (seconds since 1970 / 3600), 0 at start, so
// the first call runs all three; a clock set back runs nothing until a stamp is exceeded again.
#include "app/core/approot.h"
#include "app/core/appstate.h"
#include "app/spam/listfile.h"
#include "lib/core/harvo.h"
#include "lib/core/osysfile.h"
#include "lib/core/progstate.h"
#include <stdio.h>
#include <vector>

void APP::Housekeeping()
{
    long hour = (long)(OSYS::Time() / 3600);
    if (hour - TrashHour > 3) {
        EmptyTrash(GetSettingInt("SpamDoEmptyTrash"), GetSettingInt("SpamEmptyTrashDays"));
        TrashHour = hour;
        UpdateTitle();
    }
    if (hour - SpammerHour > 7) {
        ExpireSpammers();
        SpammerHour = hour;
        UpdateTitle();
    }
    if (hour != UpdateHour) {
        StartUpdateCheck();
        UpdateHour = hour;
        UpdateTitle();
    }
}

void APP::EmptyTrash(int on, int days)
{
    if (!on)
        return;
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    long long now = (long long)(((unsigned long long)ft.dwHighDateTime << 32) | ft.dwLowDateTime);
    std::vector<STRING> expired;
    STRING name;
    for (FINDFILE find(JoinPath(gTrashDir, "*.ini"), name); name.NotNull(); find.Next()) {
        if (find.GetAttributes() & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        FILETIME w = find.GetWriteTime();
        long long written = (long long)(((unsigned long long)w.dwHighDateTime << 32) | w.dwLowDateTime);
        // Signed: a file dated in the future (a clock set back) is young, not ancient.
        long long age = (now - written) / 10000000 / 86400;
        if (age >= days)
            expired.push_back(JoinPath(gTrashDir, name));
    }
    for (STRING& ini : expired) {
        logit("APP::EmptyTrash %s\n", (const char*)ini);
        DeleteFileA(ini);
        STRING txt = ini.Left(ini.Length() - 3) + "txt";
        DeleteFileA(txt);
    }
}

int APP::SenderExpired(const char* date, const char* today, int months)
{
    int y, m, d, Y, M, D;
    if (!date || sscanf(date, "%d-%d-%d", &y, &m, &d) != 3)
        return 0;
    if (!today || sscanf(today, "%d-%d-%d", &Y, &M, &D) != 3)
        return 0;
    return ((Y * 360 + M * 30 + D) - (y * 360 + m * 30 + d)) / 30 >= months;
}

void APP::ExpireSpammers()
{
    if (GetSettingInt("SpamDoExpireSpammers") == 0)
        return;
    STRING path = GetSetting("SpamBadSenders");
    int months = GetSettingInt("SpamExpireSpammersMonths");
    STRING today = OSYS::GetDate();
    // The list is read again and written under the same lock as the editors' changes, so a
    // sender added meanwhile stays.
    int rc = ChangeListFile(SpamEngine, path, [&](HASHLIST& list) {
        int removed = 0;
        for (int i = 0; i < list.NumItems();) {
            HASH* sender = list.Get(i);
            if (sender && SenderExpired(sender->Value("Date"), today, months)) {
                list.Delete(i);
                removed++;
            } else {
                i++;
            }
        }
        logit("APP::ExpireSpammers %d of %s expired\n", removed, (const char*)path);
        return removed;
    });
    if (rc == LISTFILE_FAILED)
        logit("APP::ExpireSpammers %s left as it was\n", (const char*)path);
}
