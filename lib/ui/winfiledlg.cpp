// File dialogs over the common dialog library.
#include "lib/ui/winfiledlg.h"
#include <commdlg.h>
#include <dlgs.h>
#include <stddef.h>
#include <string.h>
#include <string>
#include "ids/ui.h"
#include "lib/core/osys.h"
#include "lib/core/osysfile.h"
#include "lib/core/progstate.h"
#include "lib/core/stringarray.h"
#include "lib/core/strings.h"
#include "lib/ui/winmisc.h"

namespace
{
    // The result buffer holds the longest path Windows knows, so that no result overruns it
    // or turns into a cancel; a result past MAX_PATH is refused afterwards.
    char gFileName[32768];

    const char* const kDialogProc = "VlFileDialogProc";

    void TooLongBox(HWND owner)
    {
        MessageError(owner, NULL, OSYS::GetStringFromResource(IDS_FILENAMETOOLONG, gLangModule));
    }

    // The name in the dialog's name field makes a path of MAX_PATH or more with the folder
    // on show (a name with a drive or a leading backslash stands alone).
    bool NameTooLong(HWND dialog)
    {
        HWND field = GetDlgItem(dialog, cmb13);
        if (!field)
            field = GetDlgItem(dialog, edt1);
        int n = field ? GetWindowTextLengthA(field) : 0;
        std::string name(n + 1, 0);
        if (n)
            GetWindowTextA(field, &name[0], n + 1);
        size_t length = strlen(name.c_str());
        if (length >= 2 && (name[1] == ':' || name[0] == '\\'))
            return length >= MAX_PATH;
        char folder[2 * MAX_PATH] = "";
        SendMessageA(dialog, CDM_GETFOLDERPATH, sizeof folder, (LPARAM)folder);
        return strlen(folder) + 1 + length >= MAX_PATH;
    }

    // Wine's dialog copies the folder and the name into a MAX_PATH buffer of its own on OK
    // (a longer name ends the program): an over-long name is refused before it gets there,
    // and the dialog stays open.
    LRESULT CALLBACK GuardProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp)
    {
        WNDPROC old = (WNDPROC)GetPropA(dialog, kDialogProc);
        if (msg == WM_COMMAND && LOWORD(wp) == IDOK && NameTooLong(dialog)) {
            TooLongBox(dialog);
            return 0;
        }
        if (msg == WM_NCDESTROY) {
            SetWindowLongPtrA(dialog, GWLP_WNDPROC, (LONG_PTR)old);
            RemovePropA(dialog, kDialogProc);
        }
        return CallWindowProcA(old, dialog, msg, wp, lp);
    }

    // The hook's window is a child of the dialog: the dialog gets the guard.
    UINT_PTR CALLBACK DialogHook(HWND child, UINT msg, WPARAM, LPARAM)
    {
        if (msg == WM_INITDIALOG) {
            HWND dialog = GetParent(child);
            SetPropA(dialog, kDialogProc, (HANDLE)GetWindowLongPtrA(dialog, GWLP_WNDPROC));
            SetWindowLongPtrA(dialog, GWLP_WNDPROC, (LONG_PTR)GuardProc);
        }
        return 0;
    }

    // The structure size: the NT 5 form (88 bytes in the 32-bit program) on 2000 and XP,
    // else the older one (76 bytes).
#ifdef _WIN64
    const DWORD kOfnNt5 = sizeof(OPENFILENAMEA);
    const DWORD kOfnOld = OPENFILENAME_SIZE_VERSION_400A;
#else
    const DWORD kOfnNt5 = 88;
    const DWORD kOfnOld = 76;
    static_assert(sizeof(OPENFILENAMEA) == 88 && offsetof(OPENFILENAMEA, lpTemplateName) + 4 == 76, "file dialog layouts");
#endif

    // The system filter list: "description (pattern)\0pattern\0" per entry, ending "\0\0".
    std::string SystemFilter(const STRING& text, STRING& defext)
    {
        std::string out;
        STRINGARRAY lines(text, "\n");
        for (int n = 0; n < lines.NumItems(); n++) {
            const STRING& line = *lines.Get(n);
            if (n == 0 && line.Length() > 0 && line[0][0] == '.') {
                defext = line.Mid(1);
                continue;
            }
            STRING desc = line.Token(0, "|"), pattern = line.Token(1, "|");
            if (desc.Length() == 0)
                continue;
            const char* pat = pattern.NotNull() ? (const char*)pattern : "";
            out += std::string(desc) + " (" + pat + ")";
            out.push_back(0);
            out += pat;
            out.push_back(0);
        }
        out.push_back(0);
        out.push_back(0);
        return out;
    }
}

const char* FileDialog(HWND owner, const char* title, const char* path, int save, const char* filter)
{
    STRING text(filter);
    if (text.IsNull())
        text = gLanguage == 7 ? "\nAlle Dateien|*.*" : "\nAll Files|*.*";
    STRING defext;
    std::string list = SystemFilter(text, defext);

    char folder[MAX_PATH] = "";
    char titlebuf[128] = "";
    lstrcpynA(titlebuf, title ? title : "", sizeof titlebuf);
    STRING start(path ? path : "");
    if (start.Length() && FILENAME(start).IsDirectory()) {
        lstrcpynA(folder, start, sizeof folder);
    } else {
        int cut = -1;
        for (int i = 0; i < start.Length(); i++)
            if (start[i][0] == '\\')
                cut = i;
        if (cut >= 0) {
            lstrcpynA(folder, start.Left(cut), sizeof folder);
            lstrcpynA(gFileName, start.Mid(cut + 1), sizeof gFileName);
        } else {
            lstrcpyA(folder, ".");
            lstrcpynA(gFileName, start, sizeof gFileName);
        }
    }

    OPENFILENAMEA ofn;
    memset(&ofn, 0, sizeof ofn);
    ofn.lStructSize = OSYS::GetOsVersion() == 2 ? kOfnNt5 : kOfnOld;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = list.data();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = gFileName;
    ofn.nMaxFile = sizeof gFileName;
    ofn.lpstrInitialDir = folder;
    ofn.lpstrTitle = titlebuf[0] ? titlebuf : NULL;
    ofn.lpstrDefExt = defext.Length() ? (const char*)defext : NULL;
    ofn.Flags = OFN_EXPLORER | OFN_LONGNAMES | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_ENABLEHOOK;
    ofn.lpfnHook = DialogHook;
    BOOL ok = save ? GetSaveFileNameA(&ofn) : GetOpenFileNameA(&ofn);
    if (!ok)
        return NULL;
    size_t len = strlen(gFileName);
    if (len >= MAX_PATH) {
        gFileName[0] = 0;
        TooLongBox(owner);
        return NULL;
    }
    if (len && gFileName[len - 1] == '.')
        gFileName[len - 1] = 0;
    return gFileName;
}

const char* FileOpenDialog(HWND owner, const char* title, const char* path, const char* filter)
{
    return FileDialog(owner, title, path, 0, filter);
}

const char* FileSaveDialog(HWND owner, const char* title, const char* path, const char* filter)
{
    return FileDialog(owner, title, path, 1, filter);
}
