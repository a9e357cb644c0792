// Handler factory and the poll of one account into its mail list.
#include "app/mail/handlecommon.h"
#include "app/mail/handlefactory.h"
#include "ids/mailops.h"
#include "app/mail/handlehotmail.h"
#include "app/mail/handleimap.h"
#include "app/mail/handlemapi.h"
#include "app/mail/handlepop.h"
#include "app/mail/mailrecord.h"
#include "lib/core/harvo.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include <stdlib.h>
#include <string.h>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace
{
// The "X-Message-Id" values of a mail list, compared exactly (ids are case-sensitive): each id
// gives the first record that holds it.
class IDINDEX
{
public:
    void Build(HASHLIST& list)
    {
        First.clear();
        for (int i = 0; i < list.NumItems(); i++)
            Add(list, i);
        Count = list.NumItems();
    }
    void Add(HASHLIST& list, int i)
    {
        HASH* rec = list.Get(i);
        int at = rec ? rec->IndexOf("X-Message-Id") : -1;
        if (at >= 0)
            First.emplace(Key(rec->ValueAt(at)), i);     // an id seen before keeps its record
        Count = i + 1 > Count ? i + 1 : Count;
    }
    int Find(const char* id) const
    {
        auto it = First.find(Key(id));
        return it == First.end() ? -1 : it->second;
    }
    int Count = 0;      // records indexed

private:
    static std::string Key(const char* id) { return std::string(id ? id : ""); }
    std::unordered_map<std::string, int> First;
};

// The record of id in list through index; the index is built anew when the list changed
// behind it (another thread may delete records between the locked steps).
int FindMail(HASHLIST& list, IDINDEX& index, const STRING& id)
{
    if (index.Count != list.NumItems())
        index.Build(list);
    int at = index.Find(id);
    if (at >= 0 && strcmp(list.Get(at)->Value("X-Message-Id"), id) != 0) {
        index.Build(list);
        at = index.Find(id);
    }
    return at;
}
}

namespace
{
// What the poll keeps of a listed mail: the handler's listing records, read once and freed.
struct LISTEDMAIL
{
    std::string Id;     // "X-Message-Id", every byte
    std::string Seen;   // "X-Seen", every byte
    int Idx;            // "X-Idx"
    bool HasId;         // the record had an "X-Message-Id" entry
};

std::string Bytes(const STRING& s)
{
    return std::string(s.Buffer ? s.Buffer : "", s.Length());
}

STRING Bytes(const std::string& s)
{
    return STRING(s.data(), (int)s.size());
}

int ListMails(HANDLEACCOUNT& handler, std::vector<LISTEDMAIL>& listed)
{
    HASHLIST ids;
    int ok = handler.EnumMails(ids);
    int n = ids.NumItems();
    listed.reserve(n);
    for (int i = 0; i < n; i++) {
        HASH* item = ids.Get(i);
        listed.push_back(LISTEDMAIL{ Bytes(item->Value("X-Message-Id")), Bytes(item->Value("X-Seen")),
                                     atoi(item->Value("X-Idx")), item->Exists("X-Message-Id") != 0 });
    }
    return ok;
}
}

HANDLEFACTORY::HANDLEFACTORY(MAILSERVICES* app, MAPICLASS* mapi, volatile int* cancelFlag)
    : App(app), Mapi(mapi), CancelFlag(cancelFlag), CachedWebHandler(NULL)
{
}

int HANDLEFACTORY::Number(HASH& record, const char* key)
{
    return atoi(record.Value(key));
}

void HANDLEFACTORY::ClearCancel()
{
    if (CancelFlag)
        *CancelFlag = 0;
}

HANDLEFACTORY::~HANDLEFACTORY()
{
    delete CachedWebHandler;
}

void HANDLEFACTORY::AccountProgress(MAILSERVICES* app, int accountHandle, const char* text)
{
    if (app)
        app->ShowAccountStatus(accountHandle, text);
}

HANDLEACCOUNT* HANDLEFACTORY::MakeAccountHandler(HASH& account)
{
    STRING source = account.Value("Source");
    STRING server = source.Token(0, "|", STRFIELD_EMPTY);
    STRING user = source.Token(1, "|", STRFIELD_EMPTY);
    STRING password = account.Value("Source2");
    int relaxed = Number(account, "DoRelaxedTimeout");
    STRING login = user + ":" + password;
    int useProxy = App->GetSettingInt("DoHttpProxy");
    STRING proxy = App->GetSetting("HttpProxy");
    STRING altFolder;
    HANDLEACCOUNT* handler = NULL;

    switch (Number(account, "Type")) {
    case ACCOUNT_MAPI:
        handler = new HANDLEMAPIACCOUNT(Mapi, useProxy, proxy);
        break;
    case ACCOUNT_POP3: {
        HANDLEPOPACCOUNT* pop = new HANDLEPOPACCOUNT(server, useProxy, proxy);
        STRING noCram = App->GetSetting("PopNoCramDomains");
        pop->SetNoCramDomains(noCram.NotNull() ? (const char*)noCram : NULL);
        handler = pop;
        break;
    }
    case ACCOUNT_IMAP4:
        handler = new HANDLEIMAPACCOUNT(server, useProxy, proxy);
        if (Number(account, "DoAltFolder") != 0)
            altFolder = account.Value("AltFolder");
        break;
    case ACCOUNT_WEBMAIL: {
        STRING suffix = App->GetSetting("WebMailAltAddressSuffix");
        STRING email = account.Value("Email");
        STRING service = suffix.Length() > 0 && email.iFind(suffix)
                             ? App->GetSetting("WebMailAltServiceName")
                             : App->GetSetting("WebMailServiceName");
        HANDLEHOTMAILACCOUNT* stale = NULL;
        CacheLock.Enter();
        if (CachedWebHandler && StrICmp(CachedWebHandler->GetServer(), service) == 0 &&
            StrICmp(CachedWebHandler->GetUserPass(), login) == 0) {
            handler = CachedWebHandler;
        } else {
            stale = CachedWebHandler;
        }
        CachedWebHandler = NULL;
        CacheLock.Leave();
        delete stale;
        if (!handler) {
            HANDLEHOTMAILACCOUNT* web = new HANDLEHOTMAILACCOUNT(service, useProxy, proxy);
            web->SetServiceValues(App->GetSetting("WebMailEntryHost"),
                                  App->GetSetting("WebMailAltEntryHost"),
                                  App->GetSetting("WebMailNamespaceUrl"),
                                  App->GetSetting("WebMailAltServiceName"), suffix);
            handler = web;
        }
        break;
    }
    default:
        Assert(0, "FALSE", __FILE__, __LINE__, "", 0);
        return NULL;
    }
    if (!handler)
        return NULL;
    handler->SetCallback(AccountProgress, App, Number(account, "@Handle"));
    handler->SetLogin(user, password);
    handler->SetRelaxedTimeout(relaxed);
    if (altFolder.NotNull())
        handler->SetAltFolder(altFolder);
    return handler;
}

int HANDLEFACTORY::ReleaseAccountHandler(HASH& account, HANDLEACCOUNT* handler)
{
    if (!handler)
        return 0;
    if (Number(account, "Type") == ACCOUNT_WEBMAIL) {
        CacheLock.Enter();
        int cached = CachedWebHandler == NULL;
        if (cached)
            CachedWebHandler = static_cast<HANDLEHOTMAILACCOUNT*>(handler);
        CacheLock.Leave();
        if (cached)
            return 0;
    }
    delete handler;
    return 1;
}

STRING HANDLEFACTORY::ErrorResult(HANDLEACCOUNT* handler)
{
    STRING text = handler->GetLastError();
    if (text.Length() >= 5 && PrefixICmp(text, "-ERR!") == 0) {
        App->ShowError(text.Mid(5));
        *text[4] = ' ';
    }
    return text;
}

int HANDLEFACTORY::GetMailbox(HASH& account, STRING& result)
{
    STRING detail;
    return GetMailbox(account, detail, result);
}

int HANDLEFACTORY::GetMailbox(HASH& account, STRING& detail, STRING& result)
{
    detail = "";
    logit("APP::GetMailbox %s\n", (const char*)account.Value("Name"));
    HASHLIST* mails = (HASHLIST*)account.GetUserData();
    Assert(mails != NULL, "item.GetUserData()!=NULL", __FILE__, __LINE__, "", 0);
    int withBody = Number(account, "DownloadMailTexts");
    int limit = Number(account, "DownloadMailSize") * 1024;
    int ok = 0;
    ClearCancel();

    HANDLEACCOUNT* handler = mails ? MakeAccountHandler(account) : NULL;
    if (!handler) {
        result = "-ERR bad account handler";
    } else {
        int complete = 0, total = 0, unread = 0;
        if (Number(account, "DoNonsecureLogin"))
            handler->SetNonsecureLogin(1);
        int howmany = 0;
        if (handler->Logon(&howmany)) {
            std::vector<LISTEDMAIL> listed;
            int ok = ListMails(*handler, listed);
            total = (int)listed.size();
            logit("APP::GetMailbox howmany= %d ,ids.NumItems()= %d\n", howmany, total);
            if (ok) {
                IDINDEX known;
                STRING prefix = OSYS::GetStringFromResource(IDS_MAIL_DOWNLOADING, gLangModule);
                if (total == 0)
                    complete = 1;
                {
                    // the mails not yet in the list, announced so the handler may ask ahead
                    std::vector<int> wanted;
                    mails->Lock();
                    for (int i = 0; i < total; i++)
                        if (FindMail(*mails, known, listed[i].Id.c_str()) < 0)
                            wanted.push_back(listed[i].Idx);
                    mails->Unlock();
                    handler->WillFetch(wanted.data(), (int)wanted.size(), withBody ? limit : 0);
                }
                for (int i = 0; i < total && !App->CancelRequested(); i++) {
                    STRING text;
                    text.Format("%s %d/%d", (const char*)prefix, i + 1, total);
                    handler->Progress(text);
                    const LISTEDMAIL& item = listed[i];
                    STRING id = Bytes(item.Id);
                    mails->Lock();
                    int at = FindMail(*mails, known, id);
                    STRING seen;
                    if (at >= 0) {
                        (*mails->Get(at))["X-Seen"] = Bytes(item.Seen);
                        seen = Bytes(item.Seen);
                    }
                    mails->Unlock();
                    if (at < 0) {
                        int idx = item.Idx;
                        STRING header, body;
                        if (!handler->GetMessageHeader(idx, header) ||
                            !handler->GetMessageBody(idx, body, withBody ? limit : 0))
                            break;
                        logit("APP::GetMailbox GetHdr && GetBody ok\n");
                        HASH mail;
                        // also a mail the builder could read only in part: never fetched again
                        MAILBUILDER::MakeMailItem(account, header, body, mail);
                        seen = mail.Value("X-Seen");
                        mails->Lock();
                        mails->Add(mail);
                        if (known.Count == mails->NumItems() - 1)
                            known.Add(*mails, known.Count);
                        mails->Unlock();
                        detail += id;
                        detail += "\n";
                    }
                    if (atoi(seen) == 0)
                        unread++;
                    if (i == total - 1)
                        complete = 1;
                }
                // mails gone from the server leave the list (ids compared up to a NUL byte)
                std::unordered_set<std::string> listedIds;
                for (const LISTEDMAIL& m : listed)
                    if (m.HasId)
                        listedIds.insert(std::string(m.Id.c_str()));
                mails->Lock();
                for (int i = 0; i < mails->NumItems() && !App->CancelRequested();) {
                    STRING id = mails->Get(i)->Value("X-Message-Id");
                    if (!listedIds.count(std::string(id ? (const char*)id : "")))
                        mails->Delete(i);
                    else
                        i++;
                }
                mails->Unlock();
                if (App->CancelRequested())
                    complete = 0;
            }
            handler->Logoff();
        }
        if (complete) {
            result.Format("%d total|%d %sunread|0 bytes\n", total, unread,
                          Number(account, "Type") == ACCOUNT_POP3 ? "?" : "");
            ok = 1;
        } else {
            detail = "";
            result = App->CancelRequested() ? STRING("Cancelled by user") : ErrorResult(handler);
            if (PrefixICmp(result, "-ERR ") != 0)
                result = STRING("-ERR ") + result;
        }
        ReleaseAccountHandler(account, handler);
    }
    ClearCancel();
    logit("APP::GetMailbox ok= %d, result= %s\n", ok, (const char*)result);
    return ok;
}
