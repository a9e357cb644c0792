// Context help: the id table of the help file, mappings and the WinHelp calls.
#include "lib/ui/winhelp.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "ids/helpfile.h"
#include "lib/core/harvo.h"
#include "lib/core/osys.h"
#include "lib/core/osysfile.h"
#include "lib/core/progstate.h"
#include "lib/ui/windows.h"
#include "lib/ui/winmisc.h"

BOOL (WINAPI* WINHELP::pWinHelp)(HWND, LPCSTR, UINT, ULONG_PTR) = WINHELP::ViewerHelp;
DWORD WINHELP::ViewerWaitMs = 2000;
WINHELP gHelp;

namespace
{
    LONG gViewerStarted = 0;    // a request went to the viewer: it may need to quit

    struct VIEWERCALL
    {
        HWND Owner;
        STRING File;
        UINT Cmd;
        ULONG_PTR Data;
    };

    DWORD WINAPI ViewerThread(LPVOID p)
    {
        VIEWERCALL* call = (VIEWERCALL*)p;
        BOOL rc = WinHelpA(call->Owner, call->File, call->Cmd, call->Data);
        logit("WINHELP::ViewerHelp %u %lu rc= %d\n", call->Cmd, (unsigned long)call->Data, rc);
        delete call;
        return 0;
    }
}

BOOL WINAPI WINHELP::ViewerHelp(HWND owner, LPCSTR file, UINT cmd, ULONG_PTR data)
{
    if (cmd == HELP_QUIT && !gViewerStarted)
        return TRUE;
    if (cmd != HELP_QUIT && !FILENAME(file ? file : "").Exists()) {
        // Wine's viewer would ask for the file while this window waited on it.
        STRING text = OSYS::GetStringFromResource(IDS_HELPMISSING, gLangModule);
        text.Replace("$FILE", file ? file : "");
        MessageInfo(owner, NULL, text);
        return FALSE;
    }
    InterlockedExchange(&gViewerStarted, 1);
    VIEWERCALL* call = new VIEWERCALL{owner, STRING(file), cmd, data};
    HANDLE thread = CreateThread(NULL, 32 * 1024, ViewerThread, call, 0, NULL);
    if (!thread) {
        delete call;
        return FALSE;
    }
    // The thread ends on its own; the caller goes on when the viewer is slow to answer.
    WINDOWS::WinWait(thread, ViewerWaitMs);
    CloseHandle(thread);
    return TRUE;
}

WINHELP::WINHELP() : NumMappings(0), NumHelpIds(0), Owner(NULL), DefaultHelpId(-1), NoIdFile(0)
{
    memset(Mappings, 0, sizeof Mappings);
    for (int& id : HelpIds)
        id = -1;
}

WINHELP::~WINHELP()
{
    if (IsAvailable())
        pWinHelp(Owner, HelpFile, HELP_QUIT, 0);
}

void WINHELP::SetHelpFile(const char* path)
{
    if (!path)
        return;
    HelpFile = path;
    STRING idfile = HelpFile.Left(HelpFile.Length() >= 3 ? HelpFile.Length() - 3 : 0) + "ids";
    if (!FILENAME(idfile).Exists())
        idfile = HelpFile.Left(HelpFile.Length() >= 3 ? HelpFile.Length() - 3 : 0) + "cnt";
    FILE* fhelpcnt = fopen(idfile, "r");
    if (!fhelpcnt) {
        // Not a fault of the program: help says what is missing when it is asked for.
        logit("WINHELP::SetHelpFile no id file %s\n", (const char*)idfile);
        NoIdFile = 1;
        return;
    }
    NoIdFile = 0;
    char line[1024];
    while (fgets(line, sizeof line, fhelpcnt)) {
        const char* eq = strchr(line, '=');
        if (!eq)
            continue;
        if (NumHelpIds < MAXHELPIDS)
            HelpIds[NumHelpIds++] = atoi(eq + 1);
        Assert(NumHelpIds < MAXHELPIDS, "this->NumHelpIds<ARRAYMAX(this->HelpIds)", __FILE__, __LINE__, "", 0);
    }
    fclose(fhelpcnt);
}

void WINHELP::AddMapping(int id, int helpid)
{
    int ok = NumMappings < MAXMAPPINGS;
    Assert(ok, "this->NumMappings<ARRAYMAX(this->Mappings)", __FILE__, __LINE__, "", 0);
    if (!ok)
        return;
    Mappings[NumMappings].Id = id;
    Mappings[NumMappings].HelpId = helpid;
    NumMappings++;
}

int WINHELP::ShowContext(int id)
{
    for (int i = 0; i < NumMappings; i++) {
        if (Mappings[i].Id == id) {
            id = Mappings[i].HelpId;
            break;
        }
    }
    if (NoIdFile && !NumHelpIds) {
        // No topic is known: the contents, or the viewer's word on the missing help file.
        pWinHelp(Owner, HelpFile, HELP_CONTENTS, 0);
        return 1;
    }
    for (int i = 0; i < NumHelpIds; i++) {
        if (HelpIds[i] == id) {
            pWinHelp(Owner, HelpFile, HELP_CONTEXT, (ULONG_PTR)id);
            return 1;
        }
    }
    return 0;
}

int WINHELP::ShowContextUpwards(const WINDOW& window)
{
    int rc = ShowContext(window.Id);
    HWND h = window.Hwnd();
    while (!rc && h && (h = GetParent(h)) != NULL) {
        WINDOW parent(h);
        rc = ShowContext(parent.Id);
    }
    return rc;
}

int WINHELP::ShowContents(int finder)
{
    return pWinHelp(Owner, HelpFile, finder ? HELP_FINDER : HELP_CONTENTS, 0);
}
