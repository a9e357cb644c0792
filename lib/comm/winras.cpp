// Dial-up networking through the Remote Access Service (RASAPI32, bound at run time).
#include "lib/comm/winras.h"
#include "lib/core/dllinterface.h"
#include "lib/core/harvo.h"
#include <stdlib.h>
#include <string.h>

namespace {

enum
{
    MAXLIST = 64,                   // entries and connections read at most
    RASCS_CONNECTED = 0x2000,
    RDEOPT_USEPREFIXSUFFIX = 1,
    NOTIFIER_RASDIALFUNC1 = 1,
    ERRORTEXT_SIZE = 256,
};

// The Windows 95 and NT 4 forms of the RAS structures.
#pragma pack(push, 4)
struct RASENTRYNAME95
{
    // RAS tells from dwSize which form of a structure it has been given, so it is set before the
    // call, and in a list for every element.
    DWORD dwSize;
    char szEntryName[257];
};
struct RASCONN95
{
    DWORD dwSize;
    RASCONNHANDLE hrasconn;
    char szEntryName[257];
    char szDeviceType[17];
    char szDeviceName[129];
};
struct RASCONNSTATUS95
{
    DWORD dwSize;
    DWORD rasconnstate;
    DWORD dwError;
    char szDeviceType[17];
    char szDeviceName[129];
};
struct RASDIALPARAMS95
{
    DWORD dwSize;
    char szEntryName[257];
    char szPhoneNumber[129];
    char szCallbackNumber[129];
    char szUserName[257];
    char szPassword[257];
    char szDomain[16];
};
struct RASDIALEXTENSIONS95
{
    DWORD dwSize;
    DWORD dwfOptions;
    HWND hwndParent;
    ULONG_PTR reserved;
};
#pragma pack(pop)

// Packing to 4 bytes rounds each size up to a multiple of 4: 4 + 257 = 261 becomes 264 here, and
// 12 + 17 + 129 = 158 becomes 160 for the status.
static_assert(sizeof(RASENTRYNAME95) == 264, "entry name size");
static_assert(sizeof(RASCONNSTATUS95) == 160, "connection status size");
static_assert(sizeof(RASDIALPARAMS95) == 1052, "dial parameters size");
// Handles and pointers take 8 bytes in a 64-bit build, so the structures holding them are checked
// only where pointers have 4: 8 + 257 + 17 + 129 = 411, rounded up to 412.
static_assert(sizeof(void*) != 4 || sizeof(RASCONN95) == 412, "connection size");
static_assert(sizeof(void*) != 4 || sizeof(RASDIALEXTENSIONS95) == 16, "dial extensions size");

typedef DWORD(WINAPI* RASENUMENTRIES)(LPCSTR, LPCSTR, RASENTRYNAME95*, DWORD*, DWORD*);
typedef DWORD(WINAPI* RASGETENTRYDIALPARAMS)(LPCSTR, RASDIALPARAMS95*, BOOL*);
typedef DWORD(WINAPI* RASDIAL)(RASDIALEXTENSIONS95*, LPCSTR, RASDIALPARAMS95*, DWORD, void*,
                               RASCONNHANDLE*);
typedef DWORD(WINAPI* RASHANGUP)(RASCONNHANDLE);
typedef DWORD(WINAPI* RASGETERRORSTRING)(UINT, LPSTR, DWORD);
typedef DWORD(WINAPI* RASENUMCONNECTIONS)(RASCONN95*, DWORD*, DWORD*);
typedef DWORD(WINAPI* RASGETCONNECTSTATUS)(RASCONNHANDLE, RASCONNSTATUS95*);

// Bound in this order; the first eight are required. The editor and the two statistics
// functions are bound but not called.
const char* const EntryNames[] = {
    "RasEnumEntriesA", "RasGetEntryDialParamsA", "RasDialA", "RasHangUpA",
    "RasGetErrorStringA", "RasEnumConnectionsA", "RasEditPhonebookEntryA",
    "RasGetConnectStatusA", "RasGetConnectionStatistics", "RasClearConnectionStatistics",
};
// The indexes below must follow the order of EntryNames. GETCONNECTSTATUS is 7, the highest one
// called, so REQUIREDCOUNT must not drop below 8.
enum { ENTRYCOUNT = 10, REQUIREDCOUNT = 8 };
enum { ENUMENTRIES, GETENTRYDIALPARAMS, DIAL, HANGUP, GETERRORSTRING, ENUMCONNECTIONS,
       EDITPHONEBOOKENTRY, GETCONNECTSTATUS };

FARPROC Entry[ENTRYCOUNT];

// There is no NULL test here: callers check IsAvailable first, which holds only once the required
// slots are filled. T must be the typedef that belongs to the index.
template <class T> T Api(int which) { return reinterpret_cast<T>(Entry[which]); }

// Copies at most max characters of text and ends them with a NUL (dest holds max + 1).
void CopyCut(char* dest, const char* text, int max)
{
    // NULL text counts as empty, so dest still gets its NUL.
    int n = text ? (int)strlen(text) : 0;
    if (n > max)
        n = max;
    if (n > 0)
        memcpy(dest, text, n);
    dest[n] = 0;
}

} // namespace

LONG WINRAS::InstanceCount = 0;
HMODULE WINRAS::hRasApi = NULL;

// Keeps the library loaded from program start to exit.
static WINRAS gRasKeeper((RASCONNHANDLE)NULL);

// Only the call that raises the count from 0 to 1 loads the library. While gRasKeeper lives the
// count stays above 0, so a failed load is not tried again.
void WINRAS::LoadRasApi()
{
    if (InterlockedIncrement(&InstanceCount) != 1)
        return;
    Assert(hRasApi == NULL, "WINRAS::hRasApi==NULL", "winras", __LINE__, NULL, 0);
    HMODULE lib = DLLINTERFACE::Load("RASAPI32");
    if (!lib)
        return;
    bool complete = true;
    for (int i = 0; i < ENTRYCOUNT; i++)
    {
        // Bind stands before the index test so that the optional functions are looked up too; a
        // missing one just leaves its slot NULL.
        if (!DLLINTERFACE::Bind(lib, Entry[i], EntryNames[i]) && i < REQUIREDCOUNT)
            complete = false;
    }
    if (!complete)
    {
        // Quiet: this runs during static initialisation, where a box would stop the start.
        Assert(FALSE, "FALSE", "winras", __LINE__, "RASAPI32 lacks an entry point", 1);
        // Slots already bound point into the library about to be freed, so none may survive it.
        memset(Entry, 0, sizeof Entry);
        FreeLibrary(lib);
        return;
    }
    // Set last, and only for a complete binding, because IsAvailable tests nothing else.
    hRasApi = lib;
}

WINRAS::WINRAS(const char* entryName)
    : EntryName(entryName ? entryName : ""), hRasConn(NULL), Notifier(NULL)
{
    LoadRasApi();
}

WINRAS::WINRAS(RASCONNHANDLE conn) : EntryName("0"), hRasConn(conn), Notifier(NULL)
{
    LoadRasApi();
}

// A connection still held stays open, since nothing here hangs it up. Only the last object to go
// unloads the library and clears the slots.
WINRAS::~WINRAS()
{
    Assert(InstanceCount > 0, "InstanceCount>0", "winras", __LINE__, NULL, 0);
    if (InterlockedDecrement(&InstanceCount) != 0)
        return;
    if (hRasApi)
        FreeLibrary(hRasApi);
    hRasApi = NULL;
    memset(Entry, 0, sizeof Entry);
}

bool WINRAS::IsAvailable()
{
    return hRasApi != NULL;
}

STRING WINRAS::GetEntryNames()
{
    STRING names("");
    if (!IsAvailable())
        return names;
    // On the heap: worker threads run on 32 KB stacks.
    RASENTRYNAME95* list = (RASENTRYNAME95*)calloc(MAXLIST, sizeof(RASENTRYNAME95));
    if (!list)
        return names;
    for (int i = 0; i < MAXLIST; i++)
        list[i].dwSize = sizeof(RASENTRYNAME95);
    // On input bytes is the room in the list, 64 * 264 = 16896. A phonebook needing more makes the
    // call fail, and names stays empty.
    DWORD bytes = MAXLIST * sizeof(RASENTRYNAME95), count = 0;
    if (Api<RASENUMENTRIES>(ENUMENTRIES)(NULL, NULL, list, &bytes, &count) == 0)
    {
        if (count > MAXLIST)
            count = MAXLIST;
        for (DWORD i = 0; i < count; i++)
        {
            list[i].szEntryName[sizeof list[i].szEntryName - 1] = 0;
            if (i > 0)
                names += "|";
            names += list[i].szEntryName;
        }
    }
    free(list);
    return names;
}

// The name buffer is both input and output: the wanted name is copied out before the buffer is
// wiped, so a failed search leaves it empty.
bool WINRAS::FindConnection(char* name, int size, RASCONNHANDLE* conn)
{
    if (conn)
        *conn = NULL;
    if (!IsAvailable())
        return false;
    char wanted[257] = "";
    if (name && size > 0)
    {
        // strnlen stops at size, so a buffer without a NUL is not overrun; 256 characters and the
        // NUL just fill wanted.
        int n = (int)strnlen(name, size);
        if (n > 256)
            n = 256;
        memcpy(wanted, name, n);
        wanted[n] = 0;
        memset(name, 0, size);
    }
    RASCONN95* list = (RASCONN95*)calloc(MAXLIST, sizeof(RASCONN95));
    if (!list)
        return false;
    for (int i = 0; i < MAXLIST; i++)
        list[i].dwSize = sizeof(RASCONN95);
    DWORD bytes = MAXLIST * sizeof(RASCONN95), count = 0;
    bool found = false;
    if (Api<RASENUMCONNECTIONS>(ENUMCONNECTIONS)(list, &bytes, &count) == 0 && count > 0)
    {
        if (count > MAXLIST)
            count = MAXLIST;
        // Stays -1 when no entry name matches, and the status query is then skipped.
        int pick = -1;
        if (!wanted[0])
            pick = 0;
        for (DWORD i = 0; pick < 0 && i < count; i++)
        {
            list[i].szEntryName[sizeof list[i].szEntryName - 1] = 0;
            if (StrICmp(list[i].szEntryName, wanted) == 0)
                pick = (int)i;
        }
        if (pick >= 0)
        {
            RASCONNSTATUS95 status;
            memset(&status, 0, sizeof status);
            status.dwSize = sizeof status;
            // RAS also lists connections that are still being set up, so being in the list is not
            // enough; the state must be RASCS_CONNECTED.
            if (Api<RASGETCONNECTSTATUS>(GETCONNECTSTATUS)(list[pick].hrasconn, &status) == 0 &&
                status.rasconnstate == RASCS_CONNECTED)
            {
                list[pick].szEntryName[sizeof list[pick].szEntryName - 1] = 0;
                if (name && size > 0)
                    CopyCut(name, list[pick].szEntryName, size - 1);
                if (conn)
                    *conn = list[pick].hrasconn;
                found = true;
            }
        }
    }
    free(list);
    return found;
}

bool WINRAS::IsConnected()
{
    // FindConnection overwrites its buffer, so it gets a copy and EntryName stays as it is. An
    // empty EntryName asks for no particular connection.
    char name[128];
    CopyCut(name, EntryName, 127);
    return FindConnection(name, sizeof name, NULL);
}

bool WINRAS::Dial(STRING* error, const char* password, int* code)
{
    char text[ERRORTEXT_SIZE];
    CopyCut(text, "Dial-Up Not Installed.", ERRORTEXT_SIZE - 1);
    // This 1 is what the caller gets as code when RAS is not available or the parameters cannot be
    // allocated.
    DWORD result = 1;
    if (IsAvailable())
    {
        RASDIALPARAMS95* params = (RASDIALPARAMS95*)calloc(1, sizeof(RASDIALPARAMS95));
        if (params)
        {
            params->dwSize = sizeof(RASDIALPARAMS95);
            CopyCut(params->szEntryName, EntryName, 256);
            BOOL stored = FALSE;
            result = Api<RASGETENTRYDIALPARAMS>(GETENTRYDIALPARAMS)(NULL, params, &stored);
            // Must come after the call above, which fills params with the stored values and would
            // overwrite a password set earlier.
            if (password)
                CopyCut(params->szPassword, password, 256);
            if (result == 0)
            {
                RASDIALEXTENSIONS95 ext;
                memset(&ext, 0, sizeof ext);
                ext.dwSize = sizeof ext;
                ext.dwfOptions = RDEOPT_USEPREFIXSUFFIX;
                RASCONNHANDLE conn = NULL;
                // With a NULL Notifier RasDial returns once the connection is up or has failed.
                // With a callback it returns at once, and 0 then means only that dialling has
                // begun.
                result = Api<RASDIAL>(DIAL)(&ext, NULL, params, NOTIFIER_RASDIALFUNC1, Notifier,
                                            &conn);
                // RasDial can hand back a handle even when it fails, and that one must be hung up
                // or the port stays in use. hRasConn changes only on success.
                if (result == 0)
                    hRasConn = conn;
                else if (conn)
                    Api<RASHANGUP>(HANGUP)(conn);
            }
            // The structure holds the password in clear, so it is wiped before the heap gets it
            // back; a plain memset ahead of free could be optimised away.
            SecureZeroMemory(params, sizeof(RASDIALPARAMS95));
            free(params);
        }
        if (error)
        {
            Api<RASGETERRORSTRING>(GETERRORSTRING)((UINT)result, text, ERRORTEXT_SIZE);
            text[ERRORTEXT_SIZE - 1] = 0;
        }
    }
    Notifier = NULL;
    if (code)
        *code = (int)result;
    if (error)
        *error = text;
    return result == 0;
}

bool WINRAS::HangUp()
{
    if (!IsAvailable())
        return false;
    RASCONNHANDLE conn = hRasConn;
    // Without a handle from Dial or the constructor, the connection is looked up by entry name, so
    // one opened by another program can be dropped too.
    if (!conn)
    {
        char name[128];
        CopyCut(name, EntryName, 127);
        if (!FindConnection(name, sizeof name, &conn) || !conn)
            return false;
    }
    DWORD result = Api<RASHANGUP>(HANGUP)(conn);
    // Forgotten even when RasHangUp fails, so the next HangUp searches by name.
    hRasConn = NULL;
    return result == 0;
}
