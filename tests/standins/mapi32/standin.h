// Test-side controls of the stand-in MAPI32: fill the in-memory store, make calls fail, fire
// new-mail notifications and read back what the product did. Tests bind these by name from
// the loaded "MAPI32" (GetProcAddress); they are plain cdecl exports.
#pragma once
#include <windows.h>

// One message; a NULL text leaves that property out.
struct STANDINMESSAGE
{
    const char* SenderName;
    const char* SenderEmail;
    const char* DisplayTo;
    const char* Subject;
    const char* Body;               // contents tables deliver at most 255 bytes of it
    const char* TransportHeaders;
    unsigned long Size;
    unsigned long Flags;            // MSGFLAG_*
    SYSTEMTIME Created;             // UTC; wYear 0 leaves PR_CREATION_TIME out
};

// Empties the store, the advise list, the failure set and the journal.
typedef void (*STANDINRESET)();
// A store; flags 1 marks it default. Its IPM subtree is made with it. Returns 1.
typedef int (*STANDINADDSTORE)(const char* name, int isDefault);
// A folder at path ("Inbox/Spam") below the store's IPM subtree; the parent must exist.
typedef int (*STANDINADDFOLDER)(const char* store, const char* path, const char* containerClass);
// The store's receive folder and wastebasket (paths; NULL leaves one unset).
typedef int (*STANDINSETSPECIAL)(const char* store, const char* receive, const char* wastebasket);
// Adds a message; writes its entry id as lower-case hex into idhex. 1 on success.
typedef int (*STANDINADDMESSAGE)(const char* store, const char* path, const STANDINMESSAGE* m,
                                 char* idhex, int idsize);
// Messages in a folder, -1 when the folder is unknown.
typedef int (*STANDINFOLDERCOUNT)(const char* store, const char* path);
// Makes the named call fail from now on (until reset): "MAPIInitialize", "MAPILogonEx",
// "GetMsgStoresTable", "SetColumns", "HrQueryAllRows", "OpenMsgStore", "GetReceiveFolder",
// "HrAllocAdviseSink", "Advise", "Unadvise", "GetContentsTable", "GetHierarchyTable",
// "CopyMessages", "GetProps", "GetProps:<store name>", "OpenEntry:<folder path>" ("OpenEntry:"
// alone: the top of a store's personal folders), "OpenEntry:msg:<subject>".
typedef void (*STANDINFAIL)(const char* what);
// Fires fnevObjectModified on every registered sink from a thread of its own, and returns
// the number of sinks at once (the calls run after it returned).
typedef int (*STANDINNOTIFY)();
// The journal of calls so far, one line each ("CopyMessages <id> -> <folder> flags=1").
typedef int (*STANDINJOURNAL)(char* out, int size);
// Buffers from MAPIAllocateBuffer not yet freed, and interface objects not yet released.
typedef long (*STANDINLIVE)();
