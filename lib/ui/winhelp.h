// Context help through WinHelp: the help file, the context ids its id file (.ids, else .cnt)
// defines, a table of control or window id -> help id mappings and a default help id. An id
// the help file does not define is never shown; the caller then tries the next candidate.
#pragma once
#include <windows.h>
#include "lib/core/strings.h"

class WINDOW;

class WINHELP
{
public:
    enum { MAXMAPPINGS = 128, MAXHELPIDS = 256 };

    WINHELP();
    ~WINHELP();                             // tells Windows Help to quit for the help file

    void SetOwnerWindow(HWND owner) { Owner = owner; }
    void SetDefaultHelpId(int id) { DefaultHelpId = id; }
    int GetDefaultHelpId() const { return DefaultHelpId; }
    // Sets the help file (NULL changes nothing) and appends the ids of its id file; ids beyond
    // the table are dropped after the assertion. Without an id file every context request
    // asks for the contents instead (the viewer seam then says when the help file is missing).
    void SetHelpFile(const char* path);
    int IsAvailable() const { return HelpFile.Length() > 0; }
    // Appends a mapping; beyond the table the assertion fails and nothing is stored.
    void AddMapping(int id, int helpid);
    int ShowContext(int id);                // 1 when a topic (or, without ids, the contents) was asked for
    int ShowContextUpwards(const WINDOW& window);  // the window's id, then its parents'
    int ShowContents(int finder);

    int NumMappings;
    int NumHelpIds;
    struct MAPPING { int Id; int HelpId; } Mappings[MAXMAPPINGS];
    int HelpIds[MAXHELPIDS];

    // Seam for tests: the WinHelp call. By default ViewerHelp.
    static BOOL (WINAPI* pWinHelp)(HWND, LPCSTR, UINT, ULONG_PTR);
    // WinHelp through the viewer, which is another program: a help file that is not there is
    // reported in a box (text 10145) instead, and the call runs on a thread of its own that the
    // caller waits for at most ViewerWaitMs while serving its messages.
    static BOOL WINAPI ViewerHelp(HWND owner, LPCSTR file, UINT cmd, ULONG_PTR data);
    static DWORD ViewerWaitMs;

private:
    HWND Owner;
    STRING HelpFile;
    int DefaultHelpId;
    int NoIdFile;                           // the last id file could not be read
};

extern WINHELP gHelp;
