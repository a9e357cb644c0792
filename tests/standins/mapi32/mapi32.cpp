// Stand-in MAPI32 for the tests: one in-memory profile with message stores, folder trees and
// messages behind the Extended MAPI interfaces (session, store, folder, message, table,
// advise sink), the allocator and the row helpers. Notifications run on threads of their own.
// Entry ids are readable text: "STORE:<name>", "FLD:<store>:<path>" (long-term), "ST:..."
// (the short-term form hierarchy tables hand out) and "MSG<number>".
// A program run on its own (no test in its process fills the store) gets its store from the
// environment: "VL_MAPI_DROP" names a folder; the first MAPIInitialize then makes the default
// store and watches the folder for mails dropped there (see DropWatch).
#include <windows.h>
#include <mapix.h>
#include <mapiutil.h>
#include <mapitags.h>
#include <mapicode.h>
#include <stdio.h>
#include <string.h>
#include <map>
#include <set>
#include <string>
#include <vector>
#include "tests/standins/mapi32/standin.h"

namespace {

// One lock covers the object tree, the journal, the failure names and the advise list. A critical
// section may be entered again by the thread that holds it, and the code relies on this:
// CopyMessages calls Journal, Failing and Lookup's callers' data while already inside a GUARD.
CRITICAL_SECTION gLock;
struct LOCKINIT { LOCKINIT() { InitializeCriticalSection(&gLock); } } gLockInit;
struct GUARD {
    GUARD() { EnterCriticalSection(&gLock); }
    ~GUARD() { LeaveCriticalSection(&gLock); }
};

// Counts top-level buffers; MAPIAllocateMore blocks are not counted, since they go with their
// parent. It changes outside gLock, hence the interlocked calls.
volatile LONG gLiveBuffers = 0;
volatile LONG gLiveObjects = 0;
LONG gInitCount = 0;
std::string gJournal;
std::set<std::string> gFailing;
int gMessageCounter = 0;

// Formats into a local buffer before taking the lock. Text beyond 1023 characters is cut, but the
// line end is added separately, so an entry still ends its line.
void Journal(const char* fmt, ...)
{
    char line[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof(line), fmt, ap);
    va_end(ap);
    GUARD g;
    gJournal += line;
    gJournal += "\n";
}

// Real providers change the process's current directory; so does this one.
void WanderOff()
{
    char sys[MAX_PATH];
    if (GetSystemDirectoryA(sys, MAX_PATH))
        SetCurrentDirectoryA(sys);
}

// Names are set by StandinMapiFail and stay until StandinMapiReset. Some callers also ask for a
// narrower name, such as "GetProps:<store name>" or "OpenEntry:<object name>", so a test can make
// one object fail and leave the others working.
bool Failing(const std::string& what)
{
    GUARD g;
    return gFailing.count(what) != 0;
}

// Two lower-case digits per byte, so the bytes of "MSG" give "4d5347". Entry ids are journalled
// and handed to tests in this form, which lets the two be compared as text.
std::string Hex(const void* p, ULONG n)
{
    std::string s;
    char b[3];
    for (ULONG i = 0; i < n; i++) {
        snprintf(b, sizeof(b), "%02x", ((const unsigned char*)p)[i]);
        s += b;
    }
    return s;
}

// Allocator: a block carries a chain of MAPIAllocateMore blocks that go with it.
struct BLOCK {
    DWORD Magic;
    // More heads the chain of a top-level block; Next links the blocks within such a chain.
    BLOCK* More;
    BLOCK* Next;
    // Keeps the header a multiple of 8 bytes: with 32-bit pointers it is 4 + 4 + 4 + 4 = 16. The
    // caller's data starts right after the header, so its alignment depends on this size.
    DWORD Pad;
};
const DWORD BLOCKMAGIC = 0x4d415049;

void* RawAlloc(ULONG size, BLOCK** header)
{
    // calloc matters here: More and Next must start as NULL for the chain walk to end, and the
    // caller's bytes start as zero. The 8 spare bytes give even a request of size 0 some room.
    BLOCK* b = (BLOCK*)calloc(1, sizeof(BLOCK) + size + 8);
    if (!b)
        return NULL;
    b->Magic = BLOCKMAGIC;
    *header = b;
    // The caller gets the address just past the header; the other allocator functions step back by
    // one BLOCK to find it again.
    return b + 1;
}

} // namespace

extern "C" {

SCODE WINAPI Standin_MAPIAllocateBuffer(ULONG size, LPVOID* out)
{
    BLOCK* b;
    *out = RawAlloc(size, &b);
    if (!*out)
        return MAPI_E_NOT_ENOUGH_MEMORY;
    InterlockedIncrement(&gLiveBuffers);
    return S_OK;
}

SCODE WINAPI Standin_MAPIAllocateMore(ULONG size, LPVOID parent, LPVOID* out)
{
    BLOCK* p = (BLOCK*)parent - 1;
    if (!parent || p->Magic != BLOCKMAGIC)
        return MAPI_E_INVALID_PARAMETER;
    BLOCK* b;
    *out = RawAlloc(size, &b);
    if (!*out)
        return MAPI_E_NOT_ENOUGH_MEMORY;
    GUARD g;
    // The new block goes to the head of the parent's chain. The parent should be the top-level
    // buffer: Standin_MAPIFreeBuffer walks one chain, so a block hung on another chained block
    // would not be released with the buffer.
    b->Next = p->More;
    p->More = b;
    return S_OK;
}

ULONG WINAPI Standin_MAPIFreeBuffer(LPVOID p)
{
    if (!p)
        return S_OK;
    BLOCK* b = (BLOCK*)p - 1;
    if (b->Magic != BLOCKMAGIC) {
        Journal("MAPIFreeBuffer of a foreign pointer");
        return MAPI_E_INVALID_PARAMETER;
    }
    b->Magic = 0;
    BLOCK* m = b->More;
    // Next is read before the free, because the link lives in the block being released.
    while (m) {
        BLOCK* n = m->Next;
        free(m);
        m = n;
    }
    free(b);
    InterlockedDecrement(&gLiveBuffers);
    return S_OK;
}

} // extern "C"

namespace {

// A single value; the type part of the tag decides which member counts, and MakeProps picks it by
// that type.
struct VAL {
    ULONG Tag = 0;
    std::string Bytes;      // PT_STRING8 (without the NUL) and PT_BINARY
    LONG L = 0;             // PT_LONG, PT_BOOLEAN
    FILETIME Ft = {};       // PT_SYSTIME
};

enum { KSTORE, KFOLDER, KMESSAGE };

// A node of the simulated profile. gAll owns the nodes, while the pointers and vectors here merely
// link them. Open interface objects and tables hold plain OBJ pointers too, so these must not be
// used after StandinMapiReset has deleted the nodes.
struct OBJ {
    int Kind = KFOLDER;
    std::string Name;               // store name, folder path, "msg:<subject>"
    std::string Id;
    // Keyed by the whole tag, type included: a property stored under its ANSI tag is not found
    // when asked for under the Unicode tag with the same id.
    std::map<ULONG, VAL> Props;
    OBJ* Store = NULL;
    OBJ* Parent = NULL;
    OBJ* Root = NULL;               // stores: the IPM subtree
    // Empty until StandinMapiSetSpecial names a folder; GetReceiveFolder then answers
    // MAPI_E_NOT_FOUND.
    std::string ReceiveId;          // stores
    std::vector<OBJ*> Folders;
    std::vector<OBJ*> Messages;
};

std::vector<OBJ*> gStores;
std::map<std::string, OBJ*> gById;
std::vector<OBJ*> gAll;

void SetText(OBJ* o, ULONG tag, const char* text)
{
    // A NULL text leaves the property absent, which readers see as MAPI_E_NOT_FOUND. An empty
    // string is different: it is stored as a present, empty value.
    if (!text)
        return;
    VAL v;
    v.Tag = tag;
    v.Bytes = text;
    o->Props[tag] = v;
}

void SetBin(OBJ* o, ULONG tag, const std::string& bytes)
{
    VAL v;
    v.Tag = tag;
    v.Bytes = bytes;
    o->Props[tag] = v;
}

void SetLong(OBJ* o, ULONG tag, LONG l)
{
    VAL v;
    v.Tag = tag;
    v.L = l;
    o->Props[tag] = v;
}

// Callers hold gLock, as the two registries change here. The entry id is also stored as
// PR_ENTRYID, so tables and GetProps can hand it out like any other property.
OBJ* NewObj(int kind, const std::string& name, const std::string& id)
{
    OBJ* o = new OBJ;
    o->Kind = kind;
    o->Name = name;
    o->Id = id;
    SetBin(o, PR_ENTRYID, id);
    // An id used twice now leads to the newer object; the older one stays in gAll and is still
    // deleted on reset.
    gById[id] = o;
    gAll.push_back(o);
    return o;
}

OBJ* FindStore(const char* name)
{
    for (OBJ* s : gStores)
        if (s->Name == name)
            return s;
    return NULL;
}

// The path is relative to the store's root and matched exactly, case included. An empty path gives
// the root itself, since StandinMapiAddStore registers it as "FLD:<store>:". Callers hold gLock.
OBJ* FindFolder(const char* store, const char* path)
{
    OBJ* s = FindStore(store);
    if (!s)
        return NULL;
    auto it = gById.find(std::string("FLD:") + store + ":" + path);
    return it == gById.end() ? NULL : it->second;
}

// Resolves an entry id; the short-term folder form "ST:..." names the same folder.
OBJ* Lookup(ULONG cb, const void* eid)
{
    // A NULL entry id becomes an empty string, which matches no object. "ST:Mailbox:Inbox" turns
    // into "FLD:Mailbox:Inbox" below, while "STORE:..." is left alone because its third character
    // is not a colon.
    std::string id((const char*)eid, eid ? cb : 0);
    if (id.compare(0, 3, "ST:") == 0)
        id = "FLD:" + id.substr(3);
    auto it = gById.find(id);
    return it == gById.end() ? NULL : it->second;
}

// Values for tags, into one MAPI buffer (strings ride along as its MAPIAllocateMore blocks).
// Missing properties come back as PT_ERROR / MAPI_E_NOT_FOUND.
LPSPropValue MakeProps(const std::vector<ULONG>& tags, OBJ* o, bool tableForm, bool shortIds,
                       ULONG* missing)
{
    LPSPropValue vals = NULL;
    // One element more than needed, so that an empty tag list still gives a valid buffer and NULL
    // can mean that memory ran out.
    if (Standin_MAPIAllocateBuffer((ULONG)(sizeof(SPropValue) * (tags.size() + 1)), (LPVOID*)&vals) != S_OK)
        return NULL;
    *missing = 0;
    GUARD g;
    for (size_t i = 0; i < tags.size(); i++) {
        ULONG tag = tags[i];
        SPropValue& pv = vals[i];
        pv.ulPropTag = tag;
        VAL v;
        bool have = false;
        // Worked out from the child list at the time of asking, so it follows folders added later
        // without a stored copy to keep in step.
        if (tag == PR_SUBFOLDERS && o->Kind == KFOLDER) {
            v.Tag = tag;
            v.L = o->Folders.empty() ? 0 : 1;
            have = true;
        } else {
            auto it = o->Props.find(tag);
            if (it != o->Props.end()) {
                v = it->second;
                have = true;
            }
        }
        if (!have) {
            // The property id is kept and just the type becomes PT_ERROR, so the entry stays at
            // the position of its tag and can still be matched to it.
            pv.ulPropTag = PROP_TAG(PT_ERROR, PROP_ID(tag));
            pv.Value.err = MAPI_E_NOT_FOUND;
            (*missing)++;
            continue;
        }
        switch (PROP_TYPE(tag)) {
        case PT_STRING8: {
            std::string s = v.Bytes;
            // A subject of 300 characters comes back as 255 from a contents table but whole from
            // GetProps on the opened message. Code that needs the full text has to open the
            // message.
            if (tableForm && s.size() > 255)
                s.resize(255);
            char* p = NULL;
            Standin_MAPIAllocateMore((ULONG)s.size() + 1, vals, (LPVOID*)&p);
            memcpy(p, s.c_str(), s.size() + 1);
            pv.Value.lpszA = p;
            break;
        }
        case PT_BINARY: {
            std::string s = v.Bytes;
            // "FLD:Mailbox:Inbox" is handed out as "ST:Mailbox:Inbox". Both open the same folder
            // through Lookup, but their bytes differ, so comparing a table's id with a long-term
            // one fails.
            if (shortIds && tag == PR_ENTRYID && s.compare(0, 4, "FLD:") == 0)
                s = "ST:" + s.substr(4);
            BYTE* p = NULL;
            Standin_MAPIAllocateMore((ULONG)s.size() + 1, vals, (LPVOID*)&p);
            memcpy(p, s.data(), s.size());
            // The length leaves out the extra byte allocated above, which is there so that an
            // empty value also has a block.
            pv.Value.bin.cb = (ULONG)s.size();
            pv.Value.bin.lpb = p;
            break;
        }
        case PT_SYSTIME:
            pv.Value.ft = v.Ft;
            break;
        case PT_BOOLEAN:
            pv.Value.b = (unsigned short)v.L;
            break;
        default:
            pv.Value.l = v.L;
            break;
        }
    }
    return vals;
}

std::vector<ULONG> TagList(const SPropTagArray* tags)
{
    std::vector<ULONG> v;
    if (tags)
        for (ULONG i = 0; i < tags->cValues; i++)
            v.push_back(tags->aulPropTag[i]);
    return v;
}

// Used as the method body in the MAPI_..._METHODS macros: each interface method gets a default
// that reports no support, and the derived types override those the tests need.
#define STUB { return MAPI_E_NO_SUPPORT; }

template <class I>
struct UNK : I {
    // A new object starts with one reference, which belongs to whoever receives it from the
    // creating call.
    LONG Refs = 1;
    UNK() { InterlockedIncrement(&gLiveObjects); }
    virtual ~UNK() { InterlockedDecrement(&gLiveObjects); }
    // The requested interface id is not examined; the caller gets this same object with one more
    // reference to release.
    STDMETHODIMP QueryInterface(REFIID, LPVOID* p) override
    {
        *p = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&Refs); }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The new count is kept in a local because the object may be gone by the time it is
        // returned.
        LONG r = InterlockedDecrement(&Refs);
        if (r == 0)
            delete this;
        return r;
    }
};

template <class I>
struct PROPSTUBS : UNK<I> {
    MAPI_IMAPIPROP_METHODS(STUB)
};

template <class I>
struct PROPOBJ : PROPSTUBS<I> {
    OBJ* Obj = NULL;
    STDMETHODIMP GetProps(LPSPropTagArray tags, ULONG, ULONG* count, LPSPropValue* out) override
    {
        // Stores are asked for by name, so "GetProps:Mailbox" makes that store alone fail. Folders
        // and messages share the name "GetProps:-".
        std::string storeName = Obj->Kind == KSTORE ? Obj->Name : std::string("-");
        if (Failing("GetProps") || Failing("GetProps:" + storeName)) {
            Journal("GetProps %s failed", Obj->Name.c_str());
            return MAPI_E_CALL_FAILED;
        }
        ULONG missing = 0;
        *out = MakeProps(TagList(tags), Obj, false, false, &missing);
        *count = tags ? tags->cValues : 0;
        if (!*out)
            return MAPI_E_NOT_ENOUGH_MEMORY;
        // MAPI_W_ERRORS_RETURNED is a success code, so FAILED() does not catch it. Callers must
        // look for PT_ERROR in the values, as Standin_HrGetOneProp does.
        return missing ? MAPI_W_ERRORS_RETURNED : S_OK;
    }
};

struct TABLESTUBS : UNK<IMAPITable> {
    MAPI_IMAPITABLE_METHODS(STUB)
};

struct TABLEIF : TABLESTUBS {
    // A copy of the list made when the table was opened: messages moved or added later do not
    // change the rows, though the values are read from the live objects at each QueryRows.
    std::vector<OBJ*> Rows;
    std::vector<ULONG> Cols;
    bool TableForm = false;     // contents tables cut long texts
    bool ShortIds = false;      // hierarchy tables hand out short-term folder ids
    size_t Pos = 0;
    STDMETHODIMP SetColumns(LPSPropTagArray tags, ULONG) override
    {
        if (Failing("SetColumns"))
            return MAPI_E_CALL_FAILED;
        Cols = TagList(tags);
        return S_OK;
    }
    STDMETHODIMP GetRowCount(ULONG, ULONG* count) override
    {
        *count = (ULONG)Rows.size();
        return S_OK;
    }
    STDMETHODIMP SeekRow(BOOKMARK origin, LONG, LONG* sought) override
    {
        // Going back to the beginning is the one move carried out; any other origin leaves the
        // position as it is and still succeeds.
        if (origin == BOOKMARK_BEGINNING)
            Pos = 0;
        if (sought)
            *sought = 0;
        return S_OK;
    }
    STDMETHODIMP QueryRows(LONG count, ULONG, LPSRowSet* out) override
    {
        // Pos does not pass the row count, so this cannot wrap. With 5 rows, Pos 3 and a count of
        // 10, n is 2; a negative count gives all rows that are left.
        size_t n = Rows.size() - Pos;
        if (count >= 0 && (size_t)count < n)
            n = count;
        LPSRowSet rs = NULL;
        // At the end of the table the caller gets a set with cRows 0 rather than NULL, which also
        // has to be freed.
        if (Standin_MAPIAllocateBuffer(CbNewSRowSet(n ? n : 1), (LPVOID*)&rs) != S_OK)
            return MAPI_E_NOT_ENOUGH_MEMORY;
        rs->cRows = (ULONG)n;
        for (size_t i = 0; i < n; i++) {
            ULONG missing;
            rs->aRow[i].ulAdrEntryPad = 0;
            rs->aRow[i].cValues = (ULONG)Cols.size();
            // Each row's values are a buffer of their own, so the set has to be released with
            // Standin_FreeProws, not with a single MAPIFreeBuffer.
            rs->aRow[i].lpProps = MakeProps(Cols, Rows[Pos + i], TableForm, ShortIds, &missing);
        }
        Pos += n;
        *out = rs;
        return S_OK;
    }
};

struct SINKSTUBS : UNK<IMAPIAdviseSink> {
    MAPI_IMAPIADVISESINK_METHODS(STUB)
};

struct SINKIF : SINKSTUBS {
    LPNOTIFCALLBACK Callback = NULL;
    LPVOID Context = NULL;
    STDMETHODIMP_(ULONG) OnNotify(ULONG n, LPNOTIFICATION notes) override
    {
        return (ULONG)Callback(Context, n, notes);
    }
};

// An entry owns one reference on its sink, taken in Advise and given up in Unadvise or
// StandinMapiReset. If the advised id was unknown, FolderId is empty and the sink hears only
// notifications sent to all.
struct ADVISE {
    ULONG Connection;
    IMAPIAdviseSink* Sink;
    std::string FolderId;
    ULONG Mask;
};
std::vector<ADVISE> gAdvise;
ULONG gNextConnection = 1;

// What one notification thread needs, copied out of gAdvise: Sinks[i] belongs with Ids[i].
// FireThread releases the sinks and deletes the structure.
struct FIRE {
    std::vector<IMAPIAdviseSink*> Sinks;
    std::vector<std::string> Ids;
};

// Runs without gLock, so a callback may call into MAPI and other threads can go on meanwhile. As
// it works from a copy, a sink can still be called shortly after its Unadvise.
DWORD WINAPI FireThread(LPVOID p)
{
    FIRE* f = (FIRE*)p;
    for (size_t i = 0; i < f->Sinks.size(); i++) {
        NOTIFICATION note;
        memset(&note, 0, sizeof(note));
        note.ulEventType = fnevObjectModified;
        note.info.obj.ulObjType = MAPI_FOLDER;
        note.info.obj.cbEntryID = (ULONG)f->Ids[i].size();
        // Points into the FIRE structure, so the callback must copy the id if it wants it after
        // returning.
        note.info.obj.lpEntryID = (LPENTRYID)f->Ids[i].data();
        f->Sinks[i]->OnNotify(1, &note);
        f->Sinks[i]->Release();
    }
    delete f;
    return 0;
}

// Notifies the sinks of folderId (all sinks for an empty id) on a thread of its own.
HANDLE Fire(const std::string& folderId, int* count)
{
    FIRE* f = new FIRE;
    {
        GUARD g;
        for (ADVISE& a : gAdvise)
            if ((folderId.empty() || a.FolderId == folderId) && (a.Mask & fnevObjectModified)) {
                // Taken while the lock is held: otherwise an Unadvise on another thread could
                // destroy the sink before the notification thread reaches it.
                a.Sink->AddRef();
                f->Sinks.push_back(a.Sink);
                f->Ids.push_back(a.FolderId);
            }
    }
    *count = (int)f->Sinks.size();
    if (f->Sinks.empty()) {
        delete f;
        return NULL;
    }
    DWORD tid;
    // From here the new thread may delete f at any time, so the count is read before. If no thread
    // can be made, the sinks are called on the current one and NULL is returned, just as when
    // there are no sinks.
    HANDLE h = CreateThread(NULL, 0, FireThread, f, 0, &tid);
    if (!h)
        FireThread(f);
    return h;
}

// rootOf is the store whose root folder an empty entry id means; folders pass NULL, so for them an
// empty id is simply not found.
HRESULT OpenObject(ULONG cb, LPENTRYID eid, ULONG flags, ULONG* type, LPUNKNOWN* out, OBJ* rootOf);

struct MESSAGESTUBS : PROPOBJ<IMessage> {
    MAPI_IMESSAGE_METHODS(STUB)
};

struct FOLDERSTUBS : PROPOBJ<IMAPIFolder> {
    MAPI_IMAPICONTAINER_METHODS(STUB)
    MAPI_IMAPIFOLDER_METHODS(STUB)
};

struct FOLDERIF : FOLDERSTUBS {
    STDMETHODIMP GetContentsTable(ULONG, LPMAPITABLE* out) override
    {
        if (Failing("GetContentsTable"))
            return MAPI_E_CALL_FAILED;
        TABLEIF* t = new TABLEIF;
        GUARD g;
        t->Rows = Obj->Messages;
        t->TableForm = true;
        *out = t;
        return S_OK;
    }
    STDMETHODIMP GetHierarchyTable(ULONG, LPMAPITABLE* out) override
    {
        if (Failing("GetHierarchyTable"))
            return MAPI_E_CALL_FAILED;
        TABLEIF* t = new TABLEIF;
        GUARD g;
        t->Rows = Obj->Folders;
        t->ShortIds = true;
        *out = t;
        return S_OK;
    }
    STDMETHODIMP OpenEntry(ULONG cb, LPENTRYID eid, LPCIID, ULONG flags, ULONG* type, LPUNKNOWN* out) override
    {
        return OpenObject(cb, eid, flags, type, out, NULL);
    }
    STDMETHODIMP CopyMessages(LPENTRYLIST list, LPCIID, LPVOID dest, ULONG, LPMAPIPROGRESS, ULONG flags) override;
};

STDMETHODIMP FOLDERIF::CopyMessages(LPENTRYLIST list, LPCIID, LPVOID dest, ULONG, LPMAPIPROGRESS, ULONG flags)
{
    // The void pointer is first turned back into the interface it was passed as; the dynamic_cast
    // then checks that it is a folder of this library. Without a destination each message in the
    // list fails.
    FOLDERIF* to = dest ? dynamic_cast<FOLDERIF*>((IMAPIFolder*)dest) : NULL;
    // One failing message does not stop the loop: the others are still handled, and the code of
    // the last failure is returned.
    HRESULT hr = S_OK;
    {
        GUARD g;
        for (ULONG i = 0; list && i < list->cValues; i++) {
            const SBinary& b = list->lpbin[i];
            Journal("CopyMessages %s -> %s flags=%lu", Hex(b.lpb, b.cb).c_str(),
                    to ? to->Obj->Id.c_str() : "?", (unsigned long)flags);
            if (Failing("CopyMessages") || !to) {
                hr = MAPI_E_CALL_FAILED;
                continue;
            }
            OBJ* m = Lookup(b.cb, b.lpb);
            std::vector<OBJ*>& from = Obj->Messages;
            size_t k = 0;
            while (k < from.size() && from[k] != m)
                k++;
            // A known message is not enough; it must be listed in this folder now. Moving the same
            // id a second time from here therefore gives MAPI_E_NOT_FOUND.
            if (!m || k == from.size()) {
                hr = MAPI_E_NOT_FOUND;
                continue;
            }
            // Without MESSAGE_MOVE the same object ends up listed in both folders, sharing one
            // entry id and one set of properties.
            if (flags & MESSAGE_MOVE)
                from.erase(from.begin() + k);
            to->Obj->Messages.push_back(m);
            m->Parent = to->Obj;
        }
    }
    // The change of this folder reaches its sinks as with a real provider, before we return.
    int n;
    // The lock was released at the end of the block above. Were it still held, a callback that
    // uses MAPI would block on it while this thread waits for the callback.
    HANDLE h = Fire(Obj->Id, &n);
    if (h) {
        // The wait is limited, so a callback that itself waits for this thread delays the call by
        // 5 seconds at most. The notification thread then finishes and cleans up alone.
        WaitForSingleObject(h, 5000);
        CloseHandle(h);
    }
    return hr;
}

struct STORESTUBS : PROPOBJ<IMsgStore> {
    MAPI_IMSGSTORE_METHODS(STUB)
};

struct STOREIF : STORESTUBS {
    STDMETHODIMP OpenEntry(ULONG cb, LPENTRYID eid, LPCIID, ULONG flags, ULONG* type, LPUNKNOWN* out) override
    {
        return OpenObject(cb, eid, flags, type, out, Obj);
    }
    STDMETHODIMP GetReceiveFolder(LPTSTR cls, ULONG, ULONG* cb, LPENTRYID* eid, LPTSTR* explicitClass) override
    {
        if (Failing("GetReceiveFolder") || Obj->ReceiveId.empty())
            return MAPI_E_NOT_FOUND;
        Journal("GetReceiveFolder class=%s", cls ? (const char*)cls : "NULL");
        const std::string& id = Obj->ReceiveId;
        // The id is raw bytes without a final NUL, its length in *cb. The caller frees it, and the
        // class text below, as two separate buffers.
        if (Standin_MAPIAllocateBuffer((ULONG)id.size(), (LPVOID*)eid) != S_OK)
            return MAPI_E_NOT_ENOUGH_MEMORY;
        memcpy(*eid, id.data(), id.size());
        *cb = (ULONG)id.size();
        if (explicitClass) {
            Standin_MAPIAllocateBuffer(1, (LPVOID*)explicitClass);
            **(char**)explicitClass = 0;
        }
        return S_OK;
    }
    STDMETHODIMP Advise(ULONG cb, LPENTRYID eid, ULONG mask, LPMAPIADVISESINK sink, ULONG* conn) override
    {
        OBJ* o = Lookup(cb, eid);
        Journal("Advise %s mask=0x%lx", o ? o->Id.c_str() : "?", (unsigned long)mask);
        if (Failing("Advise") || !sink)
            return MAPI_E_CALL_FAILED;
        GUARD g;
        sink->AddRef();
        // The id of the object found is stored, not the bytes passed in. A sink advised with
        // "ST:Mailbox:Inbox" is therefore kept under "FLD:Mailbox:Inbox", the form Fire compares
        // with.
        ADVISE a = {gNextConnection++, sink, o ? o->Id : std::string(), mask};
        gAdvise.push_back(a);
        *conn = a.Connection;
        return S_OK;
    }
    STDMETHODIMP Unadvise(ULONG conn) override
    {
        Journal("Unadvise %lu", (unsigned long)conn);
        // The sink is taken out under the lock but released after it, since the last Release may
        // run the sink's own code.
        IMAPIAdviseSink* sink = NULL;
        {
            GUARD g;
            for (size_t i = 0; i < gAdvise.size(); i++)
                if (gAdvise[i].Connection == conn) {
                    sink = gAdvise[i].Sink;
                    gAdvise.erase(gAdvise.begin() + i);
                    break;
                }
        }
        if (sink)
            sink->Release();
        // Checked after the removal: a simulated failure changes the result, yet the sink is gone
        // all the same.
        if (Failing("Unadvise"))
            return MAPI_E_CALL_FAILED;
        return sink ? S_OK : MAPI_E_NOT_FOUND;
    }
    STDMETHODIMP StoreLogoff(ULONG* flags) override
    {
        Journal("StoreLogoff %s flags=%lu", Obj->Name.c_str(), flags ? (unsigned long)*flags : 0ul);
        return S_OK;
    }
};

HRESULT OpenObject(ULONG cb, LPENTRYID eid, ULONG flags, ULONG* type, LPUNKNOWN* out, OBJ* rootOf)
{
    OBJ* o;
    {
        GUARD g;
        o = (cb == 0 && rootOf) ? rootOf->Root : Lookup(cb, eid);
    }
    // Stores are refused here and opened through OpenMsgStore. Names to make this fail look like
    // "OpenEntry:Inbox" for a folder, or "OpenEntry:msg:Hello" for a message with the subject
    // Hello.
    if (!o || o->Kind == KSTORE || Failing("OpenEntry:" + o->Name)) {
        Journal("OpenEntry %s failed", o ? o->Name.c_str() : Hex(eid, cb).c_str());
        return MAPI_E_NOT_FOUND;
    }
    Journal("OpenEntry %s flags=%lu", o->Name.c_str(), (unsigned long)flags);
    // After this call relative paths resolve against the system directory, which shows up code
    // that depends on the current directory.
    WanderOff();
    if (o->Kind == KFOLDER) {
        FOLDERIF* f = new FOLDERIF;
        f->Obj = o;
        *out = (LPUNKNOWN)(IMAPIFolder*)f;
        if (type)
            *type = MAPI_FOLDER;
    } else {
        MESSAGESTUBS* m = new MESSAGESTUBS;
        m->Obj = o;
        *out = (LPUNKNOWN)(IMessage*)m;
        if (type)
            *type = MAPI_MESSAGE;
    }
    return S_OK;
}

struct SESSIONSTUBS : UNK<IMAPISession> {
    MAPI_IMAPISESSION_METHODS(STUB)
};

struct SESSIONIF : SESSIONSTUBS {
    STDMETHODIMP GetMsgStoresTable(ULONG, LPMAPITABLE* out) override
    {
        if (Failing("GetMsgStoresTable"))
            return MAPI_E_CALL_FAILED;
        TABLEIF* t = new TABLEIF;
        GUARD g;
        t->Rows = gStores;
        *out = t;
        return S_OK;
    }
    STDMETHODIMP OpenMsgStore(ULONG_PTR, ULONG cb, LPENTRYID eid, LPCIID, ULONG flags, LPMDB* out) override
    {
        OBJ* o;
        {
            GUARD g;
            o = Lookup(cb, eid);
        }
        Journal("OpenMsgStore %s flags=%lu", o ? o->Name.c_str() : "<none>", (unsigned long)flags);
        if (Failing("OpenMsgStore") || !o || o->Kind != KSTORE)
            return MAPI_E_NOT_FOUND;
        STOREIF* s = new STOREIF;
        s->Obj = o;
        *out = s;
        return S_OK;
    }
    STDMETHODIMP Logoff(ULONG_PTR, ULONG flags, ULONG) override
    {
        Journal("Logoff flags=%lu", (unsigned long)flags);
        return S_OK;
    }
};

} // namespace

extern "C" {
int StandinMapiAddStore(const char* name, int isDefault);
int StandinMapiAddFolder(const char* store, const char* path, const char* cls);
int StandinMapiSetSpecial(const char* store, const char* receive, const char* wastebasket);
int StandinMapiAddMessage(const char* store, const char* path, const STANDINMESSAGE* m, char* idhex, int idsize);
}

namespace {

// Set once, before the watching thread starts, and not changed afterwards; that is why it is read
// without the lock.
std::string gDropFolder;

// One dropped mail: "Subject: ", "From: " and "To: " lines, an empty line, the body.
void TakeDropped(const std::string& path)
{
    FILE* f = fopen(path.c_str(), "rb");
    // A file that cannot be opened yet stays in the folder and is tried again on the next scan.
    // One that was read is deleted below, so it is not delivered twice.
    if (!f)
        return;
    std::string text;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;)
        text.append(buf, n);
    fclose(f);
    DeleteFileA(path.c_str());
    std::string subject, from, to, body;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // Steps past the line end, or to the end of the text if there is none. After the empty
        // line, this is where the body starts; a file without one leaves an empty body.
        at = end == std::string::npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            break;
        if (line.compare(0, 9, "Subject: ") == 0)
            subject = line.substr(9);
        else if (line.compare(0, 6, "From: ") == 0)
            from = line.substr(6);
        else if (line.compare(0, 4, "To: ") == 0)
            to = line.substr(4);
    }
    body = text.substr(at);
    // Borrows the local strings, which is enough because StandinMapiAddMessage copies the texts.
    // The zeroed last member leaves the message without a creation time.
    STANDINMESSAGE m = {from.c_str(), from.c_str(), to.c_str(), subject.c_str(), body.c_str(), NULL,
                        (unsigned long)text.size(), 0, {}};
    char id[64];
    StandinMapiAddMessage("Mailbox", "Inbox", &m, id, sizeof id);
    Journal("Dropped %s", subject.c_str());
    int n;
    HANDLE h = Fire("FLD:Mailbox:Inbox", &n);
    if (h)
        CloseHandle(h);
}

// Watches the drop folder for "*.msg" files (written elsewhere and renamed there, so each is
// whole): each becomes a message of the Inbox, and the Inbox's sinks hear of it.
DWORD WINAPI DropWatch(LPVOID)
{
    HANDLE change = FindFirstChangeNotificationA(gDropFolder.c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
    for (;;) {
        // The scan comes before the wait, so files already present when the thread starts are
        // delivered without needing a change notice.
        WIN32_FIND_DATAA fd;
        HANDLE find = FindFirstFileA((gDropFolder + "\\*.msg").c_str(), &fd);
        if (find != INVALID_HANDLE_VALUE) {
            do
                TakeDropped(gDropFolder + "\\" + fd.cFileName);
            while (FindNextFileA(find, &fd));
            FindClose(find);
        }
        // The change notice wakes us; the time limit covers a notice missed.
        if (change != INVALID_HANDLE_VALUE) {
            WaitForSingleObject(change, 1000);
            FindNextChangeNotification(change);
        } else {
            Sleep(200);
        }
    }
}

// From "VL_MAPI_DROP", once: the store Mailbox (Inbox receiving, Deleted Items the
// wastebasket), the file "initialized" in the drop folder, and the watch.
void StartDropStore()
{
    static LONG started = 0;
    char dir[MAX_PATH] = "";
    // The exchange is evaluated last, so a call made while the variable is unset does not use up
    // the single start.
    if (!GetEnvironmentVariableA("VL_MAPI_DROP", dir, sizeof dir) || !dir[0] ||
        InterlockedExchange(&started, 1))
        return;
    gDropFolder = dir;
    StandinMapiAddStore("Mailbox", 1);
    // The order matters: a folder needs its store to exist, and the special folders must exist
    // before they can be named.
    StandinMapiAddFolder("Mailbox", "Inbox", "IPF.Note");
    StandinMapiAddFolder("Mailbox", "Deleted Items", "IPF.Note");
    StandinMapiSetSpecial("Mailbox", "Inbox", "Deleted Items");
    // Written once the store is complete, so another program can wait for it. A mail dropped
    // before the watch runs is found by its first scan.
    FILE* f = fopen((gDropFolder + "\\initialized").c_str(), "wb");
    if (f)
        fclose(f);
    // The watch outlives the program's FreeLibrary: the library stays until the process ends.
    HMODULE self;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       (LPCSTR)(void*)DropWatch, &self);
    DWORD tid;
    HANDLE h = CreateThread(NULL, 0, DropWatch, NULL, 0, &tid);
    if (h)
        CloseHandle(h);
}

} // namespace

extern "C" {

HRESULT WINAPI Standin_MAPIInitialize(LPVOID)
{
    Journal("MAPIInitialize");
    // The journal entry comes first, so a failed attempt shows there too; the init count stays as
    // it was.
    if (Failing("MAPIInitialize"))
        return MAPI_E_CALL_FAILED;
    StartDropStore();
    InterlockedIncrement(&gInitCount);
    return S_OK;
}

void WINAPI Standin_MAPIUninitialize()
{
    Journal("MAPIUninitialize");
    InterlockedDecrement(&gInitCount);
}

HRESULT WINAPI Standin_MAPILogonEx(ULONG_PTR, LPSTR profile, LPSTR password, ULONG flags, LPMAPISESSION* out)
{
    // Records whether a password was given, not its text.
    Journal("MAPILogonEx profile=%s password=%s flags=0x%lx", profile ? profile : "NULL",
            password ? "set" : "NULL", (unsigned long)flags);
    WanderOff();
    // The profile can be opened only between MAPIInitialize and its matching MAPIUninitialize,
    // since the count has to be above zero.
    if (gInitCount <= 0)
        return MAPI_E_NOT_INITIALIZED;
    if (Failing("MAPILogonEx"))
        return MAPI_E_LOGON_FAILED;
    *out = new SESSIONIF;
    return S_OK;
}

HRESULT WINAPI Standin_HrAllocAdviseSink(LPNOTIFCALLBACK callback, LPVOID context, LPMAPIADVISESINK* out)
{
    if (Failing("HrAllocAdviseSink"))
        return MAPI_E_CALL_FAILED;
    SINKIF* s = new SINKIF;
    s->Callback = callback;
    s->Context = context;
    *out = s;
    return S_OK;
}

void WINAPI Standin_FreeProws(LPSRowSet rows)
{
    if (!rows)
        return;
    // The rows go first because their pointers lie inside the set. A row whose values could not be
    // allocated holds NULL, which the free accepts.
    for (ULONG i = 0; i < rows->cRows; i++)
        Standin_MAPIFreeBuffer(rows->aRow[i].lpProps);
    Standin_MAPIFreeBuffer(rows);
}

HRESULT WINAPI Standin_HrQueryAllRows(LPMAPITABLE table, LPSPropTagArray tags, LPSRestriction,
                                      LPSSortOrderSet, LONG maxRows, LPSRowSet* out)
{
    if (Failing("HrQueryAllRows"))
        return MAPI_E_CALL_FAILED;
    HRESULT hr;
    // Without tags the table keeps the columns set earlier.
    if (tags && FAILED(hr = table->SetColumns(tags, 0)))
        return hr;
    table->SeekRow(BOOKMARK_BEGINNING, 0, NULL);
    // A limit of 0 or less means all rows.
    return table->QueryRows(maxRows > 0 ? maxRows : 0x7fffffff, 0, out);
}

HRESULT WINAPI Standin_HrGetOneProp(LPMAPIPROP prop, ULONG tag, LPSPropValue* out)
{
    SPropTagArray one = {1, {tag}};
    ULONG n = 0;
    LPSPropValue v = NULL;
    HRESULT hr = prop->GetProps(&one, 0, &n, &v);
    if (FAILED(hr))
        return hr;
    // GetProps reports a missing property as a warning with a PT_ERROR value. Here it becomes a
    // plain failure: the error code is returned, the buffer is freed and *out is not written.
    if (PROP_TYPE(v->ulPropTag) == PT_ERROR) {
        hr = v->Value.err;
        Standin_MAPIFreeBuffer(v);
        return hr;
    }
    *out = v;
    return S_OK;
}

HRESULT WINAPI Standin_WrapCompressedRTFStream(LPSTREAM, ULONG, LPSTREAM*)
{
    return MAPI_E_NO_SUPPORT;
}

// Test controls (standin.h).

void StandinMapiReset()
{
    // The sinks are collected under the lock and released after it, as in Unadvise. The live
    // counters and the init count are not reset, so they still show what a test has left open.
    std::vector<IMAPIAdviseSink*> sinks;
    {
        GUARD g;
        for (ADVISE& a : gAdvise)
            sinks.push_back(a.Sink);
        gAdvise.clear();
        for (OBJ* o : gAll)
            delete o;
        gAll.clear();
        gStores.clear();
        gById.clear();
        gFailing.clear();
        gJournal.clear();
        gMessageCounter = 0;
    }
    for (IMAPIAdviseSink* s : sinks)
        s->Release();
}

int StandinMapiAddStore(const char* name, int isDefault)
{
    GUARD g;
    OBJ* s = NewObj(KSTORE, name, std::string("STORE:") + name);
    SetText(s, PR_DISPLAY_NAME_A, name);
    SetLong(s, PR_RESOURCE_FLAGS, isDefault ? STATUS_DEFAULT_STORE : 0);
    s->Store = s;
    // The root folder has an empty path, so its id ends in a colon: "FLD:Mailbox:" for a store
    // named Mailbox. Top-level folders find their parent under that id.
    OBJ* root = NewObj(KFOLDER, "", std::string("FLD:") + name + ":");
    SetText(root, PR_DISPLAY_NAME_A, "Top of Personal Folders");
    root->Store = s;
    s->Root = root;
    SetBin(s, PR_IPM_SUBTREE_ENTRYID, root->Id);
    gStores.push_back(s);
    return 1;
}

int StandinMapiAddFolder(const char* store, const char* path, const char* cls)
{
    GUARD g;
    OBJ* s = FindStore(store);
    if (!s)
        return 0;
    std::string p = path;
    // "Inbox/Work/Old" has the parent "Inbox/Work" and the display name "Old". "Inbox" has no
    // slash, so its parent path is empty, which means the root. Parents must be added first, or 0
    // is returned.
    size_t slash = p.rfind('/');
    std::string parentPath = slash == std::string::npos ? "" : p.substr(0, slash);
    OBJ* parent = FindFolder(store, parentPath.c_str());
    if (!parent)
        return 0;
    OBJ* f = NewObj(KFOLDER, p, std::string("FLD:") + store + ":" + p);
    SetText(f, PR_DISPLAY_NAME_A, slash == std::string::npos ? path : path + slash + 1);
    SetText(f, PR_CONTAINER_CLASS_A, cls);
    f->Store = s;
    f->Parent = parent;
    parent->Folders.push_back(f);
    return 1;
}

int StandinMapiSetSpecial(const char* store, const char* receive, const char* wastebasket)
{
    GUARD g;
    OBJ* s = FindStore(store);
    if (!s)
        return 0;
    // A NULL name leaves that setting as it was. The receive folder is stored before the
    // wastebasket is looked up, so it stays set even if the second name is unknown and 0 is
    // returned.
    if (receive) {
        OBJ* f = FindFolder(store, receive);
        if (!f)
            return 0;
        s->ReceiveId = f->Id;
    }
    if (wastebasket) {
        OBJ* f = FindFolder(store, wastebasket);
        if (!f)
            return 0;
        SetBin(s, PR_IPM_WASTEBASKET_ENTRYID, f->Id);
    }
    return 1;
}

int StandinMapiAddMessage(const char* store, const char* path, const STANDINMESSAGE* m,
                                                char* idhex, int idsize)
{
    GUARD g;
    OBJ* f = FindFolder(store, path);
    if (!f || !m)
        return 0;
    char id[32];
    // The first message after a reset is "MSG00001". The counter can restart there because the
    // reset also empties the id registry.
    snprintf(id, sizeof(id), "MSG%05d", ++gMessageCounter);
    OBJ* o = NewObj(KMESSAGE, std::string("msg:") + (m->Subject ? m->Subject : ""), id);
    SetText(o, PR_SENDER_NAME_A, m->SenderName);
    SetText(o, PR_SENDER_EMAIL_ADDRESS_A, m->SenderEmail);
    SetText(o, PR_DISPLAY_TO_A, m->DisplayTo);
    SetText(o, PR_SUBJECT_A, m->Subject);
    SetText(o, PR_BODY_A, m->Body);
    SetText(o, PR_TRANSPORT_MESSAGE_HEADERS_A, m->TransportHeaders);
    SetLong(o, PR_MESSAGE_SIZE, (LONG)m->Size);
    SetLong(o, PR_MESSAGE_FLAGS, (LONG)m->Flags);
    // A year of 0 means no creation time was given; the property is then absent rather than zero.
    if (m->Created.wYear) {
        VAL v;
        v.Tag = PR_CREATION_TIME;
        SystemTimeToFileTime(&m->Created, &v.Ft);
        o->Props[v.Tag] = v;
    }
    o->Store = f->Store;
    o->Parent = f;
    f->Messages.push_back(o);
    // "MSG00001" gives the 16 digits 4d53473030303031, so a buffer of at least 17 characters holds
    // the whole id; a shorter one gets it cut.
    if (idhex && idsize > 0)
        snprintf(idhex, idsize, "%s", Hex(id, (ULONG)strlen(id)).c_str());
    return 1;
}

int StandinMapiFolderCount(const char* store, const char* path)
{
    GUARD g;
    OBJ* f = FindFolder(store, path);
    // -1 tells an unknown folder from an empty one, which gives 0.
    return f ? (int)f->Messages.size() : -1;
}

void StandinMapiFail(const char* what)
{
    GUARD g;
    gFailing.insert(what);
}

int StandinMapiNotify()
{
    int n = 0;
    // The empty id selects the sinks of all folders. The count returned is of sinks chosen; their
    // callbacks may still be running.
    HANDLE h = Fire(std::string(), &n);
    if (h)
        CloseHandle(h);
    return n;
}

int StandinMapiJournal(char* out, int size)
{
    GUARD g;
    if (out && size > 0)
        snprintf(out, size, "%s", gJournal.c_str());
    // The full length without the NUL, even when the copy was cut, so a caller can pass NULL first
    // to learn the size it needs.
    return (int)gJournal.size();
}

long StandinMapiLiveBuffers()
{
    return gLiveBuffers;
}

long StandinMapiLiveObjects()
{
    return gLiveObjects;
}

} // extern "C"
