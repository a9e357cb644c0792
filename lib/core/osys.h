// OS services of OSYS: texts of the language library by number, user and computer names,
// shell folders, the Windows family, unique ids, threads, the Scroll Lock light and the
// autostart entry. The clock and time texts are in progstate.h, files and paths in osysfile.h.
// Every function may be called from any thread and returns its fallback on failure.
#pragma once
#include <windows.h>
#include "lib/core/strings.h"

// In place of a program text: SetAutoStart writes the program's own full path.
#define AUTOSTART_SELF ((const char*)1)

namespace OSYS
{
    // Text id of module (callers pass gLangModule), at most 255 characters; a missing or
    // empty text gives "<STR-ERR>".
    STRING GetStringFromResource(int id, HMODULE module);
    STRING GetUserName();           // NULL STRING when the system cannot tell
    STRING GetComputerName();       // "<N/A>" when the system cannot tell
    // A shell folder, ending with "\": 0 Programs, 1 Startup, 2 Program Files, 5 AppData,
    // 6 Personal, 7 My Pictures, 8 Desktop, 10 Common Programs, 11 Common Start Menu.
    // A NULL STRING when the value cannot be read (quiet assertion) or the type is unknown.
    STRING GetWin32SystemPath(int type);
    int GetOsVersion();             // 0 Windows 95/98, 2 NT 5.x (2000, XP), 1 other NT

    // A new id: seconds since 1970 times 65536 plus a counter. Ids never repeat across threads,
    // processes and restarts: each is above the last one stored in the registry value
    // "UniqueId" (with the second in "UniqueIdTime"), taken under a named mutex. The values
    // live under the machine's maker key, or the user's when that cannot be written.
    unsigned long long GetUniqueId();

    // Starts start(param) at once with a 32 KB stack; NULL on failure. The caller owns the
    // handle and closes it through WaitThread.
    HANDLE CreateThread(LPTHREAD_START_ROUTINE start, void* param);
    HANDLE CreateThread(LPTHREAD_START_ROUTINE start, void* param, DWORD* id);
    // Waits at most milliseconds (0 polls, -1 or INFINITE no limit). 1 when the thread has
    // ended (the handle is then closed), else 0 and the handle stays open.
    int WaitThread(HANDLE thread, int milliseconds);

    // Scroll Lock light: 0 off, 1 on, 2 toggle. On Windows 95/98 1 when the keyboard state was
    // written, else 0; on NT the key is pressed when needed and the result is always 0.
    int SetScrollLock(int how);
    // Writes program (in double quotes) as value name of the current user's Run key;
    // AUTOSTART_SELF or "<self>" means this program; NULL deletes the value. 1 on success.
    int SetAutoStart(const char* name, const char* program);
}

// Where GetUniqueId keeps its values; tests point it at keys of their own.
struct UNIQUEIDSTORE
{
    HKEY MachineRoot;       // HKEY_LOCAL_MACHINE
    HKEY UserRoot;          // HKEY_CURRENT_USER
    const char* Path;       // "Software"
    const char* Name;       // "Harvo"
};
extern UNIQUEIDSTORE gUniqueIdStore;
