// HANDLEMAPIACCOUNT: the account handler for "Type" 0 accounts, the local mail program's
// inbox through the application's one MAPICLASS (not owned; it outlives the handler). No
// connection of its own: the login, time-out and folder settings of the base are not used.
// Ids are the entry ids in lower-case hex ("X-Message-Id"); indexes are the rows listed at
// Logon, valid until Logoff. Delete and MoveTo need no Logon: they work on the open inbox.
#pragma once
#include <windows.h>
#include "app/mail/handlecommon.h"
#include "lib/comm/mapiclass.h"

// Non-zero while a MAPI handler moves messages (delete or move), so that the inbox
// notification those moves cause starts no poll. A counter, changed only by Interlocked
// calls: two handlers moving at once keep it set until both are done.
extern volatile LONG gMapiBusy;

class HANDLEMAPIACCOUNT : public HANDLEACCOUNT
{
public:
    MAPIINBOXLIST InboxList;        // empty between Logoff and the next Logon
    MAPICLASS* Mapi;

    HANDLEMAPIACCOUNT(MAPICLASS* mapi, int useHttpProxy, const char* httpProxy);
    ~HANDLEMAPIACCOUNT() override;

    // 0 when MAPI is not usable; LastErrorText then stays "Unknown error".
    int Logon(int* count) override;
    // Records appended before a row that could not be read stay in the listing (result 0).
    int EnumMails(HASHLIST& list) override;
    int GetMessageHeader(int index, STRING& header) override;
    int GetMessageBody(int index, STRING& body, int maxBytes) override;
    // Moves each listed message to the store's wastebasket; the first failure ends the walk
    // (the ones before it stay moved). "OK" or "MAPI delete error!".
    int Delete(const STRING& ids) override;
    // The same to the mail folder whose name ends with folder (any case); "OK",
    // "MAPI move error!" or "MAPI move: folder <name> not found".
    int MoveTo(const STRING& ids, const STRING& folder) override;
    int Logoff() override;          // always 1

private:
    bool Usable() const;
    bool HasRow(int index) const;
    // Moves every non-empty line of ids to folder (-1: wastebasket) with progress textId.
    int MoveAll(const STRING& ids, int folder, int textId);
};
