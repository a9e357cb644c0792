// WAB: the personal address book of the Windows Address Book, read through its library WAB32:
// the display name and e-mail address of every person entry. The library is loaded by its
// full path only: the default value of HKLM "Software\Microsoft\WAB\DLLPath" when it names a
// full path, else "WAB32.DLL" in the system folder; never by a bare name from the current
// folder. One library handle serves the whole process until UnloadDll. Without the library,
// without "WABOpen", or when WABOpen fails, Opened stays 0 and Load gives 0.
#pragma once
#include <windows.h>
#include "lib/core/dynarray.h"
#include "lib/core/hash.h"
#include "lib/core/strings.h"

struct WABENTRY
{
    STRING Name;    // display name
    STRING Email;   // "HomeEmail" of the person entry; empty when it has none or cannot be opened
};

class WAB
{
public:
    // file: the address-book file, NULL or empty for the user's default address book.
    explicit WAB(const char* file = NULL);
    ~WAB();

    // 1 when the contents were read; 0 when the book is not open or reading failed.
    int Load();
    int NumEntries();
    // A copy of entry i (from 0); outside the list the array's assertions report it and an
    // empty entry comes back.
    WABENTRY GetEntry(int i);
    // The text of a property, by its name in the property-name table, of the person entry
    // read last; a name not in the table fails "!this->LockTable" and gives an empty text.
    STRING GetProperty(const char* name);
    // Frees the process's library when it is loaded; nothing otherwise.
    static void UnloadDll();
    // The full path the library is loaded from (registered value, else the system folder).
    static STRING LibraryPath();

    int Opened;             // 1 after WABOpen succeeded
    HASH PropertyNames;     // property name -> MAPI tag as "%lu"

    WAB(const WAB&) = delete;
    WAB& operator=(const WAB&) = delete;

private:
    int LoadWABContents();

    STRING FileName;
    void* pWABOpen;                 // the library's WABOpen
    struct IAddrBook* pAddrBook;
    struct IWABObject* pWABObject;
    void* pProps;                   // SPropValue array of the person read last
    ULONG PropCount;
    void* pEntryId;                 // copy of that person's entry id (LocalAlloc)
    ULONG EntryIdSize;
    DYNARRAY<WABENTRY> Entries{128, 64};
};
