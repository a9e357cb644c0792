#include "setup/pagecopy.h"
#include <windows.h>
#include <commctrl.h>
#include "lib/core/harvo.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include "lib/ui/windows.h"
#include "setup/copy.h"
#include "setup/install.h"
#include "setup/progressbar.h"
#include "lang/ids/setup.h"

namespace
{
    struct COPYBLOCK
    {
        SETUPDIALOG* Frame;
        PROGRESSBAR* Bar;
        DATADIALOG* Page;
    };

    // The thread's reports: posted to the bar; the retry question in a box of its own.
    class PAGEREPORT : public COPYREPORT
    {
    public:
        HWND Bar;
        explicit PAGEREPORT(HWND bar) : Bar(bar) {}
        void Progress(int percent) override { PostMessageA(Bar, PBM_SETPOS, percent, 0); }
        int AskRetry(const char* entry) override
        {
            STRING text = OSYS::GetStringFromResource(IDS_SETUP_RETRY, gLangModule);
            text.Replace("$FILE", entry);
            text.Replace("$PROGRAM", SETUP::Config.Value("AppName"));
            return MessageBoxA(NULL, text, OSYS::GetStringFromResource(IDS_SETUP_CAPTION, gLangModule),
                               MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND) == IDYES;
        }
    };
}

DWORD WINAPI SETUP::CopyThread(void* param)
{
    COPYBLOCK* b = (COPYBLOCK*)param;
    HWND frame = b->Frame->hWnd, page = b->Page->hWnd, bar = b->Bar->hWnd;
    PostMessageA(frame, SETUPDIALOG::MSG_PAGETEXT, 201, IDS_SETUP_COPYING);
    if (NewSetupHook)
        NewSetupHook(6, 0, frame, bar, NULL, InstallMode);
    PAGEREPORT report(bar);
    STRING files;
    int ok = CopyArchives(Config, InstallPath, report, files);
    int automatic = 0;
    if (ok) {
        PostMessageA(bar, PBM_SETPOS, 100, 0);
        WriteRegistration(Config, InstallPath, files);
        if (SetupHook)
            SetupHook(7, InstallPath);
        if (NewSetupHook)
            NewSetupHook(7, 0, frame, bar, NULL, 0);
        automatic = Config.Number("NoCopyComplete");
        PostMessageA(frame, SETUPDIALOG::MSG_ENABLE, SETUPDIALOG::NEXT, 1);
        if (!automatic) {
            PostMessageA(frame, SETUPDIALOG::MSG_PAGETEXT, 201, IDS_SETUP_COPIED);
            PostMessageA(GetDlgItem(frame, SETUPDIALOG::NEXT), BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
            PostMessageA(frame, WM_USER + 9, SETUPDIALOG::NEXT, 0);
        }
    } else
        PostMessageA(frame, SETUPDIALOG::MSG_ENABLE, SETUPDIALOG::BACK, 1);
    PostMessageA(frame, SETUPDIALOG::MSG_ENABLE, IDCANCEL, 1);
    // Page-ending input counts again from here; the automatic Next comes after it.
    PostMessageA(frame, SETUPDIALOG::MSG_DONE, 0, 0);
    if (ok && automatic)
        PostMessageA(frame, WM_COMMAND, MAKEWPARAM(SETUPDIALOG::NEXT, BN_CLICKED),
                     (LPARAM)GetDlgItem(frame, SETUPDIALOG::NEXT));
    (void)page;
    return 0;
}

int SETUP::PageCopy(SETUPDIALOG* frame, DATADIALOG* page)
{
    HWND place = GetDlgItem(page->hWnd, 901);
    RECT r = { 0, 0, 0, 0 };
    GetWindowRect(place, &r);
    MapWindowPoints(NULL, page->hWnd, (POINT*)&r, 2);
    DestroyWindow(place);
    PROGRESSBAR* bar = new PROGRESSBAR(page->hWnd, 901);
    bar->Move(r.left, r.top, r.right - r.left, r.bottom - r.top);
    SetFocus(GetDlgItem(frame->hWnd, IDCANCEL));
    EnableWindow(GetDlgItem(frame->hWnd, SETUPDIALOG::BACK), FALSE);
    EnableWindow(GetDlgItem(frame->hWnd, SETUPDIALOG::NEXT), FALSE);
    EnableWindow(GetDlgItem(frame->hWnd, IDCANCEL), FALSE);
    InterlockedExchange(&frame->Busy, 1);
    COPYBLOCK block = { frame, bar, page };
    HANDLE thread = OSYS::CreateThread(CopyThread, &block);
    int result = 0;
    if (thread) {
        result = frame->RunPage();
        WINDOWS::WinWaitForSingleObject(thread);
        CloseHandle(thread);
    } else {
        InterlockedExchange(&frame->Busy, 0);
        EnableWindow(GetDlgItem(frame->hWnd, SETUPDIALOG::BACK), TRUE);
        EnableWindow(GetDlgItem(frame->hWnd, IDCANCEL), TRUE);
        result = frame->RunPage();
    }
    SetFocus(frame->hWnd);
    delete bar;
    return result;
}
