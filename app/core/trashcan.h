// TRASHCAN: the trash can. A trashed mail is kept in the trash folder (gTrashDir) as a pair
// of files named by its trash id (OSYS::GetUniqueId, unsigned decimal): "<id>.ini", the
// mail record without "Body" plus "X-TrashId" (the id), and "<id>.txt", the body in text
// mode. Storing needs no window: the store calls are static.
#pragma once
#include "lib/core/hash.h"
#include "lib/core/hashlist.h"
#include "lib/core/strings.h"

class TRASHCAN
{
public:
    // Writes the pair of one mail; 1 when both files were written. When the body cannot be
    // written the ".ini" is removed again, so no half pair stays. id (when given) gets the
    // trash id of a stored pair, "" otherwise. A given trash can is refreshed afterwards.
    static int TrashMessage(HASH& mail, TRASHCAN* can, STRING* id = NULL);
    // TrashMessage for each record in list order; the number of records in the list.
    static int TrashMessages(HASHLIST& mails, TRASHCAN* can);
    // Removes the pair of a trash id; 1 when neither file is left.
    static int RemoveTrashed(const STRING& id);
    // The trash folder's file of an id and an ending (".ini", ".txt").
    static STRING TrashFile(const STRING& id, const char* ending);

    // Re-reads the trash folder into the list; account NULL: every account.
    void Refresh(HASH* account);
};
