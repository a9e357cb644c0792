// Stand-in for the dial-up library RASAPI32: an in-memory phonebook and connection table that
// tests fill through the Vl* exports. Every call is written to a log (VlRasLog); a structure
// whose dwSize is not its Windows 95 / NT 4 size is refused with ERROR_INVALID_SIZE.
#include <windows.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

// Tests seed entries, connections and result codes through the Vl* exports, then the code under
// test calls the Ras* exports, which answer from that same shared state. Every export holds one
// lock for its whole body, and each Ras* call logs its arguments before checking them, so refused
// calls are logged too. A dial adds a connection that enumeration lists and that status and
// hang-up find by handle, until a hang-up or a reset removes it.
#define EXPORT extern "C" __declspec(dllexport)

namespace {

enum
{
    ERR_INVALID_HANDLE = 6,
    ERR_BUFFER_TOO_SMALL = 603,
    ERR_CANNOT_FIND_ENTRY = 623,
    ERR_INVALID_SIZE = 632,
    RASCS_CONNECTED = 0x2000,
};

// Expected dwSize values: independent of the product's own structure definitions.
const DWORD SizeEntryName = 264;
const DWORD SizeConnStatus = 160;
const DWORD SizeDialParams = 1052;
// The handle field follows dwSize at offset 4 and takes 4 or 8 bytes, so the 64-bit form is 4
// bytes longer: 412 becomes 416.
const DWORD SizeConn = sizeof(void*) == 4 ? 412 : 416;
const DWORD SizeDialExt = sizeof(void*) == 4 ? 16 : 24;

struct CONNECTION
{
    std::string Entry;
    // RASCS_CONNECTED, 0x1000 for a failed dial that kept its handle, or whatever a test passed to
    // VlRasAddConnection.
    DWORD State;
    HANDLE Handle;
};

// Guards all the state below; DllMain must have initialised it before an export enters it.
CRITICAL_SECTION Lock;
std::vector<std::string> Entries;
std::vector<CONNECTION> Connections;
std::string Log;
std::string LogCopy;
// Zero means success; any other value is handed back as the result of the matching call.
DWORD ParamsResult, DialResult, HangUpResult;
BOOL HandleOnFailure;
ULONG_PTR NextHandle = 0x100;

// Releases the lock on every return path, so exports can return early from their checks.
struct LOCKED
{
    LOCKED() { EnterCriticalSection(&Lock); }
    ~LOCKED() { LeaveCriticalSection(&Lock); }
};

// Call with the lock held, since it appends to Log. A line longer than 1023 characters is cut, but
// still gets its line break.
void Note(const char* format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    Log += line;
    Log += "\n";
}

HANDLE NewHandle()
{
    return (HANDLE)(NextHandle++);
}

// The result points into the vector, so it holds only while the lock is kept and no connection is
// added or erased.
CONNECTION* Find(HANDLE h)
{
    for (auto& c : Connections)
        if (c.Handle == h)
            return &c;
    return nullptr;
}

// Field offsets of the Win95 forms (packed to 4 bytes, as the system headers do).
const size_t ConnEntryOffset = sizeof(void*) == 4 ? 8 : 12;

} // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        InitializeCriticalSection(&Lock);
    return TRUE;
}

// --- test controls ---

// Empties phonebook, connections and log; every call succeeds again.
EXPORT void WINAPI VlRasReset()
{
    LOCKED l;
    Entries.clear();
    Connections.clear();
    Log.clear();
    // NextHandle is left alone, so a handle kept from before the reset cannot match a connection
    // made after it.
    ParamsResult = DialResult = HangUpResult = 0;
    HandleOnFailure = FALSE;
}

EXPORT void WINAPI VlRasAddEntry(const char* name)
{
    LOCKED l;
    Entries.push_back(name);
}

// A connection of that entry in that state (0x2000 connected); its handle.
EXPORT HANDLE WINAPI VlRasAddConnection(const char* entry, DWORD state)
{
    LOCKED l;
    Connections.push_back({entry, state, NewHandle()});
    return Connections.back().Handle;
}

// Results of RasGetEntryDialParamsA and RasDialA; a failed dial may still hand out a handle
// (its connection stays listed as dialling until it is hung up).
EXPORT void WINAPI VlRasSetDial(DWORD paramsResult, DWORD dialResult, BOOL handleOnFailure)
{
    LOCKED l;
    ParamsResult = paramsResult;
    DialResult = dialResult;
    HandleOnFailure = handleOnFailure;
}

// A non-zero result makes RasHangUpA fail for a listed handle and keeps its connection; an unknown
// handle still gives ERR_INVALID_HANDLE.
EXPORT void WINAPI VlRasSetHangUp(DWORD result)
{
    LOCKED l;
    HangUpResult = result;
}

// The calls so far, one line each; valid until the next VlRasLog.
EXPORT const char* WINAPI VlRasLog()
{
    LOCKED l;
    // The caller reads the text after the lock is released. Later calls grow Log and may move its
    // buffer, but they leave this copy alone.
    LogCopy = Log;
    return LogCopy.c_str();
}

EXPORT DWORD WINAPI VlRasConnectionCount()
{
    LOCKED l;
    return (DWORD)Connections.size();
}

// --- RAS ---

EXPORT DWORD WINAPI RasEnumEntriesA(LPCSTR reserved, LPCSTR phonebook, BYTE* entries,
                                    DWORD* bytes, DWORD* count)
{
    LOCKED l;
    // The caller must fill dwSize in the first element before the call, even when it only asks for
    // the needed size.
    DWORD size = entries ? *(DWORD*)entries : 0;
    Note("RasEnumEntriesA size=%lu bytes=%lu reserved=%s book=%s", size, bytes ? *bytes : 0,
         reserved ? reserved : "NULL", phonebook ? phonebook : "NULL");
    if (!entries || !bytes || !count || size != SizeEntryName)
        return ERR_INVALID_SIZE;
    // With three entries need is 792. A 264-byte buffer then gets ERR_BUFFER_TOO_SMALL with *bytes
    // 792 and *count 3, so the caller can retry. An empty phonebook needs 0 bytes and succeeds
    // without writing an element.
    DWORD need = (DWORD)Entries.size() * SizeEntryName;
    *count = (DWORD)Entries.size();
    if (*bytes < need)
    {
        *bytes = need;
        return ERR_BUFFER_TOO_SMALL;
    }
    for (size_t i = 0; i < Entries.size(); i++)
    {
        BYTE* e = entries + i * SizeEntryName;
        memset(e, 0, SizeEntryName);
        *(DWORD*)e = SizeEntryName;
        // 257 includes the terminator, so a name is cut after 256 characters.
        lstrcpynA((char*)e + 4, Entries[i].c_str(), 257);
    }
    *bytes = need;
    return 0;
}

EXPORT DWORD WINAPI RasEnumConnectionsA(BYTE* conns, DWORD* bytes, DWORD* count)
{
    LOCKED l;
    DWORD size = conns ? *(DWORD*)conns : 0;
    Note("RasEnumConnectionsA size=%lu bytes=%lu", size, bytes ? *bytes : 0);
    if (!conns || !bytes || !count || size != SizeConn)
        return ERR_INVALID_SIZE;
    // Same size protocol as RasEnumEntriesA: the count and needed bytes are reported even when the
    // buffer is too small.
    DWORD need = (DWORD)Connections.size() * SizeConn;
    *count = (DWORD)Connections.size();
    if (*bytes < need)
    {
        *bytes = need;
        return ERR_BUFFER_TOO_SMALL;
    }
    for (size_t i = 0; i < Connections.size(); i++)
    {
        BYTE* c = conns + i * SizeConn;
        memset(c, 0, SizeConn);
        *(DWORD*)c = SizeConn;
        // Offset 4 is not aligned for an 8-byte handle, so the bytes are copied rather than
        // assigned through a pointer.
        memcpy(c + 4, &Connections[i].Handle, sizeof(HANDLE));
        lstrcpynA((char*)c + ConnEntryOffset, Connections[i].Entry.c_str(), 257);
    }
    *bytes = need;
    return 0;
}

EXPORT DWORD WINAPI RasGetConnectStatusA(HANDLE conn, BYTE* status)
{
    LOCKED l;
    DWORD size = status ? *(DWORD*)status : 0;
    Note("RasGetConnectStatusA %p size=%lu", conn, size);
    if (!status || size != SizeConnStatus)
        return ERR_INVALID_SIZE;
    CONNECTION* c = Find(conn);
    if (!c)
        return ERR_INVALID_HANDLE;
    // dwSize stays as the caller set it; everything after it is zeroed, then the second DWORD gets
    // the state.
    memset(status + 4, 0, SizeConnStatus - 4);
    ((DWORD*)status)[1] = c->State;
    return 0;
}

// Dial parameters (Win95 form): dwSize, entry[257], phone[129], callback[129], user[257],
// password[257], domain[16].
enum { DP_ENTRY = 4, DP_PHONE = 261, DP_USER = 519, DP_PASSWORD = 776 };

EXPORT DWORD WINAPI RasGetEntryDialParamsA(LPCSTR phonebook, BYTE* params, BOOL* password)
{
    LOCKED l;
    DWORD size = params ? *(DWORD*)params : 0;
    Note("RasGetEntryDialParamsA size=%lu entry=%s book=%s", size,
         params ? (char*)params + DP_ENTRY : "", phonebook ? phonebook : "NULL");
    if (!params || size != SizeDialParams)
        return ERR_INVALID_SIZE;
    // A forced result wins over the phonebook lookup, so it is returned for unknown entries as
    // well.
    if (ParamsResult)
        return ParamsResult;
    bool known = false;
    // Entry names match without regard to case.
    for (auto& e : Entries)
        known = known || lstrcmpiA(e.c_str(), (char*)params + DP_ENTRY) == 0;
    if (!known)
        return ERR_CANNOT_FIND_ENTRY;
    // The DP_ offsets add up the fields before each one: 4 + 257 = 261 for the phone, 261 + 129 +
    // 129 = 519 for the user, 519 + 257 = 776 for the password. Callback and domain keep the
    // caller's contents.
    lstrcpynA((char*)params + DP_PHONE, "5550100", 129);
    lstrcpynA((char*)params + DP_USER, "dialuser", 257);
    lstrcpynA((char*)params + DP_PASSWORD, "storedpw", 257);
    if (password)
        *password = TRUE;
    return 0;
}

// The dial finishes before the call returns; the notifier is logged but not called. The entry name
// is not looked up in the phonebook.
EXPORT DWORD WINAPI RasDialA(BYTE* ext, LPCSTR phonebook, BYTE* params, DWORD notifierType,
                             void* notifier, HANDLE* conn)
{
    LOCKED l;
    DWORD extSize = ext ? *(DWORD*)ext : 0, extOptions = ext ? ((DWORD*)ext)[1] : 0;
    DWORD size = params ? *(DWORD*)params : 0;
    Note("RasDialA ext=%lu options=%lu size=%lu entry=%s password=%s book=%s notifier=%lu/%s",
         extSize, extOptions, size, params ? (char*)params + DP_ENTRY : "",
         params ? (char*)params + DP_PASSWORD : "", phonebook ? phonebook : "NULL",
         notifierType, notifier ? "set" : "NULL");
    if (!conn || !params || size != SizeDialParams || (ext && extSize != SizeDialExt))
        return ERR_INVALID_SIZE;
    *conn = NULL;
    // A plain failure leaves *conn NULL and lists no connection.
    if (DialResult && !HandleOnFailure)
        return DialResult;
    // With DialResult 5 and HandleOnFailure TRUE, the call returns 5 yet *conn is set and the
    // connection is listed in state 0x1000, so the caller still has to hang it up.
    Connections.push_back({(char*)params + DP_ENTRY, DialResult ? 0x1000u : RASCS_CONNECTED,
                           NewHandle()});
    *conn = Connections.back().Handle;
    return DialResult;
}

EXPORT DWORD WINAPI RasHangUpA(HANDLE conn)
{
    LOCKED l;
    Note("RasHangUpA %p", conn);
    for (size_t i = 0; i < Connections.size(); i++)
        if (Connections[i].Handle == conn)
        {
            if (HangUpResult)
                return HangUpResult;
            // Erasing shifts the later elements, so the loop must end here.
            Connections.erase(Connections.begin() + i);
            return 0;
        }
    return ERR_INVALID_HANDLE;
}

// Every code gets the same text with its number in it, cut to size including the terminator; a
// size of 0 is refused because not even the terminator would fit.
EXPORT DWORD WINAPI RasGetErrorStringA(UINT code, LPSTR text, DWORD size)
{
    LOCKED l;
    Note("RasGetErrorStringA %u", code);
    if (!text || size == 0)
        return 87;
    snprintf(text, size, "Stand-in RAS error %u", code);
    return 0;
}

// Opens no dialog: it logs the entry name and reports success.
EXPORT DWORD WINAPI RasEditPhonebookEntryA(HWND, LPCSTR, LPCSTR entry)
{
    LOCKED l;
    Note("RasEditPhonebookEntryA %s", entry ? entry : "NULL");
    return 0;
}

// Answers ERR_INVALID_HANDLE even for a listed connection, as RasClearConnectionStatistics does,
// so callers get no statistics here.
EXPORT DWORD WINAPI RasGetConnectionStatistics(HANDLE conn, void*)
{
    LOCKED l;
    Note("RasGetConnectionStatistics %p", conn);
    return ERR_INVALID_HANDLE;
}

EXPORT DWORD WINAPI RasClearConnectionStatistics(HANDLE conn)
{
    LOCKED l;
    Note("RasClearConnectionStatistics %p", conn);
    return ERR_INVALID_HANDLE;
}
