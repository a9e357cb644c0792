// The inbox pane: window, toolbar, list, sorting, column widths, menu merge, refresh, enable
// rules and the hand-over of the marks (its commands are in inboxcommands.cpp).
#include "app/ui/inbox.h"
#include <commctrl.h>
#include <stdlib.h>
#include <string.h>
#include <set>
#include <string>
#include <vector>
#include "app/core/approot.h"
#include "app/mail/mailformat.h"
#include "ids/appcore.h"
#include "ids/core.h"
#include "ids/inbox.h"
#include "lib/core/harvo.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include "lib/core/registry.h"
#include "lib/ui/newtoolbar.h"
#include "lib/ui/wincomcontrols.h"
#include "lib/ui/wincontrols.h"
#include "lib/ui/winnotice.h"

// A marker that is compared and never dereferenced. For Refresh, NULL means "keep the shown
// account" and this value means "show none", so the two must stay distinct.
HASH* const INBOX::NOACCOUNT = (HASH*)(INT_PTR)-1;

namespace
{
    // Record ids of the rows, shared by every pane.
    volatile LONG gNextHandle = 4096;
    // The open pane's window and shown account, for refreshes asked for by other threads.
    PVOID volatile gPaneWindow = NULL;
    // Written by Repoint and read by RefreshFrom; -1 while no account is shown.
    volatile LONG gPaneAccount = -1;

    STRING Text(int id)
    {
        return OSYS::GetStringFromResource(id, gLangModule);
    }

    // The position in this array, counted from 0, is the image number that GetItemIcon returns: 2
    // is the marked icon, 3 seen, 4 ignored. Reordering the array changes the icons of the rows,
    // and its length must match the 9 passed in MakeListview.
    const int kRowIcons[] = {2071, 2070, IDI_MAIL_MARKED, IDI_MAIL_SEEN, IDI_MAIL_IGNORED,
                             2072, 2073, 2074, 2075};
    // For each list column, the part of the column title text it takes; part 1 is not used, so
    // column 1 takes part 2.
    const int kColumnParts[] = {0, 2, 3, 4, 5};
    const int kColumnWidths[] = {140, 150, 55, 55, 100};

    // The toolbar: command, icon, group gap, label part of text 2907 (-1 none), priority.
    struct TOOLBUTTON
    {
        // Gap asks for a separator style on the button, and a Priority of 0 leaves the label
        // priority unset.
        int Command, Icon, Gap, Label, Priority;
    };
    const TOOLBUTTON kButtons[] = {
        {IDM_INBOX_VIEW, IDI_INBOX_VIEW, 1, 0, 1},
        {IDM_INBOX_REASONS, IDI_INBOX_REASONS, 0, 1, 1},
        {IDM_INBOX_UNMARK, IDI_INBOX_UNMARK, 1, 3, 2},
        {IDM_INBOX_ADDFRIEND, IDI_INBOX_ADDFRIEND, 0, -1, 0},
        {IDM_INBOX_ADDGOODWORDS, IDI_INBOX_ADDGOOD, 0, -1, 0},
        {IDM_INBOX_RECOVER, IDI_INBOX_RECOVER, 0, -1, 0},
        {IDM_INBOX_MARK, IDI_INBOX_MARK, 1, 2, 2},
        {IDM_INBOX_ADDSPAMMER, IDI_INBOX_ADDSPAMMER, 0, -1, 0},
        {IDM_INBOX_ADDBADWORDS, IDI_INBOX_ADDBAD, 0, -1, 0},
        {IDM_INBOX_APPLY, IDI_INBOX_APPLY, 0, 4, 0},
        {IDM_INBOX_RECHECK, IDI_INBOX_RECHECK, 1, -1, 0},
    };

    // A row text: tabs as blanks, no trailing blanks or tabs.
    STRING RowText(const STRING& value)
    {
        // FillListview joins the columns of a row with tabs, so a tab inside a sender or subject
        // would push the later columns out of place.
        STRING s = value.NotNull() ? value : STRING("");
        s.Replace("\t", " ");
        s.Strip('R', " \t");
        return s.NotNull() ? s : STRING("");
    }

    // The ids of a queue text, one a line (a delete entry's marks after its TAB left out).
    int Queued(const STRING& queue, const STRING& id)
    {
        // Just the part before the TAB is compared, exactly and with regard to case: the line "7",
        // TAB, "{TRASH}{FULLBODY}" matches the id "7" but not "77".
        for (int i = 0, n = queue.NumTokens("\n"); i < n; i++) {
            STRING line = queue.Token(i, "\n", STRFIELD_EMPTY);
            if (strcmp(SafeStr(line.Token(0, "\t", STRFIELD_EMPTY), ""), SafeStr(id, "")) == 0)
                return 1;
        }
        return 0;
    }
}

// Mode 0 makes an overlapped window with a menu of its own; other modes make a child window whose
// menu is merged into the main window's bar, with a caption in mode 1. The toolbar and list have
// to exist before Refresh, which fills the list and sets the enable states of both.
INBOX::INBOX(APP* app, HWND parent, HASH* account, int mode, int id, int popupmenu)
    : WINDOW(mode == 0 ? WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS | WS_CLIPCHILDREN
                       : WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | (mode == 1 ? WS_CAPTION : 0),
             "Inbox", CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, parent, id),
      App(app), Toolbar(NULL), ListView(NULL), OwnMenu(NULL), AccountHandle(-1), Mode(mode),
      PopupMenuId(popupmenu), ListName(id == IDW_TRASHCAN ? "TrashList" : "MsgList"),
      SendDialog(NULL), FirstHandle(0), Closing(0)
{
    logit("INBOX::INBOX mode %d id %d\n", mode, id);
    Toolbar = new NEWTOOLBAR(hWnd, IDW_TOOLBAR, 24, 24, 1);
    ListView = new LISTVIEW(WS_VISIBLE | WS_TABSTOP, 0, 0, 30, 30, hWnd, IDW_LISTVIEW);
    if (mode == 0)
        OwnMenu = new MENU(hWnd);
    REGISTRY mailto(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\mailto\\shell\\open", "command",
                    REGISTRY::MODE_READ);
    // Without this registry key DefaultMailer gets no value here, and EnableMenuItems then keeps
    // the answer command disabled.
    STRING command = mailto.hkApp ? mailto.Read("") : STRING();
    if (command.Length() > 0) {
        char expanded[256] = "";
        ExpandEnvironmentStringsA(command, expanded, sizeof expanded);
        DefaultMailer = expanded;
    }
    MakeToolbar();
    if (mode != 0) {
        ArrangeControls();
    } else if (!RestoreWindowPos(Text(IDS_APPKEY), "InboxPos")) {
        Move(8, 360, 514, 160);
    }
    MakeListview();
    // The trash can has its own refreshes: the shown pane stays the inbox pane.
    if (id != IDW_TRASHCAN)
        InterlockedExchangePointer(&gPaneWindow, (PVOID)hWnd);
    // A NULL from the caller is turned into NOACCOUNT, since Refresh takes NULL as "no change of
    // account".
    Refresh(account ? account : NOACCOUNT);
    if (mode != 0)
        MergeMenu(1);
    Show(SW_SHOW);
    // A restored position may lie outside the present screens, so the window is then brought back
    // to a fixed place.
    if (!IsOnScreen())
        Move(20, 20, 350, 150);
    ListView->SetFocus();
}

INBOX::~INBOX()
{
    logit("INBOX::~INBOX\n");
    // Set before MergeMenu, which then leaves out the frame change and the re-arranging of the
    // main window while this pane is being torn down.
    Closing = 1;
    // Clears the shared window only if it is still this pane's; a pane opened meanwhile has put
    // its own handle there and keeps it.
    InterlockedCompareExchangePointer(&gPaneWindow, NULL, (PVOID)hWnd);
    if (Mode != 0)
        MergeMenu(0);
    // Reads the widths from the list view, so it has to run before that is deleted.
    SaveColumnWidths();
    delete OwnMenu;
    delete ListView;
    delete Toolbar;
}

// The account is looked up by its handle at each call instead of being kept as a pointer; without
// a positive handle the answer is NULL.
HASH* INBOX::Account()
{
    return AccountHandle > 0 ? App->FindAccount(AccountHandle) : NULL;
}

int INBOX::GetAccountHandle()
{
    return AccountHandle;
}

int INBOX::GetMode()
{
    return Mode;
}

void INBOX::RefreshFrom(int accounthandle)
{
    HWND pane = (HWND)gPaneWindow;
    // Posting moves the work to the thread that owns the pane. The account may change before the
    // message is handled, so WinProc compares it once more.
    if (pane && gPaneAccount == accounthandle)
        PostMessageA(pane, WM__REFRESH, (WPARAM)accounthandle, 0);
}

void INBOX::MakeToolbar()
{
    // OwnMenu is NULL here in the child modes, where the commands sit in the main window's bar.
    Toolbar->SetMenu(OwnMenu, 0);
    STRING labels = Text(IDS_INBOXLABELS);
    for (const TOOLBUTTON& b : kButtons) {
        Toolbar->AddButton(b.Command, b.Gap ? NEWTOOLBAR::STYLE_SEPARATOR : 0, b.Icon);
        if (b.Label >= 0) {
            Toolbar->SetButtonText(b.Command, labels.Token(b.Label, "|", STRFIELD_EMPTY));
            if (b.Priority)
                Toolbar->SetLabelPriority(b.Command, b.Priority);
        }
    }
    Toolbar->AddExStyle(WS_EX_WINDOWEDGE);
    // Recovering is offered in the trash can pane alone.
    if (Id != IDW_TRASHCAN)
        Toolbar->HideButton(IDM_INBOX_RECOVER, 1);
    Toolbar->Resize();
    Toolbar->Show(SW_SHOW);
}

void INBOX::MakeListview()
{
    ListView->MakeImageList(16, 16, kRowIcons, 9, 1);
    ListView->AddExtendedStyle(LVS_EX_FULLROWSELECT);
    ListView->AddExStyle(WS_EX_CLIENTEDGE);
    STRING titles = Text(IDS_INBOXCOLUMNS);
    for (int c = 0; c < 5; c++)
        ListView->InsertColumn(c, titles.Token(kColumnParts[c], "|", STRFIELD_EMPTY), kColumnWidths[c],
                               LVCFMT_LEFT);
    AutoWidth();
}

// Applies the widths SaveColumnWidths stored under names such as "MsgList.Col0"; the trash can has
// its own set through ListName.
void INBOX::AutoWidth()
{
    int widths[5] = {};
    for (int c = 0; c < 5; c++) {
        STRING key;
        key.Format("%s.Col%d", (const char*)ListName, c);
        if (!App->HasSetting(key)) {
            // With no stored width for the first column nothing is applied, and the columns keep
            // the widths MakeListview gave them.
            if (c == 0)
                return;
            continue;
        }
        widths[c] = App->GetSettingInt(key);
    }
    for (int c = 0; c < 5; c++)
        ListView->SetColumnWidth(c, widths[c]);
}

void INBOX::SaveColumnWidths()
{
    if (!ListView)
        return;
    // The width names may not exist in the settings yet, so new names are allowed for this loop
    // and the former state is put back afterwards.
    int allowed = App->pState.AllowNewNames(1);
    for (int c = 0; c < 5; c++) {
        STRING key;
        key.Format("%s.Col%d", (const char*)ListName, c);
        App->SetSetting(key, STRING(ListView->GetColumnWidth(c)));
    }
    App->pState.AllowNewNames(allowed);
}

// Puts the list under the toolbar, or at the very top when the toolbar is hidden. The hide setting
// counts for child panes and is ignored in mode 0.
void INBOX::ArrangeControls()
{
    RECT client = GetClientRect();
    Toolbar->Resize();
    int top = 0;
    if (Mode != 0 && App->GetSettingInt("InboxHideToolbar")) {
        Toolbar->Hide();
    } else {
        Toolbar->Show(SW_SHOW);
        top = Toolbar->GetRect().bottom;
    }
    // A client area lower than the toolbar gives the list a height of 0 instead of a negative one.
    ListView->Move(0, top, client.right, client.bottom > top ? client.bottom - top : 0);
}

HMENU INBOX::MainMenu()
{
    return App && App->Hwnd() ? GetMenu(App->Hwnd()) : NULL;
}

int INBOX::HasButton(int command)
{
    return Toolbar && Toolbar->FindButton(command) >= 0;
}

// No flag tells whether the menu is merged: it is recognised by its title at position 2 of the
// main bar. Whatever changes the bar's order has to keep that position, or MergeMenu no longer
// finds its menu.
HMENU INBOX::MergedMenu()
{
    HMENU bar = MainMenu();
    char text[64] = "";
    if (!bar || !GetMenuStringA(bar, 2, text, sizeof text, MF_BYPOSITION))
        return NULL;
    return StrICmp(text, Text(IDS_INBOXMENUTITLE)) == 0 ? GetSubMenu(bar, 2) : NULL;
}

int INBOX::InMergedMenu(int command)
{
    HMENU menu = MergedMenu();
    // GetMenuState gives -1 for a command that is not in the menu.
    return menu && GetMenuState(menu, command, MF_BYCOMMAND) != (UINT)-1;
}

// Can be called repeatedly with the same value: a menu already merged is not inserted again, and
// one already gone is not removed again.
void INBOX::MergeMenu(int on)
{
    HMENU bar = MainMenu();
    if (!bar)
        return;
    STRING title = Text(IDS_INBOXMENUTITLE);
    int merged = MergedMenu() != NULL;
    if (on && !merged) {
        HMENU loaded = LoadMenuA(gLangModule, MAKEINTRESOURCEA(PopupMenuId));
        HMENU popup = loaded ? GetSubMenu(loaded, 0) : NULL;
        if (popup) {
            // Detaches the popup without destroying it. Were it still part of loaded, DestroyMenu
            // below would destroy it too while the main bar shows it.
            RemoveMenu(loaded, 0, MF_BYPOSITION);
            InsertMenuA(bar, 2, MF_BYPOSITION | MF_POPUP | MF_STRING, (UINT_PTR)popup, title);
            SetWindowPos(hWnd, NULL, 0, 0, 0, 0,
                         SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
        }
        if (loaded)
            DestroyMenu(loaded);
    } else if (!on && merged) {
        // DeleteMenu destroys the popup along with the entry, which is right because the bar has
        // owned it since the merge.
        DeleteMenu(bar, 2, MF_BYPOSITION);
        if (!Closing)
            SetWindowPos(hWnd, NULL, 0, 0, 0, 0,
                         SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    }
    DrawMenuBar(App->Hwnd());
    // While the pane goes, the main window re-arranges once it has gone.
    if (!Closing) {
        App->UpdateMenuState();
        App->ArrangeControls();
        // After the main window's states, which know no pane while it is being made.
        if (on) {
            MENU menu(bar);
            EnableMenuItems(menu);
        }
    }
}

// Supplies both the text of a row and the sort values in CompareItems. The date column relies on
// FillListview having set "@DateShown" on the mail.
STRING INBOX::ColumnText(HASH& mail, int column)
{
    switch (column) {
    case 0:
        return RowText(mail.Value("From"));
    case 1:
        return RowText(mail.Value("Subject"));
    case 2:
        return mail.Value("X-Size");
    case 3:
        // Points of 0 or less show as blanks; atoi turns those into 0, so such mails sort together
        // as zero.
        return mail.Number("X-SpamPoints") > 0 ? mail.Value("X-SpamPoints") : STRING("       ");
    default:
        return mail.Value("@DateShown");
    }
}

// The later test wins: seen or unseen first, then ignored, then marked for deletion. A seen mail
// with enough points to be ignored and with Deleted at 1 therefore shows icon 2.
int INBOX::GetItemIcon(HASH& mail)
{
    int icon = mail.Exists("X-Seen") && mail.Number("X-Seen") != 0 ? 3 : 1;
    if (mail.Number("Trashed") == 1 ||
        (App->GetSettingInt("SpamDoIgnore") &&
         mail.Number("X-SpamPoints") >= App->GetSettingInt("SpamIgnorePoints")))
        icon = 4;
    if (mail.Number("Deleted") == 1)
        icon = 2;
    return icon;
}

// Rebuilds the rows from Mails and gives each mail a new record id, so ids kept from before the
// call no longer fit.
void INBOX::FillListview()
{
    // Redraw off while filling: a shown list view redraws at each row it gets.
    SendMessageA(ListView->Hwnd(), WM_SETREDRAW, FALSE, 0);
    ListView->DeleteAll();
    int n = Mails.NumItems();
    // Reserves the ids in one atomic step, so two panes cannot get the same ones. With the counter
    // at 4096 and three mails, the rows get 4096 to 4098 and the next fill starts at 4099.
    FirstHandle = (int)InterlockedExchangeAdd(&gNextHandle, n > 0 ? n : 0);
    for (int i = 0; i < n; i++) {
        HASH& mail = *Mails.Get(i);
        mail.AllowNewNames(1);
        if (!mail.Exists("X-DateTime"))
            mail["X-DateTime"] = "";
        STRING date, time;
        SYSTEMTIME when;
        memset(&when, 0, sizeof when);
        APP::ParseMailDate(mail.Value("X-DateTime"), date, time, &when);
        // Both texts start empty because the format calls can fail; GetDateFormatA does so for a
        // date left all zero.
        char day[64] = "", clock[32] = "";
        GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &when, NULL, day, sizeof day);
        GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &when, "HH:mm", clock, sizeof clock);
        mail["SortTime"] = date + " " + time;
        // The date column's text, kept on the copy for the sort.
        mail["@DateShown"] = STRING(day) + " " + clock;
        mail.Handle = FirstHandle + i;
        STRING row = ColumnText(mail, 0);
        for (int c = 1; c < 5; c++)
            row = row + "\t" + ColumnText(mail, c);
        ListView->InsertRecord(mail.Handle, GetItemIcon(mail), row);
        logit("INBOX::FillListview i= %d, sender= %s, subj= %s\n", i,
              (const char*)SafeStr(mail.Value("From"), ""), (const char*)SafeStr(mail.Value("Subject"), ""));
    }
    // Sorting waits until the rows and handles are complete, because CompareItems looks up each
    // record id in Mails.
    if (n > 0)
        SortBy(App->GetSettingInt("LastInboxSortColumn"), App->GetSettingInt("LastInboxSortOrder"));
    SendMessageA(ListView->Hwnd(), WM_SETREDRAW, TRUE, 0);
    InvalidateRect(ListView->Hwnd(), NULL, TRUE);
}

// Turns a row's record id into its index in Mails, or -1. Sorting moves the rows and not Mails, so
// the id's distance from FirstHandle is normally the index: 4098 with a FirstHandle of 4096 gives
// 2. The handle found there is checked, and on a mismatch the list is searched.
int INBOX::ItemIndex(int handle)
{
    Assert(handle != -1, "handle!=-1", __FILE__, __LINE__, "", 0);
    int guess = handle - FirstHandle;
    int idx = guess >= 0 && guess < Mails.NumItems() && Mails.Get(guess)->Handle == handle
                  ? guess : Mails.FindHandle(handle);
    Assert(idx != -1, "idx!=-1", __FILE__, __LINE__, "", 0);
    return idx;
}

void INBOX::SortBy(int column, int order)
{
    ListView->Sort(order, column, CompareItems, (LPARAM)this);
}

// The list view passes record ids, not row numbers, and the pane as the third value. The result is
// negative, zero or positive as the list view's sorting expects.
int CALLBACK INBOX::CompareItems(LPARAM a, LPARAM b, LPARAM pane)
{
    INBOX* p = (INBOX*)pane;
    int column = 0, order = 0;
    p->ListView->GetSortState(&column, &order);
    int i1 = p->ItemIndex((int)a), i2 = p->ItemIndex((int)b);
    if (!Assert(i1 != -1 && i2 != -1, "num1!=-1 && num2!=-1", __FILE__, __LINE__, "", 0) || i1 < 0 || i2 < 0)
        return 0;
    HASH& m1 = *p->Mails.Get(i1);
    HASH& m2 = *p->Mails.Get(i2);
    int rc;
    // Size and points are compared as numbers, since as text "1200" would come before "900". Equal
    // numbers fall back to the record ids, which gives these rows a fixed order.
    if (column == 2 || column == 3) {
        int n1 = atoi(SafeStr(p->ColumnText(m1, column), "")), n2 = atoi(SafeStr(p->ColumnText(m2, column), ""));
        rc = n1 < n2 ? -1 : n1 > n2 ? 1 : (a < b ? -1 : a > b ? 1 : 0);
    } else if (column == 4) {
        int c = strcmp(SafeStr(m1.Value("SortTime"), ""), SafeStr(m2.Value("SortTime"), ""));
        rc = c < 0 ? -1 : c > 0 ? 1 : 0;
    } else if (column == -1) {
        // Column -1 sorts by record id, which is the order of the mails in Mails.
        rc = a < b ? -1 : a > b ? 1 : 0;
    } else {
        rc = StrICmp(p->ColumnText(m1, column), p->ColumnText(m2, column));
    }
    // Order 1 turns the whole result round, the tie-break by record id included.
    return order == 1 ? -rc : rc;
}

// A real account switches the pane to it, NOACCOUNT empties the pane, and NULL reloads the account
// already shown. Repoint has to come first, as it may still apply the marks of the former account
// from the old Mails.
void INBOX::Refresh(HASH* account)
{
    logit("INBOX::Refresh pitem= %08x\n", (unsigned)(UINT_PTR)account);
    if (account)
        Repoint(account == NOACCOUNT ? -1 : account->Number("@Handle"));
    HASH* shown = Account();
    STRING title(" ");
    if (shown) {
        title = title + shown->Value("Name");
        long long age = (long long)OSYS::Time() - atoll(SafeStr(shown->Value("LastRefresh"), ""));
        // The age is shown from just over 5 minutes up to 365 days. An account without a stored
        // time counts from 0, gives an age of decades and so shows none. An age of 600 seconds is
        // passed on as 600000 milliseconds.
        if (age > 300 && age < 31536000)
            title = title + " (" + FormatDuration(age * 1000, 60000) + " " + Text(IDS_INBOXAGO) + ")";
    }
    SetWindowTextA(hWnd, title);
    HASHLIST* list = shown ? (HASHLIST*)shown->GetUserData() : NULL;
    if (shown && Assert(list != NULL, "this->pItem->GetUserData()!=NULL", __FILE__, __LINE__, "", 0) && list) {
        // The selection is remembered by MessageID because FillListview hands out new record ids.
        // It must be read before the swap below, while the rows and Mails still belong together;
        // mails without an id lose their selection.
        std::set<std::string> selected;     // lower case: compared without regard to case
        for (int handle : ListView->SelectedRecords()) {
            int idx = ItemIndex(handle);
            if (idx >= 0) {
                STRING id = Mails.Get(idx)->Value("MessageID");
                if (id.Length() > 0)
                    selected.insert(std::string((const char*)id.ToLower()));
            }
        }
        HASHLIST copy(*list);
        Mails.SwapItems(copy);
        int mark = App->GetSettingInt("SpamDoMark"), markpoints = App->GetSettingInt("SpamMarkPoints");
        for (int i = 0; i < Mails.NumItems(); i++) {
            HASH& mail = *Mails.Get(i);
            mail.AllowNewNames(1);
            mail["Trashed"] = "0";
            // A choice made by the user wins over the points. With marking on at 500 points, a
            // mail with 600 gets "1", but one whose X-UserDeleted is "0" stays unmarked.
            if (mail.Exists("X-UserDeleted"))
                mail["Deleted"] = mail.Value("X-UserDeleted");
            else
                mail["Deleted"] = mark && mail.Number("X-SpamPoints") >= markpoints ? "1" : "0";
        }
        FillListview();
        // Row by row: finding each mail's row by its record id would scan the rows for each.
        for (int row = 0, rows = selected.empty() ? 0 : ListView->NumRows(); row < rows; row++) {
            int idx = ItemIndex(ListView->RecordAt(row));
            STRING id = idx >= 0 ? Mails.Get(idx)->Value("MessageID") : STRING("");
            if (id.Length() > 0 && selected.count(std::string((const char*)id.ToLower())))
                ListView->SelectRow(row, 2);
        }
    } else {
        Mails.Clear();
        ListView->DeleteAll();
    }
    EnableAll();
    logit("INBOX::Refresh done, NumItems= %d\n", Mails.NumItems());
}

void INBOX::Repoint(int handle)
{
    // The marks belong to the account shown so far, and DeleteThem finds it through AccountHandle,
    // so this has to happen before the handle changes.
    if (App->GetSettingInt("InboxDoApplyAuto"))
        DeleteThem(1, 0);
    // Handles of 0 or less are stored as -1, and the copy for other threads follows at once so
    // that RefreshFrom compares against the new account.
    AccountHandle = handle > 0 ? handle : -1;
    InterlockedExchange(&gPaneAccount, AccountHandle);
}

// Refreshes the pane's own menu or the main window's bar, depending on the mode; either way
// EnableMenuItems sets the toolbar as well.
void INBOX::EnableAll()
{
    if (OwnMenu)
        EnableMenuItems(*OwnMenu);
    HMENU bar = MainMenu();
    if (bar && Mode != 0) {
        MENU menu(bar);
        EnableMenuItems(menu);
    }
}

// Unmarking needs one marked mail in the selection, while marking needs each selected mail to be
// unmarked and to have an X-Message-Id. With three mails selected and one of them marked, unmark
// is enabled and mark is not.
void INBOX::EnableMenuItems(MENU& menu)
{
    std::vector<int> selected = ListView->SelectedRecords();
    int n = (int)selected.size();
    int anymarked = 0, unmarkable = 0, markable = n > 0;
    for (int handle : selected) {
        int idx = ItemIndex(handle);
        if (idx < 0)
            continue;
        HASH& mail = *Mails.Get(idx);
        if (!mail.Exists("Deleted"))
            mail["Deleted"] = "0";
        if (!mail.Exists("X-Message-Id"))
            mail["X-Message-Id"] = "";
        if (mail.Number("Deleted") == 1) {
            unmarkable = 1;
            markable = 0;
        }
        if (mail.Value("X-Message-Id").Length() == 0)
            markable = 0;
    }
    // Applying works on the whole list, so this looks at the mails regardless of selection and
    // stops at the first marked one.
    for (int i = 0; i < Mails.NumItems() && !anymarked; i++)
        anymarked = Mails.Get(i)->Number("Deleted") == 1;
    struct { int id, enable; } states[] = {
        {IDM_INBOX_ANSWER, n == 1 && DefaultMailer.Length() > 0},
        {IDM_INBOX_MARK, markable},
        {IDM_INBOX_UNMARK, unmarkable},
        {IDM_INBOX_VIEW, n == 1},
        {IDM_INBOX_REASONS, n == 1},
        {IDM_INBOX_ADDFRIEND, n >= 1},
        {IDM_INBOX_ADDSPAMMER, n >= 1},
        {IDM_INBOX_ADDBADWORDS, n >= 1},
        {IDM_INBOX_ADDGOODWORDS, n >= 1},
        {IDM_INBOX_SPAMCOP, n == 1 && App->GetSetting("SpamCopUrl").Length() > 0},
        {IDM_INBOX_APPLY, anymarked},
        {IDM_INBOX_REPORT, Id == IDW_TRASHCAN},
    };
    for (const auto& s : states) {
        menu.Enable(s.id, s.enable);
        Toolbar->EnableButton(s.id, s.enable);
    }
}

// Deletes nothing itself: the ids of the marked mails are put in the account's "@DeleteMessageId"
// queue. autoflag picks the pair of settings that rules whether the user is asked, one pair for
// the apply command and one for applying on close or account change.
void INBOX::DeleteThem(int autoflag, int)
{
    logit("INBOX::DeleteThem\n");
    HASH* account = Account();
    int totrash = App->GetSettingInt("InboxDeleteToTrash") != 0;
    STRING ids("");
    for (int i = 0; i < Mails.NumItems(); i++) {
        HASH& mail = *Mails.Get(i);
        STRING id = mail.Value("X-Message-Id");
        // A mail without an id cannot be named in the queue and is passed over.
        if (mail.Number("Deleted") != 1 || id.Length() == 0)
            continue;
        // With the trash in use an entry is the id, a TAB and the marks; otherwise it is the bare
        // id. Queued relies on the TAB to find where the id ends.
        ids = ids + id + (totrash ? "\t{TRASH}{FULLBODY}" : "") + "\n";
    }
    logit("INBOX::DeleteThem ids= %s\n", (const char*)ids);
    const char* key = autoflag ? "InboxAskApplyAuto" : "InboxAskApply";
    const char* nokey = autoflag ? "InboxNoAskApplyAuto" : "InboxNoAskApply";
    // With nothing to queue, no account or a "no" from the user, the marks stay as they are.
    if (ids.Length() > 0 && account) {
        int yes = 1;
        if (App->GetSettingInt(key)) {
            STRING question = Text(IDS_APPLYQUESTION);
            if (totrash)
                question = question + Text(IDS_APPLYTOTRASH);
            question = question + Text(IDS_APPLYNEXTPOLL);
            yes = MessageYesNoDontShowAgain(hWnd, Text(IDS_CAPTION), question, App->pState, nokey) != 0;
        }
        if (yes) {
            // Clearing the marks keeps a later call, such as the one at closing, from picking up
            // the same mails again.
            for (int i = 0; i < Mails.NumItems(); i++)
                if (Mails.Get(i)->Number("Deleted") == 1)
                    (*Mails.Get(i))["Deleted"] = "0";
            // Appended to what is queued already (an earlier apply, the pop-up's delete, the
            // spam actions); an id queued before is neither queued nor counted again.
            STRING fresh("");
            int count = 0;
            // The lock is held from reading the queue to appending, so the check for ids already
            // queued still holds when the new ones are written.
            App->AccountStateLock.Enter();
            STRING queue = account->Value("@DeleteMessageId");
            for (int i = 0, n = ids.NumTokens("\n"); i < n; i++) {
                STRING entry = ids.Token(i, "\n", STRFIELD_EMPTY);
                if (entry.Length() == 0 || Queued(queue, entry.Token(0, "\t", STRFIELD_EMPTY)))
                    continue;
                fresh = fresh + entry + "\n";
                // The local queue grows as well, so an id occurring twice in ids is caught. With 7
                // queued and ids 7, 8, 8, fresh holds 8 once and count is 1.
                queue = queue + entry + "\n";
                count++;
            }
            if (fresh.Length() > 0)
                App->AppendQueue(*account, "@DeleteMessageId", fresh);
            App->AccountStateLock.Leave();
            for (int i = 0; i < count; i++)
                App->AddStatistic("ManualDel");
            // The marks are gone, so the rows go back from the marked icon to the seen, unseen or
            // ignored one.
            for (int i = 0; i < Mails.NumItems(); i++)
                ListView->SetImage(Mails.Get(i)->Handle, GetItemIcon(*Mails.Get(i)));
        }
    }
    // A set nokey is turned into a cleared key, which makes the next call skip the question. nokey
    // itself goes back to 0, ready for when asking is switched on again.
    if (App->GetSettingInt(nokey)) {
        App->SetSetting(key, "0");
        App->SetSetting(nokey, "0");
    }
    EnableAll();
    logit("INBOX::DeleteThem done\n");
}

LRESULT INBOX::WinProc(UINT msg, WPARAM wp, LPARAM lp)
{
    logit_level(8, "INBOX WinProc msg=%04x mp1=%08x mp2=%08x\n", msg, (unsigned)wp, (unsigned)lp);
    LRESULT rc = 0;
    switch (msg) {
    case WM_MOVE:
    case WM_SIZE:
        // Minimising leaves the layout and the stored window position as they were.
        if (msg == WM_SIZE && wp == SIZE_MINIMIZED)
            break;
        // Size messages can arrive while the constructor is still making the window, before the
        // toolbar and list exist.
        if (Toolbar && ListView) {
            ArrangeControls();
            if (Mode == 0)
                StoreWindowPos(Text(IDS_APPKEY), "InboxPos");
        }
        rc = WINDOW::WinProc(msg, wp, lp);
        break;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hWnd, &ps);
        RECT client = GetClientRect();
        FillRect(dc, &client, GetSysColorBrush(COLOR_BTNSHADOW));
        EndPaint(hWnd, &ps);
        break;
    }
    // The window is not destroyed here: the marks are handled first, while Mails is still there,
    // and the main window is then told by a posted message.
    case WM_CLOSE:
        DeleteThem(1, 0);
        PostMessageA(App->Hwnd(), APP::WM__INBOXCLOSED, 0, 0);
        break;
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_MENUCHAR:
        rc = Toolbar ? Toolbar->MenuItemMessage(hWnd, msg, wp, lp) : 0;
        if (!rc)
            rc = WINDOW::WinProc(msg, wp, lp);
        break;
    case WM_NCHITTEST:
        rc = WINDOW::WinProc(msg, wp, lp);
        // Reporting the caption as client area keeps Windows from dragging a child pane by its
        // caption.
        if (Mode != 0 && rc == HTCAPTION)
            rc = HTCLIENT;
        break;
    case WM_COMMAND:
        // The high word is 0 for a menu or button click and 1 for an accelerator key; other values
        // are notifications of controls and go to the base class.
        if (HIWORD(wp) == 0 || HIWORD(wp) == 1) {
            rc = DoCommand(LOWORD(wp));
            InvalidateRect(hWnd, NULL, FALSE);
            if (!rc)
                rc = WINDOW::WinProc(msg, wp, lp);
        } else {
            rc = WINDOW::WinProc(msg, wp, lp);
        }
        break;
    case WM_NOTIFY:
        rc = 0;
        switch (((NMHDR*)lp)->code) {
        case TTN_NEEDTEXTA: {
            NMTTDISPINFOA* info = (NMTTDISPINFOA*)lp;
            STRING text("Toolbar tool tip for HWND");
            // Without TTF_IDISHWND, idFrom is the button's command id, so the tip text can be
            // looked up by it.
            if (!(info->uFlags & TTF_IDISHWND)) {
                MENU tips(IDW_TRASHCAN, gLangModule);
                text = tips.GetString((int)info->hdr.idFrom);
            }
            lstrcpynA(info->szText, text.NotNull() ? (const char*)text : "", sizeof info->szText);
            rc = 1;
            break;
        }
        case LVN_KEYDOWN: {
            NMLVKEYDOWN* key = (NMLVKEYDOWN*)lp;
            if (key->wVKey == 'A' && (GetKeyState(VK_CONTROL) & 0x8000)) {
                ListView->SelectAll();
            } else if (key->wVKey == VK_F8) {
                DoCommand(IDM_INBOX_APPLY);
            } else if (key->wVKey == VK_INSERT) {
                DoCommand(IDM_INBOX_UNMARK);
            } else if (key->wVKey == VK_DELETE) {
                DoCommand(IDM_INBOX_MARK);
            } else if (key->wVKey == VK_RETURN) {
                DoCommand(IDM_INBOX_VIEW);
            }
            break;
        }
        case NM_RETURN:     // the list view tells Enter this way
            DoCommand(IDM_INBOX_VIEW);
            break;
        case LVN_COLUMNCLICK: {
            NMLISTVIEW* nm = (NMLISTVIEW*)lp;
            Assert(nm->iItem == -1, "pnm->iItem==-1", __FILE__, __LINE__, "", 0);
            int column = App->GetSettingInt("LastInboxSortColumn");
            int order = App->GetSettingInt("LastInboxSortOrder");
            // A click on the sorted column flips the order; a click on another column changes the
            // column and keeps the order. Both are stored, so the next FillListview sorts the same
            // way.
            if (nm->iSubItem == column) {
                order = !order;
                App->SetSetting("LastInboxSortOrder", STRING(order));
            } else {
                column = nm->iSubItem;
                App->SetSetting("LastInboxSortColumn", STRING(column));
            }
            SortBy(column, order);
            rc = 1;
            break;
        }
        case LVN_ITEMCHANGED:
            // One run of the rules for a burst of changes (Ctrl+A changes every row).
            if ((((NMLISTVIEW*)lp)->uChanged & LVIF_STATE) && !EnablePending) {
                EnablePending = 1;
                PostMessageA(hWnd, WM__ENABLE, 0, 0);
            }
            break;
        // The popup is loaded afresh for each click, so its enable states have to be set before it
        // is shown.
        case NM_RCLICK: {
            MENU menu(PopupMenuId, gLangModule);
            EnableMenuItems(menu);
            if (GetScreenColorDepth() == 32)
                Toolbar->MenuImages(GetSubMenu(menu.hMenu, 0), 1);
            menu.TrackPopup(hWnd, NULL, 0);
            rc = 1;
            break;
        }
        case NM_DBLCLK:
            DoCommand(IDM_INBOX_VIEW);
            break;
        default:
            rc = WINDOW::WinProc(msg, wp, lp);
        }
        break;
    case WM__REFRESH:
        // A message posted for an account the pane has since left is dropped. Refresh(NULL)
        // reloads without Repoint, so no marks are applied.
        if ((int)wp == AccountHandle)
            Refresh(NULL);
        break;
    case WM__ENABLE:
        // Cleared before the rules run, so a selection change during the run can post a new
        // message.
        EnablePending = 0;
        EnableAll();
        break;
    default:
        rc = WINDOW::WinProc(msg, wp, lp);
    }
    logit_level(7, "INBOX WinProc msg %4x returns %d\n", msg, (int)rc);
    return rc;
}

// The main window's calls of the pane.
WINDOW* APP::NewInboxPane(HASH* account)
{
    return new INBOX(this, pClient->Hwnd(), account, 1, IDW_INBOX, IDM_INBOXPOPUP);
}

// Gives 0 for no pane as well as for a pane in mode 0.
int APP::InboxMode()
{
    return pInbox ? ((INBOX*)pInbox)->GetMode() : 0;
}

void APP::InboxMergeMenu(int on)
{
    if (pInbox)
        ((INBOX*)pInbox)->MergeMenu(on);
}

// Gives 0 without a pane and -1 for a pane that shows no account.
int APP::InboxAccountHandle()
{
    return pInbox ? ((INBOX*)pInbox)->GetAccountHandle() : 0;
}

// Takes a bare handle, so the switch is made by Repoint and Refresh gets NULL to reload what is
// now shown. A handle of 0 or less leaves the pane empty.
void APP::InboxRefresh(int handle)
{
    if (!pInbox)
        return;
    ((INBOX*)pInbox)->Repoint(handle);
    ((INBOX*)pInbox)->Refresh(NULL);
}

void APP::InboxDoCommand(int id)
{
    if (pInbox)
        ((INBOX*)pInbox)->DoCommand(id);
}

int APP::InboxHasButton(int id)
{
    return pInbox ? ((INBOX*)pInbox)->HasButton(id) : 0;
}

int APP::InboxHasMenuCommand(int id)
{
    return pInbox ? ((INBOX*)pInbox)->InMergedMenu(id) : 0;
}

// Goes through the shared window handle and not pInbox, so it can be called from other threads.
void APP::RefreshInboxPane(int accountHandle)
{
    INBOX::RefreshFrom(accountHandle);
}
