// MAILOPS: one queued pass of server actions on an account: delete the listed mails (after a
// deletion-log block per known mail and the trash copies their marks ask for) or move them
// to a folder. APP::DeleteMail and APP::GetFullSizeMails forward here.
// Id list: LF-separated lines, each a server id ("X-Message-Id"), optionally followed by a
// tab and the marks "{TRASH}" (keep a copy in the trash can) and "{FULLBODY}" (the copy is
// the whole mail, downloaded). No mail is deleted whose wanted copy could not be made or
// kept (MAILSERVICES::KeepTrash, before the deletion; DropTrash when the deletion failed).
#pragma once
#include "app/mail/handlefactory.h"

class MAILOPS
{
public:
    // folder NULL deletes, else moves. 0: nothing done or the server action failed (error
    // says why, empty when the list held no id); 1: done, but an id was not in mails;
    // 2: done and every id taken out of mails.
    static int DeleteMail(HANDLEFACTORY& factory, HASH& account, HASHLIST& mails, STRING ids,
                          const char* folder, STRING& error, HASHLIST& trash);
    // Appends a mail record to trash per "{TRASH}" line; 1 when every one was collected.
    static int GetFullSizeMails(HANDLEFACTORY& factory, HASH& account, HANDLEACCOUNT* handler,
                                const STRING& marked, HASHLIST& mails, HASHLIST& trash);
    // Empty lines and line feeds at both ends removed.
    static STRING CleanIdList(const STRING& ids);
    // The deletion-log block of one mail record (LF line ends).
    static STRING DeletionLogBlock(HASH& mail);
    // Appends blocks to the deletion log in text mode; passes of several accounts append one
    // at a time, so none finds the file held by another. 1 when written.
    static int AppendDeletionLog(const char* path, const STRING& blocks);
};
