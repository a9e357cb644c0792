// APP: start-up of the application object, its window procedure so far, and shutdown.
#include "app/core/approot.h"
#include "app/core/appstate.h"
#include "app/core/settings.h"
#include "app/mail/bounce.h"
#include "app/mail/dnsmx.h"
#include "app/mail/handlemapi.h"
#include "app/mail/mailops.h"
#include "app/mail/mailrecord.h"
#include "app/spam/spamstats.h"
#include "app/spam/trevisk.h"
#include "ids/appcore.h"
#include "ids/core.h"
#include <commctrl.h>
#include "lib/comm/email.h"
#include "lib/core/harvo.h"
#include "lib/core/harvoapp.h"
#include "lib/core/osys.h"
#include "lib/core/osysfile.h"
#include "lib/core/progstate.h"
#include "lib/ui/winmisc.h"

namespace
{
    const char* kSettingsFile = "vorlithane.ini";

    // This machine's DNS name (fully qualified when it has a domain); empty when unknown.
    STRING LocalMachineName()
    {
        const COMPUTER_NAME_FORMAT forms[] = {ComputerNameDnsFullyQualified, ComputerNameDnsHostname};
        char name[256];
        for (COMPUTER_NAME_FORMAT form : forms) {
            DWORD len = sizeof name;
            if (GetComputerNameExA(form, name, &len) && len > 0 && len < sizeof name)
                return STRING(name);
        }
        return STRING("");
    }
}

APP::APP(int startminimised)
    : WINDOW(WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS,
             OSYS::GetStringFromResource(IDS_CAPTION, gLangModule), CW_USEDEFAULT, CW_USEDEFAULT,
             CW_USEDEFAULT, CW_USEDEFAULT, NULL, IDR_MAINWINDOW, gMainWindowClass),
      hWorkThread(NULL), bStop(0), bSavedAtEnd(0), bCancel(0), WorkDir(hWnd, "Pellam"),
      hAccountList(NULL)
{
    Assert(hWnd != NULL, "this->hWnd", __FILE__, __LINE__, "", 0);
    logit("APP::APP at .1 gFilesDir= %s\n", (const char*)gFilesDir);
    STRING title = OSYS::GetStringFromResource(IDS_CAPTION, gLangModule) + " V" + gProgramVersion + gVersionSuffix;
    SetWindowTextA(hWnd, title);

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
        if (machine.Length() > 0)
            EMAIL::SetFallbackDomain(machine);
    }
    logit("APP::APP at .5\n");
    LoadFiles();
    logit("APP::APP at .6\n");
    logit("APP::APP at .7\n");
    if (OldFilesDir.NotNull())
        RebaseFileSettings(pState, OldFilesDir, gFilesDir);
    AdjustPopupFont(pState);
    PlaceWindow(startminimised);
    StartMapiAccounts();
    logit("APP::APP done, gFilesDir= %s\n", (const char*)gFilesDir);
}

APP::~APP()
{
    logit("APP::~APP\n");
    if (hWorkThread) {
        bStop = 1;
        OSYS::WaitThread(hWorkThread, -1);
        hWorkThread = NULL;
    }
    // The MAPI session goes only once no worker can be using it.
    EndMapi();
    logit("APP::~APP hThread completed\n");
    if (!bSavedAtEnd) {
        SaveFiles(-1);
        SaveSettings();
    }
    logit("APP::~APP done\n");
}

STRING APP::AppKey() const
{
    return OSYS::GetStringFromResource(IDS_APPKEY, gLangModule);
}

void APP::ResolveDataFolder()
{
    if (!WORKDIR::pMessageError)
        WORKDIR::pMessageError = MessageError;
    STRING folder, previous;
    int moved = WorkDir.GetWorkDir(folder, previous);
    gFilesDir = folder;
    if (moved)
        OldFilesDir = previous;
    logit("APP::APP at .2 gFilesDir= %s\n", (const char*)gFilesDir);
    gTrashDir = JoinPath(gFilesDir, "trash");
    OSYS::MakeDirectory(gTrashDir);
}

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
    LoadSettingsFile(pState, JoinPath(gFilesDir, kSettingsFile));
    ApplySettingDefaults(pState, gFilesDir);
}

void APP::PlaceWindow(int startminimised)
{
    if (!RestoreWindowPos(AppKey(), "WindowPos"))
        Move(8, 8, 514, 350);
    if (startminimised || GetSettingInt("DlgStartMinimized") != 0)
        Show(SW_SHOWMINIMIZED);
    else
        Show(SW_SHOWNORMAL);
}

STRING APP::GetSetting(const char* key)
{
    pState.Names.Lock();
    STRING value = pState[key];
    pState.Names.Unlock();
    return value;
}

int APP::GetSettingInt(const char* key)
{
    return atoi(SafeStr(GetSetting(key), "atoi"));
}

void APP::SetSetting(const char* key, const STRING& value)
{
    pState.Names.Lock();
    pState[key] = value;
    pState.Names.Unlock();
}

int APP::SaveSettings()
{
    pState.Names.Lock();
    int rc = SaveSettingsFile(pState, JoinPath(gFilesDir, kSettingsFile));
    pState.Names.Unlock();
    return rc;
}

STRING APP::DataFolder()
{
    return gFilesDir;
}

void APP::Stop()
{
    bStop = 1;
    bCancel = 1;
    // The work thread posts WM_QUIT when it has ended its work; without one, the stop is here.
    if (!hWorkThread)
        PostQuitMessage(0);
}

void APP::ShowAccountStatus(int accountHandle, const char* text)
{
    AccountListLock.WinRequest();
    HWND list = hAccountList;
    if (list) {
        LVFINDINFOA find;
        memset(&find, 0, sizeof find);
        find.flags = LVFI_PARAM;
        find.lParam = (LPARAM)accountHandle;
        int row = (int)SendMessageA(list, LVM_FINDITEMA, (WPARAM)-1, (LPARAM)&find);
        if (row >= 0) {
            LVITEMA item;
            memset(&item, 0, sizeof item);
            item.iSubItem = 1;
            item.pszText = (LPSTR)(text ? text : "");
            SendMessageA(list, LVM_SETITEMTEXTA, (WPARAM)row, (LPARAM)&item);
        }
    }
    AccountListLock.Release();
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

LRESULT APP::WinProc(UINT msg, WPARAM wp, LPARAM lp)
{
    logit_level(8, "APP WinProc msg=%04x mp1=%08x mp2=%08x\n", msg, (unsigned)wp, (unsigned)lp);
    LRESULT rc = 1;
    switch (msg) {
    case WM_CLOSE:
        Stop();
        break;
    case WM_COMMAND:
        if (LOWORD(wp) == IDM_TRAY_EXIT || LOWORD(wp) == IDM_EXIT)
            Stop();
        else
            rc = WINDOW::WinProc(msg, wp, lp);
        break;
    case WM_SIZE:
    case WM_MOVE:
        if (!IsIconic(hWnd))
            StoreWindowPos(AppKey(), "WindowPos");
        rc = WINDOW::WinProc(msg, wp, lp);
        break;
    case WM__STARTTIMER:
        ::SetTimer(hWnd, (UINT_PTR)wp, (UINT)lp, NULL);
        break;
    case WM_POWERBROADCAST:
        logit("APP WM_POWERBROADCAST %d\n", (int)wp);
        if (wp == PBT_APMRESUMESUSPEND || wp == PBT_APMRESUMESTANDBY)
            RefreshMapiAccounts();
        rc = WINDOW::WinProc(msg, wp, lp);
        break;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(hWnd, &ps);
        EndPaint(hWnd, &ps);
        break;
    }
    default:
        rc = WINDOW::WinProc(msg, wp, lp);
        break;
    }
    logit_level(7, "APP WinProc msg %4x returns %d\n", msg, (int)rc);
    return rc;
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

int APP::HasAccountOfType(int type)
{
    int found = 0;
    AccountList.Lock();
    for (int i = 0; i < AccountList.ItemCount && !found; i++)
        found = HANDLEFACTORY::Number(*AccountList.ppItems[i], "Type") == type;
    AccountList.Unlock();
    return found;
}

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
    if (!HasAccountOfType(ACCOUNT_MAPI))
        return;
    InitMapiNotify();
    RefreshMapiAccounts();
}

void APP::InitMapiNotify()
{
    if (hMapiClass)
        return;
    MAPICLASS* mapi = new MAPICLASS();
    if (mapi->IsUpAndRunning()) {
        mapi->QueryAllAddressBooks();
        bMapiInboxOpen = mapi->OpenInboxFolder() ? 1 : 0;
        mapi->SetInboxCallback(MapiCallbackFunction, this);
    }
    hMapiClass = mapi;
    MailFactory.Mapi = mapi;
}

ULONG WINAPI APP::MapiCallbackFunction(void* context, ULONG, NOTIFICATION*)
{
    logit("APP::MapiCallbackFunction reached\n");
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
