// Queued delete and move passes, the deletion log and the trash copies.
#include "app/mail/handlecommon.h"
#include "app/mail/mailops.h"
#include "app/mail/mailrecord.h"
#include "ids/mailops.h"
#include "lib/core/harvo.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include "lib/core/stringarray.h"
#include "lib/core/sync.h"
#include <string.h>

// Copies byte by byte and skips a line feed that would start the result or follow another, so
// "\n\na\n\nb\n" becomes "a\nb" once the end is trimmed. DeleteMail relies on this to see an empty
// list as length 0. Only line feeds are dropped; carriage returns and blanks stay.
STRING MAILOPS::CleanIdList(const STRING& ids)
{
    STRING out("");
    int n = ids.Length();
    for (int i = 0; i < n; i++) {
        char c = *ids[i];
        if (c == '\n' && (out.Length() == 0 || *out[out.Length() - 1] == '\n'))
            continue;
        out.AppendBytes(&c, 1);
    }
    while (out.Length() > 0 && *out[out.Length() - 1] == '\n')
        out.Truncate(out.Length() - 1);
    return out;
}

STRING MAILOPS::DeletionLogBlock(HASH& mail)
{
    STRING transport = mail.Value("X-Transport");
    // The log is appended in text mode, which writes each LF as CR LF on Windows; a CR kept here
    // would end up doubled.
    transport.Replace("\r", "");
    STRING block;
    block.Format("#\n# Auto Deleted Mail %s %s\n#\n\n", (const char*)OSYS::GetDate(),
                 (const char*)OSYS::GetTime());
    block += transport;
    block += "\n\n\n";
    return block;
}

int MAILOPS::AppendDeletionLog(const char* path, const STRING& blocks)
{
    // One lock serves all callers and all paths in the process, so appends to different logs wait
    // for each other too.
    static CRITSECT lock;
    lock.Enter();
    int ok = blocks.Save(path, "a");
    lock.Leave();
    return ok;
}

namespace
{
    // What the poll knows of a mail and a fresh download does not: its points and its marks.
    const char* const kKeptFields[] = {"X-SpamReason", "X-SpamPoints", "X-Ignore", "X-Forward",
                                       "X-Bounce",     "X-MoveDel",    "X-UserDeleted"};
}

// Needs a handler that is logged on. A line that fails only sets failed and the loop goes on, so
// on a 0 return trash may hold some of the copies; DeleteMail then neither stores them nor deletes
// anything. Lines without marks are no failure, so a list without any returns 1 and leaves trash
// as it was.
int MAILOPS::GetFullSizeMails(HANDLEFACTORY& factory, HASH& account, HANDLEACCOUNT* handler,
                              const STRING& marked, HASHLIST& mails, HASHLIST& trash)
{
    (void)factory;
    logit("APP::GetFullSizeMails %s\n", (const char*)marked);
    HASHLIST listing;
    // without the listing no whole copy can be made: those lines fail below
    int listed = handler->EnumMails(listing);
    STRINGARRAY all(marked.NotNull() ? marked : STRING(""), "\n");
    int lines = all.NumItems();
    int counter = 1, failed = 0;
    STRING prefix = OSYS::GetStringFromResource(IDS_MAIL_DOWNLOADING, gLangModule);
    for (int l = 0; l < lines; l++) {
        const STRING& line = *all.Get(l);
        STRING id = line.TabField(0, STRFIELD_EMPTY);
        STRING marks = line.TabField(1, STRFIELD_EMPTY);
        // "{FULLBODY}" only refines "{TRASH}": a line with the first mark alone gets no copy.
        if (!marks.Find("{TRASH}"))
            continue;
        if (marks.Find("{FULLBODY}")) {
            // The id is looked up in the listing of this session, because the download needs the
            // X-Idx the handler gives there. The poll's record is no source for it.
            int at = listed ? listing.Find("X-Message-Id", id, 1) : -1;
            logit("APP::GetFullSizeMails download= idxids= %d, msgid= %s\n", at, (const char*)id);
            if (!listed) {
                failed = 1;
                continue;
            }
            if (at < 0) {
                handler->SetLastError("Message to delete no longer there");
                failed = 1;
                continue;
            }
            STRING text;
            text.Format("%s %d/%d", (const char*)prefix, counter++, lines);
            handler->Progress(text);
            int idx = HANDLEFACTORY::Number(*listing.Get(at), "X-Idx");
            STRING header, body;
            HASH mail;
            // The calls stop at the first that fails. MakeMailItem returns 0 for a mail without a
            // header, so such a copy counts as failed and blocks the deletion.
            if (!handler->GetMessageHeader(idx, header) ||
                !handler->GetMessageBody(idx, body, MAILBODY_WHOLE) ||
                !MAILBUILDER::MakeMailItem(account, header, body, mail)) {
                handler->SetLastError("Could not download full message");
                failed = 1;
                continue;
            }
            // The shared list is locked only for the lookup and the field copies, never during the
            // download, so other threads don't wait for the server.
            mails.Lock();
            int known = mails.Find("X-Message-Id", id, 1);
            if (known >= 0) {
                HASH& polled = *mails.Get(known);
                // Some kept fields, such as X-Forward, are not set by MakeMailItem, so the record
                // must accept new names before they are assigned. Others replace its defaults,
                // such as the "0" in X-Ignore; a field the polled record lacks keeps its fresh
                // value.
                mail.AllowNewNames(1);
                for (const char* field : kKeptFields)
                    if (polled.Exists(field))
                        mail[field] = polled.Value(field);
            }
            mails.Unlock();
            trash.Add(mail);
        } else {
            mails.Lock();
            int known = mails.Find("X-Message-Id", id, 1);
            logit("APP::GetFullSizeMails download= idxmailhash= %d, msgid= %s\n", known,
                  (const char*)id);
            if (known >= 0) {
                // The copy is made while the lock is held, since another thread could remove the
                // record once it is released. The marking below touches only the copy.
                HASH copy(*mails.Get(known));
                mails.Unlock();
                // The poll's record holds at most part of the body: a recovery says so.
                copy.AllowNewNames(1);
                copy["X-TrashPartial"] = "1";
                trash.Add(copy);
            } else {
                mails.Unlock();
                failed = 1;
            }
        }
    }
    logit("APP::GetFullSizeMails done, failed= %d\n", failed);
    return failed ? 0 : 1;
}

// A deletion runs in a fixed order: log block, copies, KeepTrash, then the server. Each step runs
// only if the one before it succeeded. The records leave mails last, and only when the server
// action worked.
int MAILOPS::DeleteMail(HANDLEFACTORY& factory, HASH& account, HASHLIST& mails, STRING ids,
                        const char* folder, STRING& error, HASHLIST& trash)
{
    logit("APP::DeleteMail rc= %s\n", (const char*)ids);
    error = "";
    STRING marked = CleanIdList(ids);
    // Leaves the bare ids, one per line, for the server and the lookups: "17\t{TRASH}\n18" becomes
    // "17\n18". The marks live on in marked, which GetFullSizeMails reads.
    STRING plain = marked;
    plain.Replace("\t", "").Replace("{TRASH}", "").Replace("{FULLBODY}", "");
    int outcome = 0, result = 0;
    // A list without ids makes no handler, so nothing is contacted and the result is 0 with an
    // empty error.
    HANDLEACCOUNT* handler = plain.Length() > 0 ? factory.MakeAccountHandler(account) : NULL;
    if (handler) {
        // Has to be set before Logon, which is where it can take effect.
        if (HANDLEFACTORY::Number(account, "DoNonsecureLogin"))
            handler->SetNonsecureLogin(1);
        int count = 0;
        int logged = handler->Logon(&count);
        STRINGARRAY idList(plain, "\n");
        int n = idList.NumItems();
        if (logged) {
            // A move uses only the bare ids: it writes no log and makes no trash copies, whatever
            // the marks say.
            if (folder) {
                outcome = handler->MoveTo(plain, folder);
            } else {
                STRING blocks("");
                for (int i = 0; i < n; i++) {
                    const STRING& id = *idList.Get(i);
                    mails.Lock();
                    int at = mails.Find("X-Message-Id", id, 1);
                    // A mail that is not in mails gets no block, but it is still deleted on the
                    // server.
                    if (at >= 0)
                        blocks += DeletionLogBlock(*mails.Get(at));
                    mails.Unlock();
                }
                // no deletion on the server without its block in the log (an empty
                // setting keeps no log)
                STRING log = factory.App->GetSetting("SpamDeletionLog");
                int written = blocks.Length() == 0 || log.Length() == 0 ||
                              AppendDeletionLog(log, blocks);
                if (!written)
                    handler->SetLastError("Could not write the deletion log");
                // the copies are on disk before anything goes on the server
                if (written && GetFullSizeMails(factory, account, handler, marked, mails, trash)) {
                    if (!factory.App->KeepTrash(trash)) {
                        handler->SetLastError("Could not store the trash copy");
                    } else {
                        // The log block is already written by now and stays there if the deletion
                        // fails; only the trash copies are taken back.
                        outcome = handler->Delete(plain);
                        if (!outcome)
                            factory.App->DropTrash(trash);
                    }
                }
            }
            handler->Logoff();
        }
        if (outcome) {
            result = 2;
            for (int i = 0; i < n; i++) {
                const STRING& id = *idList.Get(i);
                // The index from Find holds only while the list is unchanged, so lookup and
                // removal share one lock. It is taken anew for each id, so other threads get their
                // turn in between.
                mails.Lock();
                int at = mails.Find("X-Message-Id", id, 1);
                if (at >= 0)
                    mails.Delete(at);
                mails.Unlock();
                if (at < 0) {
                    result = 1;
                    break;
                }
            }
        } else {
            // The error text is taken from the handler, so this must come before the handler is
            // released.
            error = factory.ErrorResult(handler);
        }
        factory.ReleaseAccountHandler(account, handler);
    }
    logit("APP::DeleteMail ok= %d/%s\n", outcome, (const char*)error);
    return result;
}
