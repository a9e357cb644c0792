// The main window's account list: rows keyed by "@Handle" with their state icons and texts,
// the refill that waits for the list-view lock through the message queue, the saved
// selection, name sorting from the column notification, deleting (refused while the account
// is polled), rows changed from other threads while the UI thread waits for the lock; and the
// real program showing its rows, with a failed poll, under Wine and Xvfb.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include "app/core/approot.h"
#include "ids/acctlist.h"
#include "ids/appcore.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include "lib/ui/wincomcontrols.h"
#include "tests/probe/probe.h"
#include "tests/support/apptest.h"
#include "tests/support/programrun.h"
#include "tests/support/testutil.h"

namespace
{
    using probe::LISTROW;
    using testutil::Pump;
    using testutil::PumpUntil;
    typedef std::vector<std::pair<const char*, const char*>> FIELDS;

    int IconIndex(int id)
    {
        for (int i = 0; i < 7; i++)
            if (APP::AccountIcons[i] == id)
                return i;
        return -1;
    }

    std::string LowerComputerName()
    {
        char name[MAX_COMPUTERNAME_LENGTH + 1] = "";
        DWORD len = sizeof name;
        GetComputerNameA(name, &len);
        std::string s(name);
        for (char& c : s)
            c = (char)tolower((unsigned char)c);
        return s;
    }

    std::string Text(int id)
    {
        return testutil::S(OSYS::GetStringFromResource(id, gLangModule));
    }

    // Runs fn on a thread of its own while this thread serves its messages; true when the
    // thread ended within ms.
    template <class FN>
    bool OnOtherThread(FN fn, int ms = 20000)
    {
        std::atomic<bool> ended{false};
        std::thread t([&] {
            fn();
            ended = true;
        });
        bool inTime = PumpUntil([&] { return ended.load(); }, ms);
        t.join();
        return inTime;
    }

    struct ACCOUNTLIST : ::testing::Test
    {
        testutil::APPFOLDERS Folders{"vlacct"};
        testutil::BOXRECORDER Boxes{IDYES};
        APP* App = NULL;

        void SetUp() override
        {
            App = Folders.Start(1);
            Settle();
        }

        // A new account at the end of the list (no row until a refill); its "@Handle".
        int Add(const char* name, const FIELDS& fields = {})
        {
            HASH a;
            a["Name"] = name;
            a["Type"] = "1";
            a["TimingCyclic"] = "0";
            App->InitAccount(a);
            for (const auto& f : fields)
                a[f.first] = f.second;
            App->AccountList.Add(a);
            return atoi(a.Value("@Handle"));
        }
        HASH& Account(int handle) { return *App->FindAccount(handle); }

        bool RefillPending()
        {
            MSG m;
            return PeekMessageA(&m, App->Hwnd(), APP::WM__FILLLISTVIEW, APP::WM__FILLLISTVIEW,
                                PM_NOREMOVE) != 0;
        }
        void Settle() { EXPECT_TRUE(PumpUntil([&] { return !RefillPending(); }, 10000)); }
        void Refill()
        {
            App->FillListview();
            Settle();
        }
        void ClearAccounts()
        {
            while (App->AccountList.NumItems() > 0)
                ASSERT_EQ(App->DeleteAccount(0), 1);
        }

        std::vector<LISTROW> Rows() { return probe::ListRows(App->pListView->Hwnd(), 2); }
        // The row of the account, or a row with Data 0 when it has none.
        LISTROW Row(int handle)
        {
            for (const LISTROW& r : Rows())
                if ((int)r.Data == handle)
                    return r;
            return LISTROW();
        }
        std::vector<std::string> Names()
        {
            std::vector<std::string> names;
            for (const LISTROW& r : Rows())
                names.push_back(r.Texts[0]);
            return names;
        }
        // Every account has exactly one row.
        void ExpectOneRowEach()
        {
            std::vector<LISTROW> rows = Rows();
            std::multiset<int> seen;
            for (const LISTROW& r : rows)
                seen.insert((int)r.Data);
            ASSERT_EQ(rows.size(), (size_t)App->AccountList.NumItems());
            for (int i = 0; i < App->AccountList.NumItems(); i++) {
                HASH& a = *App->AccountList.ppItems[i];
                EXPECT_EQ(seen.count(atoi(a.Value("@Handle"))), 1u) << i;
                EXPECT_EQ(testutil::Field(a, "@Showing"), "1") << i;
            }
        }
        void ColumnClick(int column)
        {
            NMLISTVIEW nm = {};
            nm.hdr.hwndFrom = App->pListView->Hwnd();
            nm.hdr.idFrom = IDW_LISTVIEW;
            nm.hdr.code = LVN_COLUMNCLICK;
            nm.iItem = -1;
            nm.iSubItem = column;
            SendMessageA(App->Hwnd(), WM_NOTIFY, IDW_LISTVIEW, (LPARAM)&nm);
        }
    };
}

TEST_F(ACCOUNTLIST, RowsShowStateIconNameAndFirstStatusField)
{
    const std::string proxy = "Proxy (" + LowerComputerName() + ":110)";
    struct { const char* name; FIELDS fields; int icon; std::string column0; } cases[] = {
        {"no mail", {{"LastRC", "0|0"}}, 2070, "no mail"},
        {"never polled", {}, 2070, "never polled"},
        {"has mail", {{"LastRC", "3|1"}}, 2071, "has mail"},
        {"failed", {{"LastRC", "0E|0E"}}, 2074, "failed"},
        {"failed with mail", {{"LastRC", "2|0E"}}, 2074, "failed with mail"},
        {"suspended", {{"UpdateSuspended", "1"}, {"LastRC", "3|1"}}, 2075, "suspended"},
        {"polled", {{"@InUpdate", "1"}, {"UpdateSuspended", "1"}}, 2072, "polled"},
        {"locked", {{"@Locked", "1"}, {"@InUpdate", "1"}}, 2073, "locked"},
        {"Proxy", {{"Type", "5"}, {"ProxyPort", "110"}, {"LastRC", "0E|0E"}}, 2079, proxy},
        {"Proxy", {{"Type", "5"}, {"ProxyPort", "110"}, {"@InUpdate", "1"}}, 2072, proxy},
        {"Proxy", {{"Type", "5"}, {"ProxyPort", "110"}, {"UpdateSuspended", "1"}}, 2075, proxy},
        {"tab\tin name", {{"LastValue", "12:00 3 new|1|2"}}, 2070, "tab in name"},
    };
    std::vector<int> handles;
    for (const auto& c : cases)
        handles.push_back(Add(c.name, c.fields));
    Refill();
    ExpectOneRowEach();
    for (size_t i = 0; i < handles.size(); i++) {
        LISTROW row = Row(handles[i]);
        EXPECT_EQ(row.Image, IconIndex(cases[i].icon)) << cases[i].name << " " << i;
        EXPECT_EQ(row.Texts[0], cases[i].column0) << i;
    }
    EXPECT_EQ(Row(handles.back()).Texts[1], "12:00 3 new");
    // Sorting leaves the transient states out: a locked account with mail sorts as mail.
    HASH& locked = Account(handles[7]);
    locked["LastRC"] = "2|0";
    EXPECT_EQ(App->GetAccountIcon(locked, 1), IconIndex(2071));
    EXPECT_EQ(App->GetAccountIcon(locked, 0), IconIndex(2073));
}

TEST_F(ACCOUNTLIST, StatusTextsFromOtherThreadsAndRowlessAccounts)
{
    int home = Add("Home", {{"LastValue", "-"}});
    Refill();
    int later = Add("Later", {{"LastValue", "stored text|x"}});
    EXPECT_TRUE(OnOtherThread([&] {
        App->ShowAccountStatus(home, "Checking\t3 of 7");
        App->SetAccountStatusText(Account(home), 0, "Home renamed");
        Account(home)["LastRC"] = "4|0";
        App->UpdateAccountIcon(Account(home));
        // No row yet, or no such account at all: dropped without an error.
        App->ShowAccountStatus(later, "lost");
        App->SetAccountStatusText(Account(later), 1, "lost too");
        App->UpdateAccountIcon(Account(later));
        App->ShowAccountStatus(987654, "nobody");
    }));
    std::vector<LISTROW> rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Texts[0], "Home renamed");
    EXPECT_EQ(rows[0].Texts[1], "Checking 3 of 7");
    EXPECT_EQ(rows[0].Image, IconIndex(2071));
    EXPECT_EQ(testutil::Field(Account(later), "@Showing"), "0");
    Refill();
    EXPECT_EQ(Row(later).Texts[1], "stored text");
    EXPECT_EQ(Row(home).Texts[0], "Home");
}

TEST_F(ACCOUNTLIST, ATextShownAgainReachesARowThatCameBack)
{
    int home = Add("Home", {{"LastValue", "stored home|x"}});
    Refill();
    int later = Add("Later", {{"LastValue", "stored later|x"}});
    auto show = [&] {
        EXPECT_TRUE(OnOtherThread([&] {
            for (int twice = 0; twice < 2; twice++) {
                App->ShowAccountStatus(home, "Checking 1/1");
                App->SetAccountStatusText(Account(home), 0, "Home renamed");
                App->ShowAccountStatus(later, "Checking 1/1");
            }
        }));
    };
    show();
    EXPECT_EQ(Row(home).Texts[1], "Checking 1/1");
    Refill();   // both rows come (back) with their stored texts
    EXPECT_EQ(Row(home).Texts[0], "Home");
    EXPECT_EQ(Row(home).Texts[1], "stored home");
    EXPECT_EQ(Row(later).Texts[1], "stored later");
    show();
    for (int handle : {home, later}) {
        EXPECT_EQ(Row(handle).Texts[1], "Checking 1/1") << handle;
    }
    EXPECT_EQ(Row(home).Texts[0], "Home renamed");
    // Another text in between, then the first one again.
    EXPECT_TRUE(OnOtherThread([&] { App->ShowAccountStatus(home, "12:00:00"); }));
    EXPECT_EQ(Row(home).Texts[1], "12:00:00");
    show();
    EXPECT_EQ(Row(home).Texts[1], "Checking 1/1");
}

TEST_F(ACCOUNTLIST, RefillWaitsForTheLockThroughTheQueueAndLosesNoRow)
{
    Add("one");
    Add("two");
    Refill();
    HANDLE held = CreateEventA(NULL, TRUE, FALSE, NULL), release = CreateEventA(NULL, TRUE, FALSE, NULL);
    std::thread holder([&] {
        App->AccountListLock.Request(INFINITE);
        SetEvent(held);
        WaitForSingleObject(release, INFINITE);
        App->AccountListLock.Release();
    });
    ASSERT_EQ(WaitForSingleObject(held, 10000), WAIT_OBJECT_0);
    Add("three");
    App->FillListview();
    App->FillListview();
    Pump(500);
    // The window goes on serving messages; the refill keeps trying.
    EXPECT_EQ(Rows().size(), 2u);
    EXPECT_TRUE(RefillPending());
    SetEvent(release);
    holder.join();
    Settle();
    ExpectOneRowEach();
    EXPECT_EQ(Names(), (std::vector<std::string>{"one", "three", "two"}));
    CloseHandle(held);
    CloseHandle(release);
}

TEST_F(ACCOUNTLIST, SavedSelectionIsRestoredOnce)
{
    // Accounts "zulu", "yankee", ... in list order; rows sort by name, so list index and row
    // differ.
    struct { int accounts; const char* saved; int selected; const char* after; } cases[] = {
        {2, "3", 0, "-1"},      // past the end: the first account
        {2, "1", 1, "-1"},
        {2, "-1", 0, "-1"},
        {1, "5", 0, "-1"},      // one account is always selected
        {2, "-2", -1, "-2"},    // other negative values select nothing
        {0, "1", -1, "1"},      // an empty list selects nothing
    };
    const char* names[] = {"zulu", "yankee"};
    for (const auto& c : cases) {
        ClearAccounts();
        std::vector<int> handles;
        for (int i = 0; i < c.accounts; i++)
            handles.push_back(Add(names[i]));
        App->SetSetting("LastSelectedRecord", c.saved);
        Refill();
        std::vector<int> selected;
        for (const LISTROW& r : Rows())
            if (r.Selected)
                selected.push_back((int)r.Data);
        if (c.selected < 0) {
            EXPECT_TRUE(selected.empty()) << c.saved;
            EXPECT_EQ(App->GetSelectedAccount(), -1) << c.saved;
        } else {
            EXPECT_EQ(selected, std::vector<int>{handles[c.selected]}) << c.saved;
            EXPECT_EQ(App->GetSelectedAccount(), c.selected) << c.saved;
        }
        EXPECT_STREQ(App->GetSetting("LastSelectedRecord"), c.after) << c.saved;
    }
    // Later refills select the first account.
    Add("zulu");
    Add("yankee");
    App->SetSetting("LastSelectedRecord", "-1");
    Refill();
    EXPECT_EQ(App->GetSelectedAccount(), 0);
}

TEST_F(ACCOUNTLIST, DeleteIsRefusedWhileTheAccountIsPolled)
{
    int busy = Add("Busy"), idle = Add("Idle");
    Refill();
    // Being polled ("@InUpdate") or held by a worker that has not marked it yet.
    for (int kind = 0; kind < 2; kind++) {
        if (kind == 0)
            App->SetAccountState(Account(busy), 2, 1);
        else
            ASSERT_EQ(App->ClaimAccount(busy), &Account(busy));
        App->pListView->Select(idle, 0);
        App->pListView->Select(busy, 1);
        Boxes.Boxes.clear();
        SendMessageA(App->Hwnd(), WM_COMMAND, IDM_DELETEACCOUNT, 0);
        ASSERT_EQ(Boxes.Boxes.size(), 2u) << kind;     // the question, then the refusal
        EXPECT_EQ(Boxes.Boxes[0].Text, Text(IDS_DELETEONE));
        EXPECT_EQ(Boxes.Boxes[1].Text, Text(IDS_ACCOUNTBUSY));
        EXPECT_EQ(Boxes.Boxes[1].Caption, std::string(App->GetText()) + " - Busy");
        EXPECT_NE(App->FindAccount(busy), (HASH*)NULL) << kind;
        EXPECT_EQ(Row(busy).Texts[0], "Busy") << kind;
        EXPECT_EQ(testutil::Field(Account(busy), "@Locked"), "0") << kind;
        if (kind == 0)
            App->SetAccountState(Account(busy), 2, 0);
        else
            App->ReleaseAccount(busy);
    }
    // Free again: deleted with its row; a worker can no longer claim it.
    Boxes.Boxes.clear();
    App->pListView->Select(busy, 1);
    SendMessageA(App->Hwnd(), WM_COMMAND, IDM_DELETEACCOUNT, 0);
    EXPECT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_EQ(App->FindAccount(busy), (HASH*)NULL);
    EXPECT_EQ(App->ClaimAccount(busy), (HASH*)NULL);
    std::vector<LISTROW> rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ((int)rows[0].Data, idle);
    // A locked account (its dialog is open) is not claimed either.
    App->SetAccountState(Account(idle), 1, 1);
    EXPECT_EQ(App->ClaimAccount(idle), (HASH*)NULL);
}

TEST_F(ACCOUNTLIST, ColumnClickSortsByNameAndClickingAgainReverses)
{
    for (const char* name : {"charlie", "alpha", "Bravo"})
        Add(name);
    Refill();
    const std::vector<std::string> up = {"alpha", "Bravo", "charlie"}, down = {"charlie", "Bravo", "alpha"};
    EXPECT_EQ(Names(), up);
    struct { int column; const char* order; const std::vector<std::string>& names; } steps[] = {
        {0, "1", down},     // the same column again: reversed
        {1, "1", down},     // another column keeps the order and still sorts by name
        {1, "0", up},
        {1, "1", down},
    };
    for (const auto& s : steps) {
        ColumnClick(s.column);
        EXPECT_STREQ(App->GetSetting("LastSortOrder"), s.order) << s.column;
        EXPECT_EQ(App->GetSettingInt("LastSortColumn"), s.column);
        EXPECT_EQ(Names(), s.names) << s.column << s.order;
    }
    // A refill keeps the chosen order.
    Add("delta");
    Refill();
    EXPECT_EQ(Names(), (std::vector<std::string>{"delta", "charlie", "Bravo", "alpha"}));
}

// The right-click menu shows the account commands themselves, not one sub-menu holding them.
TEST_F(ACCOUNTLIST, RightClickMenuShowsTheAccountCommands)
{
    int handle = Add("Menu");
    Refill();
    App->pListView->Select(handle, 1);
    int items = -1, popups = 0;
    std::string first;
    UINT pollstate = (UINT)-1;
    {
        probe::DRIVER drv([&] {
            HWND m = probe::FindOwn(NULL, "#32768", 10000);
            if (!m)
                return;
            HMENU h = (HMENU)SendMessageA(m, MN_GETHMENU, 0, 0);
            items = GetMenuItemCount(h);
            for (int i = 0; i < items; i++)
                popups += GetSubMenu(h, i) != NULL;
            char text[64] = "";
            GetMenuStringA(h, 0, text, sizeof text, MF_BYPOSITION);
            first = text;
            pollstate = GetMenuState(h, IDM_POLLSELECTED, MF_BYCOMMAND);
            probe::Key(m, VK_ESCAPE);
        });
        static NMHDR click;
        click = {App->pListView->Hwnd(), (UINT_PTR)GetDlgCtrlID(App->pListView->Hwnd()), (UINT)NM_RCLICK};
        PostMessageA(App->Hwnd(), WM_NOTIFY, click.idFrom, (LPARAM)&click);
        PumpUntil([&] { return items >= 0; }, 15000);
        Pump(100);
    }
    EXPECT_EQ(items, 9);
    EXPECT_EQ(popups, 0);
    EXPECT_EQ(first, "&Check now");
    EXPECT_FALSE(pollstate & MF_GRAYED) << "with an account selected its commands are enabled";
}

TEST_F(ACCOUNTLIST, WorkerChangingRowsUnderTheLockWhileTheUiThreadWaitsForIt)
{
    int a = Add("worked"), b = Add("other");
    Refill();
    HANDLE held = CreateEventA(NULL, TRUE, FALSE, NULL);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // Holding the lock while the row changes go to the UI thread, which waits for it.
        App->AccountListLock.Request(INFINITE);
        SetEvent(held);
        Sleep(200);
        for (int i = 0; i < 5; i++) {
            App->ShowAccountStatus(a, "held step");
            App->UpdateAccountIcon(*App->FindAccount(a));
        }
        App->AccountListLock.Release();
        for (int i = 0; i < 40; i++)
            App->ShowAccountStatus(a, "free step");
        done = true;
    });
    ASSERT_EQ(WaitForSingleObject(held, 10000), WAIT_OBJECT_0);
    // Each of these waits for the lock on the UI thread.
    App->UpdateAccountIcon(Account(b));
    App->SortAccountRows();
    EXPECT_TRUE(PumpUntil([&] {
        if (!RefillPending())
            App->FillListview();
        return done.load();
    }, 60000)) << "the worker did not end";
    worker.join();
    CloseHandle(held);
    Settle();
    ExpectOneRowEach();
}

// The real program: rows read from its list view by the probe, from another process.
TEST(AccountListProgram, ShowsRowsSelectionAndAFailedPoll)
{
    testutil::MAINWINDOWLOCK lock;
    testutil::INSTALL in("acctlist");
    // "Down" points at a port nothing listens on and is due at once; the others are never
    // polled. Saved selection 3: the proxy account. Always online (no dial-up).
    ASSERT_TRUE(testutil::WriteBytes(in.Data + "\\accounts.ini",
        "[#0]\r\nName=Quiet\r\nType=1\r\nEmail=q@x.test\r\nTimingCyclic=0\r\nLastRC=0|0\r\nLastValue=12:00 no mail|x\r\n\r\n"
        "[#1]\r\nName=Down\r\nType=1\r\nEmail=d@x.test\r\nTimingCyclic=600\r\nSource=127.0.0.1:1|u1\r\nLastRC=0|0\r\n\r\n"
        "[#2]\r\nName=Mail\r\nType=1\r\nEmail=m@x.test\r\nTimingCyclic=0\r\nLastRC=3|1\r\nLastValue=3 new\r\n\r\n"
        "[#3]\r\nName=Proxy\r\nType=5\r\nProxyPort=110\r\nUpdateSuspended=1\r\n\r\n"));
    ASSERT_TRUE(testutil::WriteBytes(in.Data + "\\vorlithane.ini", "LastSelectedRecord=3\r\nDlgCloseMinimize=0\r\nConnectionType=0\r\n"));
    testutil::RUN run;
    ASSERT_TRUE(run.Start(in, "/MIN"));
    HWND main = run.Window("HarvoVorlithaneWinClass");
    ASSERT_NE(main, (HWND)NULL) << "exit " << run.Wait(1) << "\n" << in.Log();
    HWND list = run.AccountList(main);
    ASSERT_NE(list, (HWND)NULL) << in.Log();
    auto rowOf = [&](const std::string& prefix) {
        for (const LISTROW& r : probe::ListRows(list, 2))
            if (r.Texts[0].compare(0, prefix.size(), prefix) == 0)
                return r;
        return LISTROW();
    };
    ASSERT_TRUE(probe::WaitFor([&] { return probe::ListRows(list, 2).size() == 4; }, 20000)) << in.LogTail(3000);
    EXPECT_EQ(rowOf("Quiet").Image, IconIndex(2070));
    EXPECT_EQ(rowOf("Quiet").Texts[1], "12:00 no mail");
    EXPECT_EQ(rowOf("Mail").Image, IconIndex(2071));
    LISTROW proxy = rowOf("Proxy");
    EXPECT_EQ(proxy.Texts[0], "Proxy (" + LowerComputerName() + ":110)");
    EXPECT_EQ(proxy.Image, IconIndex(2075));
    EXPECT_TRUE(proxy.Selected);
    // The failed poll: its icon and the failure text, kept in the list file.
    const std::string failed = "Poll failed: ";
    EXPECT_TRUE(probe::WaitFor([&] {
        LISTROW down = rowOf("Down");
        return down.Image == IconIndex(2074) && down.Texts[1].compare(0, failed.size(), failed) == 0;
    }, 40000)) << rowOf("Down").Texts[1] << " icon " << rowOf("Down").Image << "\n" << in.LogTail(3000);
    EXPECT_EQ(run.Exit(), 0u);
    std::string accounts = testutil::ReadBytes(in.Data + "\\accounts.ini");
    EXPECT_NE(accounts.find("LastRC=0E|0E"), std::string::npos) << accounts;
}
