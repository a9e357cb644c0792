/*
 * Swaps placeholder 901 for a progress bar of the same place and size, locks the wizard's buttons
 * and runs the page while the thread works. Busy is set before the thread starts and cleared here
 * if none could be made, as no MSG_DONE would then come.
 */
#include "setup/threadpage.h"
#include "lib/core/osys.h"
#include "lib/ui/windows.h"

int SETUP::RunThreadPage(SETUPDIALOG* frame, DATADIALOG* page, LPTHREAD_START_ROUTINE thread)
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
    PAGETHREAD block = { frame, page, bar };
    HANDLE h = OSYS::CreateThread(thread, &block);
    int result = 0;
    if (h) {
        result = frame->RunPage();
        // The thread uses block, which lives on this stack, and bar, so its end is awaited before
        // either goes away.
        WINDOWS::WinWaitForSingleObject(h);
        CloseHandle(h);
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
