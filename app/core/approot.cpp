// APP: start-up of the application object, its window procedure so far, and shutdown.
#include "app/core/approot.h"
#include "app/core/appstate.h"
#include "app/core/datafiles.h"
#include "app/core/settings.h"
#include "app/mail/bounce.h"
#include "app/mail/dnsmx.h"
#include "app/mail/handlemapi.h"
#include "app/mail/mailops.h"
#include "app/mail/mailrecord.h"
#include "app/spam/spamstats.h"
#include "app/spam/trevisk.h"
#include "app/spam/wab.h"
#include "ids/appcore.h"
#include "ids/core.h"
#include <commctrl.h>
#include "lib/comm/email.h"
#include "lib/core/harvo.h"
#include "lib/core/harvoapp.h"
#include "lib/core/osys.h"
#include "lib/core/osysfile.h"
#include "lib/core/progstate.h"
#include "lib/ui/semitooltip.h"
#include "lib/ui/sidebar.h"
#include "lib/ui/wincomcontrols.h"
#include "lib/ui/wincontrols.h"
#include "lib/ui/winmisc.h"
#include "lib/ui/winnotice.h"
#include <mmsystem.h>

namespace
{
    // Builds the main window and its parts in a fixed order, dispatches its messages and takes
    // everything down again. The constructor finds the data folder, loads settings and files,
    // makes the controls, and then starts the work thread, the tray icon and the proxy. From then
    // on WinProc turns messages into commands, timers, pop-ups and list refills. Shutdown goes
    // through Stop and the destructor, or through EndSession when Windows ends the session; both
    // ways stop the work thread before saving. Many of the later methods just pass a call on to
    // the mail, DNS and statistics code together with the object's shared state.
    const char* kSettingsFile = "vorlithane.ini";

    // This machine's DNS name (fully qualified when it has a domain); empty when unknown.
    STRING LocalMachineName()
    {
        const COMPUTER_NAME_FORMAT forms[] = {ComputerNameDnsFullyQualified, ComputerNameDnsHostname};
        char name[256];
        for (COMPUTER_NAME_FORMAT form : forms) {
            // Set again for each form, because the call overwrites it with the length it found or
            // needs.
            DWORD len = sizeof name;
            // An empty name counts as a failure too, and the next form is tried.
            if (GetComputerNameExA(form, name, &len) && len > 0 && len < sizeof name)
                return STRING(name);
        }
        return STRING("");
    }
}

// Read once by the constructor. With 0 no work thread runs; the destructor then deletes the
// proxies itself, and Stop posts the quit message.
int APP::StartWorkThreadAtStart = 1;

// The stop event is made manual-reset and unsignalled, so once set it stays set and releases each
// thread that waits for it. The steps in the body build on one another: folder, settings, files,
// controls, then the threads and icons that use them.
APP::APP(int startminimised)
    : WINDOW(WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS,
             OSYS::GetStringFromResource(IDS_CAPTION, gLangModule), CW_USEDEFAULT, CW_USEDEFAULT,
             CW_USEDEFAULT, CW_USEDEFAULT, NULL, IDR_MAINWINDOW, gMainWindowClass),
      hWorkThread(NULL), bStop(0), hStopEvent(CreateEventA(NULL, TRUE, FALSE, NULL)), bSavedAtEnd(0),
      bCancel(0), WorkDir(hWnd, "Pellam"),
      hAccountList(NULL)
{
    Assert(hWnd != NULL, "this->hWnd", __FILE__, __LINE__, "", 0);
    MakeWindowMembers();
    logit("APP::APP at .1 gFilesDir= %s\n", (const char*)gFilesDir);
    STRING title = OSYS::GetStringFromResource(IDS_CAPTION, gLangModule) + " V" + gProgramVersion + gVersionSuffix;
    SetWindowTextA(hWnd, title);

    MigrateRegistryKey();
    // The folder has to be known before old files in it can be renamed, and the files must have
    // their present names before LoadSettings opens them.
    ResolveDataFolder();
    RenameOldDataFiles();
    LoadSettings();
    // The own-mail token exists before any mail is sent.
    TREVISK::MarkerToken(*this);
    logit("APP::APP at .4\n");
    {
        STRING best;
        GetAddrViaDnsDLL(NULL, best, NULL);
    }
    // SMTP greets with this machine's name when the receiver's address has no domain.
    {
        STRING machine = LocalMachineName();
        // When the name is unknown the mail code's fallback is left as it is.
        if (machine.Length() > 0)
            EMAIL::SetFallbackDomain(machine);
    }
    logit("APP::APP at .5\n");
    LoadFiles();
    logit("APP::APP at .6\n");
    UpgradeSettings();
    logit("APP::APP at .7\n");
    // Set just when ResolveDataFolder found that the folder has moved. Settings that hold paths
    // are then changed from the old folder to the new one, which needs the settings to be loaded
    // already.
    if (OldFilesDir.NotNull())
        RebaseFileSettings(pState, OldFilesDir, gFilesDir);
    AdjustPopupFont(pState);
    MakeToolbar();
    MakeSidebar();
    MakeSplitter();
    FillAccountListView();
    RemoveTrayItems();
    PlaceWindow(startminimised);
    // Done before the work thread starts, so the mail factory already has its MAPI session when
    // the first poll runs.
    StartMapiAccounts();
    // Reset ahead of the thread's start; doing it afterwards could wipe out a request to stop.
    bStop = 0;
    if (StartWorkThreadAtStart)
        hWorkThread = OSYS::CreateThread(WorkThreadEntry, this);
    UpdateMenuState();
    // With this start argument the accounts are marked for a poll with the popup flag on.
    if (TestArg("CHECK")) {
        AccountList.Lock();
        for (int i = 0; i < AccountList.ItemCount; i++)
            ForceRefresh(*AccountList.ppItems[i], 1);
        AccountList.Unlock();
    }
    // The shell broadcasts this registered message when it has made a new taskbar, where the old
    // icon is missing. Its number is known just at run time, so it is kept for WinProc.
    TaskbarCreatedMsg = RegisterWindowMessageA("TaskbarCreated");
    logit("APP::APP taskbarcreated= %4x\n", TaskbarCreatedMsg);
    MakeTaskbarIcon();
    MakeProxy();
    if (pListView)
        pListView->SetFocus();
    // The destructor writes this setting, so the pane comes back if it was open at the last exit.
    if (GetSettingInt("InboxVisible") != 0)
        ShowInbox(1);
    TipOfTheDay(0);
    logit("APP::APP done, gFilesDir= %s\n", (const char*)gFilesDir);
}

// The client window comes first, because the status bar and the list view are created as its
// children.
void APP::MakeWindowMembers()
{
    pClient = new WINDOW(WS_CHILD | WS_CLIPCHILDREN, "", 0, 0, 100, 100, hWnd, IDW_CLIENT);
    // The client window holds the toolbar and the account list: their notifications and
    // commands, and the inbox splitter's drag, belong to the main window.
    pClient->SetHook(ForwardToParentHook);
    pMainMenu = new MENU(hWnd);
    pStatusBar = new STATUSBAR(pClient->Hwnd(), IDW_STATUSBAR);
    pStatusBar->Hide();
    // LVS_SHOWSELALWAYS keeps the selection visible while another window, such as the inbox pane,
    // has the focus.
    pListView = new LISTVIEW(LVS_REPORT | LVS_SHOWSELALWAYS, 0, 0, 30, 30, pClient->Hwnd(),
                             IDW_LISTVIEW);
    TrayTooltip = OSYS::GetStringFromResource(IDS_TRAYTOOLTIP, gLangModule);
    SetLoopSound(STRING(""));
}

void APP::MakeSplitter()
{
    // The splitter needs both panes; without a sidebar the account list fills the window.
    if (!pSidebar || !pListView) {
        logit("APP::APP no sidebar, no vertical splitter\n");
        return;
    }
    pVSplitter = new VSPLITTER(pSidebar, pListView, hWnd);
    pVSplitter->SetNotifyMessage(WM__VSPLIT);
    // The setting holds the splitter's left edge, as WinProc stores it after a drag, and not a
    // proportion.
    pVSplitter->SetPosition(GetSettingInt("SplitVRatio"));
    pVSplitter->Resize();
}

void APP::FillAccountListView()
{
    // GetAccountIcon returns a position in this same array as the image number, so the image list
    // has to be built from it in unchanged order.
    pListView->MakeImageList(16, 16, AccountIcons, sizeof AccountIcons / sizeof AccountIcons[0], 1);
    pListView->AddExStyle(WS_EX_CLIENTEDGE);
    pListView->AddExtendedStyle(LVS_EX_FULLROWSELECT);
    STRING columns = OSYS::GetStringFromResource(IDS_LISTCOLUMNS, gLangModule);
    pListView->InsertColumn(0, columns.Token(0, "|", STRFIELD_EMPTY), 64, LVCFMT_LEFT);
    pListView->InsertColumn(1, columns.Token(1, "|", STRFIELD_EMPTY), 64, LVCFMT_LEFT);
    // hAccountList tells other threads that there are rows to change; while it is NULL the row
    // setters send nothing. It is set under their lock and after the columns exist.
    AccountListLock.WinRequest();
    hAccountList = pListView->Hwnd();
    AccountListLock.Release();
    // Just posts a message: the rows appear when messages are next dispatched, not during this
    // call.
    FillListview();
    pListView->AddStyle(LVS_NOCOLUMNHEADER);
    pListView->Show(SW_SHOW);
    pStatusBar->Hide();
}

void APP::RemoveTrayItems()
{
    // These belong to the tray menu, which is the same menu without its first two entries.
    static const int tray[] = {IDM_TRAY_SHOW, IDM_TRAY_EXIT, IDM_TRAY_OPTIONS,
                               IDM_TRAY_SPAMOPTIONS, IDM_TRAY_POLLALL, IDM_TRAY_RESETCOUNTER,
                               IDM_TRAY_SUSPEND, IDM_TRAY_LASTPOPUP};
    for (int id : tray)
        pMainMenu->DeleteItem(id);
}

// The order matters: settings that depend on live windows are stored first, then the panes go, the
// work thread ends, the files are saved, and the remaining windows go last.
APP::~APP()
{
    logit("APP::~APP\n");
    {
        STRING value(SidebarValue);
        SetSetting("LastSidebarId", value);
    }
    // The work thread deletes the proxies when it stops; without one they go here.
    if (!hWorkThread)
        DeleteProxies();
    // Holds after a normal exit, where the message loop has ended on the WM_QUIT that the work
    // thread posts once its work is done.
    for (int i = 0; i < 8; i++)
        Assert(!pProxy[i], "!this->pProxy[i]", __FILE__, __LINE__, "", 0);
    delete pRightArea;
    pRightArea = NULL;
    // Stored as an index, found through the handle while the list view still exists, because the
    // first refill after start reads it as an index. With none or several rows selected the
    // setting keeps its value, normally the -1 a refill left, and the next start selects the first
    // account.
    if (pListView && pListView->NumSelected() == 1) {
        STRING index(FindAccountByHandle(pListView->GetSelected(0)));
        SetSetting("LastSelectedRecord", index);
    }
    // Stored before the pane is deleted, since the pointer itself is the value.
    SetSetting("InboxVisible", pInbox ? "1" : "0");
    delete pInbox;
    pInbox = NULL;
    delete pHSplitter;
    pHSplitter = NULL;
    // The splitter was made with pointers to the sidebar and the list view, so it goes before
    // both.
    delete pVSplitter;
    pVSplitter = NULL;
    KillPopup();
    CancelUpdateCheck();
    // The work thread has to end before the saving and the deletions below, or it would work on
    // objects that are half gone.
    if (hWorkThread) {
        SignalStop();
        OSYS::WaitThread(hWorkThread, -1);
        hWorkThread = NULL;
    }
    logit("APP::~APP hThread completed\n");
    // Wine without a window manager answers the icon's removal and the window's hide only after
    // 2 s each: the icon goes on a thread of its own meanwhile.
    HANDLE iconGone = OSYS::CreateThread(DeleteTaskbarIconEntry, this);
    // When no thread could be made, the icon is removed here, at the price of the wait.
    if (!iconGone)
        DeleteTaskbarIcon();
    ShowWindow(hWnd, SW_HIDE);
    // The update check ends before anything it uses goes.
    EndUpdateCheck();
    // The MAPI session goes only once no worker can be using it.
    EndMapi();
    WAB::UnloadDll();
    // EndSession has already saved everything when the flag is set, and a second save is left out.
    if (!bSavedAtEnd) {
        SaveFiles(-1);
        SaveSettings();
    }
    // The icon's thread works on this object, so it has to end before the members it uses go.
    if (iconGone) {
        WINDOWS::WinWait(iconGone);
        CloseHandle(iconGone);
    }
    logit("APP::~APP done\n");
    // Cleared under the lock before the list view is deleted: a thread changing a row finishes
    // first, and one that comes later finds NULL and sends nothing.
    AccountListLock.WinRequest();
    hAccountList = NULL;
    AccountListLock.Release();
    // The toolbar goes before the menu whose texts it uses, and the client window after its
    // children.
    DestroyToolbar();
    delete pSidebar;
    pSidebar = NULL;
    delete pListView;
    pListView = NULL;
    delete pStatusBar;
    pStatusBar = NULL;
    delete pMainMenu;
    pMainMenu = NULL;
    delete pClient;
    pClient = NULL;
    CloseHandle(hStopEvent);
    // SignalStop tests this handle, so with NULL it would set just the flag.
    hStopEvent = NULL;
}

// Called by the icon's own thread, or by the destructor when there is none. The lock keeps the
// icon from being deleted while a timer on the UI thread is using it.
void APP::DeleteTaskbarIcon()
{
    TaskbarLock.Request(INFINITE);
    delete pTaskbarIcon;
    pTaskbarIcon = NULL;
    TaskbarLock.Release();
}

DWORD WINAPI APP::DeleteTaskbarIconEntry(LPVOID app)
{
    ((APP*)app)->DeleteTaskbarIcon();
    return 0;
}

// The window position is stored and restored under this key, so both have to get the same text.
STRING APP::AppKey() const
{
    return OSYS::GetStringFromResource(IDS_APPKEY, gLangModule);
}

void APP::ResolveDataFolder()
{
    // A handler that was installed earlier is kept.
    if (!WORKDIR::pMessageError)
        WORKDIR::pMessageError = MessageError;
    STRING folder, previous;
    // previous is used just when the result says that the folder has moved; the constructor then
    // rewrites the paths in the settings.
    int moved = WorkDir.GetWorkDir(folder, previous);
    gFilesDir = folder;
    if (moved)
        OldFilesDir = previous;
    logit("APP::APP at .2 gFilesDir= %s\n", (const char*)gFilesDir);
    gTrashDir = JoinPath(gFilesDir, "trash");
    OSYS::MakeDirectory(gTrashDir);
}

// For settings and accounts the second old name is tried when the first could not be moved. With
// both trevisk.cfg and corvane.cfg there, the first becomes the settings file and the second stays
// where it is.
void APP::RenameOldDataFiles()
{
    STRING settings = JoinPath(gFilesDir, kSettingsFile);
    if (!MoveFileIfAbsent(JoinPath(gFilesDir, "trevisk.cfg"), settings))
        MoveFileIfAbsent(JoinPath(gFilesDir, "corvane.cfg"), settings);
    STRING accounts = JoinPath(gFilesDir, "accounts.ini");
    if (!MoveFileIfAbsent(JoinPath(gFilesDir, "accounts.inf"), accounts))
        MoveFileIfAbsent(JoinPath(gFilesDir, "items.inf"), accounts);
    MoveFileIfAbsent(JoinPath(gFilesDir, "mailtypes.inf"), JoinPath(gFilesDir, "mailtypes.ini"));
    logit("APP::APP at .3 gFilesDir= %s\n", (const char*)gFilesDir);
}

void APP::LoadSettings()
{
    STRING path = JoinPath(gFilesDir, kSettingsFile);
    // An unreadable file is noted instead of being taken for a missing one, so that SaveSettings
    // can refuse to overwrite it. When loading fails otherwise, the data of the old product is
    // brought over and the load is tried once more.
    if (CheckDataFile(path, 0) == DATAFILE_UNREADABLE)
        NoteUnreadableFile(DATAFILE_SETTINGS, path);
    else if (!LoadSettingsFile(pState, path, &SealedSecrets) && MigrateOldProduct())
        LoadSettingsFile(pState, path, &SealedSecrets);
    // The same collection is passed to SaveSettingsFile later, so what was set aside while loading
    // is at hand when the file is written.
    if (SealedSecrets.GetNames().NumItems() > 0)
        NoteSealedSecret(path);
    // Runs after each of the outcomes above, so the program has its defaults even when no file
    // could be loaded.
    ApplySettingDefaults(pState, gFilesDir);
}

void APP::PlaceWindow(int startminimised)
{
    // Without a stored position the window starts at 8,8 with 514 by 350.
    if (!RestoreWindowPos(AppKey(), "WindowPos"))
        Move(8, 8, 514, 350);
    // Either the start argument or the setting is enough. Showing the window minimised brings a
    // WM_SIZE on which WinProc hides it, so just the tray icon is left.
    if (startminimised || GetSettingInt("DlgStartMinimized") != 0)
        Show(SW_SHOWMINIMIZED);
    else
        Show(SW_SHOWNORMAL);
}

// The value is taken out under the settings' lock, because settings are read and written by more
// than one caller.
STRING APP::GetSetting(const char* key)
{
    pState.Names.Lock();
    STRING value = pState[key];
    pState.Names.Unlock();
    return value;
}

// atoi reads a leading number: "12 min" gives 12 and "abc" gives 0, so callers cannot tell an
// unreadable number from a stored 0.
int APP::GetSettingInt(const char* key)
{
    return atoi(SafeStr(GetSetting(key), "atoi"));
}

// Changes the value in memory; the file follows when SaveSettings runs.
void APP::SetSetting(const char* key, const STRING& value)
{
    pState.Names.Lock();
    pState[key] = value;
    pState.Names.Unlock();
}

int APP::SaveSettings()
{
    // Such a file may still hold the user's settings, and writing the defaults over it would
    // destroy them.
    if (UnreadableFiles & DATAFILE_SETTINGS) {
        logit("APP::SaveSettings %s was unreadable at start: not overwritten\n", kSettingsFile);
        return 0;
    }
    // Held over the whole write, so the file gets one state of the settings and not a mixture.
    pState.Names.Lock();
    int rc = SaveSettingsFile(pState, JoinPath(gFilesDir, kSettingsFile), &SealedSecrets);
    pState.Names.Unlock();
    return rc;
}

STRING APP::DataFolder()
{
    return gFilesDir;
}

// The flag is set before the event, so a thread woken by the event already finds bStop at 1. The
// flag serves code that looks now and then, the event code that waits.
void APP::SignalStop()
{
    bStop = 1;
    if (hStopEvent)
        SetEvent(hStopEvent);
}

// Returns without waiting: the timeout of 0 just tests whether the work thread has already ended.
// While it is still running, the message loop goes on until the thread's own WM_QUIT.
void APP::Stop(int cancel)
{
    SignalStop();
    if (cancel)
        bCancel = 1;
    // The work thread posts WM_QUIT when it has ended its work; without one running, the stop
    // is here.
    if (!hWorkThread || WaitForSingleObject(hWorkThread, 0) == WAIT_OBJECT_0)
        PostQuitMessage(0);
}

int APP::MakeMailItem(HASH& account, const STRING& headerRecord, const STRING& body, HASH& mail)
{
    return MAILBUILDER::MakeMailItem(account, headerRecord, body, mail);
}

void APP::SplitAddress(STRING& value, STRING& address)
{
    MAILBUILDER::SplitAddress(value, address);
}

void APP::DecodeHeaderCharset(STRING& text)
{
    MAILBUILDER::DecodeHeaderCharset(text);
}

int APP::ParseMailDate(const STRING& text, STRING& date, STRING& time, SYSTEMTIME* when)
{
    return MAILBUILDER::ParseMailDate(text, date, time, when);
}

// The result starts as 1, meaning handled; cases that want the base class's behaviour call it and
// return its value instead.
LRESULT APP::WinProc(UINT msg, WPARAM wp, LPARAM lp)
{
    logit_level(8, "APP WinProc msg=%04x mp1=%08x mp2=%08x\n", msg, (unsigned)wp, (unsigned)lp);
    LRESULT rc = 1;
    switch (msg) {
    case WM_SIZE:
        if (wp == SIZE_MINIMIZED) {
            // Minimised, the program lives on in the tray only.
            ShowWindow(hWnd, SW_HIDE);
            // Leaves before the code below, so the position of a minimised window is not stored as
            // the one to restore.
            break;
        }
        // fall through
    case WM_MOVE:
        ArrangeControls();
        StoreWindowPos(AppKey(), "WindowPos");
        break;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // The pair marks the window as painted; without it Windows would go on sending WM_PAINT.
        BeginPaint(hWnd, &ps);
        EndPaint(hWnd, &ps);
        break;
    }
    case WM_CLOSE:
        // With this setting the close button minimises the window, which leads to the WM_SIZE case
        // and so into the tray. Otherwise closing starts the real shutdown.
        if (GetSettingInt("DlgCloseMinimize")) {
            STRING caption = OSYS::GetStringFromResource(IDS_PRODUCTNAME, gLangModule);
            STRING text = OSYS::GetStringFromResource(IDS_CLOSEMINIMIZE, gLangModule);
            MessageInfoDontShowAgain(hWnd, caption, text, pState, "DontShowAgainCloseMinimize");
            ShowWindow(hWnd, SW_MINIMIZE);
        } else {
            Stop();
        }
        break;
    case WM_QUERYENDSESSION:
        logit("WM_QUERYENDSESSION\n");
        rc = WINDOW::WinProc(msg, wp, lp);
        break;
    case WM_ENDSESSION:
        // Only a session that really ends is shut down here.
        if (wp)
            EndSession();
        else
            logit("WM_ENDSESSION cancelled\n");
        break;
    case WM_DRAWITEM:
    case WM_MEASUREITEM: {
        int item = msg == WM_DRAWITEM ? (int)((DRAWITEMSTRUCT*)lp)->itemID
                                      : (int)((MEASUREITEMSTRUCT*)lp)->itemID;
        // Items that match a button of the inbox pane are drawn by the pane, the others by the
        // toolbar. In both ways an answer of 0 goes on to the base class.
        if (item != 0 && pInbox && InboxHasButton(item)) {
            rc = SendMessageA(pInbox->Hwnd(), msg, wp, lp);
            if (!rc)
                rc = WINDOW::WinProc(msg, wp, lp);
            break;
        }
        rc = ToolbarMenuMessage(msg, wp, lp);
        if (!rc)
            rc = WINDOW::WinProc(msg, wp, lp);
        break;
    }
    case WM_MENUCHAR:
        rc = ToolbarMenuMessage(msg, wp, lp);
        if (!rc)
            rc = WINDOW::WinProc(msg, wp, lp);
        break;
    case WM_NOTIFY:
        rc = Notify((NMHDR*)lp, wp, lp);
        break;
    case WM_COMMAND:
        // A high word of 0 comes from a menu or a button click and 1 from an accelerator; higher
        // values are other notifications from controls and go to the base class.
        if (HIWORD(wp) == 0 || HIWORD(wp) == 1) {
            rc = DoCommand(LOWORD(wp));
            InvalidateRect(hWnd, NULL, FALSE);
            if (!rc)
                rc = WINDOW::WinProc(msg, wp, lp);
        } else {
            rc = WINDOW::WinProc(msg, wp, lp);
        }
        break;
    case WM_TIMER:
        Timer((int)wp);
        rc = WINDOW::WinProc(msg, wp, lp);
        break;
    case WM__STARTTIMER:
        // The message carries the timer's id and a second number for the start; the window's own
        // thread then does the work, as Windows wants for a window's timers.
        StartMainTimer((UINT)wp, (UINT)lp);
        break;
    case WM__STOPTIMER:
        StopMainTimer((UINT)wp);
        break;
    case WM_POWERBROADCAST:
        logit("APP WM_POWERBROADCAST %d\n", (int)wp);
        // After sleep the MAPI accounts are marked for a poll at once, without the popup flag.
        if (wp == PBT_APMRESUMESUSPEND || wp == PBT_APMRESUMESTANDBY)
            RefreshMapiAccounts();
        rc = WINDOW::WinProc(msg, wp, lp);
        break;
    case WM__ALERTWIN:
        // The request's ownership travels with the message; ShowPopup deletes it.
        ShowPopup((NOTIFYREQUEST*)wp);
        break;
    case WM__FILLLISTVIEW:
        FillListviewThread();
        break;
    case WM__STARTMAILPROGRAM: {
        logit("APP::WM__STARTMAILPROGRAM start program %s\n", (const char*)GetSetting("EmailCmdline"));
        // wp is an account's handle; 0 starts the program without an account.
        StartMailProgram(wp ? FindAccount((int)wp) : NULL);
        bMailProgramStarted = 1;
        break;
    }
    case WM__INBOXCLOSED:
        InboxClosed();
        break;
    case WM__ARRANGE:
        // Cleared before the work, so a request that arrives meanwhile can post a new message
        // instead of being lost. The title message below is handled the same way.
        InterlockedExchange(&ArrangePosted, 0);
        ArrangeControls();
        break;
    case WM__TITLE:
        InterlockedExchange(&TitlePosted, 0);
        UpdateTitle();
        break;
    case WM__STATUSBAR:
        ShowStatusBar((int)wp);
        break;
    case WM__MENUSTATE:
        UpdateMenuState();
        UpdateTitle();
        SetForegroundWindow(hWnd);
        break;
    case WM__HSPLIT:
    case WM__VSPLIT: {
        WINDOW* splitter = msg == WM__HSPLIT ? (WINDOW*)pHSplitter : (WINDOW*)pVSplitter;
        if (splitter) {
            RECT r = splitter->GetRect();
            // A horizontal splitter moves up and down, so its top edge counts; for the vertical
            // one it is the left edge.
            STRING edge(msg == WM__HSPLIT ? (int)r.top : (int)r.left);
            SetSetting(msg == WM__HSPLIT ? "SplitRatio" : "SplitVRatio", edge);
        }
        ArrangeControls();
        break;
    }
    case WM__SIDEBAR:
        ShowPane((int)wp);
        break;
    case WM__POPUPCLICK:
        PopupClick(wp, lp);
        break;
    case WM__TASKBAR:
        TaskbarMessage(lp);
        break;
    default:
        // The number is not a constant, so it cannot be a case. It is 0 until the constructor has
        // registered it, and without the first test WM_NULL, which is 0 too, would match.
        if (TaskbarCreatedMsg && msg == TaskbarCreatedMsg) {
            logit("WM_TASKBARCREATED entered\n");
            SetTimer(TIMER_MAKEICON, 1000);
        } else {
            rc = WINDOW::WinProc(msg, wp, lp);
        }
        break;
    }
    logit_level(7, "APP WinProc msg %4x returns %d\n", msg, (int)rc);
    return rc;
}

// The timers for closing the pop-up, making the icon and showing the pop-up later kill themselves
// and so act once. Those for the sound, the scroll lock and the blinking run on until they are
// stopped elsewhere.
void APP::Timer(int id)
{
    switch (id) {
    case TIMER_POPUP:
        KillTimer(hWnd, TIMER_POPUP);
        KillPopup();
        break;
    case TIMER_SOUND:
        {
            STRING sound = GetLoopSound();
            if (sound.Length() > 0)
                PlaySoundA(sound, NULL, SND_ASYNC | SND_NODEFAULT);
        }
        break;
    case TIMER_SCROLLLOCK:
        OSYS::SetScrollLock(2);
        break;
    case TIMER_MAKEICON:
        KillTimer(hWnd, TIMER_MAKEICON);
        logit("APP WinProc APP_TIMER_MAKEICON this->pTaskbarIcon= %08x\n", (unsigned)(UINT_PTR)pTaskbarIcon);
        // Held over both test and use, so the icon cannot be deleted in between.
        TrayLock();
        if (pTaskbarIcon)
            pTaskbarIcon->Recreate(1);
        else
            MakeTaskbarIcon();
        TaskbarLock.Release();
        logit("APP WinProc APP_TIMER_MAKEICON\n");
        break;
    case TIMER_BLINK:
        if (pTaskbarIcon && GetSettingInt("EmailDoBlink")) {
            // MakeTaskbarIcon takes the same lock again on this thread.
            TrayLock();
            // The two phases alternate: 0 shows the new-mail icon, 1 the normal one. The pointer
            // is tested again here, because the first test ran before the lock was held.
            if (BlinkPhase)
                MakeTaskbarIcon();
            else if (pTaskbarIcon)
                pTaskbarIcon->SetIcon(IDI_TRAYNEWMAIL);
            TaskbarLock.Release();
        }
        BlinkPhase = !BlinkPhase;
        break;
    case TIMER_POPUPLATER:
        KillTimer(hWnd, TIMER_POPUPLATER);
        DoCommand(IDM_TRAY_LASTPOPUP);
        break;
    default:
        Assert(0, "FALSE", __FILE__, __LINE__, "", 0);
        break;
    }
}

// Deleting NULL does nothing, so a click and the timer may both end up here for the same pop-up.
void APP::KillPopup()
{
    delete pPopup;
    pPopup = NULL;
}

// Takes over the request and deletes it at the end. At most one pop-up is shown at a time, so a
// second request has to wait for the first to be cleared away.
void APP::ShowPopup(NOTIFYREQUEST* request)
{
    logit("WM__ALERTWIN received\n");
    if (!request)
        return;
    int transparency = GetSettingInt("PopupTransparency");
    if (pPopup) {
        // The old pop-up's timer goes first; if it fired later, it would close the new pop-up too
        // early.
        KillTimer(hWnd, TIMER_POPUP);
        // The showing pop-up stays a moment before the next one replaces it; messages sent
        // meanwhile are served, posted ones wait.
        WINDOWS::SleepServingSent(2000);
        KillPopup();
    }
    STRING font = GetSetting("PopupFont");
    Assert(font.Length() == (int)sizeof(LOGFONTA), "this->pState[\"PopupFont\"].Length()==sizeof(LOGFONT)",
           __FILE__, __LINE__, "", 0);
    // A stored font of another size is not read; the pop-up then takes the system's font.
    LOGFONTA lf;
    const LOGFONTA* use = NULL;
    if (font.Length() == (int)sizeof lf) {
        memcpy(&lf, (const char*)font, sizeof lf);
        use = &lf;
    }
    // The setting counts positions from 0 and the window class is given one more, so a stored 0 is
    // passed as 1. The account's handle goes along and can come back with a click.
    pPopup = new SEMITOOLTIP(request->Text, request->TextColour, request->BackColour, use,
                             GetSettingInt("PopupPosition") + 1, 0, hWnd,
                             (LPARAM)request->AccountHandle, transparency);
    // Durations 0 and -1 start no timer, and the pop-up stays until a click or the next pop-up
    // removes it.
    if (request->Duration != 0 && request->Duration != -1)
        SetTimer(TIMER_POPUP, (UINT)request->Duration);
    // Deleted after the window has been built from its text and colours.
    delete request;
    logit("WM__ALERTWIN done\n");
}

void APP::PopupClick(WPARAM kind, LPARAM value)
{
    // Kind 1 starts the mail program for the account whose handle is in value, or without an
    // account for 0. Kind 0 closes the pop-up and may carry a command.
    if (kind == 1) {
        HASH* account = value ? FindAccount((int)value) : NULL;
        StartMailProgram(account);
        // The pop-up is not closed at once but 800 ms later, by the timer.
        SetTimer(TIMER_POPUP, 800);
    } else if (kind == 0) {
        KillTimer(hWnd, TIMER_POPUP);
        KillPopup();
        // Values from 1 to 65534 are taken as command ids; others just close the pop-up.
        if (value > 0 && value < 0xFFFF)
            DoCommand((int)value);
    } else {
        Assert(0, "FALSE", __FILE__, __LINE__, "", 0);
    }
}

void APP::TaskbarMessage(LPARAM mouse)
{
    logit_level(8, "APP:WM__TASKBAR mp1= %d, mp2= %d\n", 0, (int)mouse);
    // Comes before the switch, so even a mouse movement over the icon ends the blinking.
    StopBlinking();
    int reset = GetSettingInt("DlgTaskbarClickReset");
    switch ((UINT)mouse) {
    case WM_LBUTTONDOWN:
        if (reset)
            DoCommand(IDM_RESETCOUNTER);
        break;
    case WM_LBUTTONUP: {
        // The top bit tells whether the key is down at this moment.
        int shift = (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0;
        int ctrl = (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0;
        if (reset)
            DoCommand(IDM_RESETCOUNTER);
        // Shift wins when both keys are down. A click without either keeps -1, and TaskbarAction
        // then does nothing.
        int action = -1;
        if (shift)
            action = GetSettingInt("DlgShiftClickMode");
        else if (ctrl)
            action = GetSettingInt("DlgCtrlClickMode");
        logit("APP:WM__TASKBAR shift %d, ctrl= %d, action =%d\n", shift, ctrl, action);
        TaskbarAction(action, 0);
        break;
    }
    case WM_LBUTTONDBLCLK:
        if (reset)
            DoCommand(IDM_RESETCOUNTER);
        TaskbarAction(GetSettingInt("DlgDblClickMode"), 1);
        break;
    case WM_RBUTTONDOWN: {
        MENU menu(IDR_MAINWINDOW, gLangModule);
        // Position 0 is deleted twice, because the second entry moves up to 0 when the first is
        // gone. This leaves the tray's part of the main menu's resource.
        DeleteMenu(menu.hMenu, 0, MF_BYPOSITION);
        DeleteMenu(menu.hMenu, 0, MF_BYPOSITION);
        UpdateMenuState(menu);
        menu.Check(IDM_TRAY_SUSPEND, bSuspended);
        menu.TrackPopup(hWnd, NULL, 0);
        // Windows needs a message after a menu opened from a tray icon, so that the menu closes
        // properly and opens again the next time.
        PostMessageA(hWnd, WM_NULL, 0, 0);
        break;
    }
    default:
        break;
    }
}

void APP::TaskbarAction(int action, int dblclick)
{
    // A click with Shift or Ctrl and a double click choose from different lists.
    static const int click[] = {IDM_MAILPROGRAMNEW, IDM_LASTPOPUP, IDM_STATUSCHECK,
                                IDM_STATUSCHECKALL, 0, IDM_TRAY_SHOW};
    // The same number means different things in the two lists: 1 is the last pop-up for a click
    // but showing the window for a double click. An entry of 0, at 4 in the click list and at 0
    // here, stands for the mail program.
    static const int dbl[] = {0, IDM_TRAY_SHOW, IDM_LASTPOPUP, IDM_STATUSCHECK};
    if (action == -1)
        return;
    if (dblclick) {
        if (action < 0 || action > 3)
            return;
        if (dbl[action])
            DoCommand(dbl[action]);
        else
            StartMailProgram(NULL);
        return;
    }
    // Here a number outside 0 to 5 is reported by an assertion, while the double click passes over
    // its bad numbers silently.
    if (action < 0 || action > 5) {
        Assert(0, "FALSE", __FILE__, __LINE__, "", 0);
        return;
    }
    if (click[action])
        DoCommand(click[action]);
    else
        StartMailProgram(NULL);
}

LRESULT APP::Notify(NMHDR* header, WPARAM wp, LPARAM lp)
{
    if (!header)
        return WINDOW::WinProc(WM_NOTIFY, wp, lp);
    switch (header->code) {
    case TTN_NEEDTEXTA: {
        logit("WM_NOTIFY::TTN_NEEDTEXT received\n");
        NMTTDISPINFOA* info = (NMTTDISPINFOA*)header;
        // For a toolbar button idFrom is the command id, so the tip is the text of the main menu's
        // item with that id.
        STRING text = (info->uFlags == TTF_IDISHWND) ? STRING("Toolbar tool tip for HWND")
                                                    : pMainMenu->GetString((int)header->idFrom);
        // The tip's buffer has 80 characters; longer texts are cut to 79 and the closing zero.
        lstrcpynA(info->szText, text.NotNull() ? (const char*)text : "", sizeof info->szText);
        logit("WM_NOTIFY::TTN_NEEDTEXT done\n");
        return 1;
    }
    case LVN_COLUMNCLICK: {
        NMLISTVIEW* nm = (NMLISTVIEW*)header;
        Assert(nm->iItem == -1, "pnm->iItem==-1", __FILE__, __LINE__, "", 0);
        SortAccountList(nm->iSubItem);
        return 1;
    }
    case LVN_ITEMCHANGED: {
        NMLISTVIEW* nm = (NMLISTVIEW*)header;
        // The notification also comes for changed texts and images; the menus depend just on the
        // state, which includes the selection.
        if (nm->uChanged & LVIF_STATE)
            UpdateMenuState();
        // An open pane follows the selection while exactly one row is selected. One click can
        // bring several of these notifications, and comparing the handles spares a refresh for the
        // account already shown.
        if (pInbox && pListView && pListView->NumSelected() == 1) {
            int handle = pListView->GetSelected(0);
            if (handle != InboxAccountHandle())
                InboxRefresh(handle);
        }
        return WINDOW::WinProc(WM_NOTIFY, wp, lp);
    }
    case NM_RCLICK: {
        MENU menu(IDM_SPAMOPTIONS, gLangModule);
        // The menu is made anew for each click, so its marks have to be set before it opens.
        UpdateMenuState(menu);
        menu.TrackPopup(hWnd, NULL, 0);
        return 1;
    }
    case NM_DBLCLK:
        // Works on the selected account, so a double click beside the rows with nothing selected
        // starts no program.
        DoCommand(IDM_ACCOUNTMAILPROGRAM);
        return 1;
    default:
        return WINDOW::WinProc(WM_NOTIFY, wp, lp);
    }
}

// A click on the stored column turns the order round; a click on another column changes the column
// and keeps the order. With column 1 and order "0" stored, clicking 1 stores "1", and clicking 0
// after that leaves the "1".
void APP::SortAccountList(int column)
{
    if (column == GetSettingInt("LastSortColumn")) {
        SetSetting("LastSortOrder", GetSettingInt("LastSortOrder") ? "0" : "1");
    } else {
        STRING value(column);
        SetSetting("LastSortColumn", value);
    }
    SortAccountRows();
}

// Windows may end the process once WM_ENDSESSION has been answered, so stopping and saving have to
// be complete before this returns. That is why it dispatches messages itself instead of leaving it
// to the main loop.
void APP::EndSession()
{
    logit("WM_ENDSESSION\n");
    if (hWorkThread) {
        SignalStop();
        // Messages go on being dispatched until the work thread's WM_QUIT (swallowed here), or
        // until the thread has ended without posting one.
        for (int done = 0; !done;) {
            logit("WM_ENDSESSION thread close dispatch loop\n");
            // Wakes for the thread's end as well as for new messages. A plain wait could hang for
            // good, because the work thread may be waiting for this thread to answer a message.
            DWORD wait = MsgWaitForMultipleObjects(1, &hWorkThread, FALSE, INFINITE, QS_ALLINPUT);
            MSG m;
            while (!done && PeekMessageA(&m, NULL, 0, 0, PM_REMOVE)) {
                if (m.message == WM_QUIT) {
                    done = 1;
                } else {
                    TranslateMessage(&m);
                    DispatchMessageA(&m);
                }
            }
            // The thread's WM_QUIT may have been posted after the queue was emptied above. It is
            // removed here, so just the quit message posted at the end of this method reaches the
            // main loop.
            if (wait == WAIT_OBJECT_0 || wait == WAIT_FAILED) {
                PeekMessageA(&m, NULL, WM_QUIT, WM_QUIT, PM_REMOVE);
                done = 1;
            }
        }
    }
    logit("WM_ENDSESSION thread closed\n");
    // Tells the destructor, which still runs after the loop has ended, not to save again.
    bSavedAtEnd = 1;
    SaveFiles(-1);
    SaveSettings();
    PostQuitMessage(0);
    logit("WM_ENDSESSION -> saved all and QUIT posted\n");
}

HANDLEACCOUNT* APP::MakeAccountHandler(HASH& account)
{
    return MailFactory.MakeAccountHandler(account);
}

int APP::ReleaseAccountHandler(HASH& account, HANDLEACCOUNT* handler)
{
    return MailFactory.ReleaseAccountHandler(account, handler);
}

void APP::AccountProgress(MAILSERVICES* app, int accountHandle, const char* text)
{
    HANDLEFACTORY::AccountProgress(app, accountHandle, text);
}

int APP::GetMailbox(HASH& account, STRING& detail, STRING& result)
{
    return MailFactory.GetMailbox(account, detail, result);
}

int APP::GetMailbox(HASH& account, STRING& result)
{
    return MailFactory.GetMailbox(account, result);
}

int APP::DeleteMail(HASH& account, HASHLIST& mails, STRING ids, const char* folder, STRING& error,
                    HASHLIST& trash)
{
    return MAILOPS::DeleteMail(MailFactory, account, mails, ids, folder, error, trash);
}

int APP::GetFullSizeMails(HASH& account, HANDLEACCOUNT* handler, const STRING& marked,
                          HASHLIST& mails, HASHLIST& trash)
{
    return MAILOPS::GetFullSizeMails(MailFactory, account, handler, marked, mails, trash);
}

int APP::BounceMail(HASH& account, HASHLIST& mails, STRING ids)
{
    return MAILBOUNCE::BounceMail(*this, hDnsApi, account, mails, ids);
}

int APP::SendBounce(HASH& mail, STRING senderDomain)
{
    return MAILBOUNCE::SendBounce(*this, hDnsApi, mail, senderDomain);
}

int APP::ForwardMail(HASH& account, HASHLIST& mails, STRING ids)
{
    return MAILBOUNCE::ForwardMail(*this, hDnsApi, AccountStateLock, account, mails, ids);
}

int APP::SendForward(HASH& mail, STRING ownAddress)
{
    return MAILBOUNCE::SendForward(*this, hDnsApi, mail, ownAddress);
}

// Asks for the key itself, since GetSettingInt gives 0 both for a stored "0" and for text without
// a number.
int APP::HasSetting(const char* key)
{
    pState.Names.Lock();
    int has = pState.Exists(key);
    pState.Names.Unlock();
    return has;
}

STRING APP::MachineName()
{
    return LocalMachineName();
}

// Compares the caller's thread with the one that created the window; without a window the answer
// is 0.
int APP::OnUiThread()
{
    return hWnd && GetWindowThreadProcessId(hWnd, NULL) == GetCurrentThreadId();
}

MXRESULT APP::GetAddrViaDnsDLL(const char* name, STRING& best, STRING* mxList)
{
    return MAILDNS::GetAddrViaDnsDLL(hDnsApi, name, best, mxList);
}

void APP::ShowError(const char* text)
{
    MessageError(NULL, NULL, text);
}

int APP::GetMailServer(const char* to, STRING& server, STRING& user, STRING& password)
{
    return MAILDNS::GetMailServer(*this, hDnsApi, to, server, user, password);
}

// Leaves a request in the record and returns; the poll happens elsewhere. Both fields are written
// under one lock, so a reader that takes it does not see the request together with an old popup
// flag.
void APP::ForceRefresh(HASH& account, int popup)
{
    STRING flag;
    flag.Format("%d", popup);
    account.Names.Lock();
    account["@ForcePopup"] = flag;
    account["@ForceRefresh"] = "1";
    STRING name = account.Value("Name");
    account.Names.Unlock();
    logit("APP::ForceRefresh  %s %d\n", (const char*)name, popup);
}

// Ends at the first match, and the lock keeps the records in place during the search.
int APP::HasAccountOfType(int type)
{
    int found = 0;
    AccountList.Lock();
    for (int i = 0; i < AccountList.ItemCount && !found; i++)
        found = HANDLEFACTORY::Number(*AccountList.ppItems[i], "Type") == type;
    AccountList.Unlock();
    return found;
}

// ForceRefresh just marks the accounts, so the MAPI callback that calls this returns quickly.
void APP::RefreshMapiAccounts()
{
    AccountList.Lock();
    for (int i = 0; i < AccountList.ItemCount; i++) {
        HASH& account = *AccountList.ppItems[i];
        if (HANDLEFACTORY::Number(account, "Type") == ACCOUNT_MAPI)
            ForceRefresh(account, 0);
    }
    AccountList.Unlock();
}

void APP::StartMapiAccounts()
{
    // Without a MAPI account no session is opened.
    if (!HasAccountOfType(ACCOUNT_MAPI))
        return;
    InitMapiNotify();
    RefreshMapiAccounts();
}

void APP::InitMapiNotify()
{
    // A second call changes nothing, so there is one session object at a time.
    if (hMapiClass)
        return;
    MAPICLASS* mapi = new MAPICLASS();
    if (mapi->IsUpAndRunning()) {
        mapi->QueryAllAddressBooks();
        // Remembered so that EndMapi closes the folder just when it was really opened.
        bMapiInboxOpen = mapi->OpenInboxFolder() ? 1 : 0;
        mapi->SetInboxCallback(MapiCallbackFunction, this);
    }
    // Kept even when MAPI did not come up, so the attempt is not repeated; EndMapi deletes the
    // object in both cases.
    hMapiClass = mapi;
    MailFactory.Mapi = mapi;
}

ULONG WINAPI APP::MapiCallbackFunction(void* context, ULONG, NOTIFICATION*)
{
    logit("APP::MapiCallbackFunction reached\n");
    // Exchanging 0 for 0 changes nothing and serves as an atomic read. While gMapiBusy is not 0
    // the notification is passed over.
    if (InterlockedCompareExchange(&gMapiBusy, 0, 0) == 0) {
        Assert(context != NULL, "lpvContext", "miscstuff", 2117, "", 0);
        if (context)
            ((APP*)context)->RefreshMapiAccounts();
    }
    logit("APP::MapiCallbackFunction done\n");
    return 0;
}

void APP::EndMapi()
{
    if (!hMapiClass)
        return;
    // The factory loses its pointer first, so no new handler gets a session that is being closed.
    // The callback is released next, before the folder and the object go, so no notification comes
    // in halfway through.
    MailFactory.Mapi = NULL;
    hMapiClass->ReleaseInboxCallback();
    if (bMapiInboxOpen)
        hMapiClass->CloseInboxFolder();
    delete hMapiClass;
    hMapiClass = NULL;
    bMapiInboxOpen = 0;
    logit("APP::~APP hMapiClass completed\n");
}

void APP::AddStatistic(const char* name)
{
    SPAMSTATS::AddStatistic(StatList, name);
}

unsigned long APP::GetLocalDayTime()
{
    return SPAMSTATS::GetLocalDayTime();
}

void APP::InitStatDay(HASH& record)
{
    SPAMSTATS::InitStatDay(record);
}
