// The tray icon: the mail count summed from the accounts' "LastRC", the icon it chooses, the
// tooltip that spells the counts out, and the blinking of the icon and the Scroll Lock light.
// Every change of the icon happens under the tray-icon lock (the UI thread waits for it
// serving messages); the counts are read under the account-state lock.
#include "app/core/approot.h"
#include <stdlib.h>
#include <string.h>
#include "ids/appcore.h"
#include "ids/notify.h"
#include "ids/tray.h"
#include "lib/core/harvo.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include "lib/ui/wincontrols.h"
#include "lib/ui/windows.h"

namespace
{
    STRING Text(int id)
    {
        return OSYS::GetStringFromResource(id, gLangModule);
    }

    // "No mail", "1 mail" or "n mails" (field 0, 1 or 2 of the counts text).
    STRING CountText(int count)
    {
        STRING part = Text(IDS_MAILCOUNTS).Token(count == 0 ? 0 : count == 1 ? 1 : 2, "|", STRFIELD_EMPTY);
        part.Replace("$(HOWMANY)", STRING(count));
        return part;
    }

    // The tray-icon lock while it lives.
    struct TRAYLOCK
    {
        APP& App;
        explicit TRAYLOCK(APP& app) : App(app) { App.TrayLock(); }
        ~TRAYLOCK() { App.TaskbarLock.Release(); }
        TRAYLOCK(const TRAYLOCK&) = delete;
        TRAYLOCK& operator=(const TRAYLOCK&) = delete;
    };

    // With the tray-icon lock held: the icon object, made (id 0, no tooltip) when there is none.
    TASKBARICON& TrayIcon(APP& app)
    {
        if (!app.pTaskbarIcon)
            app.pTaskbarIcon = new TASKBARICON(app.Hwnd(), 0, NULL);
        return *app.pTaskbarIcon;
    }
}

int APP::TrayIconFor(int count, int error, int busy, int suspended, int reset)
{
    if (busy)
        return IDI_TRAYBUSY;
    if (error)
        return IDI_TRAYERROR;
    if (suspended)
        return IDI_TRAYSUSPENDED;
    if (reset || count == 0)
        return IDI_TRAYNEWMAIL;
    if (count < 0 || count >= 10)
        return IDI_TRAYMANY;
    return IDI_TRAYNEWMAIL + count;
}

int APP::CountUnread(int which, int* error)
{
    if (which == -1)
        which = GetSettingInt("EmailTaskbarUnread");
    if (error)
        *error = 0;
    int mails = 0, unseen = 0;
    AccountList.Lock();
    AccountStateLock.Enter();
    for (int i = 0; i < AccountList.ItemCount; i++) {
        HASH& account = *AccountList.ppItems[i];
        STRING rc = account.Value("LastRC");
        STRING first = rc.Token(0, "|", STRFIELD_EMPTY);
        STRING second = rc.Token(1, "|", STRFIELD_EMPTY);
        if (second.IndexOfByte('E') >= 0 && error)
            *error = 1;
        if (account.Number("UpdateSuspended") != 0)
            continue;
        // atoi stops at the "?" of POP3 counts and at the "E" of a failed poll.
        mails += atoi(first);
        unseen += atoi(second);
    }
    AccountStateLock.Leave();
    AccountList.Unlock();
    return which == 0 ? mails : unseen;
}

void APP::MakeTaskbarIcon()
{
    logit_level(8, "APP::MakeTaskbarIcon\n");
    int error = 0;
    LastTrayCount = CountUnread(-1, &error);
    MakeNewTooltip();
    int icon = TrayIconFor(LastTrayCount, error, bBusy, bSuspended, GetSettingInt("ResetCounter") != 0);
    {
        TRAYLOCK lock(*this);
        TASKBARICON& tray = TrayIcon(*this);
        tray.SetIcon(icon);
        tray.SetTooltip(TrayTooltip);
    }
    logit_level(8, "APP::MakeTaskbarIcon done\n");
}

STRING APP::BuildTooltip(int all, int unseen)
{
    STRING tip = Text(IDS_TRAYTOOLTIP) + ": ";
    tip += CountText(all);
    tip += " (";
    if (unseen != all) {
        // The label goes after the first word: "7 mails" becomes "7 unread mails".
        STRING part = CountText(unseen);
        STRING labelled = part.Word(0, STRFIELD_EMPTY);
        labelled += " ";
        labelled += Text(IDS_UNREADWORD);
        labelled += " ";
        labelled += part.Word(1, STRFIELD_EMPTY);
        tip += labelled;
        tip += ")";
    }
    logit_level(8, "APP::MakeNewTooltip 1. tooltip= '%s'\n", (const char*)tip);
    if (tip.Length() > 0 && ((const char*)tip)[tip.Length() - 1] == '(')
        tip.CutRight(1);
    logit_level(8, "APP::MakeNewTooltip 2. tooltip= '%s'\n", (const char*)tip);
    return tip;
}

void APP::MakeNewTooltip()
{
    // Built in a local text: several threads rebuild it at once.
    STRING tip = BuildTooltip(CountUnread(0, NULL), CountUnread(1, NULL));
    TRAYLOCK lock(*this);
    TrayTooltip = tip;
    if (pTaskbarIcon && pTaskbarIcon->IsUpAndRunning())
        pTaskbarIcon->SetTooltip(tip);
}

STRING APP::GetTrayTooltip()
{
    TRAYLOCK lock(*this);
    return TrayTooltip;
}

int APP::HasTaskbarIcon()
{
    TRAYLOCK lock(*this);
    return pTaskbarIcon != NULL;
}

void APP::ScrollLockBlinking(int on)
{
    logit_level(8, "APP::ScrollLockBlinking\n");
    if (on) {
        if (!bScrollBlinking && GetSettingInt("EmailDoScrollBlink") != 0) {
            logit("APP::ScrollLockBlinking: blinking starts...\n");
            StartMainTimer(TIMER_SCROLLLOCK, 1000);
            bScrollBlinking = 1;
        }
    } else if (bScrollBlinking) {
        logit("APP::ScrollLockBlinking: blinking stops...\n");
        StopMainTimer(TIMER_SCROLLLOCK);
        bScrollBlinking = 0;
        // A tick may be on its way: the light goes off after it.
        if (OnUiThread())
            WINDOWS::SleepServingSent(1000);
        else
            OSYS::Sleep(1000);
        OSYS::SetScrollLock(0);
    }
    logit_level(8, "APP::~ScrollLockBlinking\n");
}

void APP::StopBlinking()
{
    StopMainTimer(TIMER_BLINK);
    if (HasTaskbarIcon())
        MakeTaskbarIcon();
    ScrollLockBlinking(0);
}

void APP::ToggleBusyIcon()
{
    TRAYLOCK lock(*this);
    if (BusyIconUses++ % 2 == 0) {
        TASKBARICON& tray = TrayIcon(*this);
        tray.SetIcon(IDI_TRAYBUSY);
        tray.SetTooltip(TrayTooltip);
    } else if (pTaskbarIcon) {
        pTaskbarIcon->SetIcon(IDI_TRAYNEWMAIL);
    }
}

void APP::TrayLock()
{
    if (OnUiThread())
        TaskbarLock.WinRequest();
    else
        TaskbarLock.Request(INFINITE);
}

void APP::StopMainTimer(UINT id)
{
    if (OnUiThread())
        ::KillTimer(hWnd, id);
    else
        PostMessageA(hWnd, WM__STOPTIMER, id, 0);
}
