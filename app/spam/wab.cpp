// The address book through the Windows Address Book's own interfaces (IAddrBook, IWABObject,
// the container's contents table and the person entries). Its headers are the toolchain's
// WAB headers, which cannot stand beside the MAPI ones in one unit.
#include "app/spam/wab.h"
#include <wabdefs.h>
#include <wabtags.h>
#include <wabiab.h>
#include <wabapi.h>
#include <stdio.h>
#include <stdlib.h>
#include "lib/core/dllinterface.h"
#include "lib/core/harvo.h"
#include "lib/core/registry.h"

#ifndef HR_FAILED
#define HR_FAILED(hr) FAILED(hr)
#endif

namespace
{
    HMODULE gWabLibrary = NULL;     // one per process, freed only by WAB::UnloadDll

    // Tag holds the property id in its high 16 bits and the type in its low 16. The tags below all
    // end in 001E, the 8-bit string type, which decides the branch GetProperty takes.
    struct PROPERTYNAME
    {
        const char* Name;
        ULONG Tag;
    };
    // "PerosnalPage" is the name callers ask by; it keeps its spelling.
    const PROPERTYNAME kPropertyNames[] = {
        {"Name", 0x3001001E},          {"MiddleName", 0x3A44001E},
        {"Surname", 0x3A11001E},       {"HomeAddress", 0x3A5D001E},
        {"HomePhone", 0x3A09001E},     {"HomeEmail", 0x3003001E},
        {"Fax", 0x3A25001E},           {"CellPhone", 0x3A1C001E},
        {"PerosnalPage", 0x3A50001E},  {"Comment", 0x3004001E},
        {"Title", 0x3A17001E},         {"BusinessPhone", 0x3A08001E},
        {"CompanyName", 0x3A16001E},   {"BusinessAddress", 0x3A29001E},
        {"BusinessFax", 0x3A24001E},   {"OfficeLocation", 0x3A19001E},
        {"Department", 0x3A18001E},    {"City", 0x3A27001E},
        {"Province", 0x3A28001E},      {"Postal", 0x3A2A001E},
        {"Country", 0x3A26001E},       {"CompanyURL", 0x3A51001E},
    };

    // Accepts "\\server\..." and a drive letter with colon and slash. "C:wab32.dll" is refused,
    // because it depends on the current folder of that drive. The | 0x20 folds capitals to small
    // letters for the range test.
    int IsFullPath(const STRING& path)
    {
        const char* p = path;
        if (!p || path.Length() < 3)
            return 0;
        if (p[0] == '\\' && p[1] == '\\')
            return 1;
        return ((p[0] | 0x20) >= 'a' && (p[0] | 0x20) <= 'z') && p[1] == ':' &&
               (p[2] == '\\' || p[2] == '/');
    }
}

STRING WAB::LibraryPath()
{
    STRING path("");
    REGISTRY key(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\WAB", "DLLPath", REGISTRY::MODE_READ);
    STRING value = key.Read("");
    if (value.Length() > 0) {
        char expanded[MAX_PATH * 2];
        // On success n counts the closing zero too, so n equal to the buffer size still fits. When
        // the expansion fails or is too long, value keeps its raw text; one that starts with "%"
        // then fails IsFullPath and the system folder is used.
        DWORD n = ExpandEnvironmentStringsA(value, expanded, sizeof expanded);
        if (n > 0 && n <= sizeof expanded)
            value = expanded;
        value.Strip('B', " \t");
        if (IsFullPath(value))
            path = value;
    }
    if (path.Length() == 0) {
        char system[MAX_PATH];
        // Here n leaves out the closing zero on success and is the needed size when the buffer is
        // too small, hence the strict "<". If this fails as well, the path stays empty.
        UINT n = GetSystemDirectoryA(system, sizeof system);
        if (n > 0 && n < sizeof system) {
            path = system;
            path += "\\WAB32.DLL";
        }
    }
    return path;
}

// Loads the library if no earlier object did, opens the book and fills the property table. A
// failure doesn't stop the construction: the table is filled in either case, and Opened tells Load
// whether there is a book to read.
WAB::WAB(const char* file)
    : Opened(0), FileName(file ? file : ""), pWABOpen(NULL), pAddrBook(NULL), pWABObject(NULL),
      pProps(NULL), PropCount(0), pEntryId(NULL), EntryIdSize(0)
{
    logit("WAB::WAB(%s)\n", (const char*)FileName);
    // A failed load leaves the handle NULL, so the next WAB object tries again.
    if (!gWabLibrary) {
        STRING path = LibraryPath();
        gWabLibrary = DLLINTERFACE::Load(path);
        logit("WAB::WAB library %s %s\n", SafeStr(path, "path"), gWabLibrary ? "loaded" : "missing");
    }
    LPWABOPEN open = NULL;
    if (gWabLibrary && DLLINTERFACE::Bind(gWabLibrary, open, "WABOpen")) {
        pWABOpen = (void*)open;
        WAB_PARAM param;
        ZeroMemory(&param, sizeof param);
        param.cbSize = 16;      // the Windows 98 form: size, window, file name, flags
        param.hwnd = NULL;
        param.szFileName = FileName.Length() > 0 ? (LPSTR)(const char*)FileName : NULL;
        param.ulFlags = 0;
        LPADRBOOK book = NULL;
        LPWABOBJECT object = NULL;
        HRESULT hr = open(&book, &object, &param, 0);
        // Success needs both interfaces. Half a result is released here, so the members hold
        // either both pointers or neither, and LoadWABContents can use them without tests once
        // Opened is 1.
        if (hr == S_OK && book && object) {
            pAddrBook = book;
            pWABObject = object;
            Opened = 1;
        } else {
            logit("WAB::WAB WABOpen failed %08lx\n", (unsigned long)hr);
            if (book)
                book->Release();
            if (object)
                object->Release();
        }
    }
    // Tags are stored as decimal text, which GetProperty reads back with base 10: 0x3001001E
    // becomes "805371934".
    for (const PROPERTYNAME& p : kPropertyNames) {
        STRING tag;
        tag.Format("%lu", (unsigned long)p.Tag);
        PropertyNames.SetValue(p.Name, tag);
    }
    // Closed only after the loop has entered the names, which need an open table.
    PropertyNames.AllowNewNames(0);
    logit("WAB::WAB done\n");
}

// The order matters: the property array is given back through pWABObject, so it must go before
// that interface is released. The entry id came from LocalAlloc and goes to LocalFree instead. The
// library stays loaded for other WAB objects.
WAB::~WAB()
{
    logit("WAB::~WAB\n");
    if (pEntryId)
        LocalFree(pEntryId);
    pEntryId = NULL;
    if (pProps && pWABObject)
        pWABObject->FreeBuffer(pProps);
    pProps = NULL;
    if (pAddrBook)
        pAddrBook->Release();
    if (pWABObject)
        pWABObject->Release();
    pAddrBook = NULL;
    pWABObject = NULL;
    logit("WAB::~WAB done\n");
}

// Call it when no WAB object is left: their interface pointers lead into the library's code, and
// the destructor still calls through them. Clearing the handle lets a later constructor load the
// library again.
void WAB::UnloadDll()
{
    if (gWabLibrary) {
        FreeLibrary(gWabLibrary);
        gWabLibrary = NULL;
    }
}

int WAB::Load()
{
    logit("WAB::Load\n");
    int rc = Opened ? LoadWABContents() : 0;
    logit("WAB::Load returns %d\n", rc);
    return rc;
}

int WAB::NumEntries()
{
    Entries.Lock();
    int n = Entries.NumItems();
    Entries.Unlock();
    return n;
}

// The entry is copied under the lock, so the caller holds no pointer into an array that may grow
// or move.
WABENTRY WAB::GetEntry(int i)
{
    WABENTRY copy;
    Entries.Lock();
    WABENTRY* e = Entries.Get(i);
    if (e)
        copy = *e;
    Entries.Unlock();
    return copy;
}

// Goes from the personal address book's entry id to its container, to the contents table, to one
// row at a time, and opens each person for the e-mail address. hr carries the state: a step runs
// only if the ones before it succeeded, and the releases at the end run in every case. Load's test
// of Opened must come first, as pAddrBook is used unchecked.
int WAB::LoadWABContents()
{
    logit("WAB::LoadWABContents\n");
    ULONG cbPab = 0;
    LPENTRYID pab = NULL;
    ULONG type = 0;
    LPABCONT container = NULL;
    HRESULT hr = pAddrBook->GetPAB(&cbPab, &pab);
    if (!HR_FAILED(hr))
        hr = pAddrBook->OpenEntry(cbPab, pab, NULL, 0, &type, (LPUNKNOWN*)&container);
    if (pab)
        pWABObject->FreeBuffer(pab);
    // A success code without an object is turned into a failure, so the next step cannot call
    // through NULL.
    if (!HR_FAILED(hr) && !container)
        hr = E_FAIL;

    LPMAPITABLE table = NULL;
    if (!HR_FAILED(hr))
        hr = container->GetContentsTable(0, &table);
    if (!HR_FAILED(hr) && !table)
        hr = E_FAIL;
    if (!HR_FAILED(hr)) {
        SizedSPropTagArray(3, columns) = {3, {PR_DISPLAY_NAME_A, PR_ENTRYID, PR_OBJECT_TYPE}};
        hr = table->SetColumns((LPSPropTagArray)&columns, 0);
    }
    if (!HR_FAILED(hr))
        hr = table->SeekRow(BOOKMARK_BEGINNING, 0, NULL);

    // An empty row set is the normal end and leaves hr a success, so the result is 1. A failing
    // QueryRows gives 0, but the entries added up to then stay in the list.
    while (!HR_FAILED(hr)) {
        LPSRowSet rows = NULL;
        hr = table->QueryRows(1, 0, &rows);
        if (HR_FAILED(hr) || !rows)
            break;
        if (rows->cRows == 0) {
            pWABObject->FreeBuffer(rows);
            break;
        }
        SRow& row = rows->aRow[0];
        const SPropValue* name = NULL;
        const SPropValue* id = NULL;
        const SPropValue* kind = NULL;
        // Columns are found by tag, not by position: a value the row lacks comes back with an
        // error type in its tag, matches none of these and leaves its pointer NULL.
        for (ULONG c = 0; c < row.cValues; c++) {
            const SPropValue& v = row.lpProps[c];
            if (v.ulPropTag == PR_DISPLAY_NAME_A)
                name = &v;
            else if (v.ulPropTag == PR_ENTRYID)
                id = &v;
            else if (v.ulPropTag == PR_OBJECT_TYPE)
                kind = &v;
        }
        // Other kinds of row, such as distribution lists, are passed over.
        if (kind && kind->Value.l == MAPI_MAILUSER) {
            WABENTRY entry;
            entry.Name = name && name->Value.lpszA ? name->Value.lpszA : "";
            entry.Email = "";
            ULONG size = id ? id->Value.bin.cb : 0;
            // The buffer is kept while the id size stays the same and replaced when it changes;
            // after a failed allocation the size is set to 0, so pointer and size agree.
            if (pEntryId && EntryIdSize != size) {
                LocalFree(pEntryId);
                pEntryId = NULL;
            }
            if (!pEntryId && size > 0)
                pEntryId = LocalAlloc(LPTR, size);
            EntryIdSize = pEntryId ? size : 0;
            if (pEntryId && id)
                memcpy(pEntryId, id->Value.bin.lpb, size);
            LPMAILUSER person = NULL;
            ULONG personType = 0;
            HRESULT open = pAddrBook->OpenEntry(EntryIdSize, (LPENTRYID)pEntryId, NULL, 0,
                                                &personType, (LPUNKNOWN*)&person);
            if (HR_FAILED(open) || !person) {
                // The person is still added below, with the display name and an empty Email.
                ASSERTION_QUIET(!HR_FAILED(open) && person, "!HR_FAILED(hr)", "wab.cpp",
                                entry.Name);
            } else {
                // The previous person's array is freed only now, not after its use, so that
                // GetProperty can still read the last person after Load has ended.
                if (pProps) {
                    HRESULT freed = pWABObject->FreeBuffer(pProps);
                    ASSERTION_QUIET(!HR_FAILED(freed), "!HR_FAILED(hr)", "wab.cpp", "FreeBuffer");
                    pProps = NULL;
                    PropCount = 0;
                }
                ULONG count = 0;
                LPSPropValue props = NULL;
                // NULL asks for all properties. Some of them may be unreadable, which MAPI reports
                // as a warning, so the test is for failure and not for S_OK.
                if (!HR_FAILED(person->GetProps(NULL, 0, &count, &props)) && props) {
                    pProps = props;
                    PropCount = count;
                }
                person->Release();
                // GetProperty reads pProps, so this must follow the assignment above; if GetProps
                // failed, pProps is NULL and the text is empty.
                entry.Email = GetProperty("HomeEmail");
            }
            Entries.Add(entry);
        }
        // Each row's property array is an allocation of its own and must go before the row set
        // that points to it. name, id and kind point into these arrays and end here; entry holds
        // copies.
        for (ULONG r = 0; r < rows->cRows; r++)
            pWABObject->FreeBuffer(rows->aRow[r].lpProps);
        pWABObject->FreeBuffer(rows);
    }
    if (table)
        table->Release();
    if (container)
        container->Release();
    int ok = HR_FAILED(hr) ? 0 : 1;
    logit("WAB::LoadWABContents returns %d items, %d\n", NumEntries(), ok);
    return ok;
}

// Turns the name into its tag and searches the array that LoadWABContents left in pProps. The
// whole tag must match, type included. A property the person lacks gives an empty text, as does a
// call before any person was read.
STRING WAB::GetProperty(const char* name)
{
    PropertyNames.Names.Lock();
    int known = PropertyNames.Exists(name);
    PropertyNames.Names.Unlock();
    ASSERTION(known, "!this->LockTable", "wab.cpp", name);
    ULONG tag = known ? (ULONG)strtoul(PropertyNames.Value(name), NULL, 10) : 0;
    STRING text("");
    const SPropValue* props = (const SPropValue*)pProps;
    for (ULONG i = 0; props && i < PropCount; i++) {
        const SPropValue& v = props[i];
        if (v.ulPropTag != tag)
            continue;
        // With the tags of kPropertyNames the PT_STRING8 branch is the one that runs.
        switch (PROP_TYPE(tag)) {
        case PT_I2:
        case PT_LONG:
        case PT_R4:
        case PT_DOUBLE:
        case PT_BOOLEAN:
            text.Format("%ld", (long)v.Value.l);
            break;
        case PT_STRING8:
            text = v.Value.lpszA ? v.Value.lpszA : "";
            break;
        case PT_BINARY:
            text = "Binary data";
            break;
        // Each value gets its own line end, the last one too: "a" and "b" give "a\r\nb\r\n".
        case PT_MV_STRING8:
            for (ULONG k = 0; k < v.Value.MVszA.cValues; k++) {
                const char* s = v.Value.MVszA.lppszA[k];
                text += s ? s : "";
                text += "\r\n";
            }
            break;
        default:
            break;
        }
        // Leaves the loop at the first property with the tag.
        break;
    }
    return text;
}
