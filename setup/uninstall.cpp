#include "setup/uninstall.h"
#include <windows.h>
#include <sddl.h>
#include "lib/core/harvo.h"
#include "lib/core/harvoapp.h"
#include "lib/core/osys.h"
#include "lib/core/osysfile.h"
#include "lib/core/progstate.h"
#include "lib/core/stringarray.h"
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

static const SETUPSTEP kUninstallSteps[] = {
    { 11, IDS_FEEDBACK_TITLE, IDS_FEEDBACK_SUBTITLE, IDD_SETUP_FEEDBACK, 0, SETUP::PageUninstallFeedback, 0 },
    { 12, IDS_REMOVEMODE_TITLE, IDS_REMOVEMODE_SUBTITLE, IDD_SETUP_REMOVEMODE, 0, SETUP::PageRemoveMode, 0 },
    { 7, IDS_REMOVE_TITLE, IDS_REMOVE_SUBTITLE, IDD_SETUP_REMOVE, 0, SETUP::PageRemove, 0 },
};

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
    if (!temp || !*temp || !FILENAME(temp).IsDirectory() || !IsUninstallKey(key))
        return 0;
    STRINGARRAY files;
    STRING name;
    for (FINDFILE f(JoinPath(folder, "setup*.dll"), name); name.NotNull(); f.Next())
        if (!(f.GetAttributes() & FILE_ATTRIBUTE_DIRECTORY))
            files.Add(JoinPath(folder, name));
    if (files.NumItems() < 2)
        return 0;
    files.Insert(0, STRING(program));
    STRING dir = MakePrivateFolder(temp);
    if (!dir.Length())
        return 0;
    for (int i = 0; i < files.NumItems(); i++)
        if (!CopyFileA(*files.Get(i), JoinPath(dir, GetPathName(*files.Get(i))), FALSE))
            return 0;
    STRING params;
    params.Format("-remove \"%s\" -final", key);
    return StartProgram(JoinPath(dir, GetPathName(program)), params, dir, NULL, 0) != 0;
}

int SETUP::Uninstall(const char* programpath)
{
    UninstallKey = GetArgValue("REMOVE", 0);
    if (UninstallKey.IsNull())
        UninstallKey = "";
    UninstallFolder = "";
    UninstallProduct = "";
    if (IsUninstallKey(UninstallKey)) {
        UninstallFolder = RegisteredValue(UninstallKey, "UninstallPath");
        UninstallProduct = RegisteredValue(UninstallKey, "AppName");
    }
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
        DWORD n = GetEnvironmentVariableA("TEMP", temp, sizeof temp);
        if (n && n < sizeof temp && Relaunch(programpath, UninstallFolder, temp, UninstallKey))
            return 0;
        MessageInfo(NULL, "Uninst", "Cannot copy to temp.  Local uninstall.");
    }
    RemoveMode = "0";
    FeedbackFlag = "";
    SETUPDIALOG* frame = new SETUPDIALOG(UninstallCaption,
                                         OSYS::GetStringFromResource(IDS_UNINSTALL_CANCELQUESTION, gLangModule), -1, -1);
    if (NewSetupHook)
        NewSetupHook(2, 0, frame->hWnd, NULL, NULL, (int)(INT_PTR)(const char*)UninstallKey);
    frame->StepHook = NewSetupHook;
    frame->RunSteps(kUninstallSteps, 7);
    if (NewSetupHook)
        NewSetupHook(3, 0, NULL, NULL, NULL, 0);
    delete frame;
    return 0;
}
