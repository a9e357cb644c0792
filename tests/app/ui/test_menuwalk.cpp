// Every item of every menu of the real program, driven from outside: the menu bar with the
// inbox pane's and the trash can's menus merged into it, the tray menu, the account list's
// menu and the panes' own menus. Each command goes where a click on its item sends it; no
// command may end in the box that names an unhandled command, and whatever a command opens
// is closed again before the next one. A command is sent as the item's click would post it,
// from a thread of the test's own, so that its end is seen.
#include <gtest/gtest.h>
#include <windows.h>
#include <set>
#include <string>
#include <vector>
#include "ids/appcore.h"
#include "ids/inbox.h"
#include "ids/trash.h"
#include "tests/probe/probe.h"
#include "tests/support/programrun.h"
#include "tests/support/testutil.h"

namespace
{
    void Collect(HMENU menu, std::vector<int>& out, int from = 0)
    {
        for (int i = from; i < GetMenuItemCount(menu); i++) {
            if (HMENU sub = GetSubMenu(menu, i))
                Collect(sub, out);
            else if (int id = (int)GetMenuItemID(menu, i); id > 0)
                out.push_back(id);
        }
    }

    // The command ids of menu id of the language library, every level, from top-level
    // position from on.
    std::vector<int> MenuCommands(int id, int from = 0)
    {
        std::vector<int> out;
        HMODULE lib = LoadLibraryExA("vorlithaneenglish.dll", NULL, LOAD_LIBRARY_AS_DATAFILE);
        HMENU menu = lib ? LoadMenuA(lib, MAKEINTRESOURCEA(id)) : NULL;
        if (menu) {
            Collect(menu, out, from);
            DestroyMenu(menu);
        }
        if (lib)
            FreeLibrary(lib);
        return out;
    }

    std::vector<HWND> Visible(DWORD pid)
    {
        struct FIND { DWORD Pid; std::vector<HWND> Found; } f{pid, {}};
        EnumWindows([](HWND h, LPARAM lp) WINAPI -> BOOL {
            FIND* f = (FIND*)lp;
            DWORD p = 0;
            GetWindowThreadProcessId(h, &p);
            if (p == f->Pid && IsWindowVisible(h) && probe::ClassOf(h) != "tooltips_class32")
                f->Found.push_back(h);
            return TRUE;
        }, (LPARAM)&f);
        return f.Found;
    }

    // The window's caption and the texts of its children, one text.
    std::string AllText(HWND h)
    {
        std::string text = probe::Text(h);
        EnumChildWindows(h, [](HWND c, LPARAM lp) WINAPI -> BOOL {
            *(std::string*)lp += "|" + probe::Text(c);
            return TRUE;
        }, (LPARAM)&text);
        return text;
    }

    struct WALK
    {
        DWORD Pid;
        std::set<HWND> Known;
        std::vector<std::string> Faults;
        int Sent = 0;

        std::vector<HWND> Opened()
        {
            std::vector<HWND> out;
            for (HWND h : Visible(Pid))
                if (!Known.count(h))
                    out.push_back(h);
            return out;
        }

        // Waits until the window's thread has taken every message posted before it.
        static void Sync(HWND target)
        {
            DWORD_PTR r = 0;
            SendMessageTimeoutA(target, WM_NULL, 0, 0, SMTO_NORMAL, 30000, &r);
        }

        // The windows shown now are the program's own, not opened by a command.
        void Settle(HWND main)
        {
            Sync(main);
            for (HWND h : Visible(Pid))
                Known.insert(h);
        }

        // Closes a window the command opened: No, Cancel or OK of a dialog, else its close box.
        void Close(HWND h, const std::string& what)
        {
            std::string text = AllText(h);
            if (text.find("WM_COMMAND") != std::string::npos)
                Faults.push_back(what + ": " + text);
            int button = GetDlgItem(h, IDNO) ? IDNO : GetDlgItem(h, IDCANCEL) ? IDCANCEL : GetDlgItem(h, IDOK) ? IDOK : 0;
            if (probe::ClassOf(h) == "#32770" && button)
                probe::Click(h, button);
            else
                PostMessageA(h, WM_CLOSE, 0, 0);
            if (!probe::WaitGone(h, 15000)) {
                Faults.push_back(what + ": \"" + probe::Text(h) + "\" stays open");
                Known.insert(h);
            }
        }

        struct SEND { HWND Target; int Id; volatile LONG Done; };
        static DWORD WINAPI Sender(void* p)
        {
            SEND* s = (SEND*)p;
            DWORD_PTR r = 0;
            SendMessageTimeoutA(s->Target, WM_COMMAND, (WPARAM)s->Id, 0, SMTO_NORMAL, 100000, &r);
            InterlockedExchange(&s->Done, 1);
            return 0;
        }

        // The command as a click on its item gives it; whatever it opens is closed (a window
        // may open the next one as it goes) until the command has returned.
        void Command(HWND target, int id, const std::string& what)
        {
            SEND send{target, id, 0};
            HANDLE t = CreateThread(NULL, 0, Sender, &send, 0, NULL);
            for (int rounds = 0; rounds < 20; rounds++) {
                std::vector<HWND> open;
                probe::WaitFor([&] { return send.Done || !(open = Opened()).empty(); }, 60000);
                if (send.Done) {
                    Sync(target);
                    open = Opened();
                }
                for (HWND h : open)
                    Close(h, what);
                if (send.Done && open.empty())
                    break;
            }
            if (WaitForSingleObject(t, 100000) != WAIT_OBJECT_0)
                Faults.push_back(what + ": the command did not return");
            CloseHandle(t);
        }

        void Commands(HWND target, const std::vector<int>& ids, const char* menu)
        {
            if (ids.empty())
                Faults.push_back(std::string(menu) + ": no items");
            for (int id : ids) {
                if (id == IDM_EXIT || id == IDM_TRAY_EXIT || id == IDM_INBOX)
                    continue;   // the walk's own first and last steps
                Command(target, id, std::string(menu) + " " + std::to_string(id));
                Sent++;
            }
        }
    };
}

TEST(MenuWalk, EveryItemOfEveryMenuReachesItsHandler)
{
    testutil::MAINWINDOWLOCK lock;
    testutil::INSTALL in("menuwalk");
    testutil::TempDir dir("vlmenuwalk");
    // Whatever a command starts is the stand-in mail program, which logs and ends.
    char cwd[MAX_PATH] = "";
    GetCurrentDirectoryA(sizeof cwd, cwd);
    std::string prog;
    for (char c : std::string(cwd) + "\\mailprog.exe")
        prog += c == '\\' ? std::string("\\\\") : std::string(1, c);      // escaped as the file has it
    SetEnvironmentVariableA("VL_MAILPROG_LOG", dir.Path("started.log").c_str());
    // One account on a port where no server listens, selected: the account commands have one.
    ASSERT_TRUE(testutil::WriteBytes(in.Data + "\\accounts.ini",
        "[#0]\r\nName=Walk\r\nType=1\r\nTimingCyclic=0\r\nEmail=walk@home.test\r\n"
        "Source=127.0.0.1:9|walk\r\nSource2=pw\r\n\r\n"));
    ASSERT_TRUE(testutil::WriteBytes(in.Data + "\\vorlithane.ini",
        "ConnectionType=0\r\nInboxVisible=0\r\nEmailDoPopup=0\r\nTipOfDayStyle=4\r\nDlgCloseMinimize=0\r\n"
        "NoShowAgainEditAccounts=1\r\nLastSelectedRecord=0\r\nEmailCmdline=\"" + prog + "\"\r\nPublisherWebPage=" + prog +
        "\r\nSpamDeletionLog=" + prog + "\r\n"));
    testutil::RUN run;
    ASSERT_TRUE(run.Start(in, "/NOVERS"));
    HWND main = run.Window("HarvoVorlithaneWinClass");
    ASSERT_NE(main, (HWND)NULL) << in.Log();
    HWND accounts = run.AccountList(main);
    ASSERT_NE(accounts, (HWND)NULL) << in.LogTail();
    HWND client = GetParent(accounts);
    ASSERT_TRUE(probe::WaitFor([&] {
        std::vector<probe::LISTROW> rows = probe::ListRows(accounts, 2);
        return rows.size() == 1 && rows[0].Selected;
    }, 30000)) << in.LogTail();

    WALK walk{run.pi.dwProcessId, {}, {}};
    // The inbox pane first, so that its menu is merged into the menu bar.
    probe::Command(main, IDM_INBOX);
    HWND pane = NULL;
    ASSERT_TRUE(probe::WaitFor([&] { return (pane = GetDlgItem(client, IDW_INBOX)) != NULL; }, 20000)) << in.LogTail();
    walk.Settle(main);

    walk.Commands(main, MenuCommands(IDR_MAINWINDOW), "menu bar");
    walk.Commands(main, MenuCommands(IDM_INBOXPOPUP), "merged inbox menu");
    walk.Commands(main, MenuCommands(IDM_SPAMOPTIONS), "account list menu");
    walk.Commands(main, MenuCommands(IDR_MAINWINDOW, 2), "tray menu");
    walk.Commands(pane, MenuCommands(IDM_INBOXPOPUP), "inbox pane menu");
    walk.Commands(pane, MenuCommands(IDW_INBOX), "inbox pane's own menu bar");

    // The trash can in the right area: its menu is merged in its turn.
    PostMessageA(main, WM_USER + 11, IDM_SIDEBAR_TRASH, 0);
    HWND trash = NULL;
    ASSERT_TRUE(probe::WaitFor([&] { return (trash = GetDlgItem(main, IDW_TRASHCAN)) != NULL && IsWindowVisible(trash); }, 20000))
        << in.LogTail();
    walk.Settle(main);
    walk.Commands(main, MenuCommands(IDM_TRASHPOPUP), "merged trash menu");
    walk.Commands(trash, MenuCommands(IDM_TRASHPOPUP), "trash can menu");
    walk.Commands(trash, MenuCommands(IDW_TRASHCAN), "trash can's own menu bar");

    EXPECT_EQ(walk.Faults, std::vector<std::string>{}) << in.LogTail();
    EXPECT_GT(walk.Sent, 60);
    EXPECT_EQ(run.Exit(), 0u) << in.LogTail();
    SetEnvironmentVariableA("VL_MAILPROG_LOG", NULL);
}
