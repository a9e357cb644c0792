// TRASHSTORE: the trash can's store. A trashed mail is kept in the trash folder (gTrashDir) as
// a pair of files named by its trash id (OSYS::GetUniqueId, unsigned decimal): "<id>.ini", the
// mail record without "Body" plus "X-TrashId" (the id), and "<id>.txt", the body in text
// mode. Storing needs no window: the store calls are static; the trash can window (TRASHCAN,
// app/ui/trashcan.h) derives from the store and refreshes through Refresh.
#pragma once
#include "lib/core/hash.h"
#include "lib/core/hashlist.h"
#include "lib/core/strings.h"

class TRASHSTORE
{
public:
    // Writes the pair of one mail; 1 when both files were written. When the body cannot be
    // written the ".ini" is removed again, so no half pair stays. id (when given) gets the
    // trash id of a stored pair, "" otherwise. A given trash can is refreshed afterwards.
    static int TrashMessage(HASH& mail, TRASHSTORE* can, STRING* id = NULL);
    // TrashMessage for each record in list order; the number of records in the list.
    static int TrashMessages(HASHLIST& mails, TRASHSTORE* can);
    // Removes the pair of a trash id; 1 when neither file is left.
    static int RemoveTrashed(const STRING& id);
    // The trash folder's file of an id and an ending (".ini", ".txt").
    static STRING TrashFile(const STRING& id, const char* ending);

    // Re-reads the trash folder into the trash can's list (UI thread); the argument is unused.
    virtual void Refresh(HASH* account) = 0;

protected:
    ~TRASHSTORE() = default;
};
