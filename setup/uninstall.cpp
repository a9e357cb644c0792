/*
 * Removes an installed product, normally in two runs of setup. The first asks the user, copies the
 * program and its libraries to a private folder and starts the copy with -final; the copy skips
 * the question, has the running product ended and shows the wizard. If the copy cannot be started,
 * the first process goes on with the wizard itself. The strings defined here carry the state of
 * the run and are filled before RunSteps.
 */
#include "setup/uninstall.h"
#include <windows.h>
#include <sddl.h>
#include "lib/core/harvo.h"
#include "lib/core/harvoapp.h"
#include "lib/core/osys.h"
#include "lib/core/osysfile.h"
#include "lib/core/progstate.h"
#include "lib/core/stringarray.h"
#include "lib/ui/windows.h"
#include "lib/ui/winmisc.h"
#include "setup/hook.h"
#include "setup/pageuninstall.h"
#include "setup/remove.h"
#include "setup/setupdialog.h"
#include "lang/ids/setupuninstall.h"

STRING SETUP::UninstallKey("");
STRING SETUP::UninstallFolder("");
STRING SETUP::UninstallProduct("");
STRING SETUP::UninstallCaption("");
STRING SETUP::RemoveMode("0");
STRING SETUP::FeedbackFlag("");

// Shown in table order, not by number: 11, 12, then 7, the last step that Uninstall names to
// RunSteps.
static const SETUPSTEP kUninstallSteps[] = {
    { 11, IDS_FEEDBACK_TITLE, IDS_FEEDBACK_SUBTITLE, IDD_SETUP_FEEDBACK, 0, SETUP::PageUninstallFeedback, 0 },
    { 12, IDS_REMOVEMODE_TITLE, IDS_REMOVEMODE_SUBTITLE, IDD_SETUP_REMOVEMODE, 0, SETUP::PageRemoveMode, 0 },
    { 7, IDS_REMOVE_TITLE, IDS_REMOVE_SUBTITLE, IDD_SETUP_REMOVE, 0, SETUP::PageRemove, 0 },
};

// Reads the user's SID from the process token and puts it into a security descriptor string. The P
// in "D:P" keeps entries of the parent folder from being inherited, and OICI hands these two
// entries on to files and folders made inside.
STRING SETUP::MakePrivateFolder(const char* temp)
{
    // Full access for this user and the system alone, inherited by what is copied in.
    SECURITY_ATTRIBUTES sa = { sizeof sa, NULL, FALSE };
    HANDLE token;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        char buffer[256];
        DWORD size = 0;
        char* sid = NULL;
        if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
            ConvertSidToStringSidA(((TOKEN_USER*)buffer)->User.Sid, &sid)) {
            STRING sddl;
            sddl.Format("D:P(A;OICI;FA;;;%s)(A;OICI;FA;;;SY)", sid);
            ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &sa.lpSecurityDescriptor, NULL);
            LocalFree(sid);
        }
        CloseHandle(token);
    }
    STRING made("");
    // CreateDirectory fails on a name that exists, so a folder made by someone else is never taken
    // over. That failure alone moves on to the next number; another error, such as a missing temp
    // folder, would only repeat and ends the loop.
    for (int attempt = 0; attempt < 100 && !made.Length(); attempt++) {
        STRING name;
        name.Format("vlsetup-%lx-%lx-%d", (unsigned long)GetCurrentProcessId(), (unsigned long)GetTickCount(), attempt);
        STRING path = JoinPath(temp, name);
        if (CreateDirectoryA(path, &sa))
            made = path;
        else if (GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    if (sa.lpSecurityDescriptor)
        LocalFree(sa.lpSecurityDescriptor);
    return made;
}

int SETUP::Relaunch(const char* program, const char* folder, const char* temp, const char* key)
{
    // The key goes into a command line below, so it has to pass IsUninstallKey first.
    if (!temp || !*temp || !FILENAME(temp).IsDirectory() || !IsUninstallKey(key))
        return 0;
    STRINGARRAY files;
    STRING name;
    for (FINDFILE f(JoinPath(folder, "setup*.dll"), name); name.NotNull(); f.Next())
        if (!(f.GetAttributes() & FILE_ATTRIBUTE_DIRECTORY))
            files.Add(JoinPath(folder, name));
    // Tested before the program is added to the list, so the count is of libraries alone.
    if (files.NumItems() < 2)
        return 0;
    files.Insert(0, STRING(program));
    STRING dir = MakePrivateFolder(temp);
    if (!dir.Length())
        return 0;
    for (int i = 0; i < files.NumItems(); i++)
        if (!CopyFileA(*files.Get(i), JoinPath(dir, GetPathName(*files.Get(i))), FALSE))
            return 0;
    // The quotes keep a key with blanks one argument. "-final" makes the copy skip the question
    // and the relaunch, which would otherwise go on without end.
    STRING params;
    params.Format("-remove \"%s\" -final", key);
    return StartProgram(JoinPath(dir, GetPathName(program)), params, dir, NULL, 0) != 0;
}

// The product's main window class and its exit command, build settings.
#ifndef VL_SETUP_PROGRAMCLASS
#define VL_SETUP_PROGRAMCLASS "HarvoVorlithaneWinClass"
#endif
#ifndef VL_SETUP_EXITCOMMAND
#define VL_SETUP_EXITCOMMAND 2299
#endif
const char* const SETUP::kProgramClass = VL_SETUP_PROGRAMCLASS;

namespace
{
    // Travels through EnumWindows as its LPARAM: Folder goes in without its trailing backslash,
    // Found comes out and stays NULL without a match.
    struct FINDPROGRAM
    {
        STRING Folder;
        HWND Found;
    };

    // Returning TRUE goes on to the next window, FALSE ends the enumeration. The class is compared
    // first, so processes are opened for windows of that class alone.
    BOOL CALLBACK FindProgram(HWND h, LPARAM lp)
    {
        FINDPROGRAM* find = (FINDPROGRAM*)lp;
        char cls[64] = "";
        GetClassNameA(h, cls, sizeof cls);
        if (lstrcmpiA(cls, SETUP::kProgramClass) != 0)
            return TRUE;
        DWORD pid = 0;
        GetWindowThreadProcessId(h, &pid);
        // Looked up at run time: the headers offer it from a later Windows than the build's.
        typedef BOOL (WINAPI * QUERYNAME)(HANDLE, DWORD, LPSTR, PDWORD);
        QUERYNAME query = (QUERYNAME)(void*)GetProcAddress(GetModuleHandleA("kernel32.dll"), "QueryFullProcessImageNameA");
        HANDLE process = OpenProcess(0x1000 /* PROCESS_QUERY_LIMITED_INFORMATION */, FALSE, pid);
        char path[MAX_PATH * 2] = "";
        DWORD size = sizeof path;
        int read = process && query && query(process, 0, path, &size);
        if (process)
            CloseHandle(process);
        STRING dir = read ? GetPathDir(path) : STRING("");
        // Brings the path to the form of find->Folder, so "C:\App\" and "C:\App" match. The length
        // limit of 3 keeps the backslash of a root such as "C:\".
        while (dir.Length() > 3 && *dir[dir.Length() - 1] == '\\')
            dir.CutRight(1);
        if (!read || StrICmp(dir, find->Folder) == 0) {
            find->Found = h;
            return FALSE;
        }
        return TRUE;
    }
}

HWND SETUP::RunningProgram(const char* folder)
{
    FINDPROGRAM find = { STRING(folder ? folder : ""), NULL };
    while (find.Folder.Length() > 3 && *find.Folder[find.Folder.Length() - 1] == '\\')
        find.Folder.CutRight(1);
    EnumWindows(FindProgram, (LPARAM)&find);
    return find.Found;
}

int SETUP::EndRunningProgram(const char* folder)
{
    STRING question = OSYS::GetStringFromResource(IDS_UNINSTALL_RUNNING, gLangModule);
    question.Replace("$PROGRAM", UninstallProduct);
    // Searches again after each wait, so several running instances are ended one by one, and one
    // that refuses to close brings the question back until the user says No.
    for (HWND h; (h = RunningProgram(folder)) != NULL;) {
        if (!MessageYesNo(NULL, UninstallCaption, question))
            return 0;
        DWORD pid = 0;
        GetWindowThreadProcessId(h, &pid);
        // Opened before the exit command is posted: afterwards the process could be gone and its
        // id in use by another. SYNCHRONIZE is the right needed for waiting.
        HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
        PostMessageA(h, WM_COMMAND, VL_SETUP_EXITCOMMAND, 0);
        // The program may ask its own questions before it ends; the question comes again
        // when it still runs.
        if (process) {
            WINDOWS::WinWait(process, 30000);
            CloseHandle(process);
        }
    }
    return 1;
}

int SETUP::Uninstall(const char* programpath)
{
    UninstallKey = GetArgValue("REMOVE", 0);
    if (UninstallKey.IsNull())
        UninstallKey = "";
    UninstallFolder = "";
    UninstallProduct = "";
    // The registry is read only for a key that passes the check. Otherwise the folder stays empty
    // and the run ends with the message below.
    if (IsUninstallKey(UninstallKey)) {
        UninstallFolder = RegisteredValue(UninstallKey, "UninstallPath");
        UninstallProduct = RegisteredValue(UninstallKey, "AppName");
    }
    // The caption and both questions show this name, so the fallback to the key must come before
    // they are built.
    if (!UninstallProduct.Length())
        UninstallProduct = UninstallKey;
    UninstallCaption = OSYS::GetStringFromResource(IDS_UNINSTALL_CAPTION, gLangModule);
    UninstallCaption.Replace("Harvo", UninstallProduct);
    if (!IsUninstallKey(UninstallKey) || !UninstallFolder.Length()) {
        MessageError(NULL, "Harvo Uninstall", "Files missing or this software has already been uninstalled!");
        return 0;
    }
    STRING question = OSYS::GetStringFromResource(IDS_UNINSTALL_QUESTION, gLangModule);
    question.Replace("$PROGRAM", UninstallProduct);
    if (!TestArg("FINAL")) {
        if (!MessageYesNo(NULL, UninstallCaption, question))
            return 0;
        char temp[MAX_PATH];
        // The result is 0 when TEMP is unset and at least the buffer's size when the value does
        // not fit; either way the relaunch is skipped and the uninstall runs from here.
        DWORD n = GetEnvironmentVariableA("TEMP", temp, sizeof temp);
        if (n && n < sizeof temp && Relaunch(programpath, UninstallFolder, temp, UninstallKey))
            return 0;
        MessageInfo(NULL, "Uninst", "Cannot copy to temp.  Local uninstall.");
    }
    if (!EndRunningProgram(UninstallFolder))
        return 0;
    RemoveMode = "0";
    FeedbackFlag = "";
    SETUPDIALOG* frame = new SETUPDIALOG(UninstallCaption,
                                         OSYS::GetStringFromResource(IDS_UNINSTALL_CANCELQUESTION, gLangModule), -1, -1);
    // Event 2 comes before the first step and event 3 after the last, while the frame still
    // exists.
    if (NewSetupHook)
        NewSetupHook(2, 0, frame->hWnd, NULL, NULL, (int)(INT_PTR)(const char*)UninstallKey);
    frame->StepHook = NewSetupHook;
    frame->RunSteps(kUninstallSteps, 7);
    if (NewSetupHook)
        NewSetupHook(3, 0, NULL, NULL, NULL, 0);
    delete frame;
    return 0;
}
