// The application object in this process: its window, its settings by value across threads,
// what it serves mail access, and the save at its end.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include <fstream>
#include <sstream>
#include "app/core/approot.h"
#include "app/core/appstate.h"
#include "app/core/secrets.h"
#include "app/core/settings.h"
#include "app/mail/handlehotmail.h"
#include "app/mail/handlepop.h"
#include "lib/comm/email.h"
#include "ids/appcore.h"
#include <commctrl.h>
#include "lib/core/hash.h"
#include "lib/core/osysfile.h"
#include "lib/core/progstate.h"
#include "lib/ui/winmisc.h"
#include "tests/support/testutil.h"

namespace
{
    std::string Read(const std::string& path)
    {
        std::ifstream f(path, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

    std::string Temp(const char* name)
    {
        char tmp[MAX_PATH];
        GetTempPathA(sizeof tmp, tmp);
        std::string d = std::string(tmp) + name + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(d.c_str(), NULL);
        return d;
    }

    using testutil::MAINWINDOWLOCK;

    std::string gBoxText;
    HWND gBoxOwner = (HWND)1;
    int WINAPI RecordBox(HWND owner, LPCSTR text, LPCSTR, UINT)
    {
        gBoxOwner = owner;
        gBoxText = text ? text : "";
        return IDOK;
    }

    // A data folder of the test's own, without a settings file, named as the working
    // directory in the program arguments an APP starts with.
    std::string AppDataArgs(const char* name)
    {
        std::string data = Temp(name);
        DeleteFileA((data + "\\vorlithane.ini").c_str());
        // An empty account list: without one the start runs the first-run wizard.
        testutil::WriteBytes(data + "\\accounts.ini", "");
        for (int i = 0; i < MAXPROGRAMARGS; i++)
            gProgramArgs[i] = (const char*)NULL;
        gProgramArgs[0] = "C:\\vorlithane.exe";
        gProgramArgs[1] = ("/WORKDIR:" + data).c_str();
        return data;
    }
}

TEST(App, StartsWithItsWindowAndSavesAtTheEnd)
{
    MAINWINDOWLOCK lock;
    testutil::LANGUAGELIB lang;
    std::string data = AppDataArgs("vlappdata");

    APP* app = new APP(1);
    ASSERT_NE(app->Hwnd(), (HWND)NULL);
    EXPECT_STREQ(app->GetClassName(), "HarvoVorlithaneWinClass");
    EXPECT_NE(std::string(app->GetText()).find(" 3.00d"), std::string::npos);
    EXPECT_TRUE(IsIconic(app->Hwnd())) << "started minimised";
    EXPECT_STREQ(gFilesDir, data.c_str());
    EXPECT_TRUE(FILENAME(JoinPath(gFilesDir, "trash")).IsDirectory());
    EXPECT_STREQ(app->GetSetting("UpdateThreads"), "5");

    // Threads read and write by value while the UI thread writes.
    struct ARGS { APP* app; int bad; } args = {app, 0};
    HANDLE t = CreateThread(NULL, 0, [](LPVOID p) WINAPI -> DWORD {
        ARGS* a = (ARGS*)p;
        for (int i = 0; i < 3000; i++) {
            STRING v = a->app->GetSetting("SpamCopUrl");
            if (v.Length() != 0 && v.Length() != 40 && v.Length() != 3)
                a->bad++;
        }
        return 0;
    }, &args, 0, NULL);
    for (int i = 0; i < 3000; i++)
        app->SetSetting("SpamCopUrl", i % 2 ? STRING("http://report.example.test/path/abcdefgh") : STRING("x=y"));
    WaitForSingleObject(t, 30000);
    CloseHandle(t);
    EXPECT_EQ(args.bad, 0);

    app->SetSetting("SpamMovePoints", "123");
    SendMessageA(app->Hwnd(), WM_COMMAND, IDM_EXIT, 0);
    // The work thread sees the stop within its next pass and posts WM_QUIT.
    MSG msg;
    bool quit = false;
    for (int waited = 0; waited < 10000 && !quit; waited += 50) {
        quit = PeekMessageA(&msg, NULL, WM_QUIT, WM_QUIT, PM_REMOVE);
        if (!quit)
            Sleep(50);
    }
    EXPECT_TRUE(quit) << "the exit command ends the loop";
    EXPECT_EQ(app->bStop, 1);
    delete app;
    std::string text = Read(data + "\\vorlithane.ini");
    EXPECT_NE(text.find("SpamMovePoints=123\r\n"), std::string::npos);
    EXPECT_NE(text.find("UpdateThreads=5\r\n"), std::string::npos);
    EXPECT_EQ(FindWindowA("HarvoVorlithaneWinClass", NULL), (HWND)NULL);
    testutil::RemoveTree(data);
    gFilesDir = ".";
}

// What mail access sees of the application object: settings by value, the account row's
// status text written from a worker thread, the cancel flag, and the builder's forwarders.
TEST(App, ServesMailAccess)
{
    MAINWINDOWLOCK lock;
    testutil::LANGUAGELIB lang;
    std::string data = AppDataArgs("vlappmail");

    APP* app = new APP(1);
    MAILSERVICES* mail = app;
    // Mail sent to an address without a domain greets with this machine's name.
    char host[256] = "";
    DWORD hostLen = sizeof host;
    ASSERT_TRUE(GetComputerNameExA(ComputerNameDnsHostname, host, &hostLen));
    std::string greeting = (const char*)EMAIL::GetFallbackDomain();
    EXPECT_EQ(_strnicmp(greeting.c_str(), host, strlen(host)), 0) << greeting << " / " << host;
    EXPECT_NE(greeting, "localhost");
    EXPECT_STREQ(mail->GetSetting("PopNoCramDomains"), POP_NOCRAM_DEFAULT);
    EXPECT_STREQ(mail->GetSetting("WebMailEntryHost"), WEBMAIL_ENTRYHOST_DEFAULT);
    EXPECT_EQ(mail->GetSettingInt("UpdateThreads"), 5);
    STRING copy = mail->GetSetting("WebMailServiceName");
    app->SetSetting("WebMailServiceName", "mail.other.test");
    EXPECT_STREQ(copy, WEBMAIL_SERVICENAME_DEFAULT) << "a copy, not the record's own text";
    EXPECT_STREQ(mail->GetSetting("WebMailServiceName"), "mail.other.test");
    EXPECT_EQ(mail->CancelRequested(), 0);
    app->bCancel = 1;
    EXPECT_EQ(mail->CancelRequested(), 1);
    app->bCancel = 0;

    // Mail access's error box is the application's, without an owner window.
    MESSAGEBOXPROC before = gMessageBoxProc;
    gMessageBoxProc = RecordBox;
    mail->ShowError("Mailbox locked");
    gMessageBoxProc = before;
    EXPECT_EQ(gBoxText, "Mailbox locked");
    EXPECT_EQ(gBoxOwner, (HWND)NULL);

    // No list yet: nothing happens. Then a row with the handle 77, written from a worker
    // while this thread keeps dispatching; a handle without a row changes nothing.
    mail->ShowAccountStatus(77, "no list");
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    HWND list = CreateWindowExA(0, WC_LISTVIEWA, "", WS_CHILD | LVS_REPORT, 0, 0, 300, 100,
                                app->Hwnd(), NULL, GetModuleHandleA(NULL), NULL);
    ASSERT_NE(list, (HWND)NULL);
    for (int c = 0; c < 2; c++) {
        LVCOLUMNA col = {};
        col.mask = LVCF_WIDTH;
        col.cx = 100;
        SendMessageA(list, LVM_INSERTCOLUMNA, c, (LPARAM)&col);
    }
    const char* names[] = {"first", "second"};
    for (int r = 0; r < 2; r++) {
        LVITEMA item = {};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = r;
        item.pszText = (LPSTR)names[r];
        item.lParam = 76 + r;
        SendMessageA(list, LVM_INSERTITEMA, 0, (LPARAM)&item);
    }
    app->hAccountList = list;
    HANDLE t = CreateThread(NULL, 0, [](LPVOID p) WINAPI -> DWORD {
        MAILSERVICES* m = (APP*)p;
        m->ShowAccountStatus(77, "Checking 2/5");
        m->ShowAccountStatus(78, "nobody");
        return 0;
    }, app, 0, NULL);
    EXPECT_EQ(WINDOWS::WinWaitForSingleObject(t), 1);
    CloseHandle(t);
    auto textOf = [&](int handle, int column) {
        LVFINDINFOA find = {};
        find.flags = LVFI_PARAM;
        find.lParam = handle;
        int row = (int)SendMessageA(list, LVM_FINDITEMA, (WPARAM)-1, (LPARAM)&find);
        char buf[64] = "";
        LVITEMA item = {};
        item.iSubItem = column;
        item.pszText = buf;
        item.cchTextMax = sizeof buf;
        SendMessageA(list, LVM_GETITEMTEXTA, row, (LPARAM)&item);
        return std::string(buf);
    };
    EXPECT_EQ(textOf(77, 1), "Checking 2/5");
    EXPECT_EQ(textOf(77, 0), "second");
    EXPECT_EQ(textOf(76, 1), "");
    app->hAccountList = NULL;
    DestroyWindow(list);

    // The forwarders reach the builder.
    STRING value("\"Doe, John\" <john@x.test>"), address;
    APP::SplitAddress(value, address);
    EXPECT_STREQ(value, "Doe, John");
    EXPECT_STREQ(address, "john@x.test");
    STRING subject("Re: =?ISO-8859-1?Q?caf=E9?= now");
    APP::DecodeHeaderCharset(subject);
    EXPECT_STREQ(subject, "Re: caf\xE9 now");
    STRING date, time;
    EXPECT_EQ(APP::ParseMailDate(STRING("Mon, 5 May 2003 10:20:30 +0200"), date, time, NULL), 1);
    EXPECT_STREQ(date, "2003-05-05");
    EXPECT_STREQ(time, "10:20");
    HASH account, item;
    account["Name"] = "Home";
    account["Email"] = "me@home.test";
    STRING header("Subject: hi\nFrom: a@x.test\n\n");
    STRING record = STRING("X-Size: 10\nX-Message-Id: 1\nX-Transport: ") + header.Escape("") + "\n";
    EXPECT_EQ(APP::MakeMailItem(account, record, STRING("body\n"), item), 1);
    EXPECT_STREQ(item["Subject"], "hi");
    EXPECT_STREQ(item["Account"], "Home");
    EXPECT_STREQ(item["Body"], "body\n");

    delete app;
    testutil::RemoveTree(data);
    gFilesDir = ".";
}

// The spam engine through the application object: its data folder and settings, the token
// made at the start, the rule load and the reasons with "SpamMinWords".
TEST(App, ServesTheSpamEngine)
{
    MAINWINDOWLOCK lock;
    testutil::LANGUAGELIB lang;
    std::string data = AppDataArgs("vlappspam");
    {
        std::ofstream rules(data + "\\userdef.dat", std::ios::binary);
        rules << "B|10|rulefromfile\n";
    }

    APP* app = new APP(1);
    // Only the rule file of this test: the lists seeded at the start go.
    for (const char* seeded : {"spamdef.dat", "goodwords.ini", "badwords.ini", "friends.ini",
                               "spamsenders.ini"})
        DeleteFileA((data + "\\" + seeded).c_str());
    SPAMSERVICES* spam = app;
    EXPECT_STREQ(spam->DataFolder(), gFilesDir);
    std::string token = testutil::S(app->GetSetting("SpamMarkerToken"));
    EXPECT_EQ(token.size(), 32u);
    app->SpamRules.WordLogPath = (data + "\\spamwords.log").c_str();
    EXPECT_EQ(app->LoadSpamdef(), 3);
    EXPECT_EQ(testutil::S(app->SpamRules.Words.Slots[0].Word), "X-Trevisk: " + token);
    EXPECT_EQ(testutil::S(app->SpamRules.Words.Slots[2].Word), "rulefromfile");
    EXPECT_STREQ(app->GetSetting("SpamDoWab"), "0");

    HASHLIST reasons;
    APP::AddSpamReason(reasons, "line", 7, 300, 2, "'w'", NULL, "x");
    EXPECT_EQ(app->ReasonSummary(reasons).NoSpam, 1);
    app->SetSetting("SpamMinWords", "2");
    EXPECT_EQ(app->ReasonSummary(reasons).NoSpam, 0);
    delete app;
}
