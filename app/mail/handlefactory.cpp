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
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace
{
// The text of a record's entry without a copy, "" when it has none; valid while the record
// stays as it is (a local list, or a shared one under its lock).
const char* Field(HASH* rec, const char* name)
{
    int at = rec ? rec->IndexOf(name) : -1;
    if (at < 0)
        return "";
    const STRING& v = rec->ValueAt(at);
    return v.Length() ? (const char*)v : "";
}

// The "X-Message-Id" values of a mail list, compared exactly (ids are case-sensitive): each id
// gives the first record that holds it. The ids are copied into blocks of their own, so a
// lookup neither copies nor allocates.
class IDINDEX
{
public:
    void Build(HASHLIST& list)
    {
        First.clear();
        Blocks.clear();
        Free = 0;
        Count = 0;
        int n = list.NumItems();
        First.reserve((size_t)n);
        for (int i = 0; i < n; i++)
            Add(list, i);
    }
    void Add(HASHLIST& list, int i)
    {
        HASH* rec = list.Get(i);
        int at = rec ? rec->IndexOf("X-Message-Id") : -1;
        if (at >= 0) {
            const STRING& v = rec->ValueAt(at);
            // an id seen before keeps its record
            First.emplace(Keep(v.Length() ? (const char*)v : "", v.Length()), SLOT{i, at});
        }
        Count = i + 1 > Count ? i + 1 : Count;
    }
    // The record of id, -1 when none; *entry: the place of "X-Message-Id" in it when indexed.
    int Find(const char* id, int* entry = NULL) const
    {
        auto it = First.find(std::string_view(id ? id : ""));
        if (it == First.end())
            return -1;
        if (entry)
            *entry = it->second.Entry;
        return it->second.Record;
    }
    int Count = 0;      // records indexed

private:
    struct SLOT { int Record; int Entry; };
    std::string_view Keep(const char* text, int len)
    {
        enum { BLOCK = 65536 };
        if (Blocks.empty() || Free < len) {
            int size = len > BLOCK ? len : BLOCK;
            Blocks.emplace_back(new char[size]);
            Free = size;
            Used = 0;
        }
        char* at = Blocks.back().get() + Used;
        memcpy(at, text, (size_t)len);
        Used += len;
        Free -= len;
        return std::string_view(at, (size_t)len);
    }
    std::unordered_map<std::string_view, SLOT> First;
    std::vector<std::unique_ptr<char[]>> Blocks;
    int Used = 0, Free = 0;
};

// 1 when record at of list holds id as its "X-Message-Id" at the place entry.
int Holds(HASHLIST& list, int at, int entry, const char* id)
{
    if (at < 0 || at >= list.NumItems())
        return 0;
    HASH* rec = list.Get(at);
    if (!rec || entry < 0 || entry >= rec->Names.NumItems())
        return 0;
    const STRING* name = rec->Names.Get(entry);
    const STRING& value = rec->ValueAt(entry);
    return name && name->Length() && StrICmp(*name, "X-Message-Id") == 0 &&
           strcmp(value.Length() ? (const char*)value : "", id) == 0;
}

// The record of id in list through index; the index is built anew when the list changed
// behind it (another thread may delete records between the locked steps).
int FindMail(HASHLIST& list, IDINDEX& index, const char* id)
{
    if (index.Count != list.NumItems())
        index.Build(list);
    int entry = -1;
    int at = index.Find(id, &entry);
    // The place of the entry is checked first; names added to the record may have moved it.
    if (at >= 0 && !Holds(list, at, entry, id) &&
        (at >= list.NumItems() || strcmp(Field(list.Get(at), "X-Message-Id"), id) != 0)) {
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
            int listedOk = ListMails(*handler, listed);
            total = (int)listed.size();
            logit("APP::GetMailbox howmany= %d ,ids.NumItems()= %d\n", howmany, total);
            if (listedOk) {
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
                    int at = FindMail(*mails, known, item.Id.c_str());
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
                std::unordered_set<std::string_view> listedIds;
                listedIds.reserve(listed.size());
                for (const LISTEDMAIL& m : listed)
                    if (m.HasId)
                        listedIds.insert(std::string_view(m.Id.c_str()));
                mails->Lock();
                for (int i = 0; i < mails->NumItems() && !App->CancelRequested();) {
                    if (!listedIds.count(std::string_view(Field(mails->Get(i), "X-Message-Id"))))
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
