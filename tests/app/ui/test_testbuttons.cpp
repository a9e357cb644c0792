// The test and tool buttons of the settings dialogs against the real peers on loopback:
// Dovecot's POP3 and IMAP4 for the connection and login tests and the folder list, the SMTP
// server for its test. The pages are the dialogs' own templates, made hidden; the boxes are
// recorded, not shown.
#include "tests/support/peersock.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include <vector>
#include "app/core/approot.h"
#include "app/ui/testbuttons.h"
#include "app/ui/toolbuttons.h"
#include "ids/accounts.h"
#include "ids/options.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include "lib/ui/datadialogs.h"
#include "lib/ui/windows.h"
#include "tests/probe/probe.h"
#include "tests/support/apptest.h"
#include "tests/support/testutil.h"

namespace
{
    std::string Port(const char* var)
    {
        return testutil::Env(var);
    }
    // Reads from the module gLangModule names at the moment of the call, so the tests call it
    // while a PAGE with its LANGUAGELIB is alive.
    std::string Text(int id)
    {
        return (const char*)OSYS::GetStringFromResource(id, gLangModule);
    }
    // The result text as the box should show it, with the seven characters of "$SERVER" replaced
    // by the server as typed. A text without that placeholder would make replace throw, as find
    // then gives npos.
    std::string Answered(const std::string& server)
    {
        std::string t = Text(IDS_TESTRESULT);
        return t.replace(t.find("$SERVER"), 7, server);
    }

    // A hidden page of the given template with server, user and password typed in.
    struct PAGE
    {
        // The order of these members matters: they are built from top to bottom and destroyed in
        // reverse. The language module is there before the dialog is made, and D takes its parent
        // window from Host.
        testutil::LANGUAGELIB Language;
        WINDOW Host;        // the hidden frame the page lies in
        DATADIALOG D;
        PAGE(int id, const std::string& server, const char* user = "", const char* password = "", int type = -1)
            : Host(WS_POPUP, "", 0, 0, 100, 100, NULL, 0), D(id, Host.Hwnd())
        {
            SetDlgItemTextA(D.Hwnd(), 201, server.c_str());
            // Templates differ in the fields they have, so user, password and account type are
            // filled in only where the control exists.
            if (GetDlgItem(D.Hwnd(), 202))
                SetDlgItemTextA(D.Hwnd(), 202, user);
            if (GetDlgItem(D.Hwnd(), 203))
                SetDlgItemTextA(D.Hwnd(), 203, password);
            if (HWND types = GetDlgItem(D.Hwnd(), IDC_ACCOUNTTYPE)) {
                // The position in this list is the type number the cases use: 1 is POP3, 2 is
                // IMAP4, 4 is Portal. The default type -1 leaves nothing selected.
                for (const char* t : {"MAPI", "POP3", "IMAP4", "Web mail", "Portal"})
                    SendMessageA(types, CB_ADDSTRING, 0, (LPARAM)t);
                SendMessageA(types, CB_SETCURSEL, type, 0);
            }
        }
    };

    struct TESTBUTTONS : ::testing::Test
    {
        void SetUp() override
        {
            NEED_PEER("VL_POP3_PORT");
            NEED_PEER("VL_IMAP_PORT");
        }
        std::string Pop3() { return "127.0.0.1:" + Port("VL_POP3_PORT"); }
        std::string Imap() { return "127.0.0.1:" + Port("VL_IMAP_PORT"); }
    };
}

TEST_F(TESTBUTTONS, LoginAndConnectionTestsShowWhatTheServerAnswered)
{
    // The password is a b"c\d{e}%f*g (h) once the C escapes are resolved. It holds characters that
    // IMAP4 does not allow in an unquoted argument, so the login succeeds only if the command
    // quotes and escapes it.
    const char* special = "a b\"c\\d{e}%f*g (h)";
    struct CASE
    {
        const char* What;
        // Type is the index in the combo box PAGE fills, -1 where the page has no choice. Mode 1
        // logs in with user and password; mode 0 only connects, so those rows expect the server's
        // greeting.
        int Page, Type, Mode;
        std::string Server;
        const char* User;
        const char* Password;
        const char* Reply;      // the start of the reply after the result text
    } cases[] = {
        {"POP3 login", IDD_ACCOUNTSERVER, 1, 1, Pop3(), " u62 ", " pw62 ", "+OK Logged in"},
        {"POP3 user refused", IDD_ACCOUNTSERVER, 1, 1, Pop3(), "", "pw62", "-ERR"},
        {"POP3 wrong password", IDD_ACCOUNTSERVER, 1, 1, Pop3(), "u62", "nope", "-ERR"},
        {"IMAP4 login, special password", IDD_ACCOUNTSERVER, 2, 1, Imap(), "sp.u63@vl.test", special, "TEST OK"},
        {"IMAP4 plain user", IDD_ACCOUNTSERVER, 2, 1, Imap(), "u62", "pw62", "TEST OK"},
        {"IMAP4 wrong password", IDD_ACCOUNTSERVER, 2, 1, Imap(), "u62", "pw6", "TEST NO"},
        {"IMAP4 connection", IDD_ACCOUNTSERVER, 2, 0, Imap(), "", "", "* OK"},
        {"POP3 connection", IDD_ACCOUNTSERVER, 1, 0, Pop3(), "", "", "+OK"},
        {"proxy page is POP3", IDD_PROXYACCOUNT, -1, 0, Pop3(), "", "", "+OK"},
        {"portal entry is POP3", IDD_ACCOUNTSERVER, 4, 1, Pop3(), "u62", "pw62", "+OK Logged in"},
    };
    for (const CASE& c : cases) {
        testutil::BOXRECORDER boxes;
        PAGE page(c.Page, c.Server, c.User, c.Password, c.Type);
        // The third argument must come back unchanged; the outcome of the test is seen only in the
        // recorded box.
        STRING kept = TestLogin(c.Mode, page.D.Hwnd(), STRING("work"));
        EXPECT_STREQ(kept, "work") << c.What;
        ASSERT_EQ(boxes.Boxes.size(), 1u) << c.What;
        const std::string& text = boxes.Boxes[0].Text;
        std::string head = Answered(c.Server);
        // This must hold before the next line cuts the text at head.size(), since substr throws
        // when it starts beyond the end.
        ASSERT_EQ(text.substr(0, head.size()), head) << c.What;
        // Only as many characters as Reply has are compared, so the rest of the server's line may
        // vary.
        EXPECT_EQ(text.substr(head.size(), strlen(c.Reply)), c.Reply) << c.What << ": " << text;
        EXPECT_EQ(text.find("pw62"), std::string::npos) << "never the password";
        EXPECT_EQ(boxes.Boxes[0].Caption, Text(10001));
        // The mask leaves only the icon bits of the style. A refused login also carries the
        // information icon, because the server did answer.
        EXPECT_EQ(boxes.Boxes[0].Style & MB_ICONMASK, (UINT)MB_ICONINFORMATION) << c.What;
    }
}

TEST_F(TESTBUTTONS, ImapLoginQuotesWhatIsNotLettersAndDigits)
{
    EXPECT_STREQ(ImapTestLoginCommand("u62", "pw62"), "TEST LOGIN u62 pw62");
    // A dot or a space is enough to put an argument in quotes.
    EXPECT_STREQ(ImapTestLoginCommand("a.b", "x y"), "TEST LOGIN \"a.b\" \"x y\"");
    // Inside the quotes only the quote and the backslash get a backslash in front: q"b\s{3}%*
    // becomes "q\"b\\s{3}%*", with braces, percent and star left alone.
    EXPECT_STREQ(ImapTestLoginCommand("me@x", "q\"b\\s{3}%*"), "TEST LOGIN \"me@x\" \"q\\\"b\\\\s{3}%*\"");
    // An empty argument has to appear as a pair of quotes, or the command would be an argument
    // short.
    EXPECT_STREQ(ImapTestLoginCommand("", ""), "TEST LOGIN \"\" \"\"");
}

TEST_F(TESTBUTTONS, EmptyServerDoesNothingAndARefusedOneSaysSo)
{
    testutil::StartSockets();
    std::string refused = "127.0.0.1:" + std::to_string(testutil::RefusedPort());
    {
        testutil::BOXRECORDER boxes;
        PAGE page(IDD_ACCOUNTSERVER, "", "u62", "pw62", 1);
        TestLogin(1, page.D.Hwnd(), STRING(""));
        // 201 is the id of the field PAGE typed the server into; TestSmtp reads the server from
        // there.
        TestSmtp(201, page.D.Hwnd(), STRING(""));
        EXPECT_TRUE(boxes.Boxes.empty());
    }
    {
        testutil::BOXRECORDER boxes;
        PAGE page(IDD_ACCOUNTSERVER, refused, "u62", "pw62", 1);
        TestLogin(1, page.D.Hwnd(), STRING(""));
        TestSmtp(201, page.D.Hwnd(), STRING(""));
        // The boxes are in the order of the calls: index 0 is from TestLogin, index 1 from
        // TestSmtp.
        ASSERT_EQ(boxes.Boxes.size(), 2u);
        EXPECT_NE(boxes.Boxes[0].Text.find(refused), std::string::npos) << boxes.Boxes[0].Text;
        // A "$" left in the text would mean a placeholder that was not filled in.
        EXPECT_EQ(boxes.Boxes[0].Text.find("$"), std::string::npos) << boxes.Boxes[0].Text;
        EXPECT_EQ(boxes.Boxes[0].Style & MB_ICONMASK, (UINT)MB_ICONERROR);
        std::string smtp = Text(IDS_SMTPNOCONNECT);
        // Compared only up to "$ERROR", because what replaces it depends on the failure.
        EXPECT_EQ(boxes.Boxes[1].Text.substr(0, smtp.find("$ERROR")), smtp.substr(0, smtp.find("$ERROR")));
        EXPECT_EQ(boxes.Boxes[1].Text.find("$"), std::string::npos) << boxes.Boxes[1].Text;
    }
}

TEST_F(TESTBUTTONS, SmtpTestShowsTheGreeting)
{
    NEED_PEER("VL_SMTP_PORT");
    testutil::BOXRECORDER boxes;
    std::string server = "127.0.0.1:" + Port("VL_SMTP_PORT");
    PAGE page(IDD_PROXYACCOUNT, server);
    TestSmtp(201, page.D.Hwnd(), STRING(""));
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    std::string head = Answered(server);
    // The 4 is the length of "220 ", the reply code that follows the result text.
    EXPECT_EQ(boxes.Boxes[0].Text.substr(0, head.size() + 4), head + "220 ") << boxes.Boxes[0].Text;
}

// Only an SMTP server's "220" passes the SMTP test; a POP3 or IMAP4 server's greeting is
// shown in an error box that says it is no SMTP answer.
TEST_F(TESTBUTTONS, SmtpTestPassesOnlyAnSmtpGreeting)
{
    NEED_PEER("VL_SMTP_PORT");
    std::string smtp = "127.0.0.1:" + Port("VL_SMTP_PORT");
    struct CASE
    {
        std::string Server;
        // The resource id of the text before the reply. Both texts used here contain "$SERVER",
        // which is filled in below before comparing.
        int Head;
        UINT Icon;
        const char* Reply;
    } cases[] = {
        {smtp, IDS_TESTRESULT, MB_ICONINFORMATION, "220 "},
        {Pop3(), IDS_SMTPNOGREETING, MB_ICONERROR, "+OK"},
        {Imap(), IDS_SMTPNOGREETING, MB_ICONERROR, "* OK"},
    };
    for (const CASE& c : cases) {
        testutil::BOXRECORDER boxes;
        PAGE page(IDD_PROXYACCOUNT, c.Server);
        TestSmtp(201, page.D.Hwnd(), STRING(""));
        ASSERT_EQ(boxes.Boxes.size(), 1u) << c.Server;
        std::string head = Text(c.Head);
        head.replace(head.find("$SERVER"), 7, c.Server);
        const std::string& text = boxes.Boxes[0].Text;
        EXPECT_EQ(text.substr(0, head.size() + strlen(c.Reply)), head + c.Reply) << text;
        EXPECT_EQ(boxes.Boxes[0].Style & MB_ICONMASK, c.Icon) << text;
    }
}

TEST_F(TESTBUTTONS, FolderListComesInBoxesOfTwentyLines)
{
    // u61 holds INBOX, Spam, Trash and 42 folders of its own: 45.
    testutil::StartSockets();
    SOCKET s = testutil::ConnectLocal(atoi(Port("VL_IMAP_PORT").c_str()), 5000);
    ASSERT_NE(s, INVALID_SOCKET);
    std::string line;
    // The server speaks first: its greeting is read before the login is sent.
    testutil::RecvLine(s, line);
    testutil::SendAll(s, "a LOGIN u61 pw61\r\n");
    // Reads on to the reply tagged "a"; rfind with position 0 matches only at the start of the
    // line. The untagged lines before it are dropped, and a failed read ends the loop too.
    while (testutil::RecvLine(s, line) && line.rfind("a ", 0) != 0) {
    }
    for (int i = 1; i <= 42; i++) {
        char cmd[64];
        wsprintfA(cmd, "c%d CREATE f%02d\r\n", i, i);
        testutil::SendAll(s, cmd);
        // The space after the number belongs to the tag, so that "c1 " does not match a reply to
        // c12. Whether the reply is OK or NO is not looked at, so folders left by an earlier run
        // do no harm.
        std::string tag = std::string("c") + std::to_string(i) + " ";
        while (testutil::RecvLine(s, line) && line.rfind(tag, 0) != 0) {
        }
    }
    testutil::SendAll(s, "z LOGOUT\r\n");
    closesocket(s);

    testutil::APPFOLDERS folders("vlfolders");
    APP* app = folders.Start(1);
    ASSERT_TRUE(app);
    app->SetSetting("ConnectionType", "0");     // a permanent connection: online
    struct CASE
    {
        const char* User;
        const char* Password;
        // The number of entries is also the number of boxes expected. With 45 folders the first
        // box holds INBOX, Spam, Trash and f01 to f17, the second f18 to f37, and the third f38 to
        // f42.
        std::vector<std::string> Starts;    // each box's first line
    } cases[] = {
        {"u61", "pw61", {"INBOX\r\n", "f18\r\n", "f38\r\n"}},
        {"u61", "wrong", {"-ERR"}},
        {"", "pw61", {"No connection\r\n"}},
        {" u61\t", " pw61 ", {"INBOX\r\n", "f18\r\n", "f38\r\n"}},     // read as the login test reads them
        {"u61", "pw61", {"No connection\r\n"}},     // offline
    };
    for (const CASE& c : cases) {
        // c must be a reference for this address comparison to match. The offline setting stays in
        // force once made, so this case has to be the last.
        if (&c == &cases[4])
            app->SetSetting("ConnectionType", "-1");
        testutil::BOXRECORDER boxes;
        PAGE page(IDD_ACCOUNTSERVER, Imap(), c.User, c.Password, 2);
        char ref[32];
        // The command gets the application object as text, its address in eight hexadecimal
        // digits.
        wsprintfA(ref, "%08x", (unsigned)(UINT_PTR)app);
        APP::PushFnctImapFolderList((int)(INT_PTR)page.D.Hwnd(), page.D.Hwnd(), STRING(ref));
        // Fatal when it differs, because the loop below indexes the boxes by the expected count.
        ASSERT_EQ(boxes.Boxes.size(), c.Starts.size())
            << c.User << " " << c.Password << ": " << (boxes.Boxes.empty() ? "" : boxes.Boxes[0].Text);
        for (size_t i = 0; i < c.Starts.size(); i++)
            EXPECT_EQ(boxes.Boxes[i].Text.substr(0, c.Starts[i].size()), c.Starts[i]) << i;
        if (c.Starts.size() == 3) {
            // Counts the line ends, stepping over both characters of each one found.
            auto lines = [](const std::string& t) {
                int n = 0;
                for (size_t p = t.find("\r\n"); p != std::string::npos; p = t.find("\r\n", p + 2))
                    n++;
                return n;
            };
            // Each of the 20 folder lines ends with a line end, and the mark "\r\n..." adds one
            // more, which makes 21.
            EXPECT_EQ(lines(boxes.Boxes[0].Text), 21) << "20 lines and the mark";
            EXPECT_EQ(boxes.Boxes[0].Text.substr(boxes.Boxes[0].Text.size() - 5), "\r\n...");
            EXPECT_EQ(boxes.Boxes[1].Text.substr(boxes.Boxes[1].Text.size() - 5), "\r\n...");
            // The last box has the remaining five folders, f38 to f42, and no mark after them.
            EXPECT_EQ(lines(boxes.Boxes[2].Text), 5);
            EXPECT_EQ(boxes.Boxes[2].Text.substr(boxes.Boxes[2].Text.size() - 5), "f42\r\n");
        }
    }
    folders.Stop();
}

namespace
{
    // Carries the search text into the window enumeration and the matches out of it, through the
    // callback's LPARAM.
    struct TITLEFIND
    {
        std::string Part;
        std::vector<HWND> Found;
    };
    BOOL CALLBACK CollectTitled(HWND h, LPARAM p)
    {
        TITLEFIND* f = (TITLEFIND*)p;
        char title[512] = "";
        GetWindowTextA(h, title, sizeof title);
        if (IsWindowVisible(h) && std::string(title).find(f->Part) != std::string::npos)
            f->Found.push_back(h);
        // TRUE keeps the enumeration going, so that a second matching window is found as well.
        return TRUE;
    }
    // The visible top-level windows whose caption holds part.
    std::vector<HWND> WindowsTitled(const std::string& part)
    {
        TITLEFIND f{part, {}};
        // EnumWindows returns only after the last callback, so a local f can be passed by address.
        EnumWindows(CollectTitled, (LPARAM)&f);
        return f.Found;
    }
}

TEST(ToolButtons, NotepadAsksFirstUnlessItIsTheUserRuleFile)
{
    probe::INPUTLOCK lock;      // Notepad takes the focus
    testutil::TempDir dir("vlnotepad");
    // The process id makes the name differ from that of another test process running now, as the
    // Notepad window is found by this name in its caption.
    std::string name = "rules" + std::to_string(GetCurrentProcessId()) + ".txt";
    std::string path = dir.Path(name.c_str());
    // The file must exist, or Notepad would ask whether to create it. The handle is closed again
    // before Notepad opens the file.
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    CloseHandle(f);
    PAGE page(IDD_ACCOUNTGENERAL, "");
    SetDlgItemTextA(page.D.Hwnd(), 201, path.c_str());
    SetDlgItemTextA(page.D.Hwnd(), 205, path.c_str());
    {
        // The recorder answers No, so this first call must not start Notepad.
        testutil::BOXRECORDER boxes(IDNO);
        PushFnctNotepad(201, page.D.Hwnd(), STRING(""));
        ASSERT_EQ(boxes.Boxes.size(), 1u);
        EXPECT_EQ(boxes.Boxes[0].Text, Text(IDS_EDITRULESQUESTION));
    }
    {
        testutil::BOXRECORDER boxes(IDNO);
        PushFnctNotepad(205, page.D.Hwnd(), STRING(""));
        EXPECT_TRUE(boxes.Boxes.empty()) << "the user rule file opens without a question";
    }
    // Only the second one started Notepad (the first would have shown first).
    EXPECT_TRUE(probe::WaitFor([&] { return !WindowsTitled(name).empty(); }, 20000));
    std::vector<HWND> shown = WindowsTitled(name);
    EXPECT_EQ(shown.size(), 1u);
    for (HWND h : shown) {
        // The close is only posted, so the wait below is needed to see the window really gone
        // before the test ends.
        PostMessageA(h, WM_CLOSE, 0, 0);
        probe::WaitGone(h, 10000);
    }
}

TEST(ToolButtons, ChangeDataDirOpensTheDataFolderDialogOfTheApplication)
{
    probe::INPUTLOCK lock;
    testutil::APPFOLDERS folders("vldatadir");
    APP* app = folders.Start(1);
    ASSERT_TRUE(app);
    PAGE page(IDD_ACCOUNTGENERAL, "");
    char ref[32];
    wsprintfA(ref, "%08x", (unsigned)(UINT_PTR)app);
    HWND dialog = NULL, owner = NULL;
    {
        // The driver is set up before the command is called, because its click on Cancel is what
        // ends the dialog. While the dialog is not there yet, it returns without doing anything.
        probe::DRIVER drive([&] {
            dialog = probe::FindOwn("Data Folder", "#32770");
            if (!dialog)
                return;
            // The owner has to be read before the click, as the window is gone afterwards.
            owner = GetWindow(dialog, GW_OWNER);
            probe::Click(dialog, IDCANCEL);
        }, &dialog);
        // After Cancel the string passed in comes back unchanged.
        STRING kept = PushFnctChangeDataDir(0, page.D.Hwnd(), STRING(ref));
        EXPECT_STREQ(kept, ref);
    }
    ASSERT_NE(dialog, (HWND)NULL);
    EXPECT_EQ(owner, page.Host.Hwnd()) << "owned by the page's frame";
    folders.Stop();
}
