// The wizard frame: steps, the page loop and the white header.
#include "app/ui/wizard.h"
#include "lib/core/harvo.h"
#include "lib/core/progstate.h"
#include "lib/ui/winhelp.h"
#include "lib/ui/winmisc.h"

namespace
{
    HBRUSH gHeaderBrush = NULL;     // shared by every frame of the process (UI thread)

    // Tests the window's own WS_VISIBLE bit. IsWindowVisible would also ask the parents, so Next
    // would count as hidden while the frame is not yet on screen.
    int Shown(HWND h)
    {
        return h && (GetWindowLongA(h, GWL_STYLE) & WS_VISIBLE) != 0;
    }

    // Swaps only the low four bits, the button type, and keeps the other style bits. A NULL button
    // is skipped.
    void SetDefault(HWND button, int on)
    {
        if (!button)
            return;
        LONG style = GetWindowLongA(button, GWL_STYLE) & ~0x0F;
        SendMessageA(button, BM_SETSTYLE, style | (on ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON), TRUE);
    }

    // Cancel is usable: Escape, the Cancel command and the close box may end the page.
    int CancelUsable(HWND frame)
    {
        HWND cancel = GetDlgItem(frame, IDCANCEL);
        return !cancel || IsWindowEnabled(cancel);
    }
}

WIZARD::WIZARD(int id, const char* title, const char* cancelquestion, int headerfontsize,
               HMODULE module)
    : DATAPAGEDIALOG(id, NULL, module), TitleFont(NULL), HeaderFont(NULL), pSubDlg(NULL),
      HeaderFontSize(headerfontsize), CancelQuestion(cancelquestion ? cancelquestion : ""),
      steps(), StepCount(0)
{
    if (title && hWnd)
        SetWindowTextA(hWnd, title);
    SetHook(HeaderColorHook);
    if (HWND place = GetDlgItem(hWnd, IDC_WIZPLACE))
        ShowWindow(place, SW_HIDE);
    if (HWND clip = GetDlgItem(hWnd, IDC_WIZHEADCLIP))
        SetWindowLongA(clip, GWL_STYLE, GetWindowLongA(clip, GWL_STYLE) | WS_CLIPSIBLINGS);
}

WIZARD::~WIZARD()
{
    ASSERTION(!pSubDlg, "!this->pSubDlg", "wizard", "");
    ReleasePage();
    if (TitleFont)
        DeleteObject(TitleFont);
    if (HeaderFont)
        DeleteObject(HeaderFont);
}

int WIZARD::AddStep(int idstep, int dialogid, HMODULE module, WIZARDCALLBACK callback, void* data)
{
    if (StepCount >= MAXSTEPS) {
        logit("WIZARD::AddStep step %d refused: the table holds %d steps\n", idstep, MAXSTEPS);
        return 0;
    }
    // Data is kept as a bare pointer, so what it points to has to live until Run returns. An
    // idstep of 0 is taken here but fails the check in Run.
    steps[StepCount++] = WIZARDSTEP{idstep, dialogid, module, callback, data};
    return 1;
}

const char* WIZARD::FinishLabel(int language)
{
    switch (language) {
    case 7:
        return "Fertig";
    case 12:
        return "Termin\xe9";
    default:
        return "Done";
    }
}

int WIZARD::Run()
{
    HWND back = GetDlgItem(hWnd, IDC_WIZBACK);
    HWND next = GetDlgItem(hWnd, IDC_WIZNEXT);
    // Next is relabelled on the last step, so the template's text is kept here to restore it when
    // the user goes back.
    char backtext[128] = "", nexttext[128] = "";
    if (back)
        GetWindowTextA(back, backtext, sizeof backtext);
    if (next)
        GetWindowTextA(next, nexttext, sizeof nexttext);
    const char* finish = FinishLabel(gLanguage);
    int step = 0;
    // Starts as Next so that a first step answering -1 moves forward.
    int travel = IDC_WIZNEXT;
    for (;;) {
        // With an empty table this compares 0 with -1, and the check below ends Run before an
        // entry is read.
        int last = step == StepCount - 1;
        if (!ASSERTION(step < StepCount && steps[step].idstep != 0, "steps[step].idstep!=0", "wizard", ""))
            return 0;
        CreateStepDialog(steps[step].DialogId, steps[step].Module);
        if (!pSubDlg)
            return 0;
        if (step == 0) {
            SetDefault(back, 0);
            ShowWindow(back, SW_HIDE);
            SetWindowTextA(next, nexttext);
            ShowWindow(next, SW_SHOW);
        } else {
            SetWindowTextA(back, backtext);
            ShowWindow(back, SW_SHOW);
            SetDefault(back, 0);
            InvalidateRect(back, NULL, TRUE);
            SetWindowTextA(next, last ? finish : nexttext);
            ShowWindow(next, SW_SHOW);
        }
        // The button style only draws the default frame; DM_SETDEFID tells the dialog manager
        // which button Enter means. The two have to agree.
        SetDefault(next, 1);
        SendMessageA(hWnd, DM_SETDEFID, IDC_WIZNEXT, 0);
        InvalidateRect(next, NULL, TRUE);
        if (last && step > 0 && next)
            ::SetFocus(next);
        const WIZARDSTEP& s = steps[step];
        // A step without a callback counts as Next: its page is made and released at once.
        int rc = s.Callback ? s.Callback(this, pSubDlg, s.idstep, s.Data) : IDC_WIZNEXT;
        ReleasePage();
        // travel holds the previous step's result. If step 2 returns 10780 and step 1 then returns
        // -1, rc becomes 10780 and step 0 follows. On the last step -1 becomes 0, which finishes
        // with 1.
        if (rc == -1)
            rc = last ? 0 : travel;
        switch (rc) {
        case IDC_WIZBACK:
            if (ASSERTION(step > 0, "FALSE", "wizard", ""))
                step--;
            break;
        case IDC_WIZNEXT:
            if (last)
                return 1;
            step++;
            break;
        case 0: {
            if (last)
                return 1;
            char caption[256] = "";
            GetWindowTextA(hWnd, caption, sizeof caption);
            // Answer 1 keeps the wizard open and the same step is built afresh; any other answer
            // ends Run as cancelled.
            if (MessageYesNo(hWnd, caption, CancelQuestion) != 1)
                return 0;
            break;
        }
        default:
            break;
        }
        travel = rc;
    }
}

DATADIALOG* WIZARD::CreateStepDialog(int dialogid, HMODULE module)
{
    // The fonts are made with the first page and then serve all later ones; the destructor deletes
    // them.
    if (!TitleFont) {
        TitleFont = WINDOW::MakeFont("Arial", 8, 1, 0);
        SendDlgItemMessageA(hWnd, IDC_WIZTITLE, WM_SETFONT, (WPARAM)TitleFont, TRUE);
        if (HeaderFontSize != -1) {
            HeaderFont = WINDOW::MakeFont("Arial", HeaderFontSize, 1, 0);
            SendDlgItemMessageA(hWnd, IDC_WIZSUBTITLE, WM_SETFONT, (WPARAM)HeaderFont, TRUE);
        }
    }
    RECT place = {0, 0, 0, 0};
    if (HWND p = GetDlgItem(hWnd, IDC_WIZPLACE)) {
        ShowWindow(p, SW_SHOW);
        GetWindowRect(p, &place);
        // A RECT is passed as two points, turning screen coordinates into the frame's client
        // coordinates, which a child window's position needs.
        MapWindowPoints(NULL, hWnd, (POINT*)&place, 2);
        ShowWindow(p, SW_HIDE);
    }
    ReleasePage();
    pSubDlg = new DATADIALOG(dialogid, hWnd, module);
    // A page object without a window is deleted again, so pSubDlg is NULL after a failure and Run
    // can test it.
    if (!ASSERTION(pSubDlg->Hwnd() != NULL, "this->pSubDlg", "wizard", "")) {
        ReleasePage();
        return NULL;
    }
    HWND page = pSubDlg->Hwnd();
    // SetParent does not change styles, so the page has to lose WS_POPUP and gain WS_CHILD before
    // it is called.
    LONG style = GetWindowLongA(page, GWL_STYLE) & ~(WS_BORDER | WS_DLGFRAME | WS_THICKFRAME | WS_CAPTION | WS_POPUP);
    SetWindowLongA(page, GWL_STYLE, style | WS_CHILD);
    SetParent(page, hWnd);
    // SWP_FRAMECHANGED makes Windows recompute the border; without it the removed caption and
    // frame could still take up room.
    SetWindowPos(page, NULL, place.left, place.top, place.right - place.left, place.bottom - place.top,
                 SWP_NOZORDER | SWP_FRAMECHANGED | SWP_NOACTIVATE);
    // Lets Tab and the arrow keys, handled for the frame by IsDialogMessage, reach the controls
    // inside the page.
    pSubDlg->AddExStyle(WS_EX_CONTROLPARENT);
    ShowWindow(page, SW_SHOW);
    char text[512];
    GetDlgItemTextA(page, IDC_WIZTITLE, text, sizeof text);
    SetDlgItemTextA(hWnd, IDC_WIZTITLE, text);
    GetDlgItemTextA(page, IDC_WIZSUBTITLE, text, sizeof text);
    SetDlgItemTextA(hWnd, IDC_WIZSUBTITLE, text);
    return pSubDlg;
}

void WIZARD::ReleasePage(DATADIALOG*& page)
{
    if (!page)
        return;
    // The caller's pointer is cleared first, so messages handled during the delete, such as a help
    // request in DlgProc, find no page.
    DATADIALOG* p = page;
    page = NULL;
    delete p;
}

int WIZARD::RunPage(HWND frame, DATADIALOG* page)
{
    if (!page)
        return 0;
    page->Save = 1;
    page->LoadAll();
    ShowWindow(frame, SW_SHOW);
    SetForegroundWindow(frame);
    // The focus goes to the first enabled tab stop or checked button. Radio buttons are passed
    // over unless checked, so a group is entered at its current choice.
    for (HWND c = GetWindow(page->Hwnd(), GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        LONG style = GetWindowLongA(c, GWL_STYLE);
        int tabstop = (style & WS_TABSTOP) && IsWindowEnabled(c) && (style & 0x0F) != BS_AUTORADIOBUTTON;
        // Other control classes may give BM_GETCHECK a meaning of their own, so DLGC_BUTTON has to
        // confirm that this is a button.
        int checked = SendMessageA(c, BM_GETCHECK, 0, 0) != 0 && (SendMessageA(c, WM_GETDLGCODE, 0, 0) & DLGC_BUTTON);
        if (tabstop || checked) {
            ::SetFocus(c);
            break;
        }
    }
    int result = 0;
    MSG msg;
    for (;;) {
        BOOL got = GetMessageA(&msg, NULL, 0, 0);
        if (got == 0 || got == -1) {
            // WM_QUIT is posted again because this nested loop has consumed it and the outer loop
            // must see it too.
            if (got == 0)
                PostQuitMessage((int)msg.wParam);
            result = 0;
            break;
        }
        // The end message bypasses IsDialogMessage so that it is certain to reach the test below,
        // which takes the result from its wParam.
        if (msg.message != WM__ENDDIALOG && IsDialogMessageA(frame, &msg))
            continue;
        MSG copy = msg;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        if (copy.message == WM__ENDDIALOG && copy.hwnd == frame) {
            result = (int)copy.wParam;
            break;
        }
        if (!IsWindow(frame))
            break;
    }
    // Runs however the loop ended, Cancel included, so a callback has to look at the result before
    // it acts on the values.
    page->StoreAll();
    return result;
}

INT_PTR WIZARD::DlgProc(UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_HELP:
        if (pSubDlg && gHelp.ShowContext(pSubDlg->Id))
            return 1;
        break;
    case WM_CLOSE:
        if (!CancelUsable(hWnd))
            return 1;
        break;
    case WM__WIZFOCUS:
        if (HWND c = GetDlgItem(hWnd, (int)wp))
            ::SetFocus(c);
        return 1;
    case WM_COMMAND:
        if (LOWORD(wp) == 9 && HIWORD(wp) == 0) {
            if (pSubDlg && gHelp.ShowContext(pSubDlg->Id))
                return 1;
        } else if (LOWORD(wp) == IDOK) {
            // Enter: Next while it can be pressed, nothing otherwise.
            HWND next = GetDlgItem(hWnd, IDC_WIZNEXT);
            if (!next || !Shown(next) || !IsWindowEnabled(next))
                return 1;
            // The command is rewritten as if Next itself had been pressed: id 1 becomes 10781, and
            // the base class sees Next's handle.
            wp = MAKEWPARAM(IDC_WIZNEXT, HIWORD(wp));
            lp = (LPARAM)next;
        } else if (LOWORD(wp) == IDC_WIZNEXT) {
            HWND next = GetDlgItem(hWnd, IDC_WIZNEXT);
            if (next && (!Shown(next) || !IsWindowEnabled(next)))
                return 1;
        } else if (LOWORD(wp) == IDCANCEL && !CancelUsable(hWnd)) {
            return 1;
        } else if (LOWORD(wp) == IDCANCEL && !lp) {
            lp = (LPARAM)GetDlgItem(hWnd, IDCANCEL);
        }
        break;
    }
    return DATAPAGEDIALOG::DlgProc(msg, wp, lp);
}

LRESULT WIZARD::HeaderColorHook(HWND window, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_CTLCOLORSTATIC) {
        HWND control = (HWND)lp;
        int id = GetDlgCtrlID(control);
        // The parent is tested as well because page templates use the ids 10782 and 10783 for
        // their own texts.
        if (GetParent(control) != window || (id != IDC_WIZTITLE && id != IDC_WIZSUBTITLE && id != IDC_WIZHEAD))
            return 0;
        if (!gHeaderBrush)
            gHeaderBrush = CreateSolidBrush(RGB(255, 255, 255));
        SetBkColor((HDC)wp, RGB(255, 255, 255));
        return (LRESULT)gHeaderBrush;
    }
    // Any frame's end deletes the shared brush; clearing the handle lets a frame that is still
    // open make a new one at its next colour request.
    if (msg == WM_DESTROY && gHeaderBrush) {
        DeleteObject(gHeaderBrush);
        gHeaderBrush = NULL;
    }
    return 0;
}
