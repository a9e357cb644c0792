// The uninstall of an installed product by the real setup.exe, started as the registered
// "UninstallString" starts it and driven from outside through its windows: the question, the
// relaunched copy in a private folder under the temporary folder, the local uninstall, the
// feedback mail, both remove modes, and the error of an unregistered key.
#include <gtest/gtest.h>
#include <windows.h>
#include <string.h>
#include <string>
#include <vector>
#include "lib/core/osys.h"
#include "tests/probe/probe.h"
#include "tests/support/childprocess.h"
#include "tests/support/testutil.h"
#include "tests/setup/uninstallkey.h"

using testutil::ReadBytes;

namespace
{
    bool KeyThere(HKEY root, const std::string& path)
    {
        HKEY hk;
        if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &hk) != ERROR_SUCCESS)
            return false;
        RegCloseKey(hk);
        return true;
    }

    void PutValue(HKEY root, const std::string& path, const char* name, const std::string& value)
    {
        HKEY hk;
        ASSERT_EQ(RegCreateKeyExA(root, path.c_str(), 0, NULL, 0, KEY_WRITE, NULL, &hk, NULL), ERROR_SUCCESS) << path;
        RegSetValueExA(hk, name, 0, REG_SZ, (const BYTE*)value.c_str(), (DWORD)value.size() + 1);
        RegCloseKey(hk);
    }

    bool ValueThere(HKEY root, const std::string& path, const char* name)
    {
        HKEY hk;
        if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &hk) != ERROR_SUCCESS)
            return false;
        bool there = RegQueryValueExA(hk, name, NULL, NULL, NULL, NULL) == ERROR_SUCCESS;
        RegCloseKey(hk);
        return there;
    }

    bool Gone(const std::string& path)
    {
        return GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES;
    }

    // The program file of the process that owns window; "" when the system does not tell.
    std::string ImageOf(HWND window)
    {
        typedef BOOL(WINAPI * QUERYIMAGE)(HANDLE, DWORD, LPSTR, PDWORD);
        QUERYIMAGE query = (QUERYIMAGE)(void*)GetProcAddress(GetModuleHandleA("kernel32"), "QueryFullProcessImageNameA");
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        HANDLE h = query ? OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid) : NULL;
        char path[MAX_PATH] = "";
        DWORD size = sizeof path;
        if (h && !query(h, 0, path, &size))
            path[0] = 0;
        if (h)
            CloseHandle(h);
        return path;
    }

    // A product as the copy and shortcuts steps leave it, without running the install wizard:
    // its files (setup and its libraries among them), the user's own file beside them, the
    // registration, start-menu and desktop links, the autostart value, the data folder and
    // the product keys with sub-keys under both roots.
    struct PRODUCT
    {
        testutil::TempDir Root{ "vlun" };
        std::string Key, App, Company, Folder, Data, Startmenu, Desktop, DesktopName, Reg;

        PRODUCT(const std::string& key, bool twolibraries, bool created, const std::string& email = "")
            : Key(key), App("Vt" + std::to_string(GetCurrentProcessId()) + key.substr(key.size() - 1)),
              Company(_strnicmp(key.c_str(), "Vorlithane", 10) == 0 ? "Pellam" : "Harvo"),
              Folder(Root.Path("Vt Folder")), Data(Root.Path("data")), Startmenu(Root.Path("Start Menu Vt")),
              Desktop(testutil::S(OSYS::GetWin32SystemPath(8))), DesktopName("VtDesk" + key),
              Reg(std::string(setuptest::kUninstall) + "\\" + key)
        {
            Clean();
            for (const std::string& d : { Folder, Folder + "\\sub", Data, Data + "\\trash", Startmenu })
                CreateDirectoryA(d.c_str(), NULL);
            std::string from = testutil::WinePath(VL_PACKAGE_DIR) + "\\";
            EXPECT_TRUE(CopyFileA((from + "setup.exe").c_str(), (Folder + "\\setup.exe").c_str(), FALSE));
            EXPECT_TRUE(CopyFileA((from + "setupenglish.dll").c_str(), (Folder + "\\setupenglish.dll").c_str(), FALSE));
            std::string files = "setup.exe|setupenglish.dll|prog.exe|sub/|sub/data.bin|user.ini|../outside.txt";
            if (twolibraries) {
                EXPECT_TRUE(CopyFileA((from + "setupenglish.dll").c_str(), (Folder + "\\setupgerman.dll").c_str(), FALSE));
                files += "|setupgerman.dll";
            }
            for (const char* f : { "prog.exe", "sub\\data.bin", "user.ini", "mine.txt" })
                testutil::WriteBytes(Folder + "\\" + f, f);
            testutil::WriteBytes(Root.Path("outside.txt"), "outside");
            testutil::WriteBytes(Data + "\\accounts.ini", "[a]");
            testutil::WriteBytes(Data + "\\trash\\1.eml", "mail");
            testutil::WriteBytes(Startmenu + "\\Vt.LNK", "link");
            testutil::WriteBytes(Startmenu + "\\Vt site.URL", "[InternetShortcut]");
            testutil::WriteBytes(Desktop + DesktopName + ".LNK", "link");

            struct { const char* name; std::string value; } values[] = {
                { "DisplayName", App }, { "AppName", App }, { "Version", "3.10" },
                { "UninstallString", "\"" + Folder + "\\Setup.exe\" -remove \"" + key + "\"" },
                { "UninstallFiles", files }, { "UninstallPath", Folder },
                { "UninstallProtect", "user.ini;Your own settings" },
                { "UninstallPathCreated", created ? "1" : "0" },
                { "UninstallStartmenu", Startmenu }, { "UninstallStartmenuFiles", "Vt|Vt site" },
                { "UninstallDesktopFiles", DesktopName },
            };
            for (auto& v : values)
                PutValue(HKEY_LOCAL_MACHINE, Reg, v.name, v.value);
            if (!email.empty())
                PutValue(HKEY_LOCAL_MACHINE, Reg, "UninstallEmail", email);
            PutValue(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", key.c_str(), "\"" + Folder + "\\prog.exe\"");
            PutValue(HKEY_CURRENT_USER, ProductKey(), "ApplicationDataDir", Data);
            PutValue(HKEY_CURRENT_USER, ProductKey() + "\\Sub", "v", "1");
            PutValue(HKEY_LOCAL_MACHINE, ProductKey() + "\\Sub", "v", "1");
        }
        ~PRODUCT() { Clean(); }

        std::string ProductKey() const { return "Software\\" + Company + "\\" + Key; }
        void Clean()
        {
            testutil::DeleteRegTree(HKEY_LOCAL_MACHINE, Reg);
            testutil::DeleteRegTree(HKEY_CURRENT_USER, ProductKey());
            testutil::DeleteRegTree(HKEY_LOCAL_MACHINE, ProductKey());
            HKEY run;
            if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, KEY_WRITE, &run) == ERROR_SUCCESS) {
                RegDeleteValueA(run, Key.c_str());
                RegCloseKey(run);
            }
            DeleteFileA((Desktop + DesktopName + ".LNK").c_str());
        }
        std::string Caption() const { return App + " Uninstall"; }

        // Starts the registered "UninstallString" in the install folder.
        bool Start(testutil::CHILDPROCESS& p) const
        {
            return p.Start(setuptest::Registered(Key, "UninstallString"), Folder.c_str());
        }
    };

    // A screenshot of the window once it is raised and painted anew; under the input lock, so
    // the raised window takes no other test's real click.
    void Shot(HWND window, const std::string& path)
    {
        probe::INPUTLOCK input;
        std::string caption = probe::Text(window);
        probe::RunUnix("/usr/bin/xdotool search --onlyvisible --name '^" + caption + "$' windowraise");
        SetForegroundWindow(window);
        RedrawWindow(window, NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        DWORD_PTR r;
        SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &r);
        probe::XShot(caption.c_str(), path);
    }

    // The page dialog inside the frame.
    HWND Page(HWND frame)
    {
        for (HWND c = GetWindow(frame, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
            if (probe::ClassOf(c) == "#32770" && IsWindowVisible(c))
                return c;
        return NULL;
    }

    bool TitleIs(HWND frame, const char* title, int ms = 30000)
    {
        return probe::WaitFor([&] { return probe::ItemText(frame, 10782) == title; }, ms);
    }

    // Answers the box of the frame's process with caption and text.
    bool Answer(HWND frame, const std::string& caption, const std::string& text, int button)
    {
        DWORD pid = 0;
        GetWindowThreadProcessId(frame, &pid);
        HWND box = NULL;
        probe::WaitFor([&] {
            box = probe::FindTop(caption.c_str(), "#32770", 0, pid);
            return box && box != frame;
        });
        if (!box || box == frame)
            return false;
        EXPECT_EQ(probe::ItemText(box, 0xFFFF), text);
        probe::Click(box, button);
        return probe::WaitGone(box);
    }

    // The uninstall frame, of any process (the relaunched copy has a pid of its own).
    HWND Frame(const PRODUCT& p, DWORD pid = 0)
    {
        HWND f = NULL;
        probe::WaitFor([&] {
            f = probe::FindTop(p.Caption().c_str(), "#32770", 0, pid);
            return f && GetDlgItem(f, 10782);
        }, 30000);
        return f && GetDlgItem(f, 10782) ? f : NULL;
    }

    // Waits for the frame's process to end.
    bool EndOf(HWND frame)
    {
        DWORD pid = 0;
        GetWindowThreadProcessId(frame, &pid);
        HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
        if (!h)
            return true;
        bool ended = WaitForSingleObject(h, 30000) == WAIT_OBJECT_0;
        CloseHandle(h);
        return ended;
    }

    // The registered uninstall started and answered Yes: the first process ends, the copy
    // relaunched from a private folder shows the frame. The destructor ends a copy that a
    // failed test left running and removes the folders the copies ran from.
    struct RELAUNCH
    {
        HWND Frame = NULL;
        DWORD First = 0;
        std::string Dir;        // the private folder the copy runs from

        explicit RELAUNCH(const PRODUCT& p)
        {
            testutil::CHILDPROCESS first;
            EXPECT_TRUE(p.Start(first));
            First = first.pi.dwProcessId;
            HWND box = probe::FindTop(p.Caption().c_str(), "#32770", 30000, First);
            EXPECT_TRUE(box != NULL);
            if (!box)
                return;
            probe::Click(box, IDYES);
            EXPECT_EQ(first.Wait(30000), 0u) << "the first process ends once the copy runs";
            Frame = ::Frame(p);
            std::string image = Frame ? ImageOf(Frame) : "";
            Dir = image.substr(0, image.rfind('\\') == std::string::npos ? 0 : image.rfind('\\'));
        }
        ~RELAUNCH()
        {
            DWORD pid = 0;
            if (Frame && GetWindowThreadProcessId(Frame, &pid)) {
                HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
                if (h && WaitForSingleObject(h, 0) == WAIT_TIMEOUT)
                    TerminateProcess(h, 1);
                if (h) {
                    WaitForSingleObject(h, 10000);
                    CloseHandle(h);
                }
            }
            if (Dir.find("\\vlsetup-") != std::string::npos)
                testutil::RemoveTree(Dir);
        }
        RELAUNCH(const RELAUNCH&) = delete;
        RELAUNCH& operator=(const RELAUNCH&) = delete;
    };

    // Goes through the three pages: Next on the feedback page, the mode, then waits for the
    // end of the removal and finishes, with screenshots of each page. left: the list the last
    // page gives of what could not be removed ("" when all went).
    void RunPages(HWND frame, const PRODUCT& p, int mode, const std::string& shots, const std::string& left = "")
    {
        ASSERT_TRUE(TitleIs(frame, "Your opinion"));
        Shot(frame, shots + "-feedback.png");
        probe::Click(frame, 10781);
        ASSERT_TRUE(TitleIs(frame, "What to remove"));
        HWND page = Page(frame);
        ASSERT_TRUE(page != NULL);
        EXPECT_EQ(probe::Checked(page, 221), 1);
        EXPECT_NE(probe::ItemText(page, 201).find("when " + p.App + " is removed"), std::string::npos);
        if (mode == 1)
            probe::Toggle(page, 222);
        Shot(frame, shots + "-mode.png");
        probe::Click(frame, 10781);
        if (mode == 1) {
            // No shows the page again as it was; Yes goes on, and the feedback is offered:
            // both questions answered Yes open the mail form with an empty comment.
            std::string sure = "Do you really want to remove " + p.App + " with all your data, settings and accounts?";
            ASSERT_TRUE(Answer(frame, p.Caption(), sure, IDNO));
            ASSERT_TRUE(probe::WaitFor([&] { return IsWindowVisible(page) && probe::Checked(page, 222) == 1; }));
            EXPECT_EQ(probe::ItemText(frame, 10782), "What to remove");
            probe::Click(frame, 10781);
            ASSERT_TRUE(Answer(frame, p.Caption(), sure, IDYES));
            ASSERT_TRUE(Answer(frame, p.Caption(), "Would you like to tell the publisher why you remove " + p.App + "?", IDYES));
            ASSERT_TRUE(Answer(frame, p.Caption(), "The mail form opens now: write your comment and click Send, or close "
                               "it without sending.\r\rOpen the mail form?", IDYES));
            DWORD pid = 0;
            GetWindowThreadProcessId(frame, &pid);
            HWND form = probe::FindTop("Your comment to the publisher", "#32770", 30000, pid);
            ASSERT_TRUE(form != NULL);
            EXPECT_EQ(probe::ItemText(form, 1004), "");
            EXPECT_EQ(probe::ItemText(form, 1003), p.App + " V3.10 uninstall");
            EXPECT_EQ(probe::ItemText(form, 1001), "uninstall@vorlithane.invalid") << "the publisher's mailbox";
            probe::Click(form, IDCANCEL);
            ASSERT_TRUE(probe::WaitGone(form));
        }
        ASSERT_TRUE(TitleIs(frame, left.empty() ? "The removal is complete" : "The removal is not complete"));
        ASSERT_TRUE(probe::WaitFor([&] { return probe::Enabled(frame, IDCANCEL); }));
        page = Page(frame);
        EXPECT_EQ(probe::ItemText(frame, 10783), "");
        EXPECT_EQ(probe::ItemText(frame, IDCANCEL), "&Finish");
        EXPECT_FALSE(probe::Visible(frame, 10781));
        EXPECT_EQ(probe::Visible(page, 202), mode == 1 || !left.empty());
        EXPECT_EQ(probe::Visible(page, 201), mode == 0 && left.empty());
        if (!left.empty()) {
            EXPECT_EQ(probe::ItemText(page, 202), "These could not be removed (they are in use); delete them once "
                                                  "nothing uses them:");
            EXPECT_EQ(probe::ItemText(page, 203), left);
        } else if (mode == 1) {
            EXPECT_EQ(probe::ItemText(page, 202), "The program has been removed with all its data and settings.");
        }
        Shot(frame, shots + "-done.png");
        probe::Click(frame, IDCANCEL);
    }

    // Remove everything: the data folder and the product keys with their sub-keys.
    void CheckDataGone(const PRODUCT& p)
    {
        EXPECT_TRUE(Gone(p.Data));
        EXPECT_FALSE(KeyThere(HKEY_CURRENT_USER, p.ProductKey()));
        EXPECT_FALSE(KeyThere(HKEY_LOCAL_MACHINE, p.ProductKey()));
    }

    // What stays in every mode, and what always goes.
    void CheckCommon(const PRODUCT& p)
    {
        EXPECT_EQ(ReadBytes(p.Root.Path("outside.txt")), "outside") << "an entry leading outside";
        EXPECT_TRUE(Gone(p.Folder + "\\prog.exe"));
        EXPECT_TRUE(Gone(p.Folder + "\\sub\\data.bin"));
        EXPECT_TRUE(Gone(p.Startmenu)) << "the emptied start-menu folder";
        EXPECT_TRUE(Gone(p.Desktop + p.DesktopName + ".LNK"));
        EXPECT_FALSE(KeyThere(HKEY_LOCAL_MACHINE, p.Reg));
        EXPECT_FALSE(ValueThere(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", p.Key.c_str()));
    }
}

// No leaves everything as it was; Yes in the keep-data mode: the copy of setup relaunched from
// a private folder under the temporary folder (with the key, which holds blanks, whole)
// removes the listed files, the links and the registration, and keeps the protected file,
// the user's own file, the data and the keys.
TEST(UninstallExe, QuestionThenRelaunchedCopyKeepsTheData)
{
    // The whole test under the real-input lock: setup's windows take the focus when they show,
    // and another test's real keys must not land on them (nor its typing lose the focus).
    probe::INPUTLOCK input;
    PRODUCT p("Vl Un Keep " + std::to_string(GetCurrentProcessId()) + "a", true, true);   // a blank in the key
    std::string question = "Do you want to remove " + p.App + " and its shortcuts from your computer?";
    {
        testutil::CHILDPROCESS first;
        ASSERT_TRUE(p.Start(first));
        HWND box = probe::FindTop(p.Caption().c_str(), "#32770", 30000, first.pi.dwProcessId);
        ASSERT_TRUE(box != NULL);
        EXPECT_EQ(probe::ItemText(box, 0xFFFF), question);
        Shot(box, testutil::Cwd() + "\\uninstall-question.png");
        probe::Click(box, IDNO);
        EXPECT_EQ(first.Wait(30000), 0u);
    }
    EXPECT_EQ(ReadBytes(p.Folder + "\\prog.exe"), "prog.exe");
    EXPECT_TRUE(KeyThere(HKEY_LOCAL_MACHINE, p.Reg));
    EXPECT_FALSE(Gone(p.Startmenu + "\\Vt.LNK"));

    // The product's hook library beside setup ("setup*.dll" too) goes along into the copy's
    // folder, and the copy's uninstall raises its events there.
    char self[MAX_PATH];
    GetModuleFileNameA(NULL, self, sizeof self);
    std::string bin(self, strrchr(self, '\\') - self), hooklog = p.Root.Path("hook.log");
    ASSERT_TRUE(CopyFileA((bin + "\\hook-full\\SETUPHOOK.dll").c_str(), (p.Folder + "\\SETUPHOOK.dll").c_str(), FALSE));
    SetEnvironmentVariableA("SETUPHOOK_LOG", hooklog.c_str());
    RELAUNCH run(p);
    SetEnvironmentVariableA("SETUPHOOK_LOG", NULL);
    HWND frame = run.Frame;
    ASSERT_TRUE(frame != NULL);
    DWORD pid = 0;
    GetWindowThreadProcessId(frame, &pid);
    EXPECT_NE(pid, run.First);
    // A folder of its own under the temporary folder, holding setup and both libraries.
    char temp[MAX_PATH];
    GetEnvironmentVariableA("TEMP", temp, sizeof temp);
    EXPECT_EQ(_stricmp(run.Dir.substr(0, strlen(temp) + 9).c_str(), (std::string(temp) + "\\vlsetup-").c_str()), 0) << run.Dir;
    for (const char* f : { "setup.exe", "setupenglish.dll", "setupgerman.dll", "SETUPHOOK.dll" })
        EXPECT_EQ(ReadBytes(run.Dir + "\\" + f), ReadBytes(p.Folder + "\\" + f, "<gone>")) << f;
    RunPages(frame, p, 0, testutil::Cwd() + "\\uninstall-keep");
    EXPECT_TRUE(EndOf(frame));
    std::vector<std::string> events = testutil::SplitLines(ReadBytes(hooklog, ""));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].rfind("N2 0 ", 0), 0u) << events[0];
    events.erase(events.begin());
    std::vector<std::string> expected = {
        "N4 11 00000000", "N5 11 00002a1d", "N4 12 00000000", "N5 12 00002a1d", "N4 7 00000000",
        "N8 0 00000000", "S2 " + p.Folder, "S3 (null)", "N9 0 00000000", "N5 7 00000000", "N3 0 00000000" };
    EXPECT_EQ(events, expected);

    CheckCommon(p);
    for (const char* f : { "setup.exe", "setupenglish.dll", "setupgerman.dll" })
        EXPECT_TRUE(Gone(p.Folder + "\\" + f)) << f;
    EXPECT_EQ(ReadBytes(p.Folder + "\\user.ini"), "user.ini") << "protected with a description";
    EXPECT_EQ(ReadBytes(p.Folder + "\\mine.txt"), "mine.txt");
    EXPECT_EQ(ReadBytes(p.Data + "\\accounts.ini"), "[a]");
    EXPECT_TRUE(KeyThere(HKEY_CURRENT_USER, p.ProductKey() + "\\Sub"));
    EXPECT_TRUE(KeyThere(HKEY_LOCAL_MACHINE, p.ProductKey() + "\\Sub"));
}

// One "setup*.dll" only: the box of the local uninstall, then the wizard in place.
TEST(UninstallExe, OneLibraryUninstallsInPlace)
{
    probe::INPUTLOCK input;
    PRODUCT p("Vl Un Local " + std::to_string(GetCurrentProcessId()) + "b", false, true);
    testutil::CHILDPROCESS setup;
    ASSERT_TRUE(p.Start(setup));
    HWND box = probe::FindTop(p.Caption().c_str(), "#32770", 30000, setup.pi.dwProcessId);
    ASSERT_TRUE(box != NULL);
    probe::Click(box, IDYES);
    HWND info = probe::FindTop("Uninst", "#32770", 30000, setup.pi.dwProcessId);
    ASSERT_TRUE(info != NULL);
    EXPECT_EQ(probe::ItemText(info, 0xFFFF), "Cannot copy to temp.  Local uninstall.");
    probe::Click(info, IDOK);
    HWND frame = Frame(p, setup.pi.dwProcessId);
    ASSERT_TRUE(frame != NULL);
    // The running setup and its library cannot go, and the last page says so.
    RunPages(frame, p, 0, testutil::Cwd() + "\\uninstall-local",
             p.Folder + "\\setup.exe\r\n" + p.Folder + "\\setupenglish.dll");
    EXPECT_EQ(setup.Wait(30000), 0u);
    EXPECT_GT(ReadBytes(p.Folder + "\\setup.exe").size(), 0u);
    CheckCommon(p);
    EXPECT_EQ(ReadBytes(p.Folder + "\\user.ini"), "user.ini");
    EXPECT_EQ(ReadBytes(p.Folder + "\\mine.txt"), "mine.txt");
}

// Remove everything from a folder the install made, after the feedback mail of the first
// page: the folder, the data folder and the product keys under both roots go, the mail
// arrives, and texts 3004 and 3001 are not asked.
TEST(UninstallExe, FeedbackThenRemoveEverything)
{
    NEED_PEER("VL_SMTP_PORT");
    probe::INPUTLOCK input;
    PRODUCT p("VorlithaneUnAll" + std::to_string(GetCurrentProcessId()) + "c", true, true,
              "fb@test.invalid;127.0.0.1:" + testutil::Env("VL_SMTP_PORT"));
    RELAUNCH run(p);
    HWND frame = run.Frame;
    ASSERT_TRUE(frame != NULL);
    DWORD pid = 0;
    GetWindowThreadProcessId(frame, &pid);
    ASSERT_TRUE(TitleIs(frame, "Your opinion"));
    HWND page = Page(frame);
    ASSERT_TRUE(page != NULL);
    EXPECT_FALSE(probe::Enabled(page, 110)) << "no comment yet";
    {
        // A typed key enables the mail button (a click puts the caret into the comment).
        probe::INPUTLOCK input;
        // Another test's window may lie over the comment a moment: a few tries.
        bool enabled = false;
        for (int tries = 0; tries < 4 && !enabled; tries++) {
            SetForegroundWindow(frame);
            RECT r;
            GetWindowRect(GetDlgItem(page, 202), &r);
            probe::XClick((r.left + r.right) / 2, (r.top + r.bottom) / 2, 1);
            probe::XKeys(p.Caption().c_str(), "T");
            enabled = probe::WaitFor([&] { return probe::Enabled(page, 110); }, 2000);
        }
        ASSERT_TRUE(enabled);
    }
    std::string tag = "why-" + p.Key;
    probe::SetItemText(page, 202, ("Too complex " + tag + "\r\n.\r\nthe end").c_str());
    probe::Click(page, 110);
    HWND form = probe::FindTop("Your comment to the publisher", "#32770", 30000, pid);
    ASSERT_TRUE(form != NULL);
    EXPECT_EQ(probe::ItemText(form, 1001), "fb@test.invalid");
    EXPECT_EQ(probe::ItemText(form, 1003), p.App + " V3.10 uninstall");
    Shot(form, testutil::Cwd() + "\\uninstall-mailform.png");
    probe::Click(form, 1009);
    ASSERT_TRUE(Answer(form, "Internet Connection", "Please press OK when an Internet connection is available", IDOK));
    ASSERT_TRUE(Answer(form, "Your comment to the publisher", "Your mail has been sent. Thank you!", IDOK));
    ASSERT_TRUE(probe::WaitFor([&] { return probe::ItemText(form, IDCANCEL) == "Done"; }));
    probe::Click(form, IDCANCEL);
    ASSERT_TRUE(probe::WaitGone(form));
    testutil::SPOOLED got;
    probe::WaitFor([&] { return !(got = testutil::FindSpooled("VL_SMTP_SPOOL", tag)).Eml.empty(); });
    ASSERT_FALSE(got.Eml.empty());
    EXPECT_NE(got.Eml.find("Subject: " + p.App + " V3.10 uninstall\r\n"), std::string::npos) << got.Eml;
    EXPECT_NE(got.Eml.find("Too complex " + tag + "\r\n.\r\nthe end"), std::string::npos) << got.Eml;
    EXPECT_NE(got.Json.find("fb@test.invalid"), std::string::npos);

    probe::Click(frame, 10781);
    ASSERT_TRUE(TitleIs(frame, "What to remove"));
    page = Page(frame);
    probe::Toggle(page, 222);
    probe::Click(frame, 10781);
    ASSERT_TRUE(Answer(frame, p.Caption(), "Do you really want to remove " + p.App +
                       " with all your data, settings and accounts?", IDYES));
    ASSERT_TRUE(TitleIs(frame, "The removal is complete")) << "3004 is not asked after the mail form";
    ASSERT_TRUE(probe::WaitFor([&] { return probe::Enabled(frame, IDCANCEL); }));
    page = Page(frame);
    EXPECT_TRUE(probe::Visible(page, 202));
    Shot(frame, testutil::Cwd() + "\\uninstall-all-done.png");
    probe::Click(frame, IDCANCEL);
    EXPECT_TRUE(EndOf(frame));

    CheckCommon(p);
    CheckDataGone(p);
    EXPECT_TRUE(Gone(p.Folder)) << "made by the install: whole, the user's file with it";
}

// Remove everything from a folder the install found: only what it put there goes (the
// protected file too), the user's file and the folder stay; the maker's keys go.
TEST(UninstallExe, RemoveEverythingKeepsAFolderTheInstallFound)
{
    probe::INPUTLOCK input;
    PRODUCT p("VlUnFound" + std::to_string(GetCurrentProcessId()) + "d", true, false);
    RELAUNCH run(p);
    HWND frame = run.Frame;
    ASSERT_TRUE(frame != NULL);
    RunPages(frame, p, 1, testutil::Cwd() + "\\uninstall-found");
    EXPECT_TRUE(EndOf(frame));
    CheckCommon(p);
    EXPECT_TRUE(Gone(p.Folder + "\\user.ini"));
    EXPECT_TRUE(Gone(p.Folder + "\\sub"));
    EXPECT_EQ(ReadBytes(p.Folder + "\\mine.txt"), "mine.txt");
    CheckDataGone(p);
}

// A key that is not registered, and none at all: the error box, and nothing else.
TEST(UninstallExe, UnregisteredKeyShowsTheError)
{
    probe::INPUTLOCK input;
    testutil::TempDir dir("vlunerr");
    std::string from = testutil::WinePath(VL_PACKAGE_DIR) + "\\";
    for (const char* f : { "setup.exe", "setupenglish.dll" })
        ASSERT_TRUE(CopyFileA((from + f).c_str(), dir.Path(f).c_str(), FALSE));
    for (const char* args : { " -remove \"VlNoSuchKey\"", " -remove" }) {
        testutil::CHILDPROCESS setup;
        ASSERT_TRUE(setup.Start("\"" + dir.Path("setup.exe") + "\"" + args, dir.Dir.c_str()));
        HWND box = probe::FindTop("Harvo Uninstall", "#32770", 30000, setup.pi.dwProcessId);
        ASSERT_TRUE(box != NULL) << args;
        EXPECT_EQ(probe::ItemText(box, 0xFFFF), "Files missing or this software has already been uninstalled!");
        probe::Click(box, IDOK);
        EXPECT_EQ(setup.Wait(30000), 0u);
    }
}
