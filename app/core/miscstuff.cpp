// Account-record functions of APP: the fields with their defaults, the due test, the stamp
// after a poll, the state flags, the user's deletion mark, lookup by "@Handle" and the queues.
#include "app/core/approot.h"
#include <stdlib.h>
#include <string.h>
#include <set>
#include <string>
#include "app/mail/accountqueue.h"
#include "ids/appcore.h"
#include "lib/core/harvo.h"
#include "lib/core/progstate.h"
#include "lib/core/osys.h"

namespace
{
    enum ACCOUNTDEFAULT
    {
        DEF_TEXT,       // the text in Value
        DEF_TAG,        // field Value ("0" or "1") of the proxy tags text
        DEF_SETTING,    // setting Value: 0 "PopupBackgroundColor", 1 "PopupTextColor"
    };

    // Value is read according to Kind: as the text itself, as a token number, or as an index into
    // the settings array of InitAccount. {"ProxyTag2", DEF_TAG, "1"} therefore means token 1 of
    // the tags text, not the text "1".
    struct FIELD
    {
        const char* Key;
        ACCOUNTDEFAULT Kind;
        const char* Value;
    };

    // The persistent fields in the order their defaults are given.
    const FIELD kFields[] = {
        {"Name", DEF_TEXT, ""},
        {"Type", DEF_TEXT, ""},
        {"Source", DEF_TEXT, ""},
        {"Source2", DEF_TEXT, ""},
        {"Email", DEF_TEXT, ""},
        {"ProxyPort", DEF_TEXT, "110"},
        {"ProxyPoints1", DEF_TEXT, "100"},
        {"ProxyTag1", DEF_TAG, "0"},
        {"ProxyPoints2", DEF_TEXT, "250"},
        {"ProxyTag2", DEF_TAG, "1"},
        {"ProxyPointsOnSubject", DEF_TEXT, "1"},
        {"Smtp", DEF_TEXT, ""},
        {"ShowTooltip", DEF_TEXT, ""},
        {"DoSpecialMailProgram", DEF_TEXT, ""},
        {"DoPopup", DEF_TEXT, "1"},
        {"DownloadMailTexts", DEF_TEXT, "1"},
        {"DownloadMailSize", DEF_TEXT, "8"},
        {"DownloadForTrashing", DEF_TEXT, "1"},
        {"SpecialMailProgram", DEF_TEXT, ""},
        {"TrayCheck", DEF_TEXT, ""},
        {"TimingCyclic", DEF_TEXT, ""},
        {"LastRC", DEF_TEXT, ""},
        {"LastValue", DEF_TEXT, ""},
        {"LastSeenIds", DEF_TEXT, ""},
        {"LastRefresh", DEF_TEXT, ""},
        {"LastRefreshString", DEF_TEXT, ""},
        {"UpdateSuspended", DEF_TEXT, ""},
        {"PopupBackgroundColor", DEF_SETTING, "0"},
        {"PopupTextColor", DEF_SETTING, "1"},
        {"DoAltFolder", DEF_TEXT, "0"},
        {"AltFolder", DEF_TEXT, ""},
        {"DoRelaxedTimeout", DEF_TEXT, "0"},
        {"DoNonsecureLogin", DEF_TEXT, "0"},
        {"DoSpamFilter", DEF_TEXT, "1"},
        {"DoSpamMove", DEF_TEXT, "0"},
        {"DoSpamSpecial", DEF_TEXT, "0"},
        {"SpamFolder", DEF_TEXT, "spam"},
        {"SpamSpecialHaveDistrLists", DEF_TEXT, "1"},
    };

    // Run-time keys set to "0" at every InitAccount, after "@Handle".
    const char* const kFlags[] = {"@Showing", "@ForceRefresh", "@ForcePopup", "@SuppressPopup",
                                  "@InUpdate", "@Locked", "@MoveDelError"};
    // Run-time keys that get "" only when they have no value.
    const char* const kQueues[] = {"@MoveMessageId", "@BounceMessageId", "@ForwardMessageId",
                                   "@DeleteMessageId", "@X-DeleteMessageId"};
    // The queues that make an account due in IsDue. "@X-DeleteMessageId" is left out, so an id
    // waiting there does not start a poll by itself.
    const char* const kPendingQueues[] = {"@BounceMessageId", "@ForwardMessageId",
                                          "@DeleteMessageId", "@MoveMessageId"};

    void SetValue(HASH& record, const char* key, const STRING& value)
    {
        record.Names.Lock();
        record[key] = value;
        record.Names.Unlock();
    }

    unsigned long Number(HASH& record, const char* key)
    {
        return (unsigned long)atol(record.Value(key));
    }
}

// Completes a record in place: stored values stay, missing ones get their defaults, and the
// run-time keys start afresh. It has to run before functions that rely on "@Handle", the flags or
// the mail list.
void APP::InitAccount(HASH& account)
{
    // The atomic increment returns the new count, and taking 1 off gives the count before it: from
    // 7 this account gets handle 7 and the next one 8, also when two threads come here at once.
    LONG handle = InterlockedIncrement(&NextAccountHandle) - 1;
    STRING tags = OSYS::GetStringFromResource(IDS_PROXYTAGS, gLangModule);
    STRING settings[2] = {GetSetting("PopupBackgroundColor"), GetSetting("PopupTextColor")};
    account.Names.Lock();
    account.AllowNewNames(1);
    account["@Handle"] = STRING((int)handle);
    for (const FIELD& f : kFields) {
        STRING& value = account[f.Key];
        // The test is for null, so a field that holds a value is never overwritten by its default.
        if (value.NotNull())
            continue;
        switch (f.Kind) {
        case DEF_TEXT:
            value = f.Value;
            break;
        case DEF_TAG:
            value = tags.Token(atoi(f.Value), "|", 0x10000);
            break;
        case DEF_SETTING:
            value = settings[atoi(f.Value)];
            break;
        }
    }
    account["Source2"].SetFlags(STRINGFLAG_RAW);
    for (const char* key : kFlags)
        account[key] = "0";
    for (const char* key : kQueues)
        account[key].SetIfNull("");
    // A record initialised a second time trips the assertion but keeps its present mail list; a
    // new one would orphan the old list and its marks.
    int fresh = account.GetUserData() == NULL;
    Assert(fresh, "item.GetUserData()==NULL", "miscstuff", 268, "", 0);
    if (fresh)
        account.SetUserData(new HASHLIST);
    // Every name an account record is asked for exists from here on.
    account.AllowNewNames(0);
    account.Names.Unlock();
}

// The tests stand in order of rank: a proxy account is never due, suspension beats a forced
// refresh, and a forced refresh or waiting queue beats the interval. With "LastRefresh" 1000 and
// "TimingCyclic" 300 the account is due from 1300 on. An interval of 0 or less turns off the timed
// poll alone.
int APP::IsDue(HASH& account, int ignoreQueues, unsigned long now)
{
    if (Number(account, "Type") == ACCOUNT_PROXY)
        return 0;
    // Without this a stamp from the future would hold up polling until the clock passed it: at
    // stamp 5000, time 1000 and interval 300 the next poll would wait for 5300, now it comes at
    // 1300.
    if (Number(account, "LastRefresh") > now) {
        // The clock went back: the last poll counts as now.
        STRING stamp;
        stamp.Format("%lu", now);
        SetValue(account, "LastRefresh", stamp);
    }
    int pending = 0;
    for (const char* key : kPendingQueues)
        pending |= account.Value(key).Length() > 0;
    int due;
    if (atoi(account.Value("UpdateSuspended")) != 0)
        due = 0;
    else if (atoi(account.Value("@ForceRefresh")) > 0)
        due = 1;
    else if (pending && ignoreQueues == 0)
        due = 1;
    else if (atoi(account.Value("TimingCyclic")) <= 0)
        due = 0;
    else
        due = now >= Number(account, "LastRefresh") + (unsigned long)atoi(account.Value("TimingCyclic"));
    if (due)
        logit("APP::NeedsRefresh %s returns %d\n", (const char*)account.Value("Name"), 1);
    return due;
}

int APP::NeedsRefresh(HASH& account, int ignoreQueues)
{
    return IsDue(account, ignoreQueues, (unsigned long)(unsigned)OSYS::Time());
}

// Both stamps are made before the lock is taken and stored under one hold of it, so the number and
// the shown text change together.
void APP::Refreshed(HASH& account, int endRequests)
{
    logit("APP::Refreshed %s\n", (const char*)account.Value("Name"));
    STRING stamp;
    stamp.Format("%lu", (unsigned long)(unsigned)OSYS::Time());
    STRING shown = OSYS::GetLocalDate() + " / " + OSYS::GetLocalTime();
    account.Names.Lock();
    account["LastRefresh"] = stamp;
    account["LastRefreshString"] = shown;
    // While "@ForceRefresh" stays above 0, IsDue reports the account due again at once unless it
    // is suspended, so a caller that passes 0 here keeps the request alive.
    if (endRequests) {
        account["@ForceRefresh"] = "0";
        account["@ForcePopup"] = "0";
    }
    account.Names.Unlock();
}

// Sets or clears "@Locked" (which 1) or "@InUpdate" (which 2), returning 1 when done and 0 when
// refused. Setting is refused while the other flag is on: with "@InUpdate" at "1", a call with (1,
// 1) returns 0 and changes nothing. Clearing with 0 always succeeds. Test and write share one hold
// of AccountStateLock, so two threads cannot each set one of the flags.
int APP::SetAccountState(HASH& account, int which, int value)
{
    if (which != 1 && which != 2) {
        Assert(0, "FALSE", "miscstuff", 404, "", 0);
        return 0;
    }
    AccountStateLock.Enter();
    int result = 0;
    const char* own = which == 1 ? "@Locked" : "@InUpdate";
    const char* other = which == 1 ? "@InUpdate" : "@Locked";
    // The query answers with "@InUpdate" for either value of which, and writes nothing.
    if (value == -1) {
        result = atoi(account.Value("@InUpdate"));
    } else if (value == 0 || atoi(account.Value(other)) == 0) {
        SetValue(account, own, STRING(value));
        result = 1;
    }
    AccountStateLock.Leave();
    return result;
}

void APP::MarkUserDeleted(HASH& account, const char* messageId, int value)
{
    HASHLIST* mails = (HASHLIST*)account.GetUserData();
    if (!mails)
        return;
    // Held until the mark is written, so the position found still belongs to the same mail.
    mails->Lock();
    int i = mails->Find("X-Message-Id", messageId, 1);
    if (i >= 0) {
        HASH& mail = *mails->ppItems[i];
        SetValue(mail, "X-UserDeleted", STRING(value));
    }
    mails->Unlock();
}

// Marks many mails in one pass over the list instead of one lookup per id. Ids are compared in
// lower case, and the set folds repeated ones: "A1" and "a1" are a single entry.
void APP::MarkUserDeleted(HASH& account, const STRINGARRAY& messageIds, int value)
{
    HASHLIST* mails = (HASHLIST*)account.GetUserData();
    if (!mails)
        return;
    auto Lower = [](const STRING& text) {
        STRING lower = text.NotNull() ? text : STRING("");
        lower.ToLower();
        return std::string((const char*)lower, lower.Length());
    };
    std::set<std::string> pending;
    for (int i = 0; i < messageIds.NumItems(); i++)
        pending.insert(Lower(*messageIds.Get(i)));
    mails->Lock();
    for (int i = 0; i < mails->NumItems() && !pending.empty(); i++) {
        HASH& mail = *mails->ppItems[i];
        int at = mail.IndexOf("X-Message-Id");
        // erase reports whether the id was still wanted and removes it in the same step, which is
        // why a second mail with that id is passed over and the loop can end once the set is
        // empty.
        if (at < 0 || !pending.erase(Lower(mail.ValueAt(at))))
            continue;   // only the first mail of each id, as the lookup of one id takes
        SetValue(mail, "X-UserDeleted", STRING(value));
    }
    mails->Unlock();
}

// Returns the list's own record, not a copy, or NULL when no account carries the handle. The list
// lock covers the lookup only and is released before the caller uses the pointer.
HASH* APP::FindAccount(int handle)
{
    STRING text(handle);
    AccountList.Lock();
    int i = AccountList.Find("@Handle", text, 1);
    HASH* account = i >= 0 ? AccountList.ppItems[i] : NULL;
    AccountList.Unlock();
    return account;
}

// Queue work goes under AccountStateLock, the lock that also guards the state flags. A caller that
// must take and append as one step holds it around both calls, as ButtonLine does.
void APP::AppendQueue(HASH& account, const char* key, const STRING& ids)
{
    ACCOUNTQUEUE::Append(AccountStateLock, account, key, ids);
}

STRING APP::TakeQueue(HASH& account, const char* key)
{
    return ACCOUNTQUEUE::Take(AccountStateLock, account, key);
}
