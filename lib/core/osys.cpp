// OS services: texts, names, shell folders, Windows family, unique ids, threads,
// Scroll Lock and autostart.
#include "lib/core/osys.h"
#include <string.h>
#include "lib/core/harvo.h"
#include "lib/core/progstate.h"
#include "lib/core/registry.h"
#include "lib/core/sync.h"

// Reads facts about the Windows installation and changes a few settings through free functions.
// Registry work goes through a local REGISTRY object, whose hkApp is 0 when the key did not open.
// GetUniqueId is the part with shared state: it guards its last id and the keys named here with a
// critical section first and a named mutex second. A thread handle goes from CreateThread to
// WaitThread, which closes it once the thread has ended. SetScrollLock picks its method by
// GetOsVersion.
UNIQUEIDSTORE gUniqueIdStore = {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, "Software", "Harvo"};

STRING OSYS::GetStringFromResource(int id, HMODULE module)
{
    char buf[256];
    int n = LoadStringA(module, (UINT)id, buf, (int)sizeof buf);
    STRING text = n > 0 ? STRING(buf, n < 255 ? n : 255) : STRING("<STR-ERR>");
    logit_level(12, "OSYS::GetStringFromResource %d returns %s\n", id, (const char*)text);
    return text;
}

STRING OSYS::GetUserName()
{
    char buf[256];
    DWORD len = sizeof buf;
    if (!::GetUserNameA(buf, &len))
        return STRING();
    buf[sizeof buf - 1] = 0;
    return STRING(buf);
}

STRING OSYS::GetComputerName()
{
    char buf[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD len = sizeof buf;
    if (!::GetComputerNameA(buf, &len))
        return STRING("<N/A>");
    buf[sizeof buf - 1] = 0;
    return STRING(buf);
}

STRING OSYS::GetWin32SystemPath(int type)
{
    static const char kShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
    static const struct { int type; HKEY root; const char* key; const char* value; } kFolders[] = {
        {0, HKEY_CURRENT_USER, kShellFolders, "Programs"},
        {1, HKEY_CURRENT_USER, kShellFolders, "Startup"},
        {2, HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir"},
        {5, HKEY_CURRENT_USER, kShellFolders, "AppData"},
        {6, HKEY_CURRENT_USER, kShellFolders, "Personal"},
        {7, HKEY_CURRENT_USER, kShellFolders, "My Pictures"},
        {8, HKEY_CURRENT_USER, kShellFolders, "Desktop"},
        {10, HKEY_LOCAL_MACHINE, kShellFolders, "Common Programs"},
        {11, HKEY_LOCAL_MACHINE, kShellFolders, "Common Start Menu"},
    };
    int i = 0, n = (int)(sizeof kFolders / sizeof kFolders[0]);
    while (i < n && kFolders[i].type != type)
        i++;
    if (i == n) {
        Assert(0, "FALSE", __FILE__, __LINE__, "GetWin32SystemPath type", 0);
        return STRING();
    }

    // One byte more than Read is told of, because a registry text may lack its NUL: after a full
    // read of 4096 bytes the terminator goes to raw[4096].
    char raw[4097];
    int size = (int)sizeof raw - 1;
    REGISTRY key(kFolders[i].root, kFolders[i].key, NULL, REGISTRY::MODE_READ);
    int rc = key.Read(kFolders[i].value, raw, &size) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    if (rc != ERROR_SUCCESS) {
        STRING info;
        info.Format("GetWin32SystemPath %d", type);
        Assert(rc == ERROR_SUCCESS, "rc==ERROR_SUCCESS", __FILE__, __LINE__, info, 1);
        return STRING();
    }
    raw[size] = 0;
    char expanded[4096];
    // The result counts the NUL and exceeds the buffer size when the text does not fit; then, or
    // on 0, the unexpanded text is used.
    DWORD len = ExpandEnvironmentStringsA(raw, expanded, sizeof expanded);
    STRING path(len > 0 && len <= sizeof expanded ? expanded : raw);
    if (path.Length() == 0 || path.Buffer[path.Length() - 1] != '\\')
        path += "\\";
    return path;
}

int OSYS::GetOsVersion()
{
    OSVERSIONINFOA vi;
    memset(&vi, 0, sizeof vi);
    vi.dwOSVersionInfoSize = sizeof vi;
    if (!GetVersionExA(&vi))
        return 1;
    if (vi.dwPlatformId != VER_PLATFORM_WIN32_NT)
        return 0;
    // Major version 4 gives 1 and 5 gives 2; 6 and above give 1 again.
    return vi.dwMajorVersion == 5 ? 2 : 1;
}

// Unique ids ------------------------------------------------------------------------------

static const char kUniqueIdValue[] = "UniqueId";
static const char kUniqueIdTimeValue[] = "UniqueIdTime";
static const char kUniqueIdMutex[] = "HarvoUniqueIdMutex";

static CRITSECT& UniqueIdLock()
{
    static CRITSECT lock;
    return lock;
}

// The last id stored under key, or 0 when none (or only a counter without its second) is there.
static unsigned long long StoredUniqueId(REGISTRY& key)
{
    DWORD counter = 0, second = 0;
    int size = sizeof counter;
    if (!key.Read(kUniqueIdValue, &counter, &size) || size != sizeof counter)
        return 0;
    size = sizeof second;
    if (!key.Read(kUniqueIdTimeValue, &second, &size) || size != sizeof second)
        return 0;
    // The second sits above the low 16 bits: second 1000 and counter 3 give 65536003.
    // StoreUniqueId splits an id the same way.
    return ((unsigned long long)second << 16) + counter;
}

static int StoreUniqueId(REGISTRY& key, unsigned long long id)
{
    DWORD counter = (DWORD)(id & 0xFFFF);
    DWORD second = (DWORD)(id >> 16);
    return key.Write(kUniqueIdTimeValue, &second, sizeof second) &&
           key.Write(kUniqueIdValue, &counter, sizeof counter);
}

unsigned long long OSYS::GetUniqueId()
{
    static unsigned long long last = 0;     // the last id of this process
    // Threads of this process queue here before they ask for the mutex, so last has one user at a
    // time even when the mutex wait times out.
    CRITSECT& lock = UniqueIdLock();
    lock.Enter();

    // Other processes take their ids under the same name; a holder that hangs only delays us.
    MUTEXSEM mutex(0, kUniqueIdMutex);
    int owned = mutex.Request(5000);

    // Through unsigned first: a negative int, which Time gives once the seconds pass 2^31-1, would
    // otherwise spread its sign into the upper 32 bits.
    unsigned long long s = (unsigned long long)(unsigned)OSYS::Time();
    unsigned long long floor = last;
    unsigned long long id = 0;
    int stored = 0;
    const UNIQUEIDSTORE store = gUniqueIdStore;
    HKEY roots[2] = {store.MachineRoot, store.UserRoot};
    // The user's key is tried only when the machine's could not be opened or written. floor
    // carries over, so an id read from the first key still counts.
    for (int i = 0; i < 2 && !stored; i++) {
        REGISTRY key(roots[i], store.Path, store.Name, REGISTRY::MODE_CREATE);
        if (!key.hkApp)
            continue;
        unsigned long long previous = StoredUniqueId(key);
        if (previous > floor)
            floor = previous;
        // A new second starts at counter 0, otherwise the id goes one above floor: with s = 1000
        // and floor 65536000 it is 65536001. The same step covers a clock that was set back, and a
        // counter at 65535 runs on into the next second's range.
        id = s << 16;
        if (id <= floor)
            id = floor + 1;
        stored = StoreUniqueId(key, id);
    }
    if (!stored) {
        id = s << 16;
        if (id <= floor)
            id = floor + 1;
    }
    last = id;

    // Released only after the id is stored, so that the next process finds it as its floor. After
    // a timed-out request there is nothing to release.
    if (owned)
        mutex.Release();
    lock.Leave();
    return id;
}

// Threads -----------------------------------------------------------------------------------

enum { THREADSTACK = 32768 };

HANDLE OSYS::CreateThread(LPTHREAD_START_ROUTINE start, void* param)
{
    // Windows 95/98 refuse a NULL id pointer, so the id needs a place even though the caller gets
    // none.
    DWORD id = 0;
    HANDLE h = ::CreateThread(NULL, THREADSTACK, start, param, 0, &id);
    logit("OSYS::CreateThread returned %08x\n", (unsigned)(UINT_PTR)h);
    return h;
}

HANDLE OSYS::CreateThread(LPTHREAD_START_ROUTINE start, void* param, DWORD* id)
{
    DWORD tid = 0;
    HANDLE h = ::CreateThread(NULL, THREADSTACK, start, param, 0, &tid);
    // The new thread may be running before *id is set, so it must not look for its own id there.
    if (id)
        *id = tid;
    logit("OSYS::CreateThread returned hthread= %08x, id= %04x\n", (unsigned)(UINT_PTR)h, (unsigned)tid);
    return h;
}

int OSYS::WaitThread(HANDLE thread, int milliseconds)
{
    if (!Assert(thread != NULL, "hThread!=NULL", __FILE__, __LINE__, "", 0) || !thread)
        return 0;
    if (milliseconds != 0)
        logit("OSYS::WaitThread hThread=%08x, timeout= %d\n", (unsigned)(UINT_PTR)thread, milliseconds);
    DWORD rc = WaitForSingleObject(thread, (DWORD)milliseconds);
    if (rc == WAIT_OBJECT_0) {
        // After a result of 1 the handle must not be used again. A timeout and a failed wait both
        // leave it with the caller.
        CloseHandle(thread);
        return 1;
    }
    if (milliseconds != 0)
        logit("OSYS::WaitThread hThread=%08x timeout= %d failed\n", (unsigned)(UINT_PTR)thread, milliseconds);
    return 0;
}

// Scroll Lock and autostart -------------------------------------------------------------------

int OSYS::SetScrollLock(int how)
{
    if (how < 0 || how > 2) {
        Assert(0, "FALSE", __FILE__, __LINE__, "SetScrollLock", 0);
        return 0;
    }
    BYTE keys[256];
    memset(keys, 0, sizeof keys);
    GetKeyboardState(keys);
    int on = keys[VK_SCROLL] & 1;

    if (GetOsVersion() == 0) {
        // With the light on, how 2 gives 0 and switches it off. Just bit 0, the toggle state, is
        // replaced; the pressed bit stays.
        int want = how == 2 ? !on : how;
        keys[VK_SCROLL] = (BYTE)((keys[VK_SCROLL] & ~1) | want);
        return SetKeyboardState(keys) ? 1 : 0;
    }
    // NT: a synthesized key press, whose outcome is not known here: always 0.
    if ((how == 0 && !on) || (how == 1 && on))
        return 0;
    // One press and release flips the light, which is why the cases already in the wanted state
    // have returned above.
    keybd_event(VK_SCROLL, 0x45, KEYEVENTF_EXTENDEDKEY, 0);
    keybd_event(VK_SCROLL, 0x45, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, 0);
    return 0;
}

int OSYS::SetAutoStart(const char* name, const char* program)
{
    REGISTRY run(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion", "Run", REGISTRY::MODE_WRITE);
    if (!run.hkApp)
        return 0;
    if (!program)
        return run.DeleteValue(name);

    STRING path;
    // The address test has to come first: AUTOSTART_SELF is the number 1 and not a text, and
    // _stricmp would read from that address.
    if (program == AUTOSTART_SELF || _stricmp(program, "<self>") == 0) {
        char self[MAX_PATH + 1];
        DWORD n = GetModuleFileNameA(gInstance, self, MAX_PATH);
        if (n == 0 || n >= MAX_PATH)
            return 0;
        self[n] = 0;
        path = self;
    } else {
        // A program with arguments must come with its own quotes around the path, because a text
        // without a leading quote is wrapped as a whole below.
        path = program;
    }
    // Quoted, so that a path with blanks cannot start another program of a shorter name.
    if (path.Length() == 0 || path.Buffer[0] != '"')
        path = STRING("\"") + path + "\"";
    return run.Write(name, path);
}
