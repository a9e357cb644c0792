// The tray icon of an application object in this process: the icon chosen from the accounts'
// "LastRC" counts and the polling state, the tooltip texts, the icon in Wine's real
// notification area, and the blinking of the icon and of the Scroll Lock light.
#include <gtest/gtest.h>
#include <windows.h>
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>
#include "app/core/approot.h"
#include "ids/appcore.h"
#include "lib/core/harvo.h"
#include "lib/ui/wincontrols.h"
#include "tests/probe/probe.h"
#include "tests/support/apptest.h"
#include "tests/support/testutil.h"

using testutil::ReadBytes;
using testutil::InTray;
using testutil::S;

namespace
{
    int ScrollLight()
    {
        BYTE keys[256];
        GetKeyboardState(keys);
        return keys[VK_SCROLL] & 1;
    }

    struct ACCOUNT
    {
        const char* LastRC;
        const char* Suspended;  // "UpdateSuspended"
    };

    class TrayIcon : public ::testing::Test
    {
    protected:
        testutil::APPFOLDERS Folders{"vltray", true};   // the notification area and Scroll Lock are shared
        APP* App = NULL;
        std::string LogPath;

        void SetUp() override
        {
            LogPath = Folders.DataFile("logit.log");
            ASSERT_EQ(ParseLogOption(("/LOGIT:" + LogPath).c_str()), 1);
            App = Folders.Start();
            ASSERT_NE(App, (APP*)NULL);
        }
        void TearDown() override
        {
            ParseLogOption("/LOGITCLOSE");
            Folders.Stop();
        }
        std::string Log()
        {
            ParseLogOption("/LOGITCLOSE");
            std::string text = ReadBytes(LogPath);
            ParseLogOption(("/LOGITKEEP:" + LogPath).c_str());
            return text;
        }
        void Accounts(const std::vector<ACCOUNT>& accounts)
        {
            App->AccountList.Lock();
            while (App->AccountList.ItemCount > 0) {
                delete (HASHLIST*)App->AccountList.ppItems[0]->GetUserData();
                App->AccountList.Delete(0);
            }
            App->AccountList.Unlock();
            for (const ACCOUNT& a : accounts) {
                HASH h;
                h["Name"] = "acct";
                h["Type"] = "2";
                App->InitAccount(h);
                h["LastRC"] = a.LastRC;
                h["UpdateSuspended"] = a.Suspended;
                App->AccountList.Add(h);
            }
        }
        int Icon()
        {
            App->MakeTaskbarIcon();
            return App->pTaskbarIcon ? App->pTaskbarIcon->IconId : -1;
        }
    };
}

// The icon by the first rule that applies: busy, a failed poll, suspended, none or reset, the
// count (all mails or the unseen ones by "EmailTaskbarUnread").
TEST_F(TrayIcon, IconFollowsCountsAndState)
{
    struct CASE
    {
        const char* what;
        std::vector<ACCOUNT> accounts;
        const char* unread;     // "EmailTaskbarUnread"
        int busy, suspended;
        const char* reset;      // "ResetCounter"
        int icon;
    } cases[] = {
        {"no accounts", {}, "0", 0, 0, "0", 2050},
        {"seven mails", {{"3|1", "0"}, {"4|0", "0"}}, "0", 0, 0, "0", 2057},
        {"one unseen", {{"3|1", "0"}, {"4|0", "0"}}, "1", 0, 0, "0", 2051},
        {"suspended account left out", {{"3|1", "0"}, {"40|9", "1"}}, "0", 0, 0, "0", 2053},
        {"POP3 counts end in ?", {{"5|2?", "0"}}, "1", 0, 0, "0", 2052},
        {"a failed poll beats mail", {{"3|1", "0"}, {"0E|0E", "0"}}, "0", 0, 0, "0", 2065},
        {"busy beats a failed poll", {{"0E|0E", "0"}}, "0", 1, 0, "0", 2066},
        {"twelve mails", {{"12|0", "0"}}, "0", 0, 0, "0", 2060},
        {"nine mails", {{"9|0", "0"}}, "0", 0, 0, "0", 2059},
        {"negative count", {{"-3|0", "0"}}, "0", 0, 0, "0", 2060},
        {"reset counter", {{"3|1", "0"}}, "0", 0, 0, "1", 2050},
        {"polling suspended", {{"3|1", "0"}}, "0", 0, 1, "0", 2064},
        {"no LastRC yet", {{"", "0"}}, "0", 0, 0, "0", 2050},
    };
    for (const CASE& c : cases) {
        Accounts(c.accounts);
        App->SetSetting("EmailTaskbarUnread", c.unread);
        App->SetSetting("ResetCounter", c.reset);
        App->bBusy = c.busy;
        App->bSuspended = c.suspended;
        EXPECT_EQ(Icon(), c.icon) << c.what;
    }
    App->bBusy = 0;
    App->bSuspended = 0;

    // The counts themselves, and the error flag also for a suspended account.
    Accounts({{"3|1", "0"}, {"4|0?", "0"}, {"7|7", "1"}, {"0E|0E", "1"}});
    int error = -1;
    EXPECT_EQ(App->CountUnread(0, &error), 7);
    EXPECT_EQ(error, 1);
    EXPECT_EQ(App->CountUnread(1, NULL), 1);
    App->SetSetting("EmailTaskbarUnread", "1");
    EXPECT_EQ(App->CountUnread(-1, NULL), 1);
}

// The tooltip: all mails, then the unseen ones with the label after their first word; equal
// counts give only the first part, ending with a blank.
TEST_F(TrayIcon, TooltipTexts)
{
    struct { int all, unseen; const char* tip; } cases[] = {
        {7, 1, "Vorlithane: 7 mails (1 unread mail)"},
        {7, 7, "Vorlithane: 7 mails "},
        {0, 0, "Vorlithane: No mail "},
        {1, 0, "Vorlithane: 1 mail (No unread mail)"},
        {12, 3, "Vorlithane: 12 mails (3 unread mails)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(S(APP::BuildTooltip(c.all, c.unseen)), c.tip) << c.all << "|" << c.unseen;

    // The same text on the icon, rebuilt from the accounts.
    Accounts({{"3|1", "0"}, {"4|0", "0"}});
    App->MakeTaskbarIcon();
    EXPECT_EQ(S(App->GetTrayTooltip()), "Vorlithane: 7 mails (1 unread mail)");
    ASSERT_NE(App->pTaskbarIcon, (TASKBARICON*)NULL);
    EXPECT_EQ(S(App->pTaskbarIcon->Tooltip), "Vorlithane: 7 mails (1 unread mail)");
    Accounts({{"2|2", "0"}});
    App->MakeNewTooltip();
    EXPECT_EQ(S(App->pTaskbarIcon->Tooltip), "Vorlithane: 2 mails ");
}

// Rebuilt from several threads at once, the tooltip stays one of the whole texts.
TEST_F(TrayIcon, TooltipFromManyThreads)
{
    Accounts({{"3|1", "0"}});
    App->MakeTaskbarIcon();
    struct RUN
    {
        APP* App;
        static DWORD WINAPI Go(LPVOID p)
        {
            for (int i = 0; i < 200; i++)
                ((RUN*)p)->App->MakeNewTooltip();
            return 0;
        }
    } run{App};
    HANDLE threads[4];
    for (HANDLE& t : threads)
        t = CreateThread(NULL, 0, RUN::Go, &run, 0, NULL);
    // The UI thread changes the icon meanwhile, waiting for the lock as it must.
    for (int i = 0; i < 50; i++)
        App->MakeTaskbarIcon();
    EXPECT_EQ(WaitForMultipleObjects(4, threads, TRUE, 60000), (DWORD)WAIT_OBJECT_0);
    for (HANDLE t : threads)
        CloseHandle(t);
    EXPECT_EQ(S(App->GetTrayTooltip()), "Vorlithane: 3 mails (1 unread mail)");
}

// Wine's notification area holds the program's icon with its tooltip; the busy toggle adds it
// when it is missing.
TEST_F(TrayIcon, InWinesNotificationArea)
{
    Accounts({{"3|1", "0"}});
    App->MakeTaskbarIcon();
    ASSERT_NE(App->pTaskbarIcon, (TASKBARICON*)NULL);
    ASSERT_EQ(App->pTaskbarIcon->IsUpAndRunning(), 1) << "Wine's tray took no icon: is its desktop process running?";
    EXPECT_EQ(App->pTaskbarIcon->Id, 0u);
    EXPECT_TRUE(InTray(App->Hwnd(), 0));
    App->MakeNewTooltip();

    // The busy toggle on an object without an icon: odd uses add it with the busy icon.
    App->TrayLock();
    delete App->pTaskbarIcon;
    App->pTaskbarIcon = NULL;
    App->TaskbarLock.Release();
    EXPECT_FALSE(InTray(App->Hwnd(), 0));
    EXPECT_EQ(App->DoCommand(IDM_TRAYTEST), 1);
    ASSERT_NE(App->pTaskbarIcon, (TASKBARICON*)NULL);
    EXPECT_TRUE(InTray(App->Hwnd(), 0));
    EXPECT_EQ(App->pTaskbarIcon->IconId, 2066);
    EXPECT_EQ(S(App->pTaskbarIcon->Tooltip), "Vorlithane: 3 mails (1 unread mail)");
    // DoCommand stops the blinking, which remakes the icon first: toggle directly.
    App->ToggleBusyIcon();
    EXPECT_EQ(App->pTaskbarIcon->IconId, 2050);
    App->ToggleBusyIcon();
    EXPECT_EQ(App->pTaskbarIcon->IconId, 2066);

    // Where Wine shows its own tray window (no tray of the X desktop), the screen shows the
    // busy icon's green, then a failed poll's red.
    HWND tray = FindWindowA("Shell_TrayWnd", NULL);
    if (!tray || !IsWindowVisible(tray)) {
        std::cout << "[ note ] Wine shows no tray window of its own here\n";
        return;
    }
    RECT r;
    GetWindowRect(tray, &r);
    auto count = [&](const char* colour) {
        std::string png = Folders.DataFile("tray.png");
        testutil::PumpMessages(500);
        if (!probe::XShotScreen(png))
            return -1;
        std::vector<std::string> px = probe::XPixels(png, r.left, r.top, r.right - r.left, r.bottom - r.top);
        return (int)std::count(px.begin(), px.end(), std::string(colour));
    };
    EXPECT_GT(count("32,160,64"), 20) << "busy icon";
    Accounts({{"0E|0E", "0"}});
    App->MakeTaskbarIcon();
    EXPECT_EQ(App->pTaskbarIcon->IconId, 2065);
    EXPECT_GT(count("192,32,32"), 20) << "error icon";
    EXPECT_EQ(count("32,160,64"), 0) << "the busy icon is gone";
}

// The icon blinks between the no-mail icon and the real one; stopping it, also from another
// thread, leaves the real icon.
TEST_F(TrayIcon, IconBlinkingStops)
{
    Accounts({{"4|4", "0"}});
    App->SetSetting("EmailDoBlink", "1");
    App->MakeTaskbarIcon();
    App->StartMainTimer(APP::TIMER_BLINK, 100);
    std::vector<int> seen;
    for (int i = 0; i < 30; i++) {
        testutil::PumpMessages(50);
        seen.push_back(App->pTaskbarIcon->IconId);
    }
    EXPECT_NE(std::find(seen.begin(), seen.end(), 2050), seen.end()) << "blinks to the no-mail icon";
    EXPECT_NE(std::find(seen.begin(), seen.end(), 2054), seen.end()) << "and back";

    struct STOP
    {
        static DWORD WINAPI Go(LPVOID p)
        {
            ((APP*)p)->StopBlinking();
            return 0;
        }
    };
    HANDLE t = CreateThread(NULL, 0, STOP::Go, App, 0, NULL);
    ASSERT_TRUE(probe::WaitFor([&] { testutil::PumpMessages(10); return WaitForSingleObject(t, 0) == WAIT_OBJECT_0; }, 10000));
    CloseHandle(t);
    testutil::PumpMessages(300);
    for (int i = 0; i < 10; i++) {
        testutil::PumpMessages(50);
        EXPECT_EQ(App->pTaskbarIcon->IconId, 2054) << "still blinking after the stop";
    }
}

// Scroll Lock: with "EmailDoScrollBlink" 0 nothing starts and a stop touches nothing; with 1
// timer 6 runs until the stop, which switches the light off.
TEST_F(TrayIcon, ScrollLockBlinking)
{
    App->SetSetting("EmailDoScrollBlink", "0");
    int light = ScrollLight();
    App->ScrollLockBlinking(1);
    EXPECT_EQ(App->bScrollBlinking, 0);
    testutil::PumpMessages(1500);
    DWORD before = GetTickCount();
    App->ScrollLockBlinking(0);
    EXPECT_LT(GetTickCount() - before, 500u) << "nothing blinks: no wait";
    EXPECT_EQ(ScrollLight(), light);
    std::string log = Log();
    EXPECT_EQ(log.find("blinking starts"), std::string::npos);
    EXPECT_EQ(log.find("blinking stops"), std::string::npos);

    App->SetSetting("EmailDoScrollBlink", "1");
    App->ScrollLockBlinking(1);
    EXPECT_EQ(App->bScrollBlinking, 1);
    App->ScrollLockBlinking(1);     // already blinking: started once
    testutil::PumpMessages(2600);
    App->StopBlinking();
    EXPECT_EQ(App->bScrollBlinking, 0);
    testutil::PumpMessages(1500);
    EXPECT_EQ(ScrollLight(), 0) << "the light is off after the stop";
    log = Log();
    const std::string starts = "APP::ScrollLockBlinking: blinking starts...";
    size_t start = log.find(starts);
    ASSERT_NE(start, std::string::npos);
    EXPECT_EQ(log.find(starts, start + starts.size()), std::string::npos) << "started once";
    EXPECT_NE(log.find("APP::ScrollLockBlinking: blinking stops...", start), std::string::npos);
}
