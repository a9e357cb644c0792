// The trash store: one file pair per trashed mail in the trash folder.
#include "app/core/trashcan.h"
#include <windows.h>
#include "app/core/appstate.h"
#include "lib/core/harvo.h"
#include "lib/core/osys.h"
#include "lib/core/osysfile.h"

STRING TRASHSTORE::TrashFile(const STRING& id, const char* ending)
{
    return JoinPath(gTrashDir, id + ending);
}

int TRASHSTORE::TrashMessage(HASH& mail, TRASHSTORE* can, STRING* id)
{
    logit("TRASHCAN::TrashMessage\n");
    STRING trashId;
    trashId.Format("%llu", OSYS::GetUniqueId());
    HASH copy(mail);
    copy.AllowNewNames(1);
    copy.Delete("Body");
    copy["X-TrashId"] = trashId;
    STRING body = mail.Value("Body");
    // text mode writes each LF as CR LF: a body read with CR LF would get doubled CRs
    body.Replace("\r\n", "\n");
    int ok = 0;
    if (copy.Save(TrashFile(trashId, ".ini"))) {
        ok = body.Save(TrashFile(trashId, ".txt"), "w");
        if (!ok)
            DeleteFileA(TrashFile(trashId, ".ini"));
    }
    if (id)
        *id = ok ? trashId : STRING("");
    if (can)
        can->Refresh(NULL);
    logit("TRASHCAN::TrashMessage returns %d\n", ok);
    return ok;
}

int TRASHSTORE::TrashMessages(HASHLIST& mails, TRASHSTORE* can)
{
    int n = mails.NumItems();
    for (int i = 0; i < n; i++)
        TrashMessage(*mails.Get(i), can);
    return n;
}

int TRASHSTORE::RemoveTrashed(const STRING& id)
{
    int gone = 1;
    const char* const endings[] = {".ini", ".txt"};
    for (const char* ending : endings) {
        STRING path = TrashFile(id, ending);
        if (!DeleteFileA(path) && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES)
            gone = 0;
    }
    return gone;
}
