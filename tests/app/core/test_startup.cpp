// The real program started from a private copy of its folder with a private data folder:
// exit code 99 without the language library, one running copy, the settings file after a run,
// the start banner, and the protected password. Every program started here is ended by the
// test (exit command to its window), and any box it shows is read and closed by the test.
#include <gtest/gtest.h>
#include <windows.h>
#include <wincrypt.h>
#include <string.h>
#include <string>
#include <vector>
#include <fstream>
#include <sstream>
#include "ids/appcore.h"
#include "ids/inbox.h"
#include "tests/probe/probe.h"
#include "tests/support/programrun.h"
#include "tests/support/testutil.h"

namespace
{
    using testutil::MAINWINDOWLOCK;
    using testutil::RemoveTree;
    using testutil::INSTALL;
    using testutil::RUN;

    const char* kClass = "HarvoVorlithaneWinClass";

    std::string ReadFile(const std::string& path)
    {
        std::ifstream f(path, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

    void WriteFile(const std::string& path, const std::string& text)
    {
        std::ofstream f(path, std::ios::binary);
        f << text;
    }

    // The name=value lines of a HASH file, checking that every line ends with CR LF.
    std::vector<std::string> Lines(const std::string& text, bool* crlf)
    {
        std::vector<std::string> out;
        *crlf = true;
        size_t pos = 0;
        while (pos < text.size()) {
            size_t nl = text.find('\n', pos);
            if (nl == std::string::npos) {
                *crlf = false;
                out.push_back(text.substr(pos));
                break;
            }
            if (nl == 0 || text[nl - 1] != '\r')
                *crlf = false;
            out.push_back(text.substr(pos, nl - pos - (nl > pos && text[nl - 1] == '\r')));
            pos = nl + 1;
        }
        return out;
    }

    std::string Value(const std::string& settings, const std::string& key)
    {
        bool crlf;
        for (const std::string& l : Lines(settings, &crlf))
            if (l.compare(0, key.size() + 1, key + "=") == 0)
                return l.substr(key.size() + 1);
        return "<absent>";
    }

    // A path as the settings file writes it: every backslash doubled.
    std::string Escaped(const std::string& path)
    {
        std::string out;
        for (char c : path)
            out += c == '\\' ? std::string("\\\\") : std::string(1, c);
        return out;
    }

    std::string Unprotect(const std::string& stored)
    {
        // "={{" base64 "}}"
        if (stored.size() < 5 || stored.compare(0, 3, "={{") != 0)
            return "<not raw>";
        std::string b64 = stored.substr(3, stored.size() - 5);
        DWORD len = 0;
        CryptStringToBinaryA(b64.c_str(), 0, CRYPT_STRING_BASE64, NULL, &len, NULL, NULL);
        std::vector<BYTE> bytes(len);
        if (!CryptStringToBinaryA(b64.c_str(), 0, CRYPT_STRING_BASE64, bytes.data(), &len, NULL, NULL))
            return "<bad base64>";
        std::string raw(bytes.begin(), bytes.end());
        DATA_BLOB in = {len, bytes.data()}, out = {0, NULL};
        if (!CryptUnprotectData(&in, NULL, NULL, NULL, NULL, 0, &out))
            return "<not protected>:" + raw;
        std::string plain((char*)out.pbData, out.cbData);
        LocalFree(out.pbData);
        return plain;
    }
}

TEST(Startup, WithoutLanguageLibraryShowsBoxAndEndsWith99)
{
    INSTALL in("nolang", false);
    RUN run;
    ASSERT_TRUE(run.Start(in, ""));
    std::string text, caption;
    ASSERT_TRUE(run.AnswerBox(IDOK, text, caption)) << "no box";
    EXPECT_EQ(run.Wait(), 99u);
    std::string expected = "DLL not found:\r" + in.Prog + "\\vorlithaneenglish.dll";
    EXPECT_EQ(text, expected);
    EXPECT_EQ(caption, "Harvo Application");
    EXPECT_NE(in.Log().find("DLL not found:\\r" + in.Prog), std::string::npos) << "the CR shown escaped";
}

TEST(Startup, FirstRunWritesEveryDefaultAndLogsBanner)
{
    MAINWINDOWLOCK lock;
    INSTALL in("first", true, false);
    RUN run;
    ASSERT_TRUE(run.Start(in, ""));
    // How the computer goes online is not chosen yet (no wizard has run): the notice says
    // so once, and the program takes it as always online.
    std::string notice, caption;
    ASSERT_TRUE(run.AnswerBox(IDOK, notice, caption));
    EXPECT_NE(notice.find("has not been chosen yet"), std::string::npos) << notice;
    EXPECT_EQ(caption, "Vorlithane Desktop");
    HWND w = run.Window(kClass);
    ASSERT_NE(w, (HWND)NULL);
    // The window exists a moment before its title carries the version.
    char title[256] = "";
    for (int t = 0; t < 100 && !strstr(title, " 3.00d"); t++) {
        if (t)
            Sleep(50);
        GetWindowTextA(w, title, sizeof title);
    }
    EXPECT_NE(std::string(title).find(" 3.00d"), std::string::npos) << title;
    EXPECT_EQ(run.Exit(), 0u);
    // The first start registers the program for autostart (the other window tests wait on
    // the lock this one holds, so none wrote the value meanwhile).
    {
        HKEY run = NULL;
        char value[MAX_PATH * 2] = "";
        DWORD size = sizeof value;
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0,
                                KEY_READ | KEY_WRITE, &run), ERROR_SUCCESS);
        EXPECT_EQ(RegQueryValueExA(run, "VorlithaneDesktop", NULL, NULL, (BYTE*)value, &size), ERROR_SUCCESS);
        EXPECT_EQ(std::string(value), "\"" + in.Prog + "\\vorlithane.exe\"");
        RegDeleteValueA(run, "VorlithaneDesktop");
        RegCloseKey(run);
    }

    bool crlf = false;
    std::vector<std::string> lines = Lines(in.Settings(), &crlf);
    EXPECT_TRUE(crlf) << "every line ends with CR LF";
    // Every default and the five column widths of the inbox pane, which was open.
    EXPECT_EQ(lines.size(), 167u);
    struct { const char* key; std::string value; } cases[] = {
        {"Version", "3.00"},
        {"DlgAutoRun", "1"},
        {"ConnectionType", "0"},
        {"SpamTrashPoints", "250"},
        {"PopupBackgroundColor", "49407"},
        {"SoundEmail", "jingling.wav"},
        {"LastSidebarId", "2125"},
        {"MsgList.Col0", "140"},
        {"ResetCounter", "0"},
        {"SpamMyInterests", ""},     // its words went into goodwords.ini
        {"SpamFilename", Escaped(in.Data + "\\spamdef.dat")},
        {"SpamSmptpAuthPass", "={{}}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Value(in.Settings(), c.key), c.value) << c.key;
    EXPECT_EQ(Value(in.Settings(), "PopupFont").compare(0, 3, "={{"), 0);
    // The own-mail token is made at the first start.
    std::string token = Value(in.Settings(), "SpamMarkerToken");
    EXPECT_EQ(token.size(), 32u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    EXPECT_EQ(GetFileAttributesA((in.Data + "\\trash").c_str()) & FILE_ATTRIBUTE_DIRECTORY, (DWORD)FILE_ATTRIBUTE_DIRECTORY);
    for (const char* file : {"spamdef.dat", "userdef.dat", "spamvars.dat", "languages.ini", "friends.ini",
                             "badwords.ini", "goodwords.ini", "spamsenders.ini", "mailtypes.ini",
                             "accounts.ini", "stats.ini"})
        EXPECT_NE(GetFileAttributesA((in.Data + "\\" + file).c_str()), INVALID_FILE_ATTRIBUTES) << file;
    EXPECT_NE(ReadFile(in.Data + "\\goodwords.ini").find("Name=My Interests\r\nOptions=65548\r\nSignificance=1\r\nValue=0\r\n"
                                                       "Words=vorlithane\\r\\ndilbert\\r\\nebay daily status\r\n"), std::string::npos);

    std::string log = in.Log();
    const char* banner[] = {"Vorlithane Desktop Version 3.00d\r\n", "] Started ", "] Compiled ",
                            "] Current Directory: ", " (exe directory)\r\n", "] Working Directory: ",
                            " (gWorkDir, program started from here)\r\n", "] Running under \r\n",
                            "APP::APP done, gFilesDir= ", "HARVOAPP::MainDispatchLoop done\r\n"};
    size_t at = 0;
    for (const char* b : banner) {
        size_t p = log.find(b, at);
        EXPECT_NE(p, std::string::npos) << b;
        if (p != std::string::npos)
            at = p;
    }
    size_t last = log.rfind("main::~main\r\n");
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(GetFileAttributesA((in.Prog + "\\assert.log").c_str()), INVALID_FILE_ATTRIBUTES) << ReadFile(in.Prog + "\\assert.log");
}

TEST(Startup, KeepsStoredValuesResetsCounterAndProtectsSecrets)
{
    MAINWINDOWLOCK lock;
    INSTALL in("keep");
    WriteFile(in.Data + "\\vorlithane.ini",
              "ConnectionType=0\r\nResetCounter=1\r\nSpamTrashPoints=\r\nSpamSmptpAuthPass=secret\r\n"
              "HttpProxy=user:pw@proxy.test:8080\r\nSpamMovePoints=77\r\n");
    for (int pass = 0; pass < 2; pass++) {
        RUN run;
        ASSERT_TRUE(run.Start(in, ""));
        ASSERT_NE(run.Window(kClass), (HWND)NULL);
        EXPECT_EQ(run.Exit(), 0u);
        std::string s = in.Settings();
        EXPECT_EQ(Value(s, "ResetCounter"), "0");
        EXPECT_EQ(Value(s, "SpamTrashPoints"), "");
        EXPECT_EQ(Value(s, "SpamMovePoints"), "77");
        EXPECT_EQ(s.find("secret"), std::string::npos);
        EXPECT_EQ(s.find("pw@"), std::string::npos);
        EXPECT_EQ(Unprotect(Value(s, "SpamSmptpAuthPass")), "secret") << "pass " << pass;
        EXPECT_EQ(Unprotect(Value(s, "HttpProxy")), "user:pw@proxy.test:8080") << "pass " << pass;
        EXPECT_EQ(in.Log().find("secret"), std::string::npos);
        EXPECT_EQ(in.Log().find("pw@"), std::string::npos);
        // The next start must find a counter to reset again.
        std::string again = s;
        size_t p = again.find("ResetCounter=0");
        again.replace(p, 14, "ResetCounter=1");
        WriteFile(in.Data + "\\vorlithane.ini", again);
    }
}

TEST(Startup, SecondCopyEndsAndBringsFirstForward)
{
    MAINWINDOWLOCK lock;
    INSTALL in("second");
    RUN first;
    ASSERT_TRUE(first.Start(in, "/MIN"));
    HWND w = first.Window(kClass);
    ASSERT_NE(w, (HWND)NULL);
    for (int t = 0; t < 100 && !IsIconic(w); t++)
        Sleep(50);
    EXPECT_TRUE(IsIconic(w));

    RUN second;
    ASSERT_TRUE(second.Start(in, ""));
    EXPECT_EQ(second.Wait(15000), 0u);
    for (int t = 0; t < 100 && IsIconic(w); t++)
        Sleep(50);
    EXPECT_FALSE(IsIconic(w));
    EXPECT_TRUE(IsWindowVisible(w));

    // With main.cpp in the program folder a second copy starts.
    WriteFile(in.Prog + "\\main.cpp", "");
    RUN third;
    ASSERT_TRUE(third.Start(in, ""));
    EXPECT_NE(third.Window(kClass), (HWND)NULL);
    EXPECT_EQ(third.Exit(), 0u);
    EXPECT_EQ(first.Exit(), 0u);
}

namespace
{
    // Waits until the program's log holds text.
    bool LogHas(const INSTALL& in, const std::string& text, int ms = 15000)
    {
        for (int t = 0; t < ms; t += 50) {
            if (in.Log().find(text) != std::string::npos)
                return true;
            Sleep(50);
        }
        return false;
    }

    bool WaitHidden(HWND w, int ms = 10000)
    {
        for (int t = 0; t < ms && IsWindowVisible(w); t += 50)
            Sleep(50);
        return !IsWindowVisible(w);
    }
}

TEST(Startup, LogsItsStepsInOrderAndAnswersShellAndPowerMessages)
{
    MAINWINDOWLOCK lock;
    INSTALL in("steps");
    RUN run;
    ASSERT_TRUE(run.Start(in, ""));
    HWND w = run.Window(kClass);
    ASSERT_NE(w, (HWND)NULL);
    ASSERT_TRUE(LogHas(in, "APP::APP done, gFilesDir= " + in.Data));
    // Explorer restarted: the tray icon comes back about a second later.
    PostMessageA(w, RegisterWindowMessageA("TaskbarCreated"), 0, 0);
    PostMessageA(w, WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0);
    EXPECT_TRUE(LogHas(in, "APP WinProc APP_TIMER_MAKEICON\r\n"));
    EXPECT_EQ(run.Exit(), 0u);

    std::string log = in.Log();
    const char* steps[] = {"APP::APP at .1 gFilesDir= ", "APP::APP at .2 gFilesDir= ", "APP::APP at .3 gFilesDir= ",
                           "APP::APP at .4\r\n", "APP::APP at .5\r\n", "APP::APP at .6\r\n", "APP::APP at .7\r\n",
                           "APP::APP taskbarcreated= ", "APP::APP done, gFilesDir= ", "WM_TASKBARCREATED entered\r\n",
                           "APP WinProc APP_TIMER_MAKEICON this->pTaskbarIcon= ", "APP::~APP\r\n",
                           "APP::~APP hThread completed\r\n", "APP::~APP done\r\n"};
    size_t at = 0;
    for (const char* s : steps) {
        size_t p = log.find(s, at);
        EXPECT_NE(p, std::string::npos) << "missing or out of order: " << s;
        if (p != std::string::npos)
            at = p;
    }
    EXPECT_NE(log.find("APP WM_POWERBROADCAST 7"), std::string::npos);
    // The sidebar entry shown at start is the stored one, and it is stored again at the end.
    EXPECT_EQ(Value(in.Settings(), "LastSidebarId"), "2125");
    EXPECT_EQ(GetFileAttributesA((in.Prog + "\\assert.log").c_str()), INVALID_FILE_ATTRIBUTES)
        << ReadFile(in.Prog + "\\assert.log");
}

TEST(Startup, CloseHidesOrExitsAsSet)
{
    MAINWINDOWLOCK lock;
    struct
    {
        const char* settings;
        bool notice, ends;
    } cases[] = {
        {"DlgCloseMinimize=1\r\nDontShowAgainCloseMinimize=1\r\n", false, false},
        {"DlgCloseMinimize=1\r\n", true, false},
        {"DlgCloseMinimize=0\r\n", false, true},
    };
    for (const auto& c : cases) {
        INSTALL in("close");
        WriteFile(in.Data + "\\vorlithane.ini", std::string("ConnectionType=0\r\n") + c.settings);
        RUN run;
        ASSERT_TRUE(run.Start(in, ""));
        HWND w = run.Window(kClass);
        ASSERT_NE(w, (HWND)NULL);
        ASSERT_TRUE(LogHas(in, "APP::APP done"));
        PostMessageA(w, WM_SYSCOMMAND, SC_CLOSE, 0);
        if (c.ends) {
            EXPECT_EQ(run.Wait(), 0u) << c.settings;
            continue;
        }
        if (c.notice) {
            HWND box = run.Window("#32770", 10000);
            ASSERT_NE(box, (HWND)NULL) << "the notice shows";
            for (int t = 0; t < 200 && !IsWindowVisible(box); t++)
                Sleep(50);
            // Not again: tick its box, then OK.
            SendDlgItemMessageA(box, 10003, BM_CLICK, 0, 0);
            PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)GetDlgItem(box, IDOK));
        }
        EXPECT_TRUE(WaitHidden(w)) << c.settings;
        EXPECT_TRUE(IsIconic(w));
        EXPECT_EQ(WaitForSingleObject(run.pi.hProcess, 500), (DWORD)WAIT_TIMEOUT) << "it lives on in the tray";
        EXPECT_EQ(run.Exit(), 0u);
        EXPECT_EQ(Value(in.Settings(), "DontShowAgainCloseMinimize"), "1") << c.settings;
    }
}

TEST(Startup, EndOfSessionSavesOnce)
{
    MAINWINDOWLOCK lock;
    // The final save of a normal exit writes "InboxVisible" as the pane stands (none here);
    // after the session's own save, no second save may follow.
    for (bool endsession : {false, true}) {
        INSTALL in("endsession");
        WriteFile(in.Data + "\\vorlithane.ini", "ConnectionType=0\r\nInboxVisible=1\r\nSpamMovePoints=77\r\n");
        RUN run;
        ASSERT_TRUE(run.Start(in, ""));
        HWND w = run.Window(kClass);
        ASSERT_NE(w, (HWND)NULL);
        ASSERT_TRUE(LogHas(in, "APP::APP done"));
        // The pane the setting opened at start is closed again; the record keeps "1".
        PostMessageA(w, WM_COMMAND, IDM_INBOX, 0);
        PostMessageA(w, WM_COMMAND, IDM_SPAMFILTEROFF, 0);
        // An end of session that was called off changes nothing.
        DWORD_PTR result = 0;
        EXPECT_TRUE(SendMessageTimeoutA(w, WM_ENDSESSION, FALSE, 0, SMTO_NORMAL, 10000, &result));
        EXPECT_EQ(WaitForSingleObject(run.pi.hProcess, 300), (DWORD)WAIT_TIMEOUT);
        if (endsession) {
            EXPECT_TRUE(SendMessageTimeoutA(w, WM_ENDSESSION, TRUE, 0, SMTO_NORMAL, 20000, &result));
            EXPECT_EQ(run.Wait(), 0u);
        } else {
            EXPECT_EQ(run.Exit(), 0u);
        }
        std::string s = in.Settings();
        EXPECT_EQ(Value(s, "InboxVisible"), endsession ? "1" : "0");
        EXPECT_EQ(Value(s, "SpamFilterDisabled"), "1");
        EXPECT_EQ(Value(s, "SpamMovePoints"), "77");
        std::string log = in.Log();
        EXPECT_EQ(log.find("WM_ENDSESSION -> saved all and QUIT posted") != std::string::npos, endsession);
        EXPECT_NE(log.find("APP::~APP done"), std::string::npos);
    }
}

TEST(Startup, SidebarOnScreenAndARealClickSwitchesTheRightArea)
{
    MAINWINDOWLOCK lock;
    probe::INPUTLOCK input;
    INSTALL in("sidebar");
    RUN run;
    ASSERT_TRUE(run.Start(in, ""));
    HWND w = run.Window(kClass);
    ASSERT_NE(w, (HWND)NULL);
    ASSERT_TRUE(LogHas(in, "APP::APP done"));
    HWND side = GetDlgItem(w, IDW_SIDEBAR), client = GetDlgItem(w, IDW_CLIENT);
    ASSERT_NE(side, (HWND)NULL);
    ASSERT_TRUE(probe::WaitFor([&] { return IsWindowVisible(side) && IsWindowVisible(client); }));
    RECT bar, outside;
    GetClientRect(side, &bar);
    GetWindowRect(side, &outside);
    EXPECT_EQ(outside.right - outside.left, 80) << "the splitter's place at start";
    EXPECT_GE(bar.bottom, 2 * 64);

    // The accounts (first row) are chosen: blue row, grey below it.
    POINT chosen = {2, 32}, other = {2, 64 + 32}, second = {bar.right / 2, 64 + 20};
    for (POINT* p : {&chosen, &other, &second})
        ClientToScreen(side, p);
    testutil::TempDir shots("vlsideshot");
    std::string png = shots.Path("screen.png");
    std::string blue, grey;
    // Another program's window may lie over it: in front for a moment, then look again.
    for (int tries = 0; tries < 4 && (blue != "80,100,150" || grey != "128,128,128"); tries++) {
        SetWindowPos(w, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
        Sleep(300 + 500 * tries);
        ASSERT_TRUE(probe::XShotScreen(png));
        blue = probe::XPixel(png, chosen.x, chosen.y);
        grey = probe::XPixel(png, other.x, other.y);
    }
    EXPECT_EQ(blue, "80,100,150") << "the chosen row";
    EXPECT_EQ(grey, "128,128,128") << "the background";

    // A real click on the second row: the trash can takes the client window's place.
    HWND trash = NULL;
    for (int tries = 0; tries < 4 && !trash; tries++) {
        ASSERT_TRUE(probe::XClick(second.x, second.y, 1));
        probe::WaitFor([&] { return (trash = GetDlgItem(w, IDW_TRASHCAN)) != NULL && IsWindowVisible(trash); }, 3000);
    }
    ASSERT_NE(trash, (HWND)NULL);
    EXPECT_TRUE(IsWindowVisible(trash));
    EXPECT_TRUE(probe::WaitFor([&] { return !IsWindowVisible(client); }));
    RECT t, c;
    GetWindowRect(trash, &t);
    GetWindowRect(side, &c);
    EXPECT_GT(t.left, c.right - 1) << "right of the sidebar";
    SetWindowPos(w, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(run.Exit(), 0u);
    EXPECT_EQ(Value(in.Settings(), "LastSidebarId"), "2126");
}
