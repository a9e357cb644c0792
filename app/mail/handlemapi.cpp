// MAPI account handler: a thin layer over MAPICLASS.
#include "app/mail/handlemapi.h"
#include <limits.h>
#include <stdio.h>
#include "lib/comm/mime.h"
#include "lib/core/harvo.h"
#include "lib/core/stringarray.h"

// Serves a mailbox from the local MAPI inbox, with rows for reading and entry ids for moving.
// Logon fills InboxList and MailCount, and the listing, header and body calls then read rows from
// that table until Logoff releases it. Delete and MoveTo bypass the table: both hand their ids to
// one shared loop, which holds gMapiBusy raised while it runs.
volatile LONG gMapiBusy = 0;

namespace
{
    // Keeps gMapiBusy set for its lifetime, whatever way the scope is left.
    struct MAPIBUSY
    {
        MAPIBUSY() { InterlockedIncrement(&gMapiBusy); }
        ~MAPIBUSY() { InterlockedDecrement(&gMapiBusy); }
        // A copy would lower the counter a second time for a single raise, so copying is ruled
        // out.
        MAPIBUSY(const MAPIBUSY&) = delete;
        MAPIBUSY& operator=(const MAPIBUSY&) = delete;
    };
}

HANDLEMAPIACCOUNT::HANDLEMAPIACCOUNT(MAPICLASS* mapi, int useHttpProxy, const char* httpProxy)
    : HANDLEACCOUNT("MAPI", useHttpProxy, httpProxy), Mapi(mapi)
{
}

HANDLEMAPIACCOUNT::~HANDLEMAPIACCOUNT()
{
}

bool HANDLEMAPIACCOUNT::Usable() const
{
    return Mapi && Mapi->IsUpAndRunning() && Mapi->bInboxOpen;
}

bool HANDLEMAPIACCOUNT::HasRow(int index) const
{
    // Rows is tested before cRows is read, since there may be no table. With 3 rows, indexes 0 to
    // 2 pass; -1 and 3 are refused.
    return Mapi && InboxList.Rows && index >= 0 && index < (int)InboxList.Rows->cRows;
}

int HANDLEMAPIACCOUNT::Logon(int* count)
{
    logit("HANDLEMAPIACCOUNT::Logon\n");
    int ok = 0;
    if (Usable()) {
        Progress(Text(IDS_MAIL_CONNECTING) + Host);
        int n = 0;
        ok = Mapi->GetInboxMessages(InboxList, n) ? 1 : 0;
        // Zero after a failed listing, so the loop in EnumMails has no rows to visit.
        MailCount = ok ? n : 0;
        if (!ok) {
            // A failed logon gets no Logoff: the directory MAPI moved goes back now.
            Mapi->ReleaseInboxMessages(InboxList);
            InboxList.SavedDir = "";
        }
    }
    if (count && ok)                // a refused logon leaves the caller's count alone
        *count = MailCount;
    logit("HANDLEMAPIACCOUNT::Logon done ok= %d\n", ok);
    return ok;
}

int HANDLEMAPIACCOUNT::EnumMails(HASHLIST& list)
{
    logit("HANDLEMAPIACCOUNT::EnumEmails\n");
    list.Clear();
    int ok = 1;
    for (int i = 0; i < MailCount; i++) {
        STRING header, body;
        int unread = 0;
        // HasRow comes first, so the read gets only rows inside the table. The body limit is 0
        // because a listing needs just the header's fields.
        if (!HasRow(i) || !Mapi->ReadInboxMessage(InboxList, i, header, body, 0, unread)) {
            ok = 0;
            break;
        }
        HASH rec;
        rec["X-Message-Id"] = MimeGetHeaderValue(header, "X-Message-Id");
        rec["X-Seen"] = MimeGetHeaderValue(header, "X-Seen");
        char idx[16];
        snprintf(idx, sizeof idx, "%d", i);
        // The zero-based row, the same number GetMessageHeader and GetMessageBody take: the first
        // mail gets "0".
        rec["X-Idx"] = idx;
        list.Add(rec);
    }
    logit("HANDLEMAPIACCOUNT::EnumEmails done ok= %d\n", ok);
    return ok;
}

int HANDLEMAPIACCOUNT::GetMessageHeader(int index, STRING& header)
{
    logit("HANDLEMAPIACCOUNT::GetMessageHeader\n");
    int ok = 0;
    if (HasRow(index)) {
        // Read into a local, so the caller's header keeps its old value when the read fails.
        STRING h, body;
        int unread = 0;
        ok = Mapi->ReadInboxMessage(InboxList, index, h, body, 0, unread) == 1;
        if (ok)
            header = h;
    }
    logit("HANDLEMAPIACCOUNT::GetMessageHeader done ok= %d\n", ok);
    return ok;
}

int HANDLEMAPIACCOUNT::GetMessageBody(int index, STRING& body, int maxBytes)
{
    logit("HANDLEMAPIACCOUNT::GetMessageBody\n");
    int ok = 0;
    if (HasRow(index)) {
        STRING header, b;
        int unread = 0;
        // The whole mail is asked for: no cut at all.
        int limit = maxBytes >= MAILBODY_WHOLE ? INT_MAX : (maxBytes < 0 ? 0 : maxBytes);
        // The limit passed on is never negative: -5 becomes 0, a value from 0 up to just below
        // MAILBODY_WHOLE goes through unchanged, and anything from there up becomes INT_MAX.
        ok = Mapi->ReadInboxMessage(InboxList, index, header, b, limit, unread) == 1;
        if (ok)
            body = b;
    }
    logit("HANDLEMAPIACCOUNT::GetMessageBody done ok= %d\n", ok);
    return ok;
}

// Callers check Usable first, as Mapi is used here without a test. A list with no ids moves
// nothing and returns 1.
int HANDLEMAPIACCOUNT::MoveAll(const STRING& ids, int folder, int textId)
{
    STRINGARRAY list(ids.Length() ? ids : STRING(""), "\n");
    // Declared before the loop, so the counter is raised ahead of the first move and drops on
    // return, also after a failed move.
    MAPIBUSY busy;
    int ok = 1;
    int total = list.NumItems();
    int k = 1;
    for (int i = 0; i < total && ok; i++) {
        const STRING& id = *list.Get(i);
        if (id.Length() == 0)
            continue;
        char step[32];
        snprintf(step, sizeof step, " %d/%d", k, total);
        Progress(Text(textId) + step);
        ok = Mapi->MoveInboxMessage(id, folder) ? 1 : 0;
        k++;
    }
    return ok;
}

int HANDLEMAPIACCOUNT::Delete(const STRING& ids)
{
    logit("HANDLEMAPIACCOUNT::Delete %s\n", ids.Length() ? (const char*)ids : "");
    // An unusable MAPI leaves this 0 and so reports the same error text as a failed move.
    int ok = 0;
    if (Usable())
        ok = MoveAll(ids, -1, IDS_MAIL_DELETING);
    LastErrorText = ok ? "OK" : "MAPI delete error!";
    logit("HANDLEMAPIACCOUNT::Delete done %s\n", (const char*)LastErrorText);
    return ok;
}

int HANDLEMAPIACCOUNT::MoveTo(const STRING& ids, const STRING& folder)
{
    const char* name = folder.Length() ? (const char*)folder : "";
    logit("HANDLEMAPIACCOUNT::Move to %s\n", name);
    int ok = 0;
    if (Usable()) {
        int index = Mapi->GetMailFolderIndex(name);
        // A negative index must stop here: MoveAll takes -1 for the wastebasket, so a mistyped
        // folder name would delete the mails.
        if (index < 0) {
            LastErrorText = STRING("MAPI move: folder ") + name + " not found";
        } else {
            ok = MoveAll(ids, index, IDS_MAIL_MOVING);
            LastErrorText = ok ? "OK" : "MAPI move error!";
        }
    }
    logit("HANDLEMAPIACCOUNT::Move done ok= %d\n", ok);
    return ok;
}

int HANDLEMAPIACCOUNT::Logoff()
{
    logit("HANDLEMAPIACCOUNT::Logoff\n");
    int ok = 1;
    if (Mapi)
        ok = Mapi->ReleaseInboxMessages(InboxList);
    // Cleared with the table, so EnumMails lists nothing until another Logon succeeds. The release
    // result only reaches the log.
    MailCount = 0;
    logit("HANDLEMAPIACCOUNT::Logoff done ok= %d\n", ok);
    return 1;
}
