// MAPICLASS: Extended MAPI access to the local mail program. Binds "MAPI32" by name at run
// time and logs on to the default profile, sharing a running session; when the library, an
// entry point or a step is missing the object is simply not up and running (nothing shown).
// Reads the default store's inbox as mail header records and moves messages to the
// wastebasket or to a mail folder found by the folder walk (mapimisc.cpp).
// No lock of its own: the three lists lock themselves; the working-directory save and
// restore around MAPI calls act on the whole process.
#pragma once
#include <windows.h>
#include <mapix.h>
#include <mapidefs.h>
#include <mapiutil.h>
#include "lib/core/strings.h"
#include "lib/core/dynarray.h"

struct MAPIMDBRECORD
{
    char DisplayName[256];      // PR_DISPLAY_NAME, cut to 255 characters
    STRING EntryId;             // raw bytes
    int IsDefault;              // STATUS_DEFAULT_STORE of PR_RESOURCE_FLAGS
};

struct MAPIFOLDERRECORD
{
    int StoreIndex;             // into the message-store list
    char Path[256];             // "Inbox/Spam", cut to 255 characters
    STRING EntryId;             // long-term entry id, raw bytes
};

// Held by its user from GetInboxMessages to ReleaseInboxMessages.
struct MAPIINBOXLIST
{
    STRING SavedDir;            // set back by ReleaseInboxMessages
    IMAPIFolder* Folder = NULL;
    IMAPITable* Table = NULL;
    SRowSet* Rows = NULL;
};

// MAPI's notification callback form; context comes back unchanged.
typedef ULONG(WINAPI* MAPINOTIFYCALLBACK)(void* context, ULONG count, NOTIFICATION* notifications);

class MAPICLASS
{
public:
    // The entry points as the toolchain declares them.
    typedef decltype(MAPIInitialize)* MAPIINITIALIZEFN;
    typedef decltype(MAPIUninitialize)* MAPIUNINITIALIZEFN;
    typedef decltype(MAPILogonEx)* MAPILOGONEXFN;
    typedef decltype(HrAllocAdviseSink)* HRALLOCADVISESINKFN;
    typedef decltype(FreeProws)* FREEPROWSFN;
    typedef decltype(HrQueryAllRows)* HRQUERYALLROWSFN;
    typedef decltype(MAPIAllocateBuffer)* MAPIALLOCATEBUFFERFN;
    typedef decltype(MAPIFreeBuffer)* MAPIFREEBUFFERFN;
    typedef decltype(HrGetOneProp)* HRGETONEPROPFN;
    typedef decltype(WrapCompressedRTFStream)* WRAPCOMPRESSEDRTFSTREAMFN;

    MAPIINITIALIZEFN pMAPIInitialize;
    MAPIUNINITIALIZEFN pMAPIUninitialize;
    MAPILOGONEXFN pMAPILogonEx;
    HRALLOCADVISESINKFN pHrAllocAdviseSink;
    FREEPROWSFN pFreeProws;
    HRQUERYALLROWSFN pHrQueryAllRows;
    MAPIALLOCATEBUFFERFN pMAPIAllocateBuffer;
    MAPIFREEBUFFERFN pMAPIFreeBuffer;
    HRGETONEPROPFN pHrGetOneProp;
    WRAPCOMPRESSEDRTFSTREAMFN pWrapCompressedRTFStream;   // bound, never called
    HMODULE hMapi;
    IMAPISession* Session;
    IMAPITable* StoresTable;
    IMsgStore* MDBMainObject;       // the default store while the inbox is open
    ULONG cbInboxEntryId;
    ENTRYID* pInboxEntryId;
    int bUpAndRunning;
    int bInboxOpen;
    ULONG ulAdviseConnection;       // 0 when none
    DYNARRAY<MAPIMDBRECORD>* pStores;
    DYNARRAY<MAPIFOLDERRECORD>* pContactFolders;
    DYNARRAY<MAPIFOLDERRECORD>* pMailFolders;
    int bInitialized;               // MAPIInitialize succeeded

    MAPICLASS();
    ~MAPICLASS();
    MAPICLASS(const MAPICLASS&) = delete;
    MAPICLASS& operator=(const MAPICLASS&) = delete;

    bool IsUpAndRunning() const { return bUpAndRunning != 0; }
    bool OpenInboxFolder();
    void CloseInboxFolder();
    bool SetInboxCallback(MAPINOTIFYCALLBACK callback, void* context);
    void ReleaseInboxCallback();

    bool GetInboxMessages(MAPIINBOXLIST& list, int& count);
    // Header record and body of row idx; body limit -1 keeps the table's body, 0 gives none,
    // above 0 the message's whole body cut to limit bytes. 1 when the message could be opened.
    int ReadInboxMessage(MAPIINBOXLIST& list, int idx, STRING& header, STRING& body, int limit, int& unread);
    int ReleaseInboxMessages(MAPIINBOXLIST& list);
    // id: the entry id in hex; folder -1 is the store's wastebasket, else a mail-folder index.
    bool MoveInboxMessage(const char* id, int folder);

    int GetNumMessageStores();
    int GetMessageStoreId(int idx, STRING& id);
    int GetDefaultMessageStoreId(STRING& id);     // 0 and id untouched without a default store
    int GetNumMailFolders();
    STRING GetMailFolderName(int idx);            // "<store>:<path>"
    int GetMailFolderId(int idx, STRING& id);
    int GetMailFolderIndex(const char* name);     // full name ends with ":" + name, any case

    // Folder walk (mapimisc.cpp): fills the mail- and contact-folder lists from every store.
    int QueryAllAddressBooks();
    int QueryAndTraceOneFolder(IMsgStore* store, int storeIndex, const STRING& entryId, const char* prefix);
};
