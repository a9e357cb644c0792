// Main window layout: the sidebar, the vertical splitter and the right area (the client window
// with toolbar, account list, inbox pane and status bar, or one list editor or the trash can),
// the window title, and the two window hooks.
#include "app/core/approot.h"
#include "app/core/appstate.h"
#include "ids/appcore.h"
#include "ids/core.h"
#include "ids/layout.h"
#include "lib/core/harvo.h"
#include "lib/core/harvoapp.h"
#include "lib/core/osys.h"
#include "lib/core/osysfile.h"
#include "lib/core/progstate.h"
#include "lib/ui/newtoolbar.h"
#include "lib/ui/sidebar.h"
#include "lib/ui/wincomcontrols.h"
#include "lib/ui/wincontrols.h"
#include "lib/ui/winnotice.h"

namespace
{
    STRING Text(int id)
    {
        return OSYS::GetStringFromResource(id, gLangModule);
    }

    // What the right area shows for each sidebar value; the accounts show the client window.
    struct PANE
    {
        int Value;
        const char* FileSetting;    // the list file of an editor, NULL for the trash can
        int Template;
        int Kind;                   // 1 friends or good words, 0 spam senders or bad words
    };
    // The accounts have no entry here, so FindPane gives NULL for them as well as for an unknown
    // value; ShowPane tells the two apart.
    const PANE kPanes[] = {
        {IDM_SIDEBAR_TRASH, NULL, 0, 2},            // the trash can in mode 2
        {IDM_SIDEBAR_FRIENDS, "SpamMyFriends", 2095, 1},
        {IDM_SIDEBAR_SENDERS, "SpamBadSenders", 2095, 0},
        {IDM_SIDEBAR_GOODWORDS, "SpamMyGoodWords", 2090, 1},
        {IDM_SIDEBAR_BADWORDS, "SpamBadWords", 2090, 0},
    };

    const PANE* FindPane(int value)
    {
        for (const PANE& p : kPanes)
            if (p.Value == value)
                return &p;
        return NULL;
    }

    // The sidebar's items in their order: label part of text 3100, value, icon.
    const int kSidebarValues[] = {IDM_SIDEBAR_ACCOUNTS, IDM_SIDEBAR_TRASH, IDM_SIDEBAR_FRIENDS,
                                  IDM_SIDEBAR_GOODWORDS, IDM_SIDEBAR_SENDERS, IDM_SIDEBAR_BADWORDS};
    // Matched to kSidebarValues by index, so both must change together, along with the count of 6
    // in MakeSidebar. The fourth item, good words, takes 2034 and the fifth, spam senders, takes
    // 2033.
    const int kSidebarIcons[] = {2030, 2031, 2032, 2034, 2033, 2035};

    // Counts the .ini files, the same pattern EmptyTrash goes through; the .txt file beside one
    // does not count again.
    int CountTrashedMails()
    {
        WIN32_FIND_DATAA found;
        HANDLE h = FindFirstFileA(JoinPath(gTrashDir, "*.ini"), &found);
        // An empty folder and one that cannot be searched both end here and count as 0.
        if (h == INVALID_HANDLE_VALUE)
            return 0;
        int n = 0;
        // FindFirstFileA has already delivered the first entry, so it is counted before the next
        // one is asked for.
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                n++;
        } while (FindNextFileA(h, &found));
        FindClose(h);
        return n;
    }
}

// Lets notices sent to a window in between reach its parent. WM__HSPLIT is the message ShowInbox
// gives the splitter, which it creates inside the client window. The parent's answer is dropped.
LRESULT ForwardToParentHook(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_NOTIFY || msg == WM_COMMAND || msg == APP::WM__HSPLIT)
        SendMessageA(GetParent(hwnd), msg, wp, lp);
    return 0;
}

LRESULT CloseOnCancelHook(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    // Comparing the whole of wp also requires a zero notification code, and lp is 0 when no
    // control sent the command. Posting lets the current message finish before the window closes.
    if (msg == WM_COMMAND && wp == IDCANCEL && lp == 0)
        PostMessageA(hwnd, WM_CLOSE, 0, 0);
    return 0;
}

void APP::MakeSidebar()
{
    pSidebar = new SIDEBAR(hWnd, IDW_SIDEBAR, WM__SIDEBAR);
    STRING labels = Text(IDS_SIDEBARITEMS);
    for (int i = 0; i < 6; i++)
        pSidebar->AddItem(kSidebarValues[i], kSidebarIcons[i], labels.Token(i, "|", STRFIELD_EMPTY));
    pSidebar->Show(SW_SHOW);
    // A stored value of no item shows the accounts.
    int stored = GetSettingInt("LastSidebarId");
    int known = 0;
    for (int value : kSidebarValues)
        known |= value == stored;
    pSidebar->SelectItem(known ? stored : IDM_SIDEBAR_ACCOUNTS);
}

void APP::ArrangeControls()
{
    if (!OnUiThread()) {
        // The window changes on its own thread; one request waiting is enough.
        if (InterlockedExchange(&ArrangePosted, 1) == 0)
            PostMessageA(hWnd, WM__ARRANGE, 0, 0);
        return;
    }
    logit("APP::ArrangeControls\n");
    RECT c = GetClientRect();
    // A minimised window has no client area. Laying out within it could make ArrangeClient find
    // the splitter out of range and overwrite the stored SplitRatio.
    if (c.right - c.left <= 0 || c.bottom - c.top <= 0) {
        logit("APP::~ArrangeControls\n");
        return;
    }
    RECT bar = {0, 0, 0, 0};
    if (pToolbar)
        bar = pToolbar->GetRect();

    // With a client area from 0 to 800 and the splitter from 150 to 154, the sidebar gets 0 to 150
    // and the right area 154 to 800. Without a splitter the sidebar gets width 0 and the right
    // area takes the whole width.
    RECT area = c;
    if (pVSplitter) {
        pVSplitter->Resize();
        RECT split = pVSplitter->GetRect();
        if (pSidebar)
            pSidebar->Move(c.left, c.top, split.left - c.left, c.bottom - c.top);
        area.left = split.right;
    } else if (pSidebar) {
        pSidebar->Move(c.left, c.top, 0, c.bottom - c.top);
    }
    // Kept for ShowPane, which gives a new pane this rectangle before the next layout runs.
    RightAreaRect = area;
    if (pSidebar) {
        pSidebar->Show(SW_SHOW);
        InvalidateRect(pSidebar->Hwnd(), NULL, FALSE);
    }

    // A pane and the client window share the same rectangle, so one is shown and the other hidden.
    // The client's contents are arranged only when it is the one shown.
    if (pRightArea) {
        pRightArea->SetRect(area);
        PostMessageA(pRightArea->Hwnd(), WM_USER, 0, 0);
        if (pClient)
            pClient->Hide();
    } else if (pClient) {
        pClient->Show(SW_SHOW);
        pClient->SetRect(area);
        ArrangeClient(bar);
    }
    AutoWidth();
    logit("APP::~ArrangeControls\n");
}

// Takes the toolbar off the top and the status bar off the bottom, then divides the rest at the
// splitter between account list and inbox. A hidden bar gives its space back.
void APP::ArrangeClient(const RECT& bar)
{
    RECT content = pClient->GetClientRect();
    if (pToolbar) {
        if (GetSettingInt("DlgHideToolbar")) {
            pToolbar->Hide();
        } else {
            content.top = bar.bottom;
            pToolbar->Show(SW_SHOW);
            pToolbar->Resize();
        }
    }
    if (pStatusBar) {
        pStatusBar->Resize();
        if (pStatusBar->IsOnScreen())
            content.bottom = pStatusBar->GetRect().top;
    }
    int listbottom = content.bottom;
    if (pHSplitter) {
        pHSplitter->SetMargins(content.left, 0);
        pHSplitter->Resize();
        RECT split = pHSplitter->GetRect();
        // A splitter within 4 pixels of either edge, or beyond it, would leave one part unusable.
        // With content from 30 to 570 it moves to 600 / 3 = 200. That value is stored, and the
        // rectangle is read again because the list and the inbox are placed by it.
        if (split.top <= content.top + 4 || split.top >= content.bottom - 4) {
            int ratio = (content.top + content.bottom) / 3;
            SetSetting("SplitRatio", STRING(ratio));
            pHSplitter->SetPosition(ratio);
            pHSplitter->Resize();
            split = pHSplitter->GetRect();
        }
        // Changes the stacking order alone; the two flags make the zero position and size ignored.
        SetWindowPos(pHSplitter->Hwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        if (pInbox && InboxMode() != 0) {
            // The pane reaches 2 pixels past the content at the sides and bottom and 2 pixels up
            // into the splitter: a splitter bottom of 204 gives a pane top of 202.
            RECT pane = {content.left - 2, split.bottom - 2, content.right + 2, content.bottom + 2};
            pInbox->SetRect(pane);
        }
        // The list ends where the splitter begins.
        listbottom = split.top;
    }
    if (pListView) {
        RECT list = content;
        list.bottom = listbottom;
        pListView->SetRect(list);
    }
}

void APP::UpdateTitle()
{
    // Housekeeping calls this from the work thread, up to three times in a row. TitlePosted keeps
    // such calls from queuing more than one message.
    if (!OnUiThread()) {
        if (InterlockedExchange(&TitlePosted, 1) == 0)
            PostMessageA(hWnd, WM__TITLE, 0, 0);
        return;
    }
    STRING title = Text(IDS_CAPTION);
    if (!TestArg("NOVERS"))
        title = title + " " + gProgramVersion + gVersionSuffix;
    if (bSuspended)
        title = title + " " + Text(IDS_TITLESUSPENDED);
    int trashed = CountTrashedMails();
    if (trashed > 0) {
        STRING count = Text(IDS_TITLETRASH);
        count.Replace("$HOWMANY", STRING(trashed));
        // Added without a blank, unlike the parts before it, so any separator has to be in the
        // resource text.
        title = title + count;
    }
    SetWindowTextA(hWnd, title);
}

void APP::ShowStatusBar(int show)
{
    if (!OnUiThread()) {
        // Unlike the title there is no flag that merges requests: show and hide differ, so each is
        // posted and they take effect in order.
        PostMessageA(hWnd, WM__STATUSBAR, (WPARAM)(show != 0), 0);
        return;
    }
    if (!pStatusBar)
        return;
    if (show) {
        STRING text = GetStatusText();
        pStatusBar->SetText(text.NotNull() ? (const char*)text : "", 0);
        pStatusBar->Show(SW_SHOW);
    } else {
        pStatusBar->Hide();
    }
}

void APP::ShowPane(int value)
{
    if (value == SidebarValue)
        return;
    // WinDispatchMessages below can bring in another choice before this switch is done. Only the
    // last such choice is kept.
    if (bSwitchingPane) {
        // A choice made while the switch dispatches messages comes after it.
        PendingPane = value;
        return;
    }
    const PANE* pane = FindPane(value);
    if (!pane && value != IDM_SIDEBAR_ACCOUNTS) {
        logit("APP::ShowPane %d: no such area\n", value);
        return;
    }
    bSwitchingPane = 1;
    // The old window is held here and deleted near the end. pRightArea is NULL meanwhile, so a
    // layout that runs during the switch does not use it.
    WINDOW* old = pRightArea;
    pRightArea = NULL;
    if (pInbox)
        InboxMergeMenu(0);
    WINDOW* created = NULL;
    if (pane) {
        STRING file = pane->FileSetting ? GetSetting(pane->FileSetting) : STRING("");
        created = NewRightArea(value, pane->Template, file, pane->Kind, RightAreaRect);
        // An area that gives no window leaves the account list shown, and chosen.
        if (!created) {
            // value now names the accounts, so SidebarValue records what is really shown and a
            // later click on the failed item tries again.
            value = IDM_SIDEBAR_ACCOUNTS;
            if (pSidebar)
                pSidebar->SelectItem(value);
        }
    }
    SidebarValue = value;
    if (created) {
        pRightArea = created;
        created->SetRect(RightAreaRect);
        SendMessageA(created->Hwnd(), WM_USER, 0, 0);
        if (old)
            old->Hide();
        created->Show(SW_SHOW);
        // The new window paints before the old one goes.
        WINDOWS::WinDispatchMessages(42);
    }
    ArrangeControls();
    // Deleted after the layout has put the new pane or the client window in its place. When the
    // accounts were shown before, old is NULL and this does nothing.
    delete old;
    if (pInbox && !pRightArea)
        InboxMergeMenu(1);
    bSwitchingPane = 0;
    int pending = PendingPane;
    // Cleared before the request is posted, so it runs once. It comes back as a sidebar message,
    // not as a nested call, and a choice equal to the area now shown is dropped.
    PendingPane = 0;
    if (pending && pending != SidebarValue)
        PostMessageA(hWnd, WM__SIDEBAR, (WPARAM)pending, 0);
}

void APP::ShowInbox(int on, HASH* account)
{
    if (on) {
        int handle = -1;
        if (account) {
            // The name table is locked while "@Handle" is read, the same lock SaveFiles holds
            // while it deletes such keys.
            account->Names.Lock();
            handle = atoi(SafeStr(account->Value("@Handle"), "atoi"));
            account->Names.Unlock();
        }
        if (pInbox)
            InboxRefresh(handle);
        else
            pInbox = NewInboxPane(account);
        // The splitter keeps both windows it divides, so it is made only once the list, the inbox
        // and the client window exist.
        if (!pHSplitter && pInbox && pListView && pClient) {
            pHSplitter = new HSPLITTER(pListView, pInbox, pClient->Hwnd());
            pHSplitter->SetPosition(GetSettingInt("SplitRatio"));
            pHSplitter->Resize();
            pHSplitter->SetNotifyMessage(WM__HSPLIT);
        }
    } else {
        // The splitter goes first because it refers to the inbox pane. The pane is asked to close
        // rather than deleted here; InboxClosed deletes it and then finds no splitter left to
        // remove.
        delete pHSplitter;
        pHSplitter = NULL;
        if (pInbox)
            SendMessageA(pInbox->Hwnd(), WM_CLOSE, 0, 0);
    }
    UpdateMenuState();
    ArrangeControls();
}

void APP::InboxClosed()
{
    delete pInbox;
    pInbox = NULL;
    // A pane that closed by itself leaves no splitter pointing at it.
    if (pHSplitter) {
        delete pHSplitter;
        pHSplitter = NULL;
        ArrangeControls();
    }
    UpdateMenuState();
}

WINDOW* APP::FindInbox(HASH* account)
{
    if (!pInbox || !account)
        return NULL;
    account->Names.Lock();
    int handle = atoi(SafeStr(account->Value("@Handle"), "atoi"));
    account->Names.Unlock();
    // There is a single inbox pane, so it is returned only when it currently shows this account,
    // judged by the handle.
    return InboxAccountHandle() == handle ? pInbox : NULL;
}

void APP::TipOfTheDay(int force)
{
    ShowTipOfTheDay(hWnd, Text(IDS_TIPSFILE), Text(IDS_APPKEY), force);
}
