// Starting the mail program on an application object in this process: the stand-in program
// mailprog.exe records each start (command line and folder); a window of ours with the
// configured title is raised instead of a start; web-mail pages go to the shell (a recorder
// in its place).
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include <vector>
#include "app/core/approot.h"
#include "tests/probe/probe.h"
#include "tests/support/apptest.h"
#include "tests/support/expectassert.h"
#include "tests/support/testutil.h"

using testutil::ReadBytes;
using testutil::S;
using testutil::SplitLines;

namespace
{
    std::string BinDir()
    {
        char path[MAX_PATH];
        GetModuleFileNameA(NULL, path, MAX_PATH);
        std::string p(path);
        return p.substr(0, p.rfind('\\'));
    }

    // A plain visible top-level window with a title of the test's choice.
    class TITLED : public WINDOW
    {
    public:
        explicit TITLED(const char* title) : WINDOW(WS_OVERLAPPEDWINDOW | WS_VISIBLE, title, 50, 50, 300, 200, NULL, 0)
        {
            ShowWindow(hWnd, SW_SHOWNORMAL);
        }
    };

    // What the shell was asked to open.
    struct SHELLCALL
    {
        std::string Verb, File;
        bool Params, Dir;
        int Show;
    };
    std::vector<SHELLCALL> gShellCalls;
    HINSTANCE WINAPI RecordShell(HWND, LPCSTR verb, LPCSTR file, LPCSTR params, LPCSTR dir, INT show)
    {
        gShellCalls.push_back({verb ? verb : "", file ? file : "", params != NULL, dir != NULL, show});
        return (HINSTANCE)42;
    }

    class MailProgram : public ::testing::Test
    {
    protected:
        testutil::APPFOLDERS Folders{"vlmailprog", true};   // the stand-in mail program is found by its title
        APP* App = NULL;
        std::string Program = BinDir() + "\\mailprog.exe";
        std::string StartLog;

        void SetUp() override
        {
            StartLog = Folders.DataFile("starts.txt");
            SetEnvironmentVariableA("VL_MAILPROG_LOG", StartLog.c_str());
            App = Folders.Start();
            ASSERT_NE(App, (APP*)NULL);
        }
        void TearDown() override
        {
            SetEnvironmentVariableA("VL_MAILPROG_LOG", NULL);
            Folders.Stop();
        }
        // The starts recorded so far, each "command line<TAB>folder"; waits up to ms for count.
        std::vector<std::string> Starts(size_t count = 0, int ms = 10000)
        {
            std::vector<std::string> lines;
            probe::WaitFor([&] {
                lines.clear();
                for (const std::string& l : SplitLines(ReadBytes(StartLog, "")))
                    if (!l.empty())
                        lines.push_back(l);
                return lines.size() >= count;
            }, count ? ms : 0);
            return lines;
        }
        HASH Account(const char* type, const char* own = NULL)
        {
            HASH a;
            a["Name"] = "acct";
            a["Type"] = type;
            App->InitAccount(a);
            if (own) {
                a["DoSpecialMailProgram"] = "1";
                a["SpecialMailProgram"] = own;
            }
            return a;
        }
    };
}

// The command for each kind of account; the program is started with exactly one pair of
// quotes, in its own folder.
TEST_F(MailProgram, CommandByAccount)
{
    std::string quoted = "\"" + Program + "\"";
    App->SetSetting("EmailCmdline", ("  \"" + Program + "\" \t").c_str());
    EXPECT_EQ(S(App->MailProgramCommand(NULL)), quoted);
    struct { const char* type; const char* own; std::string command; } cases[] = {
        {"1", NULL, "  \"" + Program + "\""},
        {"0", NULL, "  \"" + Program + "\""},
        {"6", NULL, "  \"" + Program + "\""},
        {"3", NULL, "http://webmail.vorlithane.example/"},
        {"4", NULL, "http://portal.vorlithane.example/mail/"},
        {"3", "C:\\own\\mail.exe /x", "C:\\own\\mail.exe /x"},
        {"1", "C:\\own\\mail.exe", "C:\\own\\mail.exe"},
    };
    for (auto& c : cases) {
        HASH a = Account(c.type, c.own);
        EXPECT_EQ(S(App->MailProgramCommand(&a)), c.command) << c.type << " " << (c.own ? c.own : "");
    }
    {
        // An unknown type keeps the quoted command, after the assertion.
        EXPECTASSERT expect(1);
        HASH a = Account("9");
        EXPECT_EQ(S(App->MailProgramCommand(&a)), quoted);
    }
    App->SetSetting("EmailCmdline", " \"\" ");
    EXPECT_EQ(S(App->MailProgramCommand(NULL)), "") << "no program named";
    EXPECT_EQ(App->StartMailProgram(NULL), 1) << "nothing to start";

    App->SetSetting("EmailCmdline", ("  \"" + Program + "\" \t").c_str());
    EXPECT_NE(App->StartMailProgram(NULL), 0);
    std::vector<std::string> starts = Starts(1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0], quoted + "\t" + BinDir());

    // An account's own program, also for a web-mail account, with the inbox parameters.
    App->SetSetting("EmailCmdlineInbox", "/inbox");
    HASH web = Account("3", (quoted + " --own").c_str());
    EXPECT_NE(App->StartMailProgram(&web), 0);
    starts = Starts(2);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1], quoted + " --own /inbox\t" + BinDir());
}

// Environment variables in the command are expanded before the start.
TEST_F(MailProgram, ExpandsVariables)
{
    SetEnvironmentVariableA("VL_MAILPROG_DIR", BinDir().c_str());
    App->SetSetting("EmailCmdline", "%VL_MAILPROG_DIR%\\mailprog.exe");
    EXPECT_NE(App->StartMailProgram(NULL), 0);
    std::vector<std::string> starts = Starts(1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0], "\"" + Program + "\"\t" + BinDir());
    SetEnvironmentVariableA("VL_MAILPROG_DIR", NULL);
}

// A window whose title holds one of the "|" parts is brought to the front; nothing starts.
// Without the window check, or with no window of that title, the program starts.
TEST_F(MailProgram, RaisesAnOpenWindow)
{
    TITLED other("Another window");
    TITLED mail("Inbox - VL Test Mail");
    testutil::PumpMessages(200);
    SetForegroundWindow(other.Hwnd());
    testutil::PumpMessages(200);
    App->SetSetting("EmailCmdline", Program.c_str());
    App->SetSetting("EmailWindowTitle", "Nothing like it|VL Test Mail");
    App->SetSetting("EmailDoWindowCheck", "1");

    HWND found = NULL;
    EXPECT_EQ(App->FindWindowByTitle("VL Test Mail", &found), 1);
    EXPECT_EQ(found, mail.Hwnd());
    EXPECT_EQ(App->FindWindowByTitle("vl test mail", &found), 0) << "case-sensitive";
    EXPECT_EQ(found, (HWND)NULL);
    EXPECT_EQ(App->FindMailProgramWindow(), mail.Hwnd());

    EXPECT_EQ(App->StartMailProgram(NULL), 1);
    EXPECT_TRUE(probe::WaitFor([&] { testutil::PumpMessages(10); return GetForegroundWindow() == mail.Hwnd(); }, 5000));
    testutil::PumpMessages(1000);
    EXPECT_TRUE(Starts().empty()) << "no start while the window is open";

    struct { const char* titles; const char* check; } starting[] = {
        {"Nothing like it|VL Test Mail", "0"}, {"Nothing like it||", "1"}};
    size_t n = 0;
    for (auto& c : starting) {
        App->SetSetting("EmailWindowTitle", c.titles);
        App->SetSetting("EmailDoWindowCheck", c.check);
        EXPECT_NE(App->StartMailProgram(NULL), 0) << c.titles << " " << c.check;
        EXPECT_EQ(Starts(++n).size(), n) << c.titles << " " << c.check;
    }
}

// The program's own window: the first request starts it, the next ones raise its window.
TEST_F(MailProgram, StartedOnceThenRaised)
{
    App->SetSetting("EmailCmdline", ("\"" + Program + "\"").c_str());
    App->SetSetting("EmailCmdlineInbox", "--window \"VL stand-in mail program\"");
    App->SetSetting("EmailWindowTitle", "VL stand-in mail program");
    App->SetSetting("EmailDoWindowCheck", "1");

    // Through the main window, as the new-mail step asks for it.
    PostMessageA(App->Hwnd(), APP::WM__STARTMAILPROGRAM, 0, 0);
    HWND window = NULL;
    ASSERT_TRUE(probe::WaitFor([&] {
        testutil::PumpMessages(20);
        return App->FindWindowByTitle("VL stand-in mail program", &window) && IsWindowVisible(window);
    }, 15000));
    EXPECT_EQ(App->bMailProgramStarted, 1);
    ASSERT_EQ(Starts(1).size(), 1u);

    TITLED other("Something else");
    SetForegroundWindow(other.Hwnd());
    testutil::PumpMessages(300);
    for (int i = 0; i < 2; i++)
        EXPECT_EQ(App->StartMailProgram(NULL), 1);
    EXPECT_TRUE(probe::WaitFor([&] { testutil::PumpMessages(10); return GetForegroundWindow() == window; }, 5000));
    testutil::PumpMessages(1500);
    EXPECT_EQ(Starts().size(), 1u) << "started once";

    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    PostMessageA(window, WM_CLOSE, 0, 0);
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (process) {
        EXPECT_EQ(WaitForSingleObject(process, 10000), (DWORD)WAIT_OBJECT_0);
        CloseHandle(process);
    }
}

// "http://" in any case goes to the shell, opened with no parameters in the current folder;
// nothing is started itself.
TEST_F(MailProgram, WebPagesGoToTheShell)
{
    auto shell = APP::pShellExecute;
    APP::pShellExecute = RecordShell;
    struct { const char* cmdline; const char* type; const char* page; } cases[] = {
        {"HTTP://mail.example.test/", NULL, "HTTP://mail.example.test/"},
        {"  \"http://mail.example.test/x\" ", NULL, "http://mail.example.test/x"},
        {"notused.exe", "3", "http://webmail.vorlithane.example/"},
        {"notused.exe", "4", "http://portal.vorlithane.example/mail/"},
    };
    for (auto& c : cases) {
        App->SetSetting("EmailCmdline", c.cmdline);
        HASH a;
        if (c.type)
            a = Account(c.type);
        gShellCalls.clear();
        EXPECT_EQ(App->StartMailProgram(c.type ? &a : NULL), 42) << "the shell's result: " << c.page;
        ASSERT_EQ(gShellCalls.size(), 1u) << c.page;
        EXPECT_EQ(gShellCalls[0].Verb, "open");
        EXPECT_EQ(gShellCalls[0].File, c.page);
        EXPECT_FALSE(gShellCalls[0].Params);
        EXPECT_FALSE(gShellCalls[0].Dir);
        EXPECT_EQ(gShellCalls[0].Show, SW_SHOWNORMAL);
    }
    APP::pShellExecute = shell;
    testutil::PumpMessages(500);
    EXPECT_TRUE(Starts().empty());
}
