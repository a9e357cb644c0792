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
#include "lib/core/pagealloc.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include <stdlib.h>
#include <string.h>
#include <string>
#include <string_view>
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

// The poll's arrays live only while it runs: in pages of their own when large, so they leave
// no hole among the records the poll adds to the heap.
template <class T>
using POLLVECTOR = std::vector<T, PAGEALLOC<T>>;

// Texts to numbers by open addressing: no allocation per text. The texts are not copied;
// they stay where they are while the table is in use. A text added again keeps its first place.
class IDTABLE
{
public:
    // Filled to at most three quarters.
    void Clear(size_t expected)
    {
        size_t size = 16;
        while (size * 3 < expected * 4 + 4)
            size *= 2;
        Slots.assign(size, SLOT());
        Used = 0;
    }
    void Add(std::string_view text, int record, int entry)
    {
        if ((Used + 1) * 4 > Slots.size() * 3)
            Grow();
        unsigned hash = Hash(text);
        SLOT* slot = Place(text, hash);
        if (slot->Record >= 0)
            return;
        *slot = SLOT{text.data(), (unsigned)text.size(), hash, record, entry};
        Used++;
    }
    // The place of text, NULL when it is not there.
    const int* Find(std::string_view text, int* entry = NULL) const
    {
        if (Slots.empty())
            return NULL;
        const SLOT* slot = const_cast<IDTABLE*>(this)->Place(text, Hash(text));
        if (slot->Record < 0)
            return NULL;
        if (entry)
            *entry = slot->Entry;
        return &slot->Record;
    }

private:
    struct SLOT
    {
        const char* Text = NULL;
        unsigned Length = 0;
        unsigned Code = 0;
        int Record = -1;
        int Entry = -1;
    };
    POLLVECTOR<SLOT> Slots;
    size_t Used = 0;

    static unsigned Hash(std::string_view text)
    {
        unsigned h = 2166136261u;       // FNV-1a
        for (unsigned char c : text)
            h = (h ^ c) * 16777619u;
        return h;
    }
    // The slot that holds text, or the free one where it goes.
    SLOT* Place(std::string_view text, unsigned hash)
    {
        size_t mask = Slots.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            SLOT& slot = Slots[i];
            if (slot.Record < 0 ||
                (slot.Code == hash && slot.Length == (unsigned)text.size() &&
                 memcmp(slot.Text, text.data(), text.size()) == 0))
                return &slot;
        }
    }
    void Grow()
    {
        POLLVECTOR<SLOT> old;
        old.swap(Slots);
        Slots.assign(old.size() * 2 > 16 ? old.size() * 2 : 16, SLOT());
        for (const SLOT& slot : old)
            if (slot.Record >= 0)
                *Place(std::string_view(slot.Text, slot.Length), slot.Code) = slot;
    }
};

// The "X-Message-Id" values of a mail list, compared exactly (ids are case-sensitive): each id
// gives the first record that holds it. The ids are copied into blocks of their own, so a
// lookup neither copies nor allocates.
class IDINDEX
{
public:
    void Build(HASHLIST& list)
    {
        Blocks.clear();
        Free = 0;
        Count = 0;
        int n = list.NumItems();
        First.Clear((size_t)n);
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
            First.Add(Keep(v.Length() ? (const char*)v : "", v.Length()), i, at);
        }
        Count = i + 1 > Count ? i + 1 : Count;
    }
    // The record of id, -1 when none; *entry: the place of "X-Message-Id" in it when indexed.
    int Find(const char* id, int* entry = NULL) const
    {
        const int* record = First.Find(std::string_view(id ? id : ""), entry);
        return record ? *record : -1;
    }
    int Count = 0;      // records indexed

private:
    std::string_view Keep(const char* text, int len)
    {
        enum { BLOCK = 65536 };
        if (Blocks.empty() || Free < len) {
            int size = len > BLOCK ? len : BLOCK;
            Blocks.emplace_back((size_t)size);
            Free = size;
            Used = 0;
        }
        char* at = Blocks.back().data() + Used;
        memcpy(at, text, (size_t)len);
        Used += len;
        Free -= len;
        return std::string_view(at, (size_t)len);
    }
    IDTABLE First;
    std::vector<POLLVECTOR<char>> Blocks;
    int Used = 0, Free = 0;
};

// The value at entry of rec when that entry is its "X-Message-Id", else NULL.
const char* IdAt(HASH* rec, int entry)
{
    if (!rec || entry < 0 || entry >= rec->Names.NumItems())
        return NULL;
    const STRING* name = rec->Names.Get(entry);
    if (!name || !name->Length() || StrICmp(*name, "X-Message-Id") != 0)
        return NULL;
    const STRING& value = rec->ValueAt(entry);
    return value.Length() ? (const char*)value : "";
}

// 1 when record at of list holds id as its "X-Message-Id" at the place entry.
int Holds(HASHLIST& list, int at, int entry, const char* id)
{
    if (at < 0 || at >= list.NumItems())
        return 0;
    const char* value = IdAt(list.Get(at), entry);
    return value && strcmp(value, id) == 0;
}

// The record of id in list through index; the index is built anew when the list changed
// behind it (another thread may delete records between the locked steps).
int FindMail(HASHLIST& list, IDINDEX& index, const char* id)
{
    if (index.Count != list.NumItems())
        index.Build(list);
    int place = -1;
    int at = index.Find(id, &place);
    // The place of the entry is checked first; names added to the record may have moved it.
    if (at >= 0 && !Holds(list, at, place, id) &&
        (at >= list.NumItems() || strcmp(Field(list.Get(at), "X-Message-Id"), id) != 0)) {
        index.Build(list);
        at = index.Find(id);
    }
    return at;
}

// The listing while the poll runs: the texts in one array, the entries in another. The
// handler's vector and its strings go at once, before any record is made, so the records
// take their place in the heap.
class POLLLISTING
{
public:
    explicit POLLLISTING(std::vector<LISTEDMAIL>& listed)
    {
        size_t bytes = 0;
        for (const LISTEDMAIL& m : listed)
            bytes += m.Id.size() + m.Seen.size() + 2;
        Text.reserve(bytes);
        Items.reserve(listed.size());
        for (const LISTEDMAIL& m : listed)
            Items.push_back(ITEM{Keep(m.Id), Keep(m.Seen), m.Idx, m.HasId});
        std::vector<LISTEDMAIL>().swap(listed);
    }
    int Count() const { return (int)Items.size(); }
    // The id up to its first NUL; IdBytes every byte.
    const char* Id(int i) const { return &Text[Items[(size_t)i].Id.At]; }
    std::string_view IdBytes(int i) const { return View(Items[(size_t)i].Id); }
    std::string_view Seen(int i) const { return View(Items[(size_t)i].Seen); }
    int SeenFlag(int i) const { return atoi(&Text[Items[(size_t)i].Seen.At]); }
    int Idx(int i) const { return Items[(size_t)i].Idx; }
    bool HasId(int i) const { return Items[(size_t)i].HasId; }

private:
    struct SPAN
    {
        size_t At, Length;
    };
    struct ITEM
    {
        SPAN Id, Seen;
        int Idx;
        bool HasId;
    };
    POLLVECTOR<char> Text;      // each text followed by a NUL
    POLLVECTOR<ITEM> Items;

    SPAN Keep(const std::string& s)
    {
        SPAN span{Text.size(), s.size()};
        Text.resize(span.At + span.Length + 1);     // the NUL with it
        memcpy(&Text[span.At], s.data(), span.Length);
        return span;
    }
    std::string_view View(SPAN span) const { return std::string_view(&Text[span.At], span.Length); }
};

// The record's "X-Seen" becomes flag; a flag it already holds is left as it stands. hint: where
// the name may be (looked at first), and then where it was.
void SetSeen(HASH* rec, std::string_view flag, int& hint)
{
    int at = rec->IndexOf("X-Seen", hint);
    if (at >= 0)
        hint = at;
    const STRING* now = at >= 0 ? &rec->ValueAt(at) : NULL;
    if (!now || !now->Buffer || now->Length() != (int)flag.size() ||
        memcmp(now->Buffer, flag.data(), flag.size()) != 0)
        (*rec)["X-Seen"] = STRING(flag.data(), (int)flag.size());
}

// The listed ids up to their first NUL, each with its places in the listing in order, and
// whether one of those places lists a mail with an id (an id-less listing record gives "").
class LISTEDIDS
{
public:
    explicit LISTEDIDS(const POLLLISTING& listed)
    {
        int n = listed.Count();
        Table.Clear((size_t)n);
        Next.assign((size_t)n, -1);
        Last.assign((size_t)n, -1);
        WithId.assign((size_t)n, 0);
        for (int i = 0; i < n; i++) {
            std::string_view id(listed.Id(i));
            const int* first = Table.Find(id);
            int head = first ? *first : i;
            if (first)
                Next[(size_t)Last[(size_t)head]] = i;
            else
                Table.Add(id, i, 0);
            Last[(size_t)head] = i;
            if (listed.HasId(i))
                WithId[(size_t)head] = 1;
        }
    }
    // The first listed place of id, -1 when it is not listed; then each next one.
    int First(std::string_view id) const
    {
        const int* at = Table.Find(id);
        return at ? *at : -1;
    }
    int After(int place) const { return Next[(size_t)place]; }
    // 1 when id is the id of a listed mail: its records stay in the list.
    bool Listed(std::string_view id) const { return Listed(First(id)); }
    // The same for the id whose first place First gave.
    bool Listed(int first) const { return first >= 0 && WithId[(size_t)first]; }

private:
    IDTABLE Table;
    POLLVECTOR<int> Next, Last;
    POLLVECTOR<char> WithId;
};

// Each listed mail's record: the first record of the list holding its id, found by one walk
// over the list that also sets the seen flag of each record it finds (the records are read
// once). While the list changed only by the poll's own new records (its change count says
// so), the poll takes its records from here; once another thread changed it, through an index
// of the list as it is then. All calls hold the list's lock.
class MATCHES
{
public:
    struct MATCH
    {
        int At = -1;
        HASH* Rec = NULL;
        bool Added = false;     // a record this poll made
    };

    explicit MATCHES(const POLLLISTING& listed) : Listed(listed), Matches((size_t)listed.Count()) {}

    const MATCH& Of(int i) const { return Matches[(size_t)i]; }

    void Walk(HASHLIST& list, const LISTEDIDS& ids)
    {
        int n = list.NumItems();
        Kept.assign((size_t)n, 0);
        Seen = list.ChangeCount();
        for (int r = 0; r < n; r++) {
            HASH* rec = list.Get(r);
            if (!rec)
                continue;
            rec->Names.Lock();
            std::string_view id;
            int head = IdOf(rec, &id) ? Take(ids, id, r, rec, false) : -1;
            // the clean-up compares ids up to a NUL byte
            if (head >= 0 && strlen(id.data()) == id.size())
                Kept[(size_t)r] = ids.Listed(head);
            else
                Kept[(size_t)r] = ids.Listed(std::string_view(id.data()));
            rec->Names.Unlock();
        }
    }

    // The place of listed mail i's record in list, -1 when it has none; its seen flag set.
    int Find(HASHLIST& list, int i)
    {
        const MATCH& m = Matches[(size_t)i];
        if (Unchanged(list)) {
            if (m.Added)
                SetSeen(m.Rec, Listed.Seen(i), SeenHint);
            return m.Rec ? m.At : -1;
        }
        int at = FindMail(list, Index, Listed.Id(i));
        if (at >= 0)
            SetSeen(list.Get(at), Listed.Seen(i), SeenHint);
        return at;
    }

    // A record the poll fetched was appended to list.
    void Added(HASHLIST& list, const LISTEDIDS& ids)
    {
        int n = list.NumItems();
        if (!Changed && list.ChangeCount() == Seen + 1) {
            Seen++;
        } else {
            Changed = true;
            if (Index.Count == n - 1)
                Index.Add(list, Index.Count);
            return;
        }
        HASH* rec = list.Get(n - 1);
        std::string_view id;
        if (rec && IdOf(rec, &id))
            Take(ids, id, n - 1, rec, true);
    }

    // 1 while the list changed only by the poll's own new records.
    bool Unchanged(HASHLIST& list)
    {
        if (!Changed && list.ChangeCount() != Seen)
            Changed = true;
        return !Changed;
    }
    // 1 when rec holds a listed id. was: its place before the clean-up's own deletions;
    // unchanged: what Unchanged gave as the clean-up began.
    bool Keeps(HASH* rec, int was, bool unchanged, const LISTEDIDS& ids) const
    {
        if (unchanged && was >= 0 && (size_t)was < Kept.size())
            return Kept[(size_t)was] != 0;
        return ids.Listed(std::string_view(Field(rec, "X-Message-Id")));
    }

private:
    const POLLLISTING& Listed;
    POLLVECTOR<MATCH> Matches;
    POLLVECTOR<char> Kept;      // per place the walk saw: 1 when its record holds a listed id
    unsigned Seen = 0;          // the list's change count as the poll left it
    bool Changed = false;
    int IdHint = -1, SeenHint = -1;     // where the last record held those names
    IDINDEX Index;

    // rec's "X-Message-Id", every byte (followed by a NUL); "" and 0 when it has none.
    bool IdOf(HASH* rec, std::string_view* id)
    {
        int at = rec->IndexOf("X-Message-Id", IdHint);
        *id = std::string_view("");
        if (at < 0)
            return false;
        IdHint = at;
        const STRING& v = rec->ValueAt(at);
        if (v.Length())
            *id = std::string_view(v.Buffer, (size_t)v.Length());
        return true;
    }

    // rec at place r holds id: it becomes the record of id's listed places unless an earlier
    // record holds id; the walk sets its seen flag for each of them in turn. Returns id's
    // first listed place, -1 when it is not listed.
    int Take(const LISTEDIDS& ids, std::string_view id, int r, HASH* rec, bool added)
    {
        int first = ids.First(id);
        if (first < 0 || Matches[(size_t)first].Rec)
            return first;
        for (int p = first; p >= 0; p = ids.After(p)) {
            Matches[(size_t)p] = MATCH{r, rec, added};
            if (!added)
                SetSeen(rec, Listed.Seen(p), SeenHint);
        }
        return first;
    }
};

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
            std::vector<LISTEDMAIL> handed;
            int listedOk = handler->ListMails(handed);
            POLLLISTING listed(handed);
            total = listed.Count();
            logit("APP::GetMailbox howmany= %d ,ids.NumItems()= %d\n", howmany, total);
            if (listedOk) {
                std::basic_string<char, std::char_traits<char>, PAGEALLOC<char>> fetched;
                STRING prefix = OSYS::GetStringFromResource(IDS_MAIL_DOWNLOADING, gLangModule);
                if (total == 0)
                    complete = 1;
                LISTEDIDS ids(listed);
                MATCHES matches(listed);
                {
                    // the mails not yet in the list, announced so the handler may ask ahead
                    POLLVECTOR<int> wanted;
                    mails->Lock();
                    matches.Walk(*mails, ids);
                    for (int i = 0; i < total; i++)
                        if (!matches.Of(i).Rec)
                            wanted.push_back(listed.Idx(i));
                    mails->Unlock();
                    handler->WillFetch(wanted.data(), (int)wanted.size(), withBody ? limit : 0);
                }
                STRING text;
                for (int i = 0; i < total && !App->CancelRequested(); i++) {
                    text.Format("%s %d/%d", (const char*)prefix, i + 1, total);
                    handler->Progress(text);
                    mails->Lock();
                    int at = matches.Find(*mails, i);
                    int seen = 0;
                    if (at >= 0)
                        seen = listed.SeenFlag(i);
                    mails->Unlock();
                    if (at < 0) {
                        int idx = listed.Idx(i);
                        STRING header, body;
                        if (!handler->GetMessageHeader(idx, header) ||
                            !handler->GetMessageBody(idx, body, withBody ? limit : 0))
                            break;
                        logit("APP::GetMailbox GetHdr && GetBody ok\n");
                        HASH mail;
                        // also a mail the builder could read only in part: never fetched again
                        MAILBUILDER::MakeMailItem(account, header, body, mail);
                        // the texts go before the record is copied into the list, which may
                        // then take their place in the heap
                        header.Free();
                        body.Free();
                        seen = atoi(mail.Value("X-Seen"));
                        mails->Lock();
                        mails->Add(mail);
                        matches.Added(*mails, ids);
                        mails->Unlock();
                        fetched += listed.IdBytes(i);
                        fetched += '\n';
                    }
                    if (seen == 0)
                        unread++;
                    if (i == total - 1)
                        complete = 1;
                }
                // mails gone from the server leave the list (ids compared up to a NUL byte)
                mails->Lock();
                bool unchanged = matches.Unchanged(*mails);
                for (int i = 0, gone = 0; i < mails->NumItems() && !App->CancelRequested();) {
                    if (!matches.Keeps(mails->Get(i), i + gone, unchanged, ids)) {
                        mails->Delete(i);
                        gone++;
                    } else {
                        i++;
                    }
                }
                mails->Unlock();
                if (App->CancelRequested())
                    complete = 0;
                if (fetched.size())
                    detail = STRING(fetched.data(), (int)fetched.size());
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
