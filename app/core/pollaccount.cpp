// One poll of one account on a worker thread: the listing when it is due, scoring and the
// spam actions, the forward, bounce, delete and move queues in that order, the outcome on
// the account record; and the trash copies a delete pass keeps before it deletes.
#include "app/core/approot.h"
#include <stdlib.h>
#include <string.h>
#include "app/core/trashcan.h"
#include "app/mail/mailops.h"
#include "ids/poll.h"
#include "lib/core/harvo.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"

namespace
{

    // The lines of a queue text, empty ones left out.
    STRINGARRAY QueueLines(const STRING& ids)
    {
        STRINGARRAY lines;
        int n = ids.Length(), start = 0;
        for (int i = 0; i <= n; i++) {
            if (i < n && *ids[i] != '\n')
                continue;
            if (i > start)
                lines.Add(ids.Mid(start, i - start));
            start = i + 1;
        }
        return lines;
    }

    // A queue text with each id once, in the order ids first appear; of lines naming the same
    // id the one with the most marks stays, so a trash copy is never dropped for a plain line.
    STRING UniqueIds(const STRING& ids)
    {
        STRINGARRAY lines = QueueLines(ids);
        STRINGARRAY kept;
        for (int i = 0; i < lines.NumItems(); i++) {
            STRING id = lines.Get(i)->TabField(0, STRFIELD_EMPTY);
            int at = -1;
            for (int k = 0; k < kept.NumItems() && at < 0; k++)
                if (strcmp(kept.Get(k)->TabField(0, STRFIELD_EMPTY), id) == 0)
                    at = k;
            if (at < 0)
                kept.Add(*lines.Get(i));
            else if (lines.Get(i)->Length() > kept.Get(at)->Length())
                *kept.Get(at) = *lines.Get(i);
        }
        STRING out("");
        for (int k = 0; k < kept.NumItems(); k++) {
            out += *kept.Get(k);
            out += "\n";
        }
        return out;
    }

    // The lines of ids whose mail is still in the local list: what a failed pass gives back
    // to its queue. A mail gone from the list (the listing no longer found it on the server)
    // is dropped, so it cannot fail every later pass.
    STRING StillListed(const STRING& ids, HASHLIST& mails)
    {
        STRINGARRAY lines = QueueLines(ids);
        STRING out("");
        mails.Lock();
        for (int i = 0; i < lines.NumItems(); i++) {
            STRING id = lines.Get(i)->TabField(0, STRFIELD_EMPTY);
            if (mails.Find("X-Message-Id", id, 1) >= 0) {
                out += *lines.Get(i);
                out += "\n";
            }
        }
        mails.Unlock();
        return out;
    }
}

int APP::HandleSpamAction(HASH& account, HASHLIST& mails)
{
    int queued = 0;
    if (account.Number("DoSpamFilter") != 0 && account.Number("@MoveDelError") == 0) {
        int isPop3 = account.Number("Type") == 1;
        int accountMove = account.Number("DoSpamMove") != 0;
        int fullBody = account.Number("DownloadForTrashing") != 0;
        STRING deletes(""), forwards(""), moves(""), bounces("");
        int deleted = 0, trashed = 0, moved = 0;
        mails.Lock();
        for (int i = 0; i < mails.NumItems(); i++) {
            HASH& mail = *mails.Get(i);
            logit("APP::HandleSpamAction mail %s\n", (const char*)mail.Value("Subject"));
            int points = mail.Number("X-SpamPoints");
            STRING line = mail.Value("X-Message-Id") + "\n";
            int doDelete = GetSettingInt("SpamDoDelete"), deleteAt = GetSettingInt("SpamDeletePoints");
            int doForward = GetSettingInt("SpamDoForward"), forwardAt = GetSettingInt("SpamForwardPoints");
            int doTrash = GetSettingInt("SpamDoTrash"), trashAt = GetSettingInt("SpamTrashPoints");
            int doMove = GetSettingInt("SpamDoMove"), moveAt = GetSettingInt("SpamMovePoints");
            int doBounce = GetSettingInt("SpamDoBounce"), bounceAt = GetSettingInt("SpamBouncePoints");
            int doIgnore = GetSettingInt("SpamDoIgnore"), ignoreAt = GetSettingInt("SpamIgnorePoints");
            int moveAllowed = doMove != 0 && accountMove;
            int tries = mail.Number("X-MoveDel");
            int ignore = 0;
            if (doDelete && points >= deleteAt) {
                // no try counter: a mail still listed at the next poll is queued again
                deletes += line;
                deleted++;
                ignore = 1;
                queued = 1;
                logit("APP::HandleSpamAction mail flagged for deletion\n");
            } else if (doForward && points >= forwardAt && mail.Number("X-Forward") == 0) {
                deleted++;      // the forwarded mail is deleted on the server after it is sent
                forwards += line;
                mail.SetValue("X-Forward", "1");
                ignore = 1;
            } else if (doTrash && points >= trashAt) {
                STRING marks = fullBody ? "\t{TRASH}{FULLBODY}" : "\t{TRASH}";
                if (tries < 3) {
                    deletes += mail.Value("X-Message-Id") + marks + "\n";
                    trashed++;
                    mail.SetValue("X-MoveDel", STRING(tries + 1));
                    queued = 1;
                }
                logit("APP::HandleSpamAction mail flagged for trashing (%s)\n", (const char*)marks);
                ignore = 1;
            } else if (moveAllowed && points >= moveAt && !isPop3) {
                if (tries < 3) {
                    moves += line;
                    moved++;
                    mail.SetValue("X-MoveDel", STRING(tries + 1));
                    queued = 1;
                }
                logit("APP::HandleSpamAction mail flagged for move\n");
                ignore = 1;
            }
            if (doBounce && points >= bounceAt && mail.Number("X-Bounce") == 0) {
                bounces += line;
                mail.SetValue("X-Bounce", "1");
            }
            if (doIgnore && points >= ignoreAt)
                ignore = 1;
            if (ignore)
                mail.SetValue("X-Ignore", "1");
        }
        mails.Unlock();
        // queues and statistics after the list is let go: they take locks of their own
        const struct
        {
            const char* Key;
            STRING& Ids;
        } queues[] = {{"@DeleteMessageId", deletes},
                      {"@ForwardMessageId", forwards},
                      {"@MoveMessageId", moves},
                      {"@BounceMessageId", bounces}};
        for (const auto& q : queues)
            if (q.Ids.Length() > 0)
                AppendQueue(account, q.Key, q.Ids);
        for (int k = 0; k < deleted; k++)
            AddStatistic("Delete");
        for (int k = 0; k < trashed; k++)
            AddStatistic("Trash");
        for (int k = 0; k < moved; k++)
            AddStatistic("Move");
    }
    // (the closing parenthesis in these three lines is the log's own text)
    logit("APP::HandleSpamAction item[@DeleteMessageId]) %s\n",
          (const char*)account.Value("@DeleteMessageId"));
    logit("APP::HandleSpamAction item[@MoveMessageId]) %s\n",
          (const char*)account.Value("@MoveMessageId"));
    logit("APP::HandleSpamAction item[@BounceMessageId]) %s\n",
          (const char*)account.Value("@BounceMessageId"));
    logit("APP::HandleSpamAction done\n");
    return queued;
}

int APP::KeepTrash(HASHLIST& trash)
{
    STRINGARRAY kept;
    int ok = 1;
    for (int i = 0; i < trash.NumItems() && ok; i++) {
        STRING id;
        ok = TRASHSTORE::TrashMessage(*trash.Get(i), NULL, &id);
        if (ok) {
            trash.Get(i)->SetValue("X-TrashId", id);
            kept.Add(id);
        }
    }
    if (!ok) {
        for (int k = 0; k < kept.NumItems(); k++)
            TRASHSTORE::RemoveTrashed(*kept.Get(k));
        logit("APP::KeepTrash could not store %d copies\n", trash.NumItems());
    }
    return ok;
}

void APP::DropTrash(HASHLIST& trash)
{
    for (int i = 0; i < trash.NumItems(); i++) {
        STRING id = trash.Get(i)->Value("X-TrashId");
        if (id.Length() > 0)
            TRASHSTORE::RemoveTrashed(id);
    }
}

void APP::UpdateItem(HASH& account)
{
    logit_level(2, "APP::UpdateItem %s force=%d\n", (const char*)account.Value("Name"),
                account.Number("@ForcePopup"));
    if (!SetAccountState(account, 2, 1)) {
        logit_level(2, "APP::~UpdateItem\n");
        return;
    }
    // The poll takes the request that made it due: one made while it runs (a MAPI notice, a
    // click) stays for the next pass.
    account.Names.Lock();
    int forcedPopup = account.Number("@ForcePopup");
    int listing = NeedsRefresh(account, 1);     // queued actions alone do not list the mailbox
    account["@ForceRefresh"] = "0";
    account["@ForcePopup"] = "0";
    account.Names.Unlock();
    logit("APP::UpdateItem do update\n");
    UpdateAccountIcon(account);
    bBusy = 1;
    MakeTaskbarIcon();
    SetSetting("ResetCounter", "0");
    account.SetValue("@MoveDelError", "0");

    int ok = 1, force = 0, trashRefresh = 0, didPopup = 0;
    STRING result(""), errorText("");
    HASHLIST* mails = (HASHLIST*)account.GetUserData();
    Assert(mails != NULL, "item.GetUserData()!=NULL", "handleallmail", 467, "", 0);
    if (!mails) {
        ok = 0;
        result = "no mail list";
    } else if (listing) {
        STRING detail;
        ok = GetMailbox(account, detail, result);
        if (ok) {
            logit("APP::UpdateItem after getinbox howmany= %d\n", mails->NumItems());
            SpamFilter(account, *mails);
            HandleSpamAction(account, *mails);
        }
    }
    logit("APP::UpdateItem after inbox ok= %d, result= %s\n", ok, (const char*)result);

    if (ok) {
        STRING ids = TakeQueue(account, "@ForwardMessageId");
        if (ids.Length() > 0)
            ok = ForwardMail(account, *mails, ids);
    }
    if (ok) {
        STRING ids = TakeQueue(account, "@BounceMessageId");
        if (ids.Length() > 0)
            ok = BounceMail(account, *mails, ids);
    }
    const char* const passes[] = {"@DeleteMessageId", "@MoveMessageId"};
    for (int pass = 0; pass < 2 && ok; pass++) {
        STRING ids = UniqueIds(TakeQueue(account, passes[pass]));
        if (MAILOPS::CleanIdList(ids).Length() == 0)
            continue;
        HASHLIST trash;
        STRING folder = account.Value("SpamFolder");
        int r = DeleteMail(account, *mails, ids, pass == 1 ? (const char*)folder : NULL,
                           errorText, trash);
        // the pass stored its trash copies before it deleted (KeepTrash)
        if (r != 0 && pass == 0 && trash.NumItems() > 0)
            trashRefresh = 1;
        if (r != 0 && r != 2)
            force = 1;
        if (r == 0) {
            result = errorText;
            force = 1;
            ok = 0;
            // what the user or the spam actions asked for is tried again at the next poll
            STRING back = StillListed(ids, *mails);
            if (back.Length() > 0)
                AppendQueue(account, passes[pass], back);
        }
    }
    if (trashRefresh)
        RefreshTrashcanPane();
    logit("APP::UpdateItem after move/del ok= %d, result= %s\n", ok, (const char*)result);

    if (ok) {
        Refreshed(account, 0);
        RefreshInboxPane(account.Number("@Handle"));
        result = HandleNewMail(account, *mails, account.Value("LastSeenIds"), forcedPopup,
                               didPopup);
        logit("APP::UpdateItem didpopup= %d\n", didPopup);
    } else {
        Assert(result.NotNull(), "result.NotNull()", "handleallmail", 579, "", 0);
        account.SetValue("LastRC", "0E|0E");
        if (strncmp(result.NotNull() ? (const char*)result : "", "-ERR ", 5) == 0)
            result = result.Mid(5);
        result = OSYS::GetStringFromResource(IDS_POLL_FAILED, gLangModule) + result;
    }
    logit("APP::UpdateItem after ok-check result= %s\n", (const char*)result);
    SetAccountStatusText(account, 1, result);
    account.SetValue("LastValue", result);
    Refreshed(account, 0);
    SetAccountState(account, 2, 0);
    UpdateAccountIcon(account);
    bBusy = 0;
    MakeTaskbarIcon();
    if (force)
        ForceRefresh(account, 0);
    if (didPopup)
        Sleep(2500);    // the worker slot stays busy while the pop-up shows
    UpdateTitle();
    logit_level(2, "APP::~UpdateItem\n");
}
