// The read-again, change and save of a list file under the spam-engine lock (listfile.h).
#include "app/spam/listfile.h"
#include <windows.h>
#include <map>
#include <string>
#include "app/spam/spamcheck.h"
#include "lib/core/harvo.h"
#include <share.h>
#include <stdio.h>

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

    // HASHLIST::Load gives 0 for an empty file too; this tells a file we may not read.
    int Readable(const char* path)
    {
        FILE* f = _fsopen(path, "rb", _SH_DENYWR);
        if (f)
            fclose(f);
        return f != NULL;
    }
}

int ChangeListFile(SPAMENGINE& engine, const char* path, const std::function<int(HASHLIST&)>& change)
{
    if (!path || !*path)
        return LISTFILE_FAILED;
    engine.TakeLock();
    int rc = LISTFILE_UNCHANGED;
    HASHLIST list;
    int exists = GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
    if (exists && !Readable(path)) {
        logit("ChangeListFile %s cannot be read, left as it is\n", path);
        rc = LISTFILE_FAILED;
    } else {
        if (exists)
            list.Load(path);
        // An empty list is a valid file too (Save counts the records it wrote).
        if (change(list)) {
            int saved = list.NumItems() > 0 ? list.Save(path) > 0 : SaveFileReplace(path, "", 0);
            if (saved) {
                rc = LISTFILE_WRITTEN;
            } else {
                logit("ChangeListFile %s could not be written, left as it was\n", path);
                rc = LISTFILE_FAILED;
            }
        }
    }
    engine.ReleaseLock();
    return rc;
}

int SaveListMerged(SPAMENGINE& engine, const char* path, HASHLIST& list, HASHLIST& base)
{
    logit("SaveListMerged %s\n", SafeStr(path, "path"));
    int rc = ChangeListFile(engine, path, [&](HASHLIST& disk) {
        COUNTS onDisk = Count(disk);
        COUNTS known = Count(base);
        // Removed elsewhere: as many records alike leave list as base holds more than the file.
        COUNTS removed;
        for (auto& k : known) {
            auto d = onDisk.find(k.first);
            int gone = k.second - (d == onDisk.end() ? 0 : d->second);
            if (gone > 0)
                removed[k.first] = gone;
        }
        list.Lock();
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
            auto k = known.find(Fields(record));
            if (k != known.end() && k->second > 0) {
                k->second--;
                continue;
            }
            HASH copy(record);
            copy.Handle = 0;
            list.Add(copy);
        }
        disk = list;
        list.Unlock();
        return 1;
    });
    int ok = rc == LISTFILE_WRITTEN;
    if (ok)
        base = list;
    logit("SaveListMerged returns %d\n", ok);
    return ok;
}
