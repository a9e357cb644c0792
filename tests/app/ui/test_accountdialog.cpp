// The account and proxy-account dialogs on an application object in this process, driven from
// a thread of the test as a user would: the values the pages show, the rules that follow the
// account type, the write-back by type after OK, Cancel, the busy account, and the menu
// commands that add and edit accounts (accounts.ini read back, the proxy's listener moved).
#include "tests/support/peersock.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include "app/core/approot.h"
#include "ids/accounts.h"
#include "ids/appcore.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include "lib/ui/wincomcontrols.h"
#include "tests/probe/probe.h"
#include "tests/support/apptest.h"
#include "tests/support/testutil.h"

namespace
{
    using testutil::Field;

    // Expected texts come from the string resources of gLangModule, so rewording a resource needs
    // no change in the tests.
    std::string Text(int id)
    {
        return (const char*)OSYS::GetStringFromResource(id, gLangModule);
    }

    // The page of the dialog that holds control id.
    HWND PageWith(HWND frame, int id)
    {
        // Only direct children of the frame are looked at, and the first child dialog holding the
        // id wins. Ids repeat between pages (201 to 203 are on both General and Server, 103 on
        // both Server and Spam), so callers must pass an id that only the wanted page has: 205,
        // IDC_ACCOUNTTYPE or 249.
        for (HWND h = GetWindow(frame, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT))
            if (probe::ClassOf(h) == "#32770" && GetDlgItem(h, id))
                return h;
        return NULL;
    }

    // The control's own visible style (its page may be the one not on show).
    bool Shown(HWND page, int id)
    {
        // IsWindowVisible would also be false whenever the page around the control is hidden, so
        // the style bit of the control itself is read.
        return (GetWindowLongA(GetDlgItem(page, id), GWL_STYLE) & WS_VISIBLE) != 0;
    }

    // Chooses entry n of the type list as the user does (the selection and its notification).
    void ChooseType(HWND page, int n)
    {
        // CB_SETCURSEL does not raise CBN_SELCHANGE, so the page would not learn of the choice
        // without the second message. Both are sent, not posted: the page has applied its rules by
        // the time this returns, and callers may read the enabled states at once.
        HWND list = GetDlgItem(page, IDC_ACCOUNTTYPE);
        SendMessageA(list, CB_SETCURSEL, n, 0);
        SendMessageA(page, WM_COMMAND, MAKEWPARAM(IDC_ACCOUNTTYPE, CBN_SELCHANGE), (LPARAM)list);
    }

    // The dialog with that caption once its pages are loaded (the General page's name is shown).
    HWND Dialog(const char* caption, int loadedPageId, int loadedId, const std::string& loaded)
    {
        HWND d = probe::FindOwn(caption, "#32770");
        // PageWith runs again at each poll because the page may not exist yet when the frame is
        // found. The result of the wait is not used: after 5 seconds the dialog is returned as it
        // stands and the checks of the test decide.
        if (d)
            probe::WaitFor([&] { return probe::ItemText(PageWith(d, loadedPageId), loadedId) == loaded; }, 5000);
        return d;
    }

    // Command blocks for as long as a dialog opened by the command is up, so a test sets up its
    // DRIVER first, sends the command on its own thread and checks the account afterwards.
    struct ACCOUNTDIALOG : ::testing::Test
    {
        testutil::APPFOLDERS Folders{"vlacctdlg"};
        probe::INPUTLOCK Input;         // the dialogs take the focus
        APP* App = NULL;
        void SetUp() override { App = Folders.Start(1); }
        int Command(int id) { return (int)SendMessageA(App->Hwnd(), WM_COMMAND, id, 0); }
        std::string Pop3() { return "127.0.0.1:" + testutil::Env("VL_POP3_PORT"); }
        // Needs at least one account in the list: with none the index would be -1.
        HASH* Last() { return App->AccountList.ppItems[App->AccountList.NumItems() - 1]; }
        // Returns the raw bytes of the file. A missing file gives an empty string, on which a
        // check that some text is absent would pass, so pair such a check with one for text that
        // must be there.
        std::string AccountsFile()
        {
            std::ifstream in(Folders.DataFile("accounts.ini"), std::ios::binary);
            std::stringstream s;
            s << in.rdbuf();
            return s.str();
        }
    };
}

// Each case starts from the same POP3 account. EditAccount runs the dialog on this thread while
// the driver thread changes the pages and presses OK or Cancel; then the fields of the account are
// compared with the row of the table.
TEST_F(ACCOUNTDIALOG, WritesBackByTypeAndFollowsTheTypeOnThePages)
{
    struct CASE
    {
        const char* What;
        // Passed on to EditAccount, and also decides which caption the driver looks for.
        int IsNew;
        // Runs on the driver thread while the dialog is open. It must not close the dialog itself,
        // as the click on Confirm follows it.
        std::function<void(HWND frame, HWND general, HWND server, HWND spam)> Drive;
        int Confirm;                    // IDOK or IDCANCEL
        // The account holds seconds while the General page splits them into minutes (202) and
        // seconds (203): 10 and 30 are stored as 630.
        const char* TimingCyclic;
        const char* Type;
        // Server and user joined by a bar, which the Server page shows as two fields.
        const char* Source;
        const char* Password;
        // How many message boxes the case must raise; any other number fails it.
        int Boxes;
    };
    // Filled by the Drive functions on the driver thread and compared only after the block that
    // holds the driver has ended.
    std::string shown;
    CASE cases[] = {
        {"POP3 edited", 0,
         [&](HWND frame, HWND general, HWND server, HWND) {
             // Caption, minutes, seconds, server, user, password and the note, joined by bars. For
             // the starting account 600 seconds must show as 10 and 0, and the Source must be
             // split at its bar.
             shown = probe::Text(frame) + "|" + probe::ItemText(general, 202) + "|" + probe::ItemText(general, 203) +
                     "|" + probe::ItemText(server, 201) + "|" + probe::ItemText(server, 202) + "|" +
                     probe::ItemText(server, 203) + "|" + (Shown(server, IDC_POP3NOTE) ? "note" : "-");
             // Only the seconds change, the 10 minutes stay: 10 * 60 + 30 gives the 630 expected.
             probe::SetItemText(general, 203, "30");
             // VL_SHOTDIR keeps a screenshot of the Server page for a look.
             if (const char* keep = getenv("VL_SHOTDIR")) {
                 // Unlike TCM_SETCURSEL, this message makes the tab control notify its parent of
                 // the new tab, so the dialog can bring up the Server page.
                 SendMessageA(GetDlgItem(frame, IDC_ACCOUNTTABS), TCM_SETCURFOCUS, 1, 0);
                 probe::WaitFor([&] { return IsWindowVisible(server) != 0; }, 5000);
                 RedrawWindow(frame, NULL, NULL, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
                 probe::XShotScreen(std::string(keep) + "\\account.png");
             }
             // The blanks around the user and the password must be gone in the account: "newuser"
             // and "np".
             probe::SetItemText(server, 202, "  newuser  ");
             probe::SetItemText(server, 203, " np ");
         },
         IDOK, "630", "1", "pop.old.example|newuser", "np", 0},
        {"new web mail", 1,
         [&](HWND frame, HWND general, HWND server, HWND) {
             shown = probe::Text(frame);
             // The interval typed below is 0 minutes and 30 seconds. For this type it is raised to
             // 60 seconds, and one box tells the user so. The server part of Source becomes a
             // fixed word in place of the old server.
             ChooseType(server, 3);
             probe::SetItemText(general, 202, "0");
             probe::SetItemText(general, 203, "30");
             probe::SetItemText(server, 202, "webuser");
             probe::SetItemText(server, 203, "wp");
         },
         IDOK, "60", "3", "hotmail|webuser", "wp", 1},
        {"portal entry", 0,
         [&](HWND, HWND, HWND server, HWND) {
             // Entry 4 has no type number of its own: it is stored as type 1 with a fixed server,
             // which is why the server field is disabled. The password is not touched here and
             // must stay "oldpw".
             ChooseType(server, 4);
             shown = probe::Enabled(server, 201) ? "server usable" : "server disabled";
             probe::SetItemText(server, 202, "portaluser");
         },
         IDOK, "600", "1", "pop.mailportal.example|portaluser", "oldpw", 0},
        {"MAPI chosen, then Cancel", 0,
         [&](HWND, HWND, HWND server, HWND spam) {
             // Entry 0 must disable all seven server controls and the one on the Spam page, which
             // gives eight minus signs, and hide the note, which adds nothing to the string.
             ChooseType(server, 0);
             shown = "";
             for (int id : {201, 202, 203, 101, 102, 247, 248})
                 shown += probe::Enabled(server, id) ? "+" : "-";
             shown += probe::Enabled(spam, 250) ? "+" : "-";
             shown += Shown(server, IDC_POP3NOTE) ? "note" : "";
             // Entry 2, chosen in the same open dialog, must bring controls back: three on the
             // Server page and two on the Spam page give the five plus signs. Cancel follows, so
             // none of these choices may reach the account.
             ChooseType(server, 2);
             shown += "|";
             for (int id : {101, 103, 247})
                 shown += probe::Enabled(server, id) ? "+" : "-";
             shown += probe::Enabled(spam, 103) ? "+" : "-";
             shown += probe::Enabled(spam, 243) ? "+" : "-";
         },
         IDCANCEL, "600", "1", "pop.old.example|olduser", "oldpw", 0},
    };
    for (const CASE& c : cases) {
        // A new recorder for each case, so the count of boxes starts at zero.
        testutil::BOXRECORDER boxes;
        HASH account;
        account["Name"] = "Acct";
        account["Type"] = "1";
        account["TimingCyclic"] = "600";
        account["Source"] = "pop.old.example|olduser";
        account["Source2"] = "oldpw";
        account["DoSpamFilter"] = "1";
        // Called once the fields are filled. It also hangs a HASHLIST on the account as user data,
        // which the end of the loop has to free.
        App->InitAccount(account);
        const char* caption = c.IsNew ? "Add Account" : "Edit Account";
        HWND frame = NULL;
        int rc;
        {
            // The driver must exist before EditAccount is called, since that call does not return
            // until the dialog is closed. The inner block ends the driver before its results are
            // read.
            probe::DRIVER drive([&] {
                frame = Dialog(caption, 205, 201, "Acct");
                if (!frame)
                    return;
                c.Drive(frame, PageWith(frame, 205), PageWith(frame, IDC_ACCOUNTTYPE), PageWith(frame, 249));
                probe::Click(frame, c.Confirm);
            }, &frame);
            rc = App->EditAccount(account, c.IsNew);
        }
        ASSERT_NE(frame, (HWND)NULL) << c.What;
        EXPECT_EQ(rc, c.Confirm == IDOK) << c.What;
        EXPECT_EQ(Field(account, "TimingCyclic"), c.TimingCyclic) << c.What;
        EXPECT_EQ(Field(account, "Type"), c.Type) << c.What;
        EXPECT_EQ(Field(account, "Source"), c.Source) << c.What;
        EXPECT_EQ(Field(account, "Source2"), c.Password) << c.What;
        // The lock on the account must be released after Cancel as well as after OK.
        EXPECT_EQ(Field(account, "@Locked"), "0") << c.What;
        EXPECT_TRUE(account["Source2"].Flags & STRINGFLAG_RAW) << "kept protected: " << c.What;
        ASSERT_EQ((int)boxes.Boxes.size(), c.Boxes) << c.What;
        if (c.Boxes) {
            EXPECT_EQ(boxes.Boxes[0].Text, Text(IDS_WEBMAILINTERVAL));
        }
        // The comparison by address works because c is a reference into cases; with a copy as loop
        // variable none of these checks would run.
        if (&c == &cases[0]) {
            EXPECT_EQ(shown, "Edit Account|10|0|pop.old.example|olduser|oldpw|note");
        }
        if (&c == &cases[1]) {
            EXPECT_EQ(shown, "Add Account");
        }
        if (&c == &cases[2]) {
            EXPECT_EQ(shown, "server disabled");
        }
        if (&c == &cases[3]) {
            EXPECT_EQ(shown, "--------|+++++") << "MAPI greys the server and spam controls, IMAP4 opens the folders";
        }
        // The account lives on the stack and is in no list of the application, so its user data is
        // freed here; clearing the pointer keeps the account from holding a dangling one.
        delete (HASHLIST*)account.GetUserData();
        account.SetUserData(NULL);
    }
}

// No driver is needed: both editors must return 0 after a message box, without opening their
// dialog. If one did open, nobody would close it and the test would hang.
TEST_F(ACCOUNTDIALOG, BusyAccountIsRefused)
{
    testutil::BOXRECORDER boxes;
    HASH account;
    account["Type"] = "1";
    App->InitAccount(account);
    // Returns 1 when the state could be set. It stays set across both calls below and is taken
    // back at the end.
    ASSERT_EQ(App->SetAccountState(account, 2, 1), 1);
    EXPECT_EQ(App->EditAccount(account, 0), 0);
    // Type 5 is the proxy account, so the same busy record can be offered to the other editor.
    account.SetValue("Type", "5");
    EXPECT_EQ(App->EditProxyAccount(account, 0), 0);
    ASSERT_EQ(boxes.Boxes.size(), 2u);
    EXPECT_EQ(boxes.Boxes[0].Text, Text(IDS_EDITBUSY));
    EXPECT_EQ(boxes.Boxes[1].Text, Text(IDS_EDITBUSY));
    EXPECT_EQ(Field(account, "@Locked"), "0");
    App->SetAccountState(account, 2, 0);
    delete (HASHLIST*)account.GetUserData();
    account.SetUserData(NULL);
}

TEST_F(ACCOUNTDIALOG, NewAccountFromTheMenuIsSavedWithItsPasswordProtected)
{
    int before = App->AccountList.NumItems();
    HWND frame = NULL;
    {
        probe::DRIVER drive([&] {
            frame = probe::FindOwn("Add Account", "#32770");
            if (!frame)
                return;
            HWND general = PageWith(frame, 205), server = PageWith(frame, IDC_ACCOUNTTYPE);
            // The default interval of 10 minutes shows that the page has been loaded. Text typed
            // before that could be overwritten by the load.
            probe::WaitFor([&] { return probe::ItemText(general, 202) == "10"; }, 5000);
            probe::SetItemText(general, 201, "Menu account");
            probe::SetItemText(server, 201, "127.0.0.1:1110");
            probe::SetItemText(server, 202, "u65");
            probe::SetItemText(server, 203, "secret65");
            probe::Click(frame, IDOK);
        }, &frame);
        Command(IDM_NEWACCOUNT);
    }
    ASSERT_EQ(App->AccountList.NumItems(), before + 1);
    HASH& added = *Last();
    EXPECT_EQ(Field(added, "Name"), "Menu account");
    EXPECT_EQ(Field(added, "Source"), "127.0.0.1:1110|u65");
    // In memory the password reads back in the clear through Field, while the file checked below
    // must not contain it.
    EXPECT_EQ(Field(added, "Source2"), "secret65");
    std::string file = AccountsFile();
    EXPECT_NE(file.find("Menu account"), std::string::npos);
    EXPECT_EQ(file.find("secret65"), std::string::npos) << "never the clear password";
    // The key must be there, which tells a password stored in another form from one that was just
    // left out.
    EXPECT_NE(file.find("Source2="), std::string::npos);
}

TEST_F(ACCOUNTDIALOG, ProxyAccountFromTheMenuMovesItsListener)
{
    NEED_PEER("VL_POP3_PORT");
    testutil::StartSockets();
    testutil::BOXRECORDER boxes;
    // A listener on the port as ss -ltn shows it (no connection: the proxy would serve it).
    auto listening = [](int port) {
        // The blank after the port number is part of the pattern: without it port 1108 would also
        // be found in a line for 11080. grep ends with 0 on a match.
        return probe::RunUnix("ss -ltn | grep -q '127.0.0.1:" + std::to_string(port) + " '") == 0;
    };
    // p1 gets the first listener and p2 is where the edit moves it. They must differ for the later
    // checks to tell a move from a second listener.
    int p1 = testutil::RefusedPort(), p2 = testutil::RefusedPort();
    HWND frame = NULL;
    {
        probe::DRIVER drive([&] {
            frame = probe::FindOwn("Add Account", "#32770");
            if (!frame)
                return;
            HWND page = PageWith(frame, 206);
            probe::WaitFor([&] { return IsWindowVisible(page) != 0; }, 5000);
            probe::SetItemText(page, 205, "Proxy");
            // Above 65535, the highest port there is, so the first OK has to be refused.
            probe::SetItemText(page, 206, "70000");
            probe::SetItemText(page, 201, Pop3().c_str());
            probe::SetItemText(page, 202, " u66 ");
            probe::Click(frame, IDOK);
            // Refused: the dialog comes back with what was typed.
            probe::WaitFor([&] { return !IsWindowVisible(frame); }, 5000);
            // Both waits are needed, in this order. Right after the click the dialog may still be
            // up, and a wait for a visible frame alone would end before the refusal had happened.
            probe::WaitFor([&] { return IsWindowVisible(frame) != 0; }, 5000);
            probe::Click(page, 101);        // connection test: the POP3 greeting
            // Only the port is typed again. Name, server and user must have survived the refusal,
            // as the checks on the saved account show.
            probe::SetItemText(page, 206, std::to_string(p1).c_str());
            probe::Click(frame, IDOK);
        }, &frame);
        Command(IDM_NEWPROXYACCOUNT);
    }
    // The reference is kept through both edits below, so it shows whether an edit writes into the
    // record already in the list.
    HASH& proxy = *Last();
    EXPECT_EQ(Field(proxy, "Type"), "5");
    EXPECT_EQ(Field(proxy, "ProxyPort"), std::to_string(p1));
    EXPECT_EQ(Field(proxy, "Source"), Pop3() + "|u66");
    EXPECT_EQ(Field(proxy, "Source2"), "");
    EXPECT_EQ(Field(proxy, "TimingCyclic"), "0");
    EXPECT_EQ(Field(proxy, "DoRelaxedTimeout"), "1");
    // One box for the refused port, quoting what was typed, and one for the connection test with
    // the greeting of the server.
    ASSERT_EQ(boxes.Boxes.size(), 2u);
    EXPECT_NE(boxes.Boxes[0].Text.find("\"70000\""), std::string::npos) << boxes.Boxes[0].Text;
    EXPECT_NE(boxes.Boxes[1].Text.find("+OK"), std::string::npos) << boxes.Boxes[1].Text;
    EXPECT_TRUE(listening(p1));

    // Edited from the menu: the listener moves; then a Cancel changes nothing.
    int handle = atoi(Field(proxy, "@Handle").c_str());
    // The first pass types p2 and presses OK, the second types p1 and presses Cancel. The checks
    // at the end are the same for both: p2 is stored and listening, p1 is not.
    for (int port : {p2, p1}) {
        // The list view gets its row through messages handled on this thread, so the queue is
        // pumped until the record appears; the edit command works on the selected row.
        ASSERT_TRUE(testutil::PumpUntil([&] { return App->pListView->FindRecord(handle, 0) >= 0; }, 10000));
        App->pListView->Select(handle, 1);
        frame = NULL;
        {
            probe::DRIVER drive([&] {
                frame = probe::FindOwn("Edit Account", "#32770");
                if (!frame)
                    return;
                HWND page = PageWith(frame, 206);
                // The name shows that the page is loaded, so the port typed next is not
                // overwritten.
                probe::WaitFor([&] { return probe::ItemText(page, 205) == "Proxy"; }, 5000);
                probe::SetItemText(page, 206, std::to_string(port).c_str());
                probe::Click(frame, port == p2 ? IDOK : IDCANCEL);
            }, &frame);
            Command(IDM_EDITACCOUNT);
        }
        ASSERT_NE(frame, (HWND)NULL) << "no dialog for " << App->pListView->NumSelected() << " selected; boxes " << boxes.Boxes.size() << " " << (boxes.Boxes.empty() ? "" : boxes.Boxes.back().Text);
        EXPECT_EQ(Field(proxy, "ProxyPort"), std::to_string(p2));
        EXPECT_TRUE(listening(p2)) << port;
        EXPECT_FALSE(listening(p1)) << port;
    }
    EXPECT_NE(AccountsFile().find("ProxyPort=" + std::to_string(p2)), std::string::npos);
}
