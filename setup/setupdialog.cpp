/*
 * Runs a wizard in one frame window, into which RunSteps puts one page after another. For each
 * step CreatePage builds the page as a child in pSubDlg, the step's function runs it and returns a
 * result, and the page is released before the next one is built. DlgProc holds back buttons and
 * closing while Busy is set and carries out the MSG_ messages, through which a page's thread can
 * change frame and page. Fonts and separator lines belong to the frame and last until its
 * destructor.
 */
#include "setup/setupdialog.h"
#include "lib/core/harvo.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include "lib/ui/wizardpage.h"
#include "lang/ids/setup.h"

SEPARATORLINE::SEPARATORLINE(HWND parent, int id)
    : WINDOW(WS_CHILD, "", 0, 0, 100, 2, parent, id, "SetupSeparatorLine")
{
}

LRESULT SEPARATORLINE::WinProc(UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hWnd, &ps);
        RECT r = GetClientRect();
        WINDOWDC d(hWnd, dc);
        // Shadow above highlight looks like an engraved line and fills the two pixels of height
        // the constructor gives.
        d.DrawLine(0, 0, r.right, 0, GetSysColor(COLOR_BTNSHADOW));
        d.DrawLine(0, 1, r.right, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
        EndPaint(hWnd, &ps);
        return 0;
    }
    return WINDOW::WinProc(msg, wp, lp);
}

static RECT ItemRect(HWND frame, int id)
{
    RECT r = { 0, 0, 0, 0 };
    HWND h = GetDlgItem(frame, id);
    if (h) {
        GetWindowRect(h, &r);
        // Two points convert the whole rectangle from screen to frame coordinates.
        MapWindowPoints(NULL, frame, (POINT*)&r, 2);
    }
    return r;
}

SETUPDIALOG::SETUPDIALOG(const char* title, const char* question, int number, int headerfontsize)
    : DATAPAGEDIALOG(IDD_SETUP_FRAME, NULL), TitleFont(NULL), HeaderFont(NULL), pSubDlg(NULL),
      HeaderFontSize(headerfontsize), CancelQuestion(question ? question : ""), StepHook(NULL), Busy(0)
{
    (void)number;       // handed over by the install ("IdBmp"); it has no use
    Lines[0] = new SEPARATORLINE(hWnd, 100);
    Lines[1] = new SEPARATORLINE(hWnd, 101);
    if (title)
        SetWindowTextA(hWnd, title);
    SetHook(WizardHeaderColorHook);
    RECT sub = ItemRect(hWnd, SUBTITLE);
    SetWindowPos(GetDlgItem(hWnd, SUBTITLE), NULL, sub.left, sub.top + 1, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(GetDlgItem(hWnd, 901), SW_HIDE);
    RECT header = ItemRect(hWnd, HEADER), place = ItemRect(hWnd, PLACE), back = ItemRect(hWnd, BACK);
    Lines[0]->Move(0, header.bottom - 1, header.right, 2);
    // A quarter of the way down the gap between page and buttons: with place.bottom 300 and
    // back.top 320 the line starts at 305.
    Lines[1]->Move(0, place.bottom + (back.top - place.bottom) / 4, header.right, 2);
    Lines[0]->Show(SW_SHOW);
    Lines[1]->Show(SW_SHOW);
}

SETUPDIALOG::~SETUPDIALOG()
{
    // The page must have been released by now, as RunSteps does after each step.
    ASSERTION(!pSubDlg, "!this->pSubDlg", "setupdialog", "");
    if (TitleFont)
        DeleteObject(TitleFont);
    if (HeaderFont)
        DeleteObject(HeaderFont);
    delete Lines[0];
    delete Lines[1];
    CancelQuestion.Free();
}

void SETUPDIALOG::CreatePage(int dialog, HMODULE module, const char* title, const char* subtitle)
{
    SetDlgItemTextA(hWnd, TITLE, title);
    SetDlgItemTextA(hWnd, SUBTITLE, subtitle);
    // Made with the first page and kept for the later ones. A HeaderFontSize of -1 leaves the
    // subtitle in the dialog's font.
    if (!TitleFont) {
        TitleFont = WINDOW::MakeFont("Arial", 9, 1, 0);
        SendDlgItemMessageA(hWnd, TITLE, WM_SETFONT, (WPARAM)TitleFont, TRUE);
        if (HeaderFontSize != -1) {
            HeaderFont = WINDOW::MakeFont("Arial", HeaderFontSize, 1, 0);
            SendDlgItemMessageA(hWnd, SUBTITLE, WM_SETFONT, (WPARAM)HeaderFont, TRUE);
        }
    }
    HWND place = GetDlgItem(hWnd, PLACE);
    ShowWindow(place, SW_SHOW);
    RECT r = ItemRect(hWnd, PLACE);
    ShowWindow(place, SW_HIDE);
    pSubDlg = new DATADIALOG(dialog, hWnd, module);
    ASSERTION(pSubDlg && pSubDlg->hWnd, "this->pSubDlg", "setupdialog", "");
    // The page must lose its popup and caption styles and become WS_CHILD before SetParent, which
    // does not change them itself.
    LONG style = GetWindowLongA(pSubDlg->hWnd, GWL_STYLE) & ~(WS_BORDER | WS_DLGFRAME | WS_THICKFRAME | WS_CAPTION | WS_POPUP);
    SetWindowLongA(pSubDlg->hWnd, GWL_STYLE, style | WS_CHILD);
    SetParent(pSubDlg->hWnd, hWnd);
    // Lets the Tab key move from the frame into the page's own controls.
    SetWindowLongA(pSubDlg->hWnd, GWL_EXSTYLE, GetWindowLongA(pSubDlg->hWnd, GWL_EXSTYLE) | WS_EX_CONTROLPARENT);
    SetWindowPos(pSubDlg->hWnd, NULL, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_FRAMECHANGED);
    ShowWindow(pSubDlg->hWnd, SW_SHOW);
}

int SETUPDIALOG::WizardRunPageOf(DATADIALOG* page)
{
    return WizardRunPage(this, page);
}

static void Button(HWND frame, int id, int show, int isdefault, int focus)
{
    HWND b = GetDlgItem(frame, id);
    ShowWindow(b, show ? SW_SHOW : SW_HIDE);
    SendMessageA(b, BM_SETSTYLE, isdefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
    InvalidateRect(b, NULL, TRUE);
    if (focus)
        SetFocus(b);
}

void SETUPDIALOG::SetButtons(int first, int last)
{
    if (first) {
        Button(hWnd, BACK, 0, 0, 0);
        Button(hWnd, NEXT, 1, 1, 1);
    } else if (last) {
        // On the last page Cancel serves as Finish, which is why RunSteps counts result 0 there as
        // success.
        Button(hWnd, BACK, 0, 0, 0);
        Button(hWnd, NEXT, 0, 0, 0);
        SetDlgItemTextA(hWnd, IDCANCEL, OSYS::GetStringFromResource(IDS_SETUP_FINISH, gLangModule));
        Button(hWnd, IDCANCEL, 1, 1, 1);
    } else {
        Button(hWnd, BACK, 1, 0, 0);
        Button(hWnd, NEXT, 1, 1, 1);
    }
}

int SETUPDIALOG::RunSteps(const SETUPSTEP* steps, int lastid)
{
    int step = 0, travel = 0;
    for (;;) {
        const SETUPSTEP& s = steps[step];
        int last = s.idstep == lastid;
        // An entry with idstep 0 is no step: reaching it without having met lastid ends the run
        // with 0.
        if (!ASSERTION(s.idstep != 0, "steps[step].idstep!=0", "setupdialog", ""))
            return 0;
        CreatePage(s.dialog, s.module, OSYS::GetStringFromResource(s.title, gLangModule),
                   OSYS::GetStringFromResource(s.subtitle, gLangModule));
        SetButtons(step == 0, last && step != 0);
        HWND page = pSubDlg->hWnd;
        if (StepHook)
            StepHook(4, s.idstep, hWnd, page, (void*)s.page, s.extra);
        int result = s.page(this, pSubDlg);
        // Called before the release, so the hook still gets a live page window, and with the
        // page's own result, -1 included.
        if (StepHook)
            StepHook(5, s.idstep, hWnd, page, (void*)s.page, result);
        WizardReleasePage(pSubDlg);
        // With -1 a page passes the user on in the direction of travel: when NEXT led to step 3,
        // -1 there leads to step 4; when BACK led to it, to step 2.
        if (result == -1)
            result = travel;
        if (result == BACK) {
            if (step == 0)
                ASSERTION(0, "FALSE", "setupdialog", "");
            else
                step--;
        } else if (result == NEXT) {
            if (last)
                return 1;
            step++;
        } else if (result == 0) {
            if (last)
                return 1;
            char caption[256];
            GetWindowTextA(hWnd, caption, sizeof caption);
            // No leaves the wizard; any other answer keeps step, and the loop builds the same page
            // anew.
            if (MessageBoxA(hWnd, CancelQuestion, caption, MB_YESNO | MB_ICONQUESTION) == IDNO)
                return 0;
        }
        travel = result;
    }
}

INT_PTR SETUPDIALOG::DlgProc(UINT msg, WPARAM wp, LPARAM lp)
{
    // The dialog manager sends IDOK for Enter. It is turned into a click on Next and then meets
    // the checks below like a real one.
    if (msg == WM_COMMAND && LOWORD(wp) == IDOK && HIWORD(wp) == 0) {
        // Enter is Next only while Next can be clicked.
        HWND next = GetDlgItem(hWnd, NEXT);
        if (Busy || !IsWindowVisible(next) || !IsWindowEnabled(next))
            return 1;
        wp = MAKEWPARAM(NEXT, HIWORD(wp));
        lp = (LPARAM)next;
    }
    // While a page's thread runs nothing ends the page; a disabled button is never clicked.
    if (msg == WM_COMMAND && HIWORD(wp) == 0 && lp && GetParent((HWND)lp) == hWnd &&
        (Busy || !IsWindowEnabled((HWND)lp)))
        return 1;
    // Esc and the close box can arrive without a button handle, which the test above requires.
    if (Busy && ((msg == WM_COMMAND && LOWORD(wp) == IDCANCEL && HIWORD(wp) == 0) || msg == WM_CLOSE))
        return 1;
    switch (msg) {
    case WM_USER + 9:
        ::SetFocus(GetDlgItem(hWnd, (int)wp));
        return 1;
    case MSG_PAGETEXT:
        // A posted message can arrive when there is no page.
        if (pSubDlg)
            SetDlgItemTextA(pSubDlg->hWnd, (int)wp, OSYS::GetStringFromResource((int)lp, gLangModule));
        return 1;
    case MSG_ENABLE:
        EnableWindow(GetDlgItem(hWnd, (int)wp), lp != 0);
        return 1;
    case MSG_DONE:
        InterlockedExchange(&Busy, 0);
        return 1;
    case MSG_FRAMETEXT:
        // lp 0 empties the text. The resource string is a temporary that lives until the call
        // ends.
        SetDlgItemTextA(hWnd, (int)wp, lp ? (const char*)OSYS::GetStringFromResource((int)lp, gLangModule) : "");
        return 1;
    case MSG_PAGESTRING:
        if (pSubDlg)
            SetDlgItemTextA(pSubDlg->hWnd, (int)wp, (const char*)lp);
        return 1;
    case MSG_PAGESHOW:
        if (pSubDlg)
            ShowWindow(GetDlgItem(pSubDlg->hWnd, (int)wp), lp ? SW_SHOW : SW_HIDE);
        return 1;
    }
    return DATAPAGEDIALOG::DlgProc(msg, wp, lp);
}
