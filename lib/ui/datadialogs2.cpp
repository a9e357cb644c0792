// The library push actions of the data dialogs: file choice, help, shell open, colour and
// font choice, sound (the folder choice is in browsefolder.cpp: the shell's headers name a
// class as the file dialogs are named); the sheet and tab dialogs.
#include <windows.h>
#include <commdlg.h>
#include <mmsystem.h>
#include <shellapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "lib/core/harvo.h"
#include "lib/core/osysfile.h"
#include "lib/ui/datadialogs.h"
#include "lib/ui/datadialogs2.h"
#include "lib/ui/winfiledlg.h"
#include "lib/ui/winhelp.h"

namespace
{
    STRING ControlText(HWND dialog, int id)
    {
        return WINDOW(GetDlgItem(dialog, id)).GetText();
    }
}

// The value is a fixed prompt, "title|path", a line break and the filter. The path only counts
// while the edit field is empty; otherwise the search starts from what the field shows. The chosen
// name goes into the edit field and the value is returned unchanged, so the next press finds the
// same prompt.
STRING PushFnctBrowseFile(int editid, HWND dialog, STRING value)
{
    STRING head = value.Line(0, 0x10000);
    STRING title = head.Token(0, "|", 0x10000);
    STRING fallback = head.Token(1, "|");
    STRING filter = value.Line(1, 1);
    STRING start = ControlText(dialog, editid);
    if (start.Length() == 0 && fallback.NotNull())
        start = fallback;
    const char* chosen = FileOpenDialog(dialog, title, start, filter.NotNull() ? (const char*)filter : NULL);
    if (chosen)
        SetDlgItemTextA(dialog, editid, chosen);
    return value;
}

STRING PushFnctHelp(int helpid, HWND, STRING)
{
    gHelp.ShowContext(helpid);
    return STRING("");
}

STRING PushFnctOpen(int, HWND dialog, STRING value)
{
    ShellExecuteA(dialog, "open", SafeStr(value, "PushFnctOpen"), NULL, ".", SW_SHOW);
    return value;
}

// Opens what the control shows now, which may differ from the value last stored. An empty control
// opens nothing.
STRING PushFnctOpenText(int controlid, HWND dialog, STRING value)
{
    STRING text = ControlText(dialog, controlid);
    if (text.Length())
        ShellExecuteA(dialog, "open", text, NULL, ".", SW_SHOW);
    return value;
}

// The colour travels as decimal text of the COLORREF, whose lowest byte is red: "255" preselects
// pure red. Cancel returns the value unchanged. The custom colours start white on each call and
// are not kept afterwards.
STRING PushFnctChooseColor(int, HWND dialog, STRING value)
{
    COLORREF custom[16];
    for (COLORREF& c : custom)
        c = 0xFFFFFF;
    CHOOSECOLORA cc;
    memset(&cc, 0, sizeof cc);
    cc.lStructSize = sizeof cc;
    cc.hwndOwner = dialog;
    // Text without leading digits parses as 0, so the dialog then opens on black.
    cc.rgbResult = (COLORREF)strtoul(SafeStr(value, "PushFnctChooseColor"), NULL, 10);
    cc.lpCustColors = custom;
    cc.Flags = CC_RGBINIT | CC_FULLOPEN | CC_SOLIDCOLOR | CC_ANYCOLOR;
    if (!ChooseColorA(&cc))
        return value;
    STRING out;
    out.Format("%lu", (unsigned long)cc.rgbResult);
    return out;
}

// Only a value of exactly 60 bytes preselects a font. With any other length the dialog opens
// without CF_INITTOLOGFONTSTRUCT and ignores the zeroed lf. ChooseFontA fills lf on OK; Cancel
// hands the old bytes back.
STRING PushFnctChooseFont(int, HWND dialog, STRING value)
{
    LOGFONTA lf;
    static_assert(sizeof lf == 60, "LOGFONT is 60 bytes");
    memset(&lf, 0, sizeof lf);
    int len = value.Length();
    Assert(len == (int)sizeof(LOGFONTA) || len == 0, "font.Length()==sizeof(LOGFONT) || font.Length()==0",
           __FILE__, __LINE__, "", 0);
    CHOOSEFONTA cf;
    memset(&cf, 0, sizeof cf);
    cf.lStructSize = sizeof cf;
    cf.hwndOwner = dialog;
    cf.lpLogFont = &lf;
    cf.Flags = CF_SCREENFONTS | CF_FORCEFONTEXIST;
    if (len == (int)sizeof lf) {
        memcpy(&lf, (const char*)value, sizeof lf);
        cf.Flags |= CF_INITTOLOGFONTSTRUCT;
    }
    if (!ChooseFontA(&cf))
        return value;
    // A LOGFONT contains zero bytes, so the length is passed explicitly; read as C text it would
    // end at the first zero.
    STRING out(&lf, (int)sizeof lf);
    out.SetFlags(STRINGFLAG_RAW);
    return out;
}

STRING PushFnctPlaySound(int controlid, HWND dialog, STRING)
{
    STRING sound = ControlText(dialog, controlid);
    // SND_ASYNC returns while the sound still plays, so the dialog stays usable. SND_NODEFAULT
    // keeps a missing sound silent instead of playing the system default.
    if (sound.Length())
        PlaySoundA(sound, NULL, SND_ASYNC | SND_NODEFAULT);
    return STRING("");
}

// ---------------------------------------------------------------------------------------------
// DATASHEETDIALOG

namespace
{
    // The themed tab background for a page, when the program carries a manifest (it then runs
    // with visual styles) and the system has the theme library.
    void ThemePage(HWND page)
    {
        if (!FindResourceA(GetModuleHandleA(NULL), MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24)))
            return;
        HMODULE theme = LoadLibraryA("uxtheme");
        if (!theme)
            return;
        typedef HRESULT(WINAPI * ENABLETEXTURE)(HWND, DWORD);
        // Looked up at run time, so the program also starts on a system without this library or
        // function.
        ENABLETEXTURE enable = (ENABLETEXTURE)(void*)GetProcAddress(theme, "EnableThemeDialogTexture");
        if (enable) {
            enable(page, 6);    // ETDT_ENABLETAB
            enable(page, 2);    // ETDT_ENABLE
            for (HWND c = GetWindow(page, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
                char cls[16] = "";
                ::GetClassNameA(c, cls, sizeof cls);
                // The low three style bits are 0 for a plain push button, which stays as it is. A
                // BS_AUTOCHECKBOX (3) or BS_GROUPBOX (7), for example, becomes transparent. Only
                // the direct children that exist when the page is added are visited.
                if (lstrcmpiA(cls, "BUTTON") == 0 && (GetWindowLongA(c, GWL_STYLE) & 7) != 0)
                    SetWindowLongA(c, GWL_EXSTYLE, GetWindowLongA(c, GWL_EXSTYLE) | WS_EX_TRANSPARENT);
            }
        }
        FreeLibrary(theme);
    }

    void RemoveBorder(HWND page)
    {
        SetWindowLongA(page, GWL_STYLE, GetWindowLongA(page, GWL_STYLE) & ~WS_BORDER);
    }
}

// Howmany and Max hide the DATADIALOG members of the same names: in this class they count pages,
// while the base class code goes on using its own pair.
DATASHEETDIALOG::DATASHEETDIALOG(int id, HWND parent)
    : DATADIALOG(id, parent, NULL), Howmany(0), Max(32), Pages(new PAGEENTRY[32]), CloseIsOk(0),
      SharedDisableItemCount(0)
{
    for (int i = 0; i < Max; i++) {
        Pages[i].Page = NULL;
        Pages[i].TabIndex = -1;
    }
}

// Each page window goes before the page object that serves it. The pages must also go while the
// sheet still exists, because those made by CreatePage point into its SharedDisableItems.
DATASHEETDIALOG::~DATASHEETDIALOG()
{
    for (int i = 0; i < Howmany; i++) {
        if (Pages[i].Page && Pages[i].Page->Hwnd())
            DestroyWindow(Pages[i].Page->Hwnd());
        delete Pages[i].Page;
    }
    delete[] Pages;
}

// The sheet takes the page over even when it fails: with 32 pages present the 33rd is deleted and
// NULL returned, so the caller must not use its pointer again. The count is tested a second time
// so that the array bound holds whatever Assert returns.
DATADIALOG* DATASHEETDIALOG::AddPage(DATADIALOG* page, const char* title)
{
    if (!Assert(Howmany < Max, "this->Howmany < this->Max", __FILE__, __LINE__, "", 0) || Howmany >= Max) {
        delete page;
        return NULL;
    }
    PAGEENTRY& e = Pages[Howmany];
    e.Page = page;
    e.Title = title ? title : "";
    // Provisional; DATATABDIALOG::AddPage replaces it with the index the tab control gives.
    e.TabIndex = Howmany;
    RemoveBorder(page->Hwnd());
    ThemePage(page->Hwnd());
    Howmany++;
    return page;
}

DATADIALOG* DATASHEETDIALOG::CreatePage(int id, const char* title)
{
    return AddPage(new DATADIALOG(id, hWnd, SharedDisableItems, &SharedDisableItemCount), title);
}

DATADIALOG* DATASHEETDIALOG::GetPage(int index)
{
    return index >= 0 && index < Howmany ? Pages[index].Page : NULL;
}

void DATASHEETDIALOG::LoadAll()
{
    DATADIALOG::LoadAll();
    for (int i = 0; i < Howmany; i++)
        Pages[i].Page->LoadAll();
}

// The pages store first and the sheet last. If a page item and a sheet item share one value, the
// sheet's control decides.
void DATASHEETDIALOG::StoreAll()
{
    for (int i = 0; i < Howmany; i++)
        Pages[i].Page->StoreAll();
    DATADIALOG::StoreAll();
}

// Leaves the sheet's own Save flag alone, which is why its items are still stored after Cancel.
void DATASHEETDIALOG::NoSavePages()
{
    for (int i = 0; i < Howmany; i++)
        Pages[i].Page->NoSave();
}

// The controls are read after the loop has ended, so the sheet and page windows must still exist
// then. StoreAll runs on every ending; whether a page writes depends on its Save flag, which must
// therefore be cleared before this point.
INT_PTR DATASHEETDIALOG::Process(int startpage)
{
    LoadAll();
    SelectPage(startpage);
    INT_PTR rc = DIALOG::Process(0);
    // A loop ended by WM_QUIT is no confirmation.
    if (EndedByQuit)
        NoSavePages();
    StoreAll();
    return rc;
}

INT_PTR DATASHEETDIALOG::DlgProc(UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_CLOSE) {
        if (CloseIsOk) {
            End(1);
        } else {
            NoSavePages();
            End(0);
        }
        return 1;
    }
    // A menu command also has 0 in the high word, so the sender must be a push button as well.
    int pushed = msg == WM_COMMAND && HIWORD(wp) == 0 && IsPushButton((HWND)lp);
    if (msg == WM_HELP || (pushed && LOWORD(wp) == 9)) {
        int current = GetCurrentPage();
        DATADIALOG* page = GetPage(current);
        // Help opens for the page in front, or for the sheet's own id while no page is current. A
        // result of 0 lets the message go on to the normal handling.
        int rc = gHelp.ShowContext(page ? page->Id : Id);
        if (rc)
            return rc;
    }
    // The flags are cleared before the base class sees the button and can end the dialog.
    if (pushed && LOWORD(wp) == IDCANCEL)
        NoSavePages();
    return DATADIALOG::DlgProc(msg, wp, lp);
}

// ---------------------------------------------------------------------------------------------
// DATATABDIALOG

DATATABDIALOG::DATATABDIALOG(int id, HWND parent, int tabid)
    : DATASHEETDIALOG(id, parent), Tabs(hWnd, tabid), CurrentPage(-1)
{
}

// The base class goes first: when it returns NULL the page is already deleted, and no tab may be
// made for it.
DATADIALOG* DATATABDIALOG::AddPage(DATADIALOG* page, const char* title)
{
    if (!DATASHEETDIALOG::AddPage(page, title))
        return NULL;
    PAGEENTRY& e = Pages[Howmany - 1];
    e.TabIndex = Tabs.InsertTab(title, page->Hwnd());
    if (Howmany == 1)
        Tabs.Select(e.TabIndex);
    RemoveBorder(page->Hwnd());
    return page;
}

DATADIALOG* DATATABDIALOG::CreatePage(int id, const char* title)
{
    return AddPage(new DATADIALOG(id, hWnd, SharedDisableItems, &SharedDisableItemCount), title);
}

// An index out of range changes nothing, neither the tab nor CurrentPage.
void DATATABDIALOG::SelectPage(int index)
{
    if (index < 0 || index >= Howmany)
        return;
    Tabs.Select(Pages[index].TabIndex);
    CurrentPage = index;
}

INT_PTR DATATABDIALOG::DlgProc(UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_NOTIFY) {
        NMHDR* hdr = (NMHDR*)lp;
        TABCONTROL sender(hdr->hwndFrom, -1);
        int code = (int)hdr->code;
        // TCN_SELCHANGING arrives while the old tab is still selected, so the current selection is
        // the page to hide. At TCN_SELCHANGE the selection has moved and names the page to show.
        if (code == (int)TCN_SELCHANGING) {
            sender.HidePage(sender.GetCurSel());
            return 1;
        }
        if (code == (int)TCN_SELCHANGE) {
            int sel = sender.GetCurSel();
            sender.ShowPage(sel);
            // The tab index serves as the page index here, so tabs must stay in the order in which
            // the pages were added.
            CurrentPage = sel;
            return 1;
        }
        return DATASHEETDIALOG::DlgProc(msg, wp, lp);
    }
    if ((msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN) && wp == VK_TAB && (GetKeyState(VK_CONTROL) & 0x8000)
        && Howmany > 0) {
        int current = Tabs.GetCurSel();
        // With three pages, forward from 2 gives (2 + 1) % 3 = 0, and backward from 0 gives 2.
        // With no selection (-1), forward gives the first page and backward the last.
        int next = (GetKeyState(VK_SHIFT) & 0x8000) ? (current <= 0 ? Howmany - 1 : current - 1)
                                                     : (current + 1) % Howmany;
        SelectPage(next);
    }
    return DATASHEETDIALOG::DlgProc(msg, wp, lp);
}
