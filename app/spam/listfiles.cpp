/*
 * Merges by counting equal records instead of pairing them up. Fields turns a record into a text
 * key, Count tallies the keys, and SaveListMerged compares the tallies of file and base to find
 * what to drop from list and what to append. The engine lock spans load and write.
 */
#include "app/spam/listfiles.h"
#include <map>
#include <string>
#include "app/spam/spamcheck.h"
#include "lib/core/harvo.h"

namespace
{
    // A record's fields in text form, without its Handle.
    std::string Fields(HASH& record)
    {
        HASH copy(record);
        copy.Handle = 0;
        STRING text = copy.ToString();
        return text.NotNull() ? std::string(text.Buffer, text.Length()) : std::string();
    }

    typedef std::map<std::string, int> COUNTS;

    COUNTS Count(HASHLIST& list)
    {
        COUNTS counts;
        for (int i = 0; i < list.NumItems(); i++)
            counts[Fields(*list.Get(i))]++;
        return counts;
    }
}

int SaveListMerged(SPAMENGINE& engine, const char* path, HASHLIST& list, HASHLIST& base)
{
    logit("SaveListMerged %s\n", SafeStr(path, "path"));
    engine.TakeLock();
    HASHLIST disk;
    disk.Load(path);
    COUNTS onDisk = Count(disk);
    COUNTS known = Count(base);

    // Removed elsewhere: as many records alike leave list as base holds more than the file.
    COUNTS removed;
    // With three alike in base and one in the file, gone is 2. A negative result means the file
    // gained copies, which the second loop handles.
    for (auto& k : known) {
        auto d = onDisk.find(k.first);
        int gone = k.second - (d == onDisk.end() ? 0 : d->second);
        if (gone > 0)
            removed[k.first] = gone;
    }
    list.Lock();
    // Runs backwards so that a deletion does not shift the records still to be visited; of equal
    // records the last go first.
    for (int i = list.NumItems() - 1; i >= 0 && !removed.empty(); i--) {
        auto r = removed.find(Fields(*list.Get(i)));
        if (r == removed.end())
            continue;
        list.Delete(i);
        if (--r->second == 0)
            removed.erase(r);
    }
    // Added elsewhere: the file's records beyond those base holds, in file order.
    for (int i = 0; i < disk.NumItems(); i++) {
        HASH& record = *disk.Get(i);
        std::string f = Fields(record);
        auto k = known.find(f);
        if (k != known.end() && k->second > 0) {
            // Each match uses up one of base's copies: with one in base and three in the file, the
            // first is skipped and two are appended.
            k->second--;
            continue;
        }
        HASH copy(record);
        copy.Handle = 0;
        list.Add(copy);
    }
    STRING text = list.ToString();
    list.Unlock();
    int ok = SaveFileReplace(path, text.Buffer ? text.Buffer : "", text.Length(), "w") ? 1 : 0;
    if (ok)
        base = list;
    engine.ReleaseLock();
    logit("SaveListMerged returns %d\n", ok);
    return ok;
}
