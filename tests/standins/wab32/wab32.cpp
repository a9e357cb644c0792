// Stand-in WAB32 for the tests (Wine has no address book): WABOpen and a fixed personal
// address book behind the toolchain's own declarations of IAddrBook, IWABObject, the
// container, its contents table and the person entries, so every slot lies where the real
// library has it. It serves its book only while the environment holds VL_WABFIXTURE=1;
// otherwise WABOpen fails, as an address book that cannot be opened. The fixture: two
// persons, a distribution list, a person whose address is only Unicode, and a person whose
// entry cannot be opened. VlWabLive gives the buffers and objects still alive.
#include <windows.h>
#include <wabdefs.h>
#include <wabtags.h>
#include <wabiab.h>
#include <wabapi.h>
#include <wabcode.h>
#include <string.h>
#include <string>
#include <vector>

// WABOpen hands out an address book and a buffer object. The address book gives the container's
// entry id, OpenEntry turns that id into the container, and its table lists the rows of kBook. A
// row's entry id goes back to OpenEntry, which yields a person whose GetProps returns all
// properties at once. Entry ids carry the index into kBook, which ties table and persons together.
// Buffers and objects are counted as they come and go, so a test can compare the counts before and
// after.
#define EXPORT extern "C" __declspec(dllexport)
// Pasted by the toolchain's method-list macros as the body of each interface method. The classes
// derived from the *STUB types override the methods that are served; the rest answer E_NOTIMPL.
#define STUB { return E_NOTIMPL; }

namespace {

// Counts base buffers only; a chained block belongs to its base and is not counted.
volatile LONG gBuffers = 0;
volatile LONG gObjects = 0;

// MAPI buffers: AllocateMore chains a block to its base; FreeBuffer of the base frees all.
struct BLOCK
{
    // kMagic on a base, kMagic + 1 on a chained block, 0 once Free has accepted it.
    DWORD Magic;
    BLOCK* More;
};
const DWORD kMagic = 0x57414231;

// Returns zeroed memory just behind a BLOCK header. A non-NULL base must itself have come from
// here, because its header is found by stepping back one BLOCK.
void* Allocate(ULONG size, void* base)
{
    BLOCK* b = (BLOCK*)calloc(1, sizeof(BLOCK) + size + 8);
    if (!b)
        return NULL;
    b->Magic = kMagic;
    if (base) {
        BLOCK* owner = (BLOCK*)base - 1;
        // The new block goes in directly behind its owner. This also works when base is a chained
        // block, since all blocks of one buffer share a single list.
        b->More = owner->More;
        owner->More = b;
        b->Magic = kMagic + 1;
    } else {
        InterlockedIncrement(&gBuffers);
    }
    return b + 1;
}

HRESULT Free(void* p)
{
    if (!p)
        return S_OK;
    BLOCK* b = (BLOCK*)p - 1;
    // Chained blocks carry a different mark and are refused, as freeing one alone would leave a
    // dangling link in the list of its base.
    if (b->Magic != kMagic)
        return E_INVALIDARG;
    b->Magic = 0;
    while (b) {
        // The link must be read before its block is freed.
        BLOCK* next = b->More;
        free(b);
        b = next;
    }
    InterlockedDecrement(&gBuffers);
    return S_OK;
}

char* CopyText(const char* s, void* base)
{
    char* p = (char*)Allocate((ULONG)strlen(s) + 1, base);
    strcpy(p, s);
    return p;
}

struct PERSON
{
    const char* Name;
    ULONG Type;             // MAPI_MAILUSER or MAPI_DISTLIST
    const char* Email;      // PT_STRING8, or NULL
    const wchar_t* EmailW;  // PT_UNICODE, or NULL
    const char* HomeFax;
    const char* BusinessFax;
    // False keeps the person in the contents table but makes OpenEntry fail for it.
    bool Opens;
};

// The position of a person is its entry number, so reordering the rows changes the entry ids.
const PERSON kBook[] = {
    {"Bob Stone", MAPI_MAILUSER, "bob.stone@friends.example.net", NULL, NULL, NULL, true},
    {"Chess club", MAPI_DISTLIST, "club@lists.example.org", NULL, NULL, NULL, true},
    {"Uma Wide", MAPI_MAILUSER, NULL, L"uma@wide.example.org", NULL, NULL, true},
    {"Broken Entry", MAPI_MAILUSER, "broken@mail.example.org", NULL, NULL, NULL, false},
    {"Ann Lee", MAPI_MAILUSER, "ann.lee@mail.example.org", NULL, "+1 555 0101", "+1 555 0199",
     true},
};
const int kBookSize = sizeof kBook / sizeof kBook[0];
// Must stay at or above kBookSize, or the container's id would collide with a person's.
const ULONG kPabId = 1000;

// Entry ids: four flag bytes, then the number of the entry (kPabId for the container).
ULONG EntryNumber(ULONG cb, LPENTRYID id)
{
    // Ids are exactly 8 bytes. The failure value is larger than any index, so OpenEntry rejects it
    // with its ordinary range check.
    if (!id || cb != 8)
        return (ULONG)-1;
    ULONG n;
    memcpy(&n, id->ab, 4);
    return n;
}

// Only the number is written; the flag bytes stay zero from Allocate. Uma Wide, at index 2, gets
// 00 00 00 00 02 00 00 00.
void MakeEntryId(ULONG n, SBinary& bin, void* base)
{
    bin.cb = 8;
    bin.lpb = (LPBYTE)Allocate(8, base);
    memcpy(bin.lpb + 4, &n, 4);
}

// Every property of a person, in one buffer.
ULONG PersonProps(int i, LPSPropValue* out)
{
    const PERSON& p = kBook[i];
    // A property without a value is left out, not reported as an error. Bob Stone thus has four
    // properties (type, name, address, entry id) and Ann Lee six, with her two fax numbers.
    const struct { ULONG Tag; bool Present; } tags[] = {
        {PR_OBJECT_TYPE, true},
        {PR_DISPLAY_NAME_A, true},
        {PR_EMAIL_ADDRESS_A, p.Email != NULL},
        {PR_EMAIL_ADDRESS_W, p.EmailW != NULL},
        {PR_HOME_FAX_NUMBER_A, p.HomeFax != NULL},
        {PR_BUSINESS_FAX_NUMBER_A, p.BusinessFax != NULL},
        {PR_ENTRYID, true}};
    std::vector<SPropValue> v;
    for (const auto& t : tags) {
        SPropValue x;
        memset(&x, 0, sizeof x);
        x.ulPropTag = t.Tag;
        x.Value.l = t.Tag == PR_OBJECT_TYPE ? (LONG)p.Type : 0;
        if (t.Present)
            v.push_back(x);
    }
    // The number of properties is settled first because this array is the base that the texts and
    // the entry id are chained to; one Free of it releases them all.
    LPSPropValue props = (LPSPropValue)Allocate((ULONG)(v.size() * sizeof(SPropValue)), NULL);
    for (size_t k = 0; k < v.size(); k++) {
        props[k] = v[k];
        switch (v[k].ulPropTag) {
        case PR_DISPLAY_NAME_A: props[k].Value.lpszA = CopyText(p.Name, props); break;
        case PR_EMAIL_ADDRESS_A: props[k].Value.lpszA = CopyText(p.Email, props); break;
        case PR_HOME_FAX_NUMBER_A: props[k].Value.lpszA = CopyText(p.HomeFax, props); break;
        case PR_BUSINESS_FAX_NUMBER_A:
            props[k].Value.lpszA = CopyText(p.BusinessFax, props);
            break;
        case PR_EMAIL_ADDRESS_W: {
            // A size in bytes, terminator included.
            size_t n = (wcslen(p.EmailW) + 1) * sizeof(wchar_t);
            props[k].Value.lpszW = (LPWSTR)Allocate((ULONG)n, props);
            memcpy(props[k].Value.lpszW, p.EmailW, n);
            break;
        }
        case PR_ENTRYID: MakeEntryId((ULONG)i, props[k].Value.bin, props); break;
        default: break;
        }
    }
    *out = props;
    return (ULONG)v.size();
}

// Adds reference counting and the live-object count to an interface stub. A new object starts with
// one reference, owned by whoever receives it.
template <class BASE>
struct OBJECT : BASE
{
    LONG Refs = 1;
    OBJECT() { InterlockedIncrement(&gObjects); }
    // Must be virtual: Release deletes through OBJECT, and the derived part, such as the column
    // list of TABLE, has to be destroyed too.
    virtual ~OBJECT() { InterlockedDecrement(&gObjects); }
    STDMETHODIMP QueryInterface(REFIID, LPVOID* out) override
    {
        *out = NULL;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return (ULONG)InterlockedIncrement(&Refs); }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The count is kept in a local because Refs is gone after the delete.
        LONG n = InterlockedDecrement(&Refs);
        if (n == 0)
            delete this;
        return (ULONG)n;
    }
};

struct MAILUSERSTUB : IMailUser
{
    MAPI_IMAPIPROP_METHODS(STUB)
};

struct MAILUSER : OBJECT<MAILUSERSTUB>
{
    int Index;
    explicit MAILUSER(int i) : Index(i) {}
    STDMETHODIMP GetProps(LPSPropTagArray tags, ULONG, ULONG* count, LPSPropValue* props) override
    {
        // Only a request for all properties is served; a tag list is refused.
        if (tags)
            return E_NOTIMPL;
        *count = PersonProps(Index, props);
        return S_OK;
    }
};

struct TABLESTUB : IMAPITable
{
    MAPI_IMAPITABLE_METHODS(STUB)
};

struct TABLE : OBJECT<TABLESTUB>
{
    std::vector<ULONG> Columns{PR_ENTRYID, PR_DISPLAY_NAME_A, PR_OBJECT_TYPE};
    // Next row to deliver, set by SeekRow and advanced by QueryRows; kBookSize means the end.
    int Row = 0;
    STDMETHODIMP SetColumns(LPSPropTagArray tags, ULONG) override
    {
        if (!tags)
            return E_INVALIDARG;
        Columns.assign(tags->aulPropTag, tags->aulPropTag + tags->cValues);
        return S_OK;
    }
    STDMETHODIMP SeekRow(BOOKMARK mark, LONG count, LONG* sought) override
    {
        if (mark != BOOKMARK_BEGINNING)
            return E_NOTIMPL;
        // Clamped to the table: with five persons, a count of 9 gives row 5 and a negative one
        // gives row 0.
        Row = count < 0 ? 0 : (count > kBookSize ? kBookSize : (int)count);
        if (sought)
            *sought = Row;
        return S_OK;
    }
    STDMETHODIMP QueryRows(LONG count, ULONG, LPSRowSet* out) override
    {
        int n = 0;
        // Stops at the end of the book: from row 3 a count of 10 yields 2 rows. At the end, or for
        // a negative count, the caller gets an empty row set and S_OK.
        while (n < count && Row + n < kBookSize)
            n++;
        LPSRowSet rows = (LPSRowSet)Allocate(sizeof(SRowSet) + (n + 1) * sizeof(SRow), NULL);
        rows->cRows = (ULONG)n;
        for (int r = 0; r < n; r++) {
            const PERSON& p = kBook[Row + r];
            SRow& row = rows->aRow[r];
            row.cValues = (ULONG)Columns.size();
            // Each row's properties are a base buffer of their own, so the caller frees every row
            // and then the set; two rows make three counted buffers.
            row.lpProps = (LPSPropValue)Allocate(row.cValues * sizeof(SPropValue), NULL);
            for (ULONG c = 0; c < row.cValues; c++) {
                SPropValue& v = row.lpProps[c];
                v.ulPropTag = Columns[c];
                if (Columns[c] == PR_DISPLAY_NAME_A)
                    v.Value.lpszA = CopyText(p.Name, row.lpProps);
                else if (Columns[c] == PR_OBJECT_TYPE)
                    v.Value.l = (LONG)p.Type;
                else if (Columns[c] == PR_ENTRYID)
                    MakeEntryId((ULONG)(Row + r), v.Value.bin, row.lpProps);
                else {
                    // Any other column, the e-mail address included, keeps its property id but
                    // turns into an error value. Callers must open the entry to read the address.
                    v.ulPropTag = PROP_TAG(PT_ERROR, PROP_ID(Columns[c]));
                    v.Value.err = MAPI_E_NOT_FOUND;
                }
            }
        }
        Row += n;
        *out = rows;
        return S_OK;
    }
};

struct CONTAINERSTUB : IABContainer
{
    MAPI_IMAPIPROP_METHODS(STUB)
    MAPI_IMAPICONTAINER_METHODS(STUB)
    MAPI_IABCONTAINER_METHODS(STUB)
};

struct CONTAINER : OBJECT<CONTAINERSTUB>
{
    STDMETHODIMP GetContentsTable(ULONG, LPMAPITABLE* table) override
    {
        *table = new TABLE;
        return S_OK;
    }
};

struct ADDRBOOKSTUB : IAddrBook
{
    MAPI_IMAPIPROP_METHODS(STUB)
    MAPI_IADDRBOOK_METHODS(STUB)
};

struct ADDRBOOK : OBJECT<ADDRBOOKSTUB>
{
    STDMETHODIMP GetPAB(ULONG* cb, LPENTRYID* id) override
    {
        SBinary bin;
        // Made without a base, so the caller owns the id and frees it through FreeBuffer.
        MakeEntryId(kPabId, bin, NULL);
        *cb = bin.cb;
        *id = (LPENTRYID)bin.lpb;
        return S_OK;
    }
    // The requested interface and the flags are ignored; the kind of object depends on the entry
    // number alone.
    STDMETHODIMP OpenEntry(ULONG cb, LPENTRYID id, LPCIID, ULONG, ULONG* type,
                           LPUNKNOWN* out) override
    {
        *out = NULL;
        ULONG n = EntryNumber(cb, id);
        if (n == kPabId) {
            *type = MAPI_ABCONT;
            *out = (LPUNKNOWN) static_cast<IABContainer*>(new CONTAINER);
            return S_OK;
        }
        // The range test must come first, as it keeps the index into kBook valid; it also catches
        // malformed ids.
        if (n >= (ULONG)kBookSize || !kBook[n].Opens)
            return MAPI_E_NOT_FOUND;
        *type = kBook[n].Type;
        *out = (LPUNKNOWN) static_cast<IMailUser*>(new MAILUSER((int)n));
        return S_OK;
    }
};

struct WABOBJECTSTUB : IWABObject
{
    WAB_IWABOBJECT_METHODS(STUB)
};

struct WABOBJECT : OBJECT<WABOBJECTSTUB>
{
    STDMETHODIMP AllocateBuffer(ULONG size, LPVOID* out) override
    {
        *out = Allocate(size, NULL);
        return *out ? S_OK : MAPI_E_NOT_ENOUGH_MEMORY;
    }
    // A NULL base is refused here, because Allocate would otherwise make an independent buffer
    // that no base frees.
    STDMETHODIMP AllocateMore(ULONG size, LPVOID base, LPVOID* out) override
    {
        *out = base ? Allocate(size, base) : NULL;
        return *out ? S_OK : MAPI_E_NOT_ENOUGH_MEMORY;
    }
    STDMETHODIMP FreeBuffer(LPVOID p) override { return Free(p); }
};

} // namespace

// Both outputs are NULL after any failure past the first check. On success each object carries its
// own reference, so the caller releases both.
EXPORT HRESULT WINAPI WABOpen(LPADRBOOK* book, LPWABOBJECT* object, LPWAB_PARAM param, DWORD)
{
    if (!book || !object)
        return E_INVALIDARG;
    *book = NULL;
    *object = NULL;
    // Stays empty when the variable is unset, which then counts as switched off.
    char on[8] = "";
    GetEnvironmentVariableA("VL_WABFIXTURE", on, sizeof on);
    if (strcmp(on, "1") != 0)
        return MAPI_E_NOT_FOUND;
    // The parameter block is optional; its size is checked only when one is passed.
    if (param && param->cbSize < 16)
        return E_INVALIDARG;
    *book = new ADDRBOOK;
    *object = new WABOBJECT;
    return S_OK;
}

// Buffers and objects not yet freed or released.
EXPORT void VlWabLive(LONG* buffers, LONG* objects)
{
    *buffers = gBuffers;
    *objects = gObjects;
}
