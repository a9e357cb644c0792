// The folder-choice push action of the data dialogs: the shell's folder browser.
#include <windows.h>
#include <objbase.h>
#include <ole2.h>
#include <shlobj.h>
#include <string.h>
#include "lib/ui/datadialogs.h"

namespace
{
    STRING ControlText(HWND dialog, int id)
    {
        return WINDOW(GetDlgItem(dialog, id)).GetText();
    }

    int CALLBACK BrowseStart(HWND h, UINT msg, LPARAM, LPARAM data)
    {
        // Again once the browser has done its own start (Wine's may select its root after
        // this message): the start folder stays, and no input comes before a posted message.
        if (msg == BFFM_INITIALIZED && data) {
            SendMessageA(h, BFFM_SETSELECTIONA, TRUE, data);
            PostMessageA(h, BFFM_SETSELECTIONA, TRUE, data);
        }
        return 0;
    }
}

STRING PushFnctBrowseFolder(int editid, HWND dialog, STRING value)
{
    STRING title = value.Token(0, "|", 0x10000);
    STRING current = ControlText(dialog, editid);
    HRESULT com = OleInitialize(NULL);
    BROWSEINFOA bi;
    memset(&bi, 0, sizeof bi);
    bi.hwndOwner = dialog;
    bi.lpszTitle = title;
    bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    bi.lpfn = BrowseStart;
    bi.lParam = (LPARAM)(const char*)current;
    LPITEMIDLIST pidl = SHBrowseForFolderA(&bi);
    if (pidl) {
        char path[MAX_PATH] = "";
        if (SHGetPathFromIDListA(pidl, path)) {
            size_t len = strlen(path);
            if (len > 0 && path[len - 1] == '\\')
                path[len - 1] = 0;
            SetDlgItemTextA(dialog, editid, path);
        }
        CoTaskMemFree(pidl);
    }
    if (SUCCEEDED(com))
        OleUninitialize();
    return value;
}

STRING BrowseForFolderString(int editid, HWND dialog, STRING value)
{
    return PushFnctBrowseFolder(editid, dialog, value);
}
