// APP: the commands of the main window, the enabled and checked states of its menus, the About
// dialog, and the toolbar's place in the client window.
#include "app/core/approot.h"
#include "app/core/appstate.h"
#include "app/core/notifyrequest.h"
#include "app/mail/handlefactory.h"
#include "ids/appcore.h"
#include "ids/core.h"
#include <commctrl.h>
#include <shellapi.h>
#include "lib/core/harvo.h"
#include "lib/core/harvoapp.h"
#include "lib/core/progstate.h"
#include "lib/core/osys.h"
#include "lib/core/osysfile.h"
#include "lib/ui/datadialogs.h"
#include "lib/ui/newtoolbar.h"
#include "lib/ui/semitooltip.h"
#include "lib/ui/wincomcontrols.h"
#include "lib/ui/wincontrols.h"
#include "lib/ui/winhelp.h"
#include "lib/ui/winmisc.h"
#include <vector>

namespace
{
    // Turns the ids of menu, toolbar and tray commands into actions on the selected accounts, the
    // settings, the pop-up and the inbox pane. DoCommand silences the looping sound, hands pane
    // commands to the pane and switches over the rest. The account commands take handles from the
    // list view's selection and look the records up afresh, so a handle whose record is gone is
    // passed over. UpdateMenuState works out the enabled and checked marks from selection and
    // settings and applies them to a menu and the toolbar alike; the small toolbar wrappers do
    // nothing while there is no toolbar.
    const int kProxyAccount = 5;    // "Type" of a POP3 proxy account

    STRING Text(int id)
    {
        return OSYS::GetStringFromResource(id, gLangModule);
    }

    // atoi decides: "600" counts as on, while "0" or text without a leading number such as "-"
    // counts as off. The record's own lock covers lookup and conversion, so a thread that takes
    // the same lock cannot change the field in between.
    int Flag(HASH& account, const char* key)
    {
        account.Names.Lock();
        int on = atoi(SafeStr(account.Value(key), "atoi")) != 0;
        account.Names.Unlock();
        return on;
    }

    // The help topic a help command shows, 0 for other commands.
    int HelpTopic(int id)
    {
        // A table and not an offset, because the topics do not run in the order of the commands:
        // the first command opens 2802, the second 2801.
        static const struct { int Id, Topic; } topics[] = {
            {IDM_HELPTOPIC1, 2802}, {IDM_HELPTOPIC2, 2801}, {IDM_HELPTOPIC3, 2804},
            {IDM_HELPTOPIC4, 2803}, {IDM_HELPMAIN, 2000},
        };
        for (const auto& t : topics)
            if (t.Id == id)
                return t.Topic;
        return 0;
    }

    // The lock covers this one field, so between two calls in a row another thread can see the
    // first change without the second.
    void Put(HASH& account, const char* key, const char* value)
    {
        account.Names.Lock();
        account[key] = value;
        account.Names.Unlock();
    }
}

// Rows are keyed by handle, not by list index, so the way goes from selection position to handle
// to record. NULL stands for no list view, no such selected row or a record that is gone, and
// callers have to test for it.
HASH* APP::SelectedAccount(int n)
{
    if (!pListView)
        return NULL;
    int handle = pListView->GetSelected(n);
    return handle > 0 ? FindAccount(handle) : NULL;
}

// Without a main menu this does nothing, the title included. The tray menu and the list's context
// menu are passed to the other form directly.
void APP::UpdateMenuState()
{
    if (pMainMenu)
        UpdateMenuState(*pMainMenu);
}

// The result tells WinProc how to go on: with 0 it also hands the WM_COMMAND to the base window
// procedure, with 1 it stops there.
int APP::DoCommand(int id)
{
    logit("APP::DoCommand %d\n", id);
    // The test ends the recursion: the inner call carries IDM_STOPSOUND and skips this block,
    // otherwise the method would call itself without end.
    if (id != IDM_STOPSOUND) {
        DoCommand(IDM_STOPSOUND);
        StopBlinking();
    }
    int rc = 1;
    // The trash can's merged menu: its commands go to it while it is shown.
    if (pRightArea && SidebarValue == IDM_SIDEBAR_TRASH &&
        ((id >= IDM_INBOX_FIRST && id <= IDM_INBOX_LAST) || (id >= 2180 && id <= 2189))) {
        // Sent and not posted, so the pane has finished with the command when this returns.
        SendMessageA(pRightArea->Hwnd(), WM_COMMAND, (WPARAM)id, 0);
        return 0;
    }
    // The inbox pane's commands, and whatever else its merged menu holds (the bounce).
    if ((id >= IDM_INBOX_FIRST && id <= IDM_INBOX_LAST) || InboxHasMenuCommand(id)) {
        // Without a pane the command is dropped but still ends here; falling through to the switch
        // could bring up the message box for unknown commands.
        if (pInbox)
            InboxDoCommand(id);
        logit("APP::~DoCommand rc=%d\n", 0);
        return 0;
    }
    switch (id) {
    case IDM_OPTIONS:
    case IDM_OPTIONS2:
    case IDM_TRAY_OPTIONS:
        OptionsDialog(id);
        break;
    case IDM_SPAMOPTIONS:
    case IDM_SPAMOPTIONS2:
    case IDM_TRAY_SPAMOPTIONS:
        SpamOptionsDialog(id);
        break;
    case IDM_STATUSCHECK:
    case IDM_STATUSCHECKALL:
        // Both commands poll the same accounts; the second one also clears their remembered ids.
        StatusCheck(id == IDM_STATUSCHECKALL);
        break;
    case IDM_RESETCOUNTER:
    case IDM_TRAY_RESETCOUNTER:
        // Stored first, so that the setting is already in place when the icon is made.
        SetSetting("ResetCounter", "1");
        MakeTaskbarIcon();
        rc = 0;
        break;
    case IDM_LASTPOPUP:
    case IDM_TRAY_LASTPOPUP:
        LastPopupAgain();
        break;
    case IDM_MAILPROGRAM:
        StartMailProgram(NULL);
        break;
    case IDM_MAILPROGRAMNEW:
        StartMailProgramForNewMail();
        break;
    case IDM_INBOX:
        // A toggle on the pane's existence: an open pane gets ShowInbox(0), otherwise the account
        // at selection position 0 is opened, even when several rows are selected.
        if (pInbox) {
            ShowInbox(0);
        } else if (pListView && pListView->NumSelected() > 0) {
            ShowInbox(1, SelectedAccount(0));
        } else {
            // Opening the pane needs an account; an accelerator can ask without one.
            logit("APP::DoCommand %d: no account selected\n", id);
        }
        ForgetPopupAccount();
        rc = 0;
        break;
    case IDM_POPUPINBOX:
        PopupInbox();
        rc = 0;
        break;
    case IDM_POPUPMAIL:
        {
            HASH mail;
            GetPopupMail(&mail);
            // A record without fields means that no pop-up mail is remembered, and nothing is
            // shown.
            if (mail.Names.NumItems() > 0)
                ShowMessage(mail);
        }
        rc = 0;
        break;
    case IDM_SPAMFILTEROFF:
        SetSetting("SpamFilterDisabled", GetSettingInt("SpamFilterDisabled") ? "0" : "1");
        UpdateMenuState();
        break;
    case IDM_SUSPEND:
    case IDM_TRAY_SUSPEND:
        // Flipped first, since the check marks set below are taken from the new value.
        bSuspended = !bSuspended;
        if (pMainMenu)
            pMainMenu->Check(IDM_SUSPEND, bSuspended);
        ToolbarCheck(IDM_SUSPEND, bSuspended);
        MakeTaskbarIcon();
        UpdateTitle();
        break;
    case IDM_STOPSOUND:
        // Other commands pass through this case first, so the test spares them a menu refresh when
        // no sound is looping. The menu follows the emptied sound text, which is why it is
        // refreshed after the text is cleared.
        if (GetLoopSound().Length() > 0) {
            KillTimer(hWnd, TIMER_SOUND);
            SetLoopSound(STRING(""));
            UpdateMenuState();
        }
        break;
    case IDM_STATISTICS:
        ShowStatistics();
        rc = 0;
        break;
    case IDM_TRAYTEST:
        ToggleBusyIcon();
        break;
    case IDM_SUSPENDACCOUNT:
        SuspendSelectedAccounts();
        break;
    case IDM_ACCOUNTMAILPROGRAM: {
        HASH* account = SelectedAccount(0);
        if (account) {
            StartMailProgram(account);
            rc = 0;
        }
        break;
    }
    case IDM_NEWACCOUNT:
        AddAccount(ACCOUNT_POP3);
        break;
    case IDM_NEWPROXYACCOUNT:
        AddAccount(kProxyAccount);
        break;
    case IDM_EDITACCOUNT:
        EditSelectedAccount();
        break;
    case IDM_DELETEACCOUNT:
        DeleteSelectedAccounts();
        break;
    case IDM_POLLSELECTED:
        // The arguments are the popup flag and showall. The three polling commands pass 1,0 and
        // 0,0 and 1,1; the last also overwrites the remembered ids.
        PollSelected(1, 0);
        break;
    case IDM_POLLSELECTEDQUIET:
        PollSelected(0, 0);
        break;
    case IDM_SHOWALLAGAIN:
        PollSelected(1, 1);
        break;
    case IDM_POLLALL:
    case IDM_TRAY_POLLALL:
        // The lock keeps the records in place while their pointers are used. It is not held for
        // long, because ForceRefresh just marks an account and does not poll it.
        AccountList.Lock();
        for (int i = 0; i < AccountList.ItemCount; i++)
            if (Flag(*AccountList.ppItems[i], "@Showing"))
                ForceRefresh(*AccountList.ppItems[i], 1);
        AccountList.Unlock();
        break;
    case IDM_CANCEL:
        // The refresh that follows greys the command out, since it is enabled just while this flag
        // is 0.
        bCancel = 1;
        UpdateMenuState();
        rc = 0;
        break;
    case IDM_POPUPLATER:
        // The setting counts minutes: 5 gives 5 * 60000 = 300000 ms. Timer kills the timer when it
        // fires, so the pop-up comes back once.
        SetTimer(TIMER_POPUPLATER, (UINT)GetSettingInt("PopupLaterDelay") * 60000u);
        rc = 0;
        break;
    case IDM_POPUPDELETE: {
        // A result of 0 means that the pop-up belongs to no account.
        int popup = GetPopupMail(NULL);
        HASH* account = popup ? FindAccount(popup) : NULL;
        if (account) {
            // Queued after what is already waiting: ids queued before are kept.
            AccountStateLock.Enter();
            // Reading and emptying the field form one step under both locks, so two threads cannot
            // take the same ids and none added in between gets lost. The state lock is taken
            // before the record's lock, and code that needs both has to keep that order.
            account->Names.Lock();
            STRING ids = account->Value("@X-DeleteMessageId");
            (*account)["@X-DeleteMessageId"] = "";
            account->Names.Unlock();
            AccountStateLock.Leave();
            if (ids.Length() > 0)
                AppendQueue(*account, "@DeleteMessageId", ids);
        }
        ForgetPopupAccount();
        rc = 0;
        break;
    }
    case IDM_DELETIONLOG:
        OpenDeletionLog();
        rc = 0;
        break;
    case IDM_TRAY_SHOW:
        // A minimised main window is hidden by WinProc, so it has to be shown again before it can
        // come to the front.
        ShowWindow(hWnd, SW_SHOWNORMAL);
        SetForegroundWindow(hWnd);
        break;
    case IDM_TRAY_EXIT:
    case IDM_EXIT:
        Stop(0);
        break;
    case IDM_HELPCONTENTS:
        // The help file's name in the language resource tells whether the German contents are
        // wanted. A match at position 0 counts too, hence >= 0.
        gHelp.ShowContents(Text(IDS_HELPFILE).iPos("german") >= 0);
        break;
    case IDM_WEBPAGE:
        ShellExecuteA(hWnd, "open", GetSetting("PublisherWebPage"), NULL,
                      OSYS::GetCurrentDirectory(), SW_SHOW);
        break;
    case IDM_ABOUT:
        AboutDialog();
        break;
    case IDM_MOVEDATAFOLDER:
        WorkDir.ChangeDirDialog(hWnd);
        break;
    case IDM_TIPOFDAY:
        TipOfTheDay(1);
        rc = 0;
        break;
    // Ids without a case are tried as help topics first; what is left is reported with its number
    // in a message box.
    default: {
        int topic = HelpTopic(id);
        if (topic) {
            gHelp.ShowContext(topic);
            break;
        }
        STRING text;
        text.Format("WM_COMMAND %d", id);
        MessageInfo(NULL, GetText(), text);
        rc = 0;
        break;
    }
    }
    logit("APP::~DoCommand rc=%d\n", rc);
    return rc;
}

void APP::OpenDeletionLog()
{
    STRING log = GetSetting("SpamDeletionLog");
    // A log that no deletion has written yet is said so, and one the shell has no program
    // for goes to Notepad (the shell alone shows nothing then); a box when neither works.
    int missing = GetFileAttributesA(log) == INVALID_FILE_ATTRIBUTES;
    // ShellExecute reports success with a value above 32; lower values are error codes. A missing
    // log skips both launch attempts and goes straight to the message.
    if (!missing && (INT_PTR)ShellExecuteA(hWnd, "open", log, NULL, OSYS::GetCurrentDirectory(), SW_SHOW) > 32)
        return;
    // The quotes keep a path with blanks together as one argument.
    if (!missing && StartProgramWithParams("notepad", STRING("\"") + log + "\"", NULL, 0))
        return;
    STRING text = Text(missing ? IDS_DELETIONLOGMISSING : IDS_DELETIONLOGNOTOPENED);
    text.Replace("$FILE", log);
    if (missing)
        MessageInfo(hWnd, Text(IDS_CAPTION), text);
    else
        MessageError(hWnd, Text(IDS_CAPTION), text);
}

void APP::StatusCheck(int clearseen)
{
    // The notice is asked for with 1500 ms before the accounts are marked; the polling itself does
    // not happen in this method.
    PostNotification(Text(IDS_STATUSCHECK), 1500, (COLORREF)GetSettingInt("PopupTextColor"),
                     (COLORREF)GetSettingInt("PopupBackgroundColor"), 0);
    AccountList.Lock();
    for (int i = 0; i < AccountList.ItemCount; i++) {
        HASH& account = *AccountList.ppItems[i];
        if (!Flag(account, "TrayCheck"))
            continue;
        // Emptied before the account is marked, so a poll that starts at once already finds no
        // remembered ids.
        if (clearseen)
            Put(account, "LastSeenIds", "");
        ForceRefresh(account, 1);
    }
    AccountList.Unlock();
}

void APP::LastPopupAgain()
{
    STRING text;
    text.Load(JoinPath(gWorkDir, "lastpopup.txt"));
    if (text.Length() == 0)
        return;
    int seconds = GetSettingInt("PopupDuration");
    // Seconds become milliseconds: 5 gives 5000. A setting below 1 becomes -1, one of the two
    // durations for which ShowPopup starts no closing timer.
    PostNotification(text, seconds >= 1 ? seconds * 1000 : -1,
                     (COLORREF)GetSettingInt("PopupTextColor"),
                     (COLORREF)GetSettingInt("PopupBackgroundColor"), 0);
}

void APP::StartMailProgramForNewMail()
{
    STRING line = GetSetting("EmailCmdline");
    // The configured command line is cut at its first switch to get the bare program: "mail.exe /a
    // -b" has " /" at 8 and becomes "mail.exe", to which the new-mail switches are added.
    int at = line.Pos(" /");
    if (at >= 0)
        line.Truncate(at);
    // Searched in the line already cut, so the earlier switch wins whichever kind it is: "m -a /b"
    // becomes "m -a" and then "m".
    at = line.Pos(" -");
    if (at >= 0)
        line.Truncate(at);
    line += " ";
    line += GetSetting("EmailCmdlineNewMail");
    // Without any new-mail switches the blank added above would be left at the end.
    line.Strip('R', " \t");
    StartProgram(line, NULL, NULL, "*", 0);
}

// Uses up the selection: the row at position 0 is deselected before its record is looked up, so
// each round shortens the selection and the loop ends even when records are gone. Of three
// selected rows whose second has no record, two calls give the first and third, and the next gives
// NULL. Callers loop until NULL and so leave nothing selected.
HASH* APP::TakeSelected(int& handle)
{
    while (pListView && pListView->NumSelected() > 0) {
        handle = pListView->GetSelected(0);
        pListView->Select(handle, 0);
        HASH* account = FindAccount(handle);
        if (account)
            return account;
    }
    return NULL;
}

void APP::PollSelected(int popup, int showall)
{
    int handle = 0;
    while (HASH* account = TakeSelected(handle)) {
        // The mark takes the place of the remembered ids and is written before the poll is asked
        // for, so that the poll finds it.
        if (showall)
            Put(*account, "LastSeenIds", "<SHOWALL>");
        ForceRefresh(*account, popup);
    }
}

void APP::SuspendSelectedAccounts()
{
    int handle = 0;
    while (HASH* account = TakeSelected(handle)) {
        // Flipped for each account by itself: with one suspended and one active account selected,
        // the two change places.
        Put(*account, "UpdateSuspended", Flag(*account, "UpdateSuspended") ? "0" : "1");
        Put(*account, "LastValue", "-");
        Put(*account, "LastRC", "0|0");
        // Comes after the fields, because the icon is chosen from them. With LastRC "0|0" neither
        // the failed-poll test nor the > 0 test holds, so a resumed POP3 account that is neither
        // locked nor being polled gets icon 2070.
        UpdateAccountIcon(*account);
        SetAccountStatusText(*account, 1, account->Value("LastValue"));
    }
}

// The dialog works on a local record, which enters the list once the dialog is confirmed; a
// cancelled one is dropped together with its mail list.
void APP::AddAccount(int type)
{
    HASH account;
    account["Type"] = type == kProxyAccount ? "5" : "1";
    account["TimingCyclic"] = type == kProxyAccount ? "0" : "600";
    InitAccount(account);
    int ok = type == kProxyAccount ? EditProxyAccount(account, 1) : EditAccount(account, 1);
    // The list takes a copy; the mail list moves over to it.
    HASHLIST* mails = (HASHLIST*)account.GetUserData();
    // Detached so that the mail list has one owner at a time: this method first, then the record
    // in the list.
    account.SetUserData(NULL);
    if (ok) {
        // Marked before the record is added, so the list's copy carries the request for its first
        // poll. Proxy accounts are not marked.
        if (type != kProxyAccount)
            ForceRefresh(account, 0);
        AccountList.Lock();
        // A new record is the last one. ItemCount - 1 points to it just as long as the lock is
        // held, since another addition would move the end.
        HASH* added = AccountList.Add(account) ? AccountList.ppItems[AccountList.ItemCount - 1] : NULL;
        if (added) {
            added->SetUserData(mails);
            // The record owns the mail list from here on. After a cancelled dialog or a failed
            // addition the pointer is still set and the delete at the end frees it.
            mails = NULL;
        }
        AccountList.Unlock();
        FillListview();
        SaveFiles(1);
        if (type == kProxyAccount)
            MakeProxy();
        MakeNewTooltip();
    }
    delete mails;
    UpdateMenuState();
}

void APP::EditSelectedAccount()
{
    HASH* account = SelectedAccount(0);
    if (!account)
        return;
    int proxy = HANDLEFACTORY::Number(*account, "Type") == kProxyAccount;
    // A cancelled dialog ends the command with nothing refreshed, polled or saved.
    if (!(proxy ? EditProxyAccount(*account, 0) : EditAccount(*account, 0)))
        return;
    UpdateAccountIcon(*account);
    SetAccountStatusText(*account, 0, AccountRowName(*account));
    AutoWidth(-1);
    ForceRefresh(*account, 0);
    // This just posts a message, so the refill comes after this command. The icon and name are set
    // directly above, which makes them show without waiting for it.
    FillListview();
    SaveFiles(1);
    if (proxy)
        MakeProxy();
}

void APP::DeleteSelectedAccounts()
{
    int n = pListView ? pListView->NumSelected() : 0;
    if (n > 0 && MessageYesNo(hWnd, Text(IDS_CAPTION), Text(n == 1 ? IDS_DELETEONE : IDS_DELETEMANY)) == 1) {
        // A successful deletion removes the row and so shortens the selection. DeleteAccount
        // returns 0 for an account being polled, and the loop then ends with that row and the ones
        // after it still selected.
        for (int deleted = 1; deleted && pListView->NumSelected() > 0;) {
            // Looked up again in each round, because a deletion moves the later records up: after
            // index 2 is deleted, the former 3 is 2.
            int index = GetSelectedAccount();
            if (index < 0)
                break;
            // The pane is told before the deletion, while the record and its mails still exist.
            if (pInbox)
                InboxRefresh(-1);
            deleted = DeleteAccount(index);
        }
        MakeProxy();
    }
    UpdateMenuState();
}

// Reads the mail and stores it back with handle 0, so the link to the account goes but
// IDM_POPUPMAIL can still show the mail.
void APP::ForgetPopupAccount()
{
    HASH mail;
    GetPopupMail(&mail);
    SetPopupMail(0, &mail);
}

void APP::PopupInbox()
{
    // The pop-up's account comes first; without one the first selected account is used. Whichever
    // it is ends up as the selected one.
    int popup = GetPopupMail(NULL);
    HASH* account = popup ? FindAccount(popup) : NULL;
    if (!account)
        account = SelectedAccount(0);
    if (!account) {
        // Nothing to open the pane on.
        logit("APP::DoCommand %d: no account selected\n", IDM_POPUPINBOX);
        ForgetPopupAccount();
        return;
    }
    account->Names.Lock();
    int handle = atoi(SafeStr(account->Value("@Handle"), "atoi"));
    account->Names.Unlock();
    if (pInbox)
        InboxRefresh(handle);
    else
        ShowInbox(1, account);
    // Collected first and deselected afterwards: deselecting inside the first loop would shift the
    // positions. With 7 and 8 selected, dropping 7 at position 0 moves 8 there, and the loop would
    // pass it over.
    std::vector<int> others;
    for (int i = 0; i < pListView->NumSelected(); i++)
        if (pListView->GetSelected(i) != handle)
            others.push_back(pListView->GetSelected(i));
    for (int other : others)
        pListView->Select(other, 0);
    // A record can be without a row for a while, for instance until a pending refill has run.
    if (pListView->FindRecord(handle, 0) >= 0)
        pListView->Select(handle, 1);
    ShowWindow(hWnd, SW_SHOWNORMAL);
    SetActiveWindow(hWnd);
    ForgetPopupAccount();
}

void APP::AboutDialog()
{
    DATAPAGEDIALOG dialog(IDD_ABOUT, hWnd);
    STRING about = Text(IDS_PRODUCTNAME) + " V" + gProgramVersion + gVersionSuffix + "\r" + gBuildStamp;
    SetDlgItemTextA(dialog.Hwnd(), IDC_ABOUTTEXT, about);
    // The button's caption is the address it opens.
    char caption[256] = "";
    // Captions beyond 255 characters are cut to leave room for the closing zero.
    GetDlgItemTextA(dialog.Hwnd(), IDC_ABOUTWEB, caption, sizeof caption);
    STRING web(caption);
    dialog.AddItem(new DATAPUSH(IDC_ABOUTWEB, web, PushFnctOpen, 0));
    dialog.Run();
}

void APP::UpdateMenuState(MENU& menu)
{
    UpdateTitle();
    // n counts the selected rows that have a record, p the proxy accounts among them. single is
    // the last one found and is used just when n is 1.
    int n = 0, p = 0;
    HASH* single = NULL;
    for (int i = 0; pListView && i < pListView->NumSelected(); i++) {
        HASH* account = SelectedAccount(i);
        if (!account)
            continue;
        n++;
        single = account;
        if (HANDLEFACTORY::Number(*account, "Type") == kProxyAccount)
            p++;
    }
    // Polling needs a selected account that is not a proxy: three selected with two proxies (n 3,
    // p 2) enables it, two proxies alone (n 2, p 2) do not.
    struct { int id, enable; } states[] = {
        {IDM_EDITACCOUNT, n == 1},
        {IDM_SHOWALLAGAIN, n == 1},
        {IDM_DELETEACCOUNT, n > 0},
        {IDM_SUSPENDACCOUNT, n > 0},
        {IDM_POLLSELECTED, n > 0 && n != p},
        {IDM_STOPSOUND, GetLoopSound().Length() > 0},
        {IDM_CANCEL, !bCancel},
    };
    for (const auto& s : states) {
        menu.Enable(s.id, s.enable);
        ToolbarEnable(s.id, s.enable);
    }
    if (n == 1) {
        menu.Check(IDM_SUSPENDACCOUNT, single && Flag(*single, "UpdateSuspended"));
        menu.Enable(IDM_INBOX, 1);
    } else {
        // With none or several selected there is no single account to open, so the command stays
        // enabled just for closing a pane that is open.
        menu.Enable(IDM_INBOX, pInbox != NULL);
    }
    for (int id : {IDM_INBOX, IDM_POPUPINBOX}) {
        // These marks go to the main menu even when the tray or context menu was passed in.
        if (pMainMenu)
            pMainMenu->Check(id, pInbox != NULL);
        ToolbarCheck(id, pInbox != NULL);
    }
    int disabled = GetSettingInt("SpamFilterDisabled") != 0;
    if (pMainMenu)
        pMainMenu->Check(IDM_SPAMFILTEROFF, disabled);
    ToolbarCheck(IDM_SPAMFILTEROFF, disabled);
    menu.Enable(IDM_SPAMOPTIONS2, !disabled);
    ToolbarEnable(IDM_SPAMOPTIONS2, !disabled);
    // With a pane open this loop leaves the states of its commands alone.
    if (!pInbox) {
        for (int id = IDM_INBOX_FIRST; id <= 2169; id++) {
            menu.Enable(id, 0);
            ToolbarEnable(id, 0);
        }
    }
    AccountList.Lock();
    int accounts = AccountList.ItemCount;
    AccountList.Unlock();
    // The button for polling the whole list is hidden while there are fewer than two accounts.
    ToolbarHide(IDM_POLLALL, accounts < 2);
}

// The toolbar of the client window: the main menu's texts and, at 32 bits a pixel, its
// images in the menu; buttons 2135 and 2136 labelled by text 2998.
void APP::MakeToolbar()
{
    pToolbar = new NEWTOOLBAR(pClient->Hwnd(), IDW_TOOLBAR, 24, 24, 1);
    pToolbar->SetMenu(pMainMenu, GetScreenColorDepth() == 32 ? 1 : 0);
    STRING labels = OSYS::GetStringFromResource(IDS_TOOLBARLABELS, gLangModule);
    pToolbar->AddButton(IDM_POLLSELECTED, 0, IDM_INBOX);
    // The labels share one resource text, split at "|" and counted from 0, so 2 is its third part.
    pToolbar->SetButtonText(IDM_POLLSELECTED, labels.Token(2, "|", STRFIELD_EMPTY));
    pToolbar->AddButton(IDM_POLLALL, 0, IDI_TOOLBAR_POLLALL);
    pToolbar->SetButtonText(IDM_POLLALL, labels.Token(3, "|", STRFIELD_EMPTY));
    pToolbar->Resize();
    pToolbar->Show(SW_SHOW);
    logit("APP::APP toolbar: buttons %d and %d\n", IDM_POLLSELECTED, IDM_POLLALL);
}

// The wrappers below test this pointer, so with NULL in it they can still be called during
// shutdown.
void APP::DestroyToolbar()
{
    delete pToolbar;
    pToolbar = NULL;
}

void APP::ToolbarEnable(int id, int enable)
{
    // UpdateMenuState calls this without knowing whether a toolbar exists, so the test is made
    // here.
    if (pToolbar)
        pToolbar->EnableButton(id, enable);
}

void APP::ToolbarCheck(int id, int check)
{
    if (pToolbar)
        pToolbar->CheckButton(id, check);
}

void APP::ToolbarHide(int id, int hide)
{
    if (pToolbar)
        pToolbar->HideButton(id, hide);
}

// Menu items with the toolbar's images are drawn by the toolbar.
LRESULT APP::ToolbarMenuMessage(UINT msg, WPARAM wp, LPARAM lp)
{
    // A result of 0 means not handled, and WinProc then turns to the base window procedure.
    if (!pToolbar || (msg != WM_MEASUREITEM && msg != WM_DRAWITEM))
        return 0;
    return pToolbar->MenuItemMessage(hWnd, msg, wp, lp);
}
