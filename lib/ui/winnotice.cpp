// The "do not show again" box, the notice window and the tip of the day.
#include "lib/ui/winnotice.h"
#include <string.h>
#include <algorithm>
#include "ids/ui.h"
#include "ids/core.h"
#include "lib/core/harvo.h"
#include "lib/core/osys.h"
#include "lib/core/osysfile.h"
#include "lib/core/progstate.h"
#include "lib/core/registry.h"
#include "lib/core/stringarray.h"

namespace
{
    // Both the notice flag and the tip values are opened with keyname below this prefix.
    const char* kMakerKey = "Software\\Harvo\\";

    RECT WorkArea()
    {
        // The rectangle starts empty, so a failed query gives a zero work area and not random
        // sizes.
        RECT r = {0, 0, 0, 0};
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &r, 0);
        return r;
    }

    // Width of the widest line and the sum of the line heights of text in dc's font; an
    // empty line counts as one blank.
    SIZE MeasureLines(HDC dc, const STRING& text)
    {
        SIZE total = {0, 0};
        // Only "\n" separates lines here, so callers first remove or convert each "\r"; otherwise
        // it would be measured as part of its line.
        STRINGARRAY lines(text, "\n");
        for (int n = 0; n < lines.NumItems(); n++) {
            STRING line = *lines.Get(n);
            if (line.Length() == 0)
                line = " ";
            SIZE s = {0, 0};
            GetTextExtentPoint32A(dc, line, line.Length(), &s);
            total.cx = std::max(total.cx, s.cx);
            total.cy += s.cy;
        }
        return total;
    }

    RECT ItemRect(HWND dlg, int id)
    {
        // Callers use only differences of the edges, that is the item's width and height, never
        // its position.
        return WINDOW(GetDlgItem(dlg, id)).GetRect();
    }

    // The box of MessageBoxDontShowAgain: draws the system icon of its style in item 2.
    class DONTSHOWBOX : public DIALOG
    {
    public:
        UINT Style;
        DONTSHOWBOX(HWND owner, UINT style) : DIALOG(IDD_DONTSHOWAGAIN, owner), Style(style) {}
        INT_PTR DlgProc(UINT msg, WPARAM wp, LPARAM lp) override
        {
            if (msg == WM_DRAWITEM && wp == IDC_ITEM2) {
                DRAWITEMSTRUCT* di = (DRAWITEMSTRUCT*)lp;
                LPCSTR icon = NULL;
                // The icon bits are a number, not single flags: MB_ICONWARNING (0x30) contains the
                // bits of error (0x10) and question (0x20), so they are compared as a whole.
                // MB_ICONQUESTION | MB_YESNO is 0x24, and masking leaves 0x20.
                switch (Style & 0xF0) {
                case MB_ICONERROR: icon = (LPCSTR)IDI_ERROR; break;
                case MB_ICONQUESTION: icon = (LPCSTR)IDI_QUESTION; break;
                case MB_ICONWARNING: icon = (LPCSTR)IDI_WARNING; break;
                case MB_ICONINFORMATION: icon = (LPCSTR)IDI_INFORMATION; break;
                default: Assert(0, "FALSE", __FILE__, __LINE__, "", 0);
                }
                if (icon)
                    DrawIcon(di->hDC, 0, 0, LoadIconA(NULL, icon));
                return 1;
            }
            return DIALOG::DlgProc(msg, wp, lp);
        }
    };
}

int MessageBoxDontShowAgain(UINT style, HWND owner, const char* caption, const char* text,
                            HASH& state, const char* key)
{
    // Without a key there is no state to keep: nothing is shown, and a question counts as No.
    if (!Assert(key != NULL, "pstatekey", __FILE__, __LINE__, "", 0) || !key)
        return (style & 0x0F) == MB_YESNO ? 0 : 1;
    // New names are allowed just for this access, as key may not be in the record yet; the
    // caller's setting is put back at once.
    int allowed = state.AllowNewNames(1);
    STRING current = state[key];
    state.AllowNewNames(allowed);
    // The value is read as a number: "1" silences the box, while "0", an empty text or one without
    // leading digits lets it appear.
    if (atoi(SafeStr(current, "MessageBoxDontShowAgain")) != 0)
        return -1;

    DONTSHOWBOX box(owner, style);
    HWND dlg = box.Hwnd();
    if (!dlg)
        return (style & 0x0F) == MB_YESNO ? 0 : 1;  // a question nobody saw is no Yes
    STRING body(text ? text : "");
    // Two copies: the label gets body with its own line breaks, and measured is brought to plain
    // "\n" for counting lines.
    STRING measured(body);
    // The pair must go first. Replacing "\r" first would turn "a\r\nb" into "a\n\nb" and measure
    // three lines instead of two.
    measured.Replace("\r\n", "\n");
    measured.Replace("\r", "\n");

    NONCLIENTMETRICSA ncm;
    memset(&ncm, 0, sizeof ncm);
    // Windows needs the structure's size filled in before it will answer the query.
    ncm.cbSize = sizeof ncm;
    SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0);
    HFONT font = CreateFontIndirectA(&ncm.lfMessageFont);
    HDC dc = GetDC(dlg);
    // The text must be measured in the font the label will get, or the box would not fit it; the
    // old font returns to the DC before the release.
    HGDIOBJ oldfont = SelectObject(dc, font);
    SIZE textsize = MeasureLines(dc, measured);
    int iconw = GetSystemMetrics(SM_CXICON), iconh = GetSystemMetrics(SM_CYICON);
    RECT wa = WorkArea();
    // Never wider than the screen: longer lines wrap in the label, which grows as high.
    int widest = (wa.right - wa.left) - 20 - iconw - 60;
    if (textsize.cx > widest) {
        RECT wrapped = {0, 0, widest, 0};
        // DT_CALCRECT draws nothing; it keeps the given width and extends the bottom edge, which
        // equals the height as top is 0.
        DrawTextA(dc, measured, -1, &wrapped, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS);
        textsize.cx = widest;
        textsize.cy = wrapped.bottom;
    }
    SelectObject(dc, oldfont);
    ReleaseDC(dlg, dc);

    RECT cr = ItemRect(dlg, IDC_ITEM3);
    int checkw = cr.right - cr.left, checkh = cr.bottom - cr.top;
    // The check box sits in the same window, so a short text must not make the box narrower than
    // it.
    textsize.cx = std::max<LONG>(textsize.cx, checkw);
    int w = textsize.cx + iconw + 60;

    WINDOW item(GetDlgItem(dlg, IDC_ITEM1));
    item.Move(iconw + 30, 20, textsize.cx, textsize.cy);
    // The label draws with this font while the box runs, so the font is deleted only after Process
    // has returned.
    SendMessageA(item.Hwnd(), WM_SETFONT, (WPARAM)font, 0);
    WINDOW(GetDlgItem(dlg, IDC_ITEM2)).Move(20, 20, iconw, iconh);
    // The check box goes 20 pixels below the text, which itself starts at 20. The icon also starts
    // at 20 and ends at iconh + 20. If textsize.cy + 20 is at least iconh, checky already reaches
    // that edge; only a lower text needs the extra iconh. With a 32-pixel icon, a text 13 high
    // gives 53, just below the icon's end at 52.
    int checky = textsize.cy + 40;
    if (textsize.cy + 20 < iconh)
        checky += iconh;
    WINDOW(GetDlgItem(dlg, IDC_ITEM3)).Move((w - checkw) / 2, checky, checkw, checkh);
    int buttony = checky + checkh + 20;

    // Button sizes come from the dialog template. All three buttons share the height of OK.
    RECT ok = ItemRect(dlg, IDOK), yes = ItemRect(dlg, IDYES), no = ItemRect(dlg, IDNO);
    int okw = ok.right - ok.left, yesw = yes.right - yes.left, now = no.right - no.left;
    int buttonh = ok.bottom - ok.top;
    WINDOW okb(GetDlgItem(dlg, IDOK)), yesb(GetDlgItem(dlg, IDYES)), nob(GetDlgItem(dlg, IDNO));
    okb.Hide();
    yesb.Hide();
    nob.Hide();
    switch (style & 0x0F) {
    case MB_OK:
        okb.Move((w - okw) / 2, buttony, okw, buttonh);
        okb.Show(SW_SHOWNORMAL);
        break;
    case MB_YESNO:
        // The pair is centred with a gap of 10. For w = 292 and two buttons 75 wide, Yes starts at
        // (292 - 150 - 10) / 2 = 66 and ends at 141, and No starts at (292 + 75 - 75 + 10) / 2 =
        // 151, leaving 66 pixels on the right as well.
        yesb.Move((w - yesw - now - 10) / 2, buttony, yesw, buttonh);
        nob.Move((w + now - yesw + 10) / 2, buttony, now, buttonh);
        yesb.Show(SW_SHOWNORMAL);
        nob.Show(SW_SHOWNORMAL);
        break;
    default:
        Assert(0, "FALSE", __FILE__, __LINE__, "", 0);
    }
    int h = buttony + buttonh + 40;
    box.Move(((wa.right - wa.left) - w) / 2, ((wa.bottom - wa.top) - h) / 2, w, h);

    STRING title = caption ? STRING(caption) : OSYS::GetStringFromResource(IDS_PRODUCTNAME, gLangModule);
    SetWindowTextA(dlg, title);
    SetWindowTextA(item.Hwnd(), body);
    MessageBeep(style & 0xF0);

    INT_PTR rc = box.Process(0);
    // The check state is read while the dialog still exists and is stored whichever button ended
    // it. The answer itself is not stored.
    int checked = (int)SendDlgItemMessageA(dlg, IDC_ITEM3, BM_GETCHECK, 0, 0) ? 1 : 0;
    allowed = state.AllowNewNames(1);
    state[key] = STRING(checked);
    state.AllowNewNames(allowed);
    DeleteObject(font);
    // Closing a Yes/No box is no Yes: these boxes confirm deletions.
    if (rc == IDNO || ((style & 0x0F) == MB_YESNO && rc != IDYES))
        return 0;
    return 1;
}

void MessageInfoDontShowAgain(HWND owner, const char* caption, const char* text, HASH& state, const char* key)
{
    MessageBoxDontShowAgain(MB_ICONINFORMATION | MB_OK, owner, caption, text, state, key);
}

int MessageYesNoDontShowAgain(HWND owner, const char* caption, const char* text, HASH& state, const char* key)
{
    // The result has three values. A silenced question gives -1, which is non-zero, so a caller
    // that tests only for truth takes it like a Yes.
    return MessageBoxDontShowAgain(MB_ICONQUESTION | MB_YESNO, owner, caption, text, state, key);
}

// ---------------------------------------------------------------------------------------------
// INFOWINDOW

namespace
{
    // Gives 0 for missing names, a failed read or a value that is not exactly four bytes, so in
    // all these cases the notice is shown.
    int ReadFlag(const char* keyname, const char* valuename)
    {
        if (!keyname || !*keyname || !valuename || !*valuename)
            return 0;
        REGISTRY reg(keyname, kMakerKey, 1);
        INT32 v = 0;
        int size = (int)sizeof v;
        if (!reg.Read(valuename, &v, &size) || size != (int)sizeof v)
            return 0;
        return v;
    }
}

// The base class creates the window first, because both controls need hWnd as their parent. They
// start at a nominal 10 by 10, and WM_SIZE gives them their real places. The window is measured
// and shown only when the registry flag is not set.
INFOWINDOW::INFOWINDOW(const char* title, const char* text, const char* keyname, const char* valuename, HWND owner)
    : WINDOW(WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, title, CW_USEDEFAULT, CW_USEDEFAULT,
             CW_USEDEFAULT, CW_USEDEFAULT, owner, 1000),
      TextField("EDIT", ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY | WS_VSCROLL | WS_VISIBLE, text, 0, 0, 10, 10,
                hWnd, IDC_TEXT, WS_EX_CLIENTEDGE),
      DontShow("BUTTON", BS_AUTOCHECKBOX, gLanguage == 7 ? "Dieses Fenster nicht mehr anzeigen" : "Do not show this window again",
               0, 0, 10, 10, hWnd, IDC_DONTSHOW),
      DontShowAgain(0), Font(MakeFont("MS Sans Serif", 10, 0, 0)), KeyName(keyname ? keyname : ""),
      ValueName(valuename ? valuename : "")
{
    SendMessageA(TextField.Hwnd(), WM_SETFONT, (WPARAM)Font, 0);
    SendMessageA(DontShow.Hwnd(), WM_SETFONT, (WPARAM)Font, 0);
    // Without both names the choice could not be saved, so the check box is not shown.
    int offered = KeyName.Length() && ValueName.Length();
    if (offered) {
        DontShow.Show(SW_SHOWNORMAL);
        DontShowAgain = ReadFlag(KeyName, ValueName);
    }
    if (DontShowAgain)
        return;     // ShowInfoWindow deletes it unseen
    HDC dc = GetDC(TextField.Hwnd());
    HGDIOBJ old = SelectObject(dc, Font);
    STRING t(text ? text : "");
    // The edit control keeps the full text; only the measured copy loses its "\r".
    t.Replace("\r", "");
    SIZE s = MeasureLines(dc, t);
    TEXTMETRICA tm = {};
    GetTextMetricsA(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(TextField.Hwnd(), dc);
    RECT wa = WorkArea();
    int waw = wa.right - wa.left, wah = wa.bottom - wa.top;
    // Never wider or higher than the screen: a longer line wraps in the edit control.
    int w = std::min<int>(std::max<int>(s.cx + 30, 80), waw - 20);
    int h = std::min<int>(50 + s.cy + 85, wah - 20);
    Move((waw - w) / 2, (wah - h) / 2, w, h);
    // As high as the lines the edit control wraps the text into, while the screen allows.
    RECT shown = {};
    // These queries must follow the first Move, since wrapping depends on the width the control
    // got there. The line count includes wrapped lines.
    SendMessageA(TextField.Hwnd(), EM_GETRECT, 0, (LPARAM)&shown);
    int lines = (int)SendMessageA(TextField.Hwnd(), EM_GETLINECOUNT, 0, 0);
    // With 12 lines of 16 pixels and 160 pixels visible, 32 are missing and h grows from 295 to
    // 327.
    int missing = lines * tm.tmHeight - (shown.bottom - shown.top);
    if (missing > 0 && h < wah - 20) {
        h = std::min<int>(h + missing, wah - 20);
        Move((waw - w) / 2, (wah - h) / 2, w, h);
    }
    Show(SW_SHOWNORMAL);
}

INFOWINDOW::~INFOWINDOW()
{
    // Only a set flag is written. Closing the window with an empty check box leaves the registry
    // as it is.
    if (KeyName.Length() && ValueName.Length() && DontShowAgain) {
        REGISTRY reg(KeyName, kMakerKey, 1);
        INT32 v = DontShowAgain;
        int ok = reg.Write(ValueName, &v, (int)sizeof v);
        Assert(ok, "ok", __FILE__, __LINE__, ValueName, 0);
    }
    // The controls go before the font they draw with, and the window that holds them goes last.
    TextField.Destroy();
    DontShow.Destroy();
    if (Font)
        DeleteObject(Font);
    Destroy();
}

LRESULT INFOWINDOW::WinProc(UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_SIZE:
        // A minimised window has no client area to share out; the sizes below would turn negative.
        if (wp != SIZE_MINIMIZED) {
            RECT r = GetClientRect();
            // In a client area of 400 by 300 the text is 380 by 255 and ends at 265, and the check
            // box runs from 280 to 296.
            TextField.Move(10, 10, r.right - 20, r.bottom - 45);
            DontShow.Move(10, r.bottom - 20, r.right - 20, 16);
        }
        break;
    case WM_ERASEBKGND: {
        RECT r = GetClientRect();
        FillRect((HDC)wp, &r, GetSysColorBrush(COLOR_BTNFACE));
        // Non-zero tells Windows that the background is done. WS_CLIPCHILDREN keeps this fill off
        // the two controls.
        return 1;
    }
    case WM_CLOSE:
        // Must be read before the delete: the destructor destroys the check box and writes this
        // field to the registry.
        DontShowAgain = DontShow.GetCheck() ? 1 : 0;
        // Detached first, so that no message of the dying window reaches the freed object.
        SetWindowLongPtrA(hWnd, GWLP_USERDATA, 0);
        // The object has to come from new, as in ShowInfoWindow. After this no member may be
        // touched, hence the direct return past the base class.
        delete this;
        return 0;
    }
    return WINDOW::WinProc(msg, wp, lp);
}

HWND ShowInfoWindow(HWND owner, const char* title, const char* text, const char* keyname, const char* valuename)
{
    // Asking the registry first avoids creating a window that would not be shown.
    if (ReadFlag(keyname, valuename))
        return NULL;
    INFOWINDOW* w = new INFOWINDOW(title, text, keyname, valuename, owner);
    if (w->DontShowAgain || !w->Hwnd()) {
        delete w;
        return NULL;
    }
    // The caller gets only the handle; the object belongs to itself and ends with WM_CLOSE.
    return w->Hwnd();
}

// ---------------------------------------------------------------------------------------------
// Tip of the day

namespace
{
    // Made at the first paint that needs them and reused for later ones. They are set to NULL on
    // destruction so that the next tip dialog makes new ones.
    HBRUSH gTipWhite = NULL, gTipBar = NULL;

    // Colours the static controls of the tip dialog; the brushes go with the dialog.
    LRESULT TipHook(HWND, UINT msg, WPARAM wp, LPARAM lp)
    {
        if (msg == WM_DESTROY) {
            if (gTipWhite)
                DeleteObject(gTipWhite);
            if (gTipBar)
                DeleteObject(gTipBar);
            gTipWhite = gTipBar = NULL;
            return 0;
        }
        if (msg != WM_CTLCOLORSTATIC)
            return 0;
        int id = GetDlgCtrlID((HWND)lp);
        if (id == IDC_ITEM1 || id == IDC_ITEM2) {
            if (!gTipWhite)
                gTipWhite = CreateSolidBrush(RGB(255, 255, 255));
            // The brush fills the control, and the background colour fills the cells behind the
            // letters; both must match or the text would stand on patches.
            SetBkColor((HDC)wp, RGB(255, 255, 255));
            return (LRESULT)gTipWhite;
        }
        if (id == IDC_TIPBAR) {
            if (!gTipBar)
                gTipBar = CreateSolidBrush(RGB(70, 100, 150));
            SetBkColor((HDC)wp, RGB(70, 100, 150));
            return (LRESULT)gTipBar;
        }
        return 0;
    }

    // The tip values are stored as text. A missing or empty one gives fallback, and a text without
    // leading digits gives 0.
    int ReadNumber(REGISTRY& reg, const char* value, int fallback)
    {
        STRING s = reg.Read(value);
        if (s.IsNull() || s.Length() == 0)
            return fallback;
        return atoi(s);
    }
}

void ShowTipOfTheDay(HWND owner, const char* tipsfile, const char* keyname, int forced)
{
    if (!tipsfile || !FILENAME(tipsfile).Exists())
        return;
    STRINGARRAY tips;
    tips.Load(tipsfile, 1);
    TipOfTheDayDialog(owner, tips, keyname, forced);
}

void TipOfTheDayDialog(HWND owner, STRINGARRAY& tips, const char* keyname, int forced)
{
    // Counts whole days, so "last" and "today" compare by calendar number and not by hours passed.
    int today = OSYS::Time() / 86400;
    REGISTRY reg(keyname, kMakerKey, 1);
    int style = ReadNumber(reg, "TipOfDayStyle", 2);
    int last = ReadNumber(reg, "TipOfDayLast", 0);
    int index = ReadNumber(reg, "TipOfDayCount", 0);
    // With last = 100, style 2 is due from day 101, style 3 from 102 and style 4 from 107; style 1
    // is due at every call. Another style, such as 0, is never due and shows tips only when
    // forced. With nothing stored, style 2 and day 0 make the first call due.
    int due = style == 1 || (style == 2 && last < today) || (style == 3 && last + 1 < today) ||
              (style == 4 && last + 6 < today);
    // Leaves before anything is stored, so a call that is not due does not shift the rhythm.
    if (!due && !forced)
        return;

    DIALOG dlg(IDD_TIPOFDAY, owner);
    dlg.SetHook(TipHook);
    HWND h = dlg.Hwnd();
    if (h && owner) {
        // Puts the first word of the owner's caption before the dialog's title, unless that word
        // begins with "<".
        STRING word = WINDOW(owner).GetText().Word(0);
        if (word.Length() && word[0][0] != '<')
            SetWindowTextA(h, word + " " + dlg.GetText());
    }
    HFONT headfont = WINDOW::MakeFont("Arial", 14, 1, 0), tipfont = WINDOW::MakeFont("Arial", 10, 0, 0);
    SendDlgItemMessageA(h, IDC_ITEM1, WM_SETFONT, (WPARAM)headfont, 0);
    SendDlgItemMessageA(h, IDC_ITEM2, WM_SETFONT, (WPARAM)tipfont, 0);
    LISTCONTROL styles(h, IDC_ITEM3);
    styles.InsertItems(OSYS::GetStringFromResource(IDS_TIPSTYLES, gLangModule), "|", -1);
    // Kept because a tip with its own heading overwrites the control; later tips without one need
    // the original again.
    STRING heading = WINDOW(GetDlgItem(h, IDC_ITEM1)).GetText();

    int n = tips.NumItems();
    int empties = 0;        // a forced run over nothing but empty tips ends after one pass
    while (n > 0 && h) {
        // A stored index outside the list, negative ones too, starts again at the first tip.
        if (index < 0 || index >= n)
            index = 0;
        STRING tip = *tips.Get(index);
        // Moved on before the tip is shown, so the stored index names the next tip. It may equal
        // n, which the check above turns into 0.
        index++;
        tip.Strip('B');
        if (tip.Length() == 0) {
            // An unforced run ends at an empty tip, with the index already past it. A forced run
            // skips it; with three tips, all empty, the third makes empties 3 and ends the loop.
            if (!forced || ++empties >= n)
                break;
            continue;
        }
        empties = 0;
        // "Title|Text" is split at the first bar, which appears in neither part.
        int bar = tip.IndexOfByte('|');
        if (bar >= 0) {
            SetDlgItemTextA(h, IDC_ITEM1, tip.Left(bar));
            SetDlgItemTextA(h, IDC_ITEM2, tip.Mid(bar + 1));
        } else {
            SetDlgItemTextA(h, IDC_ITEM1, heading);
            SetDlgItemTextA(h, IDC_ITEM2, tip);
        }
        styles.Select(style, 1);
        INT_PTR rc = dlg.Process(0);
        int chosen = styles.GetSelected(0);
        // The list position is itself the style number; with nothing selected, style 1 is taken.
        style = chosen < 0 ? 1 : chosen;
        if (rc != 1)
            break;
    }
    // Stored after forced runs too, so a forced tip counts as today's.
    reg.Write("TipOfDayStyle", STRING(style));
    reg.Write("TipOfDayLast", STRING(today));
    reg.Write("TipOfDayCount", STRING(index));
    // The controls let go of the fonts before these are deleted.
    SendDlgItemMessageA(h, IDC_ITEM1, WM_SETFONT, 0, 0);
    SendDlgItemMessageA(h, IDC_ITEM2, WM_SETFONT, 0, 0);
    dlg.Destroy();
    DeleteObject(headfont);
    DeleteObject(tipfont);
}
