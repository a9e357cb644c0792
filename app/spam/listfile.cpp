// The read-again, change and save of a list file under the spam-engine lock (listfile.h).
#include "app/spam/listfile.h"
#include <windows.h>
#include "app/spam/spamcheck.h"
#include "lib/core/harvo.h"
#include <share.h>
#include <stdio.h>

namespace
{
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
