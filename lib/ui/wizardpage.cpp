/*
 * Runs one wizard page inside its frame as a modal step. WizardRunPage loads the page, sets the
 * focus and pumps messages until the frame's end message, then stores the page.
 * WizardHeaderColorHook paints header controls with a brush kept between calls, and
 * WizardReleasePage frees a page after its run.
 */
#include "lib/ui/wizardpage.h"

static HBRUSH gHeaderBrush;

int WizardRunPage(DIALOG* frame, DATADIALOG* page)
{
    page->LoadAll();
    ShowWindow(frame->hWnd, SW_SHOW);
    for (HWND c = GetWindow(page->hWnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        LONG style = GetWindowLongA(c, GWL_STYLE);
        // Other control classes use the same low style bits, so the control is also asked whether
        // it is a radio button.
        int radio = (style & 0x0F) == BS_AUTORADIOBUTTON && (SendMessageA(c, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON);
        if (((style & WS_TABSTOP) && IsWindowEnabled(c) && !radio) || SendMessageA(c, BM_GETCHECK, 0, 0)) {
            SetFocus(c);
            break;
        }
    }
    int result = 0;
    MSG msg;
    for (;;) {
        BOOL got = GetMessageA(&msg, NULL, 0, 0);
        if (got == 0 || got == -1) {
            // WM_QUIT is posted again so that the outer message loop ends too.
            if (got == 0)
                PostQuitMessage((int)msg.wParam);
            break;
        }
        // IsDialogMessageA would dispatch the end message itself, and the test below would never
        // see it.
        if (msg.message != WM__ENDDIALOG && IsDialogMessageA(frame->hWnd, &msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        if (msg.message == WM__ENDDIALOG && msg.hwnd == frame->hWnd) {
            result = (int)msg.wParam;
            break;
        }
    }
    page->StoreAll();
    return result;
}

void WizardReleasePage(DATADIALOG*& page)
{
    delete page;
    page = NULL;
}

LRESULT WizardHeaderColorHook(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    (void)hwnd;
    (void)wp;
    if (msg == WM_CTLCOLORSTATIC) {
        int id = GetDlgCtrlID((HWND)lp);
        if (id == 10782 || id == 10783 || id == 10793) {
            if (!gHeaderBrush)
                gHeaderBrush = CreateSolidBrush(RGB(255, 255, 255));
            SetBkColor((HDC)wp, RGB(255, 255, 255));
            return (LRESULT)gHeaderBrush;
        }
    } else if (msg == WM_DESTROY && gHeaderBrush) {
        DeleteObject(gHeaderBrush);
        gHeaderBrush = NULL;
    }
    return 0;
}
