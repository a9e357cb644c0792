// The first-run wizard as a user meets it. On an application object in this process, a
// driver thread walks the pages (values typed, buttons clicked) through cases of the own
// address's presets, the mail program from the registry, the connection, the account types,
// the SMTP server and its stored log-in, the names and the distribution lists. In the real
// program, a fresh data folder starts the wizard; real keys and clicks go through every page,
// each page is photographed and its layout checked, and the account it made polls Dovecot.
#include "tests/app/mail/pop3peers.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <functional>
#include <string>
#include <vector>
#include "app/core/approot.h"
#include "app/ui/wizard.h"
#include "ids/accounts.h"
#include "ids/appcore.h"
#include "ids/introwizard.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include "tests/probe/probe.h"
#include "tests/support/apptest.h"
#include "tests/support/dialogdrive.h"
#include "tests/support/programrun.h"
#include "tests/support/rasstandin.h"
#include "tests/support/testutil.h"

namespace
{
    using testutil::Field;

    const char* kCaption = "Vorlithane Desktop Setup";
    // The pages' titles in step order.
    const char* const kTitles[] = {"Welcome to Vorlithane Desktop", "Connection and mail program", "Your mailbox",
                                   "Sending", "About you", "Recipients", "Distribution lists", "Spam", "Done"};
    const char* Title(int step)
    {
        return kTitles[step - 1];
    }

    std::string Text(int id)
    {
        return (const char*)OSYS::GetStringFromResource(id, gLangModule);
    }

    std::string Expanded(const char* text)
    {
        char out[MAX_PATH];
        ExpandEnvironmentStringsA(text, out, sizeof out);
        return out;
    }

    // The default value of HKLM\SOFTWARE\Classes\<scheme>\shell\open\command set while it
    // lives (NULL: none), then put back.
    struct MACHINECOMMAND
    {
        std::string Key;
        bool Had = false;
        std::string Old;
        MACHINECOMMAND(const char* scheme, const char* command)
            : Key(std::string("SOFTWARE\\Classes\\") + scheme + "\\shell\\open\\command")
        {
            HKEY k;
            if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, Key.c_str(), 0, NULL, 0, KEY_ALL_ACCESS, NULL, &k, NULL) != ERROR_SUCCESS)
                return;
            char buf[1024];
            DWORD size = sizeof buf, type = 0;
            Had = RegQueryValueExA(k, "", NULL, &type, (BYTE*)buf, &size) == ERROR_SUCCESS;
            if (Had)
                Old.assign(buf, size && !buf[size - 1] ? size - 1 : size);
            Set(k, command);
            RegCloseKey(k);
        }
        ~MACHINECOMMAND()
        {
            HKEY k;
            if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, Key.c_str(), 0, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS)
                return;
            Set(k, Had ? Old.c_str() : NULL);
            RegCloseKey(k);
        }
        static void Set(HKEY k, const char* value)
        {
            if (value)
                RegSetValueExA(k, "", 0, REG_SZ, (const BYTE*)value, (DWORD)strlen(value) + 1);
            else
                RegDeleteValueA(k, "");
        }
    };

    // The wizard frame, found and driven from a thread of the test (of this process or of
    // another one).
    struct WIZ
    {
        HWND Frame = NULL;
        std::vector<std::string>& Seen;
        explicit WIZ(std::vector<std::string>& seen) : Seen(seen) {}

        bool Find(DWORD pid, int ms)
        {
            Frame = pid ? probe::FindTop(kCaption, "#32770", ms, pid) : probe::FindOwn(kCaption, "#32770", ms);
            if (!Frame)
                Seen.push_back("no wizard");
            return Frame != NULL;
        }
        HWND Page()
        {
            for (HWND h = GetWindow(Frame, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT))
                if (probe::ClassOf(h) == "#32770" && IsWindowVisible(h))
                    return h;
            return NULL;
        }
        // The page is on show and loaded: the focus lies on it (a page of text only takes none).
        bool Ready()
        {
            HWND page = Page();
            if (!page || !IsWindowVisible(Frame))
                return false;
            bool focusable = false;
            for (HWND c = GetWindow(page, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
                focusable |= (GetWindowLongA(c, GWL_STYLE) & WS_TABSTOP) != 0;
            GUITHREADINFO gui = {sizeof gui};
            GetGUIThreadInfo(GetWindowThreadProcessId(Frame, NULL), &gui);
            return !focusable || (gui.hwndFocus && IsChild(page, gui.hwndFocus));
        }
        bool At(int step, int ms = 10000)
        {
            bool at = probe::WaitFor([&] { return probe::ItemText(Frame, IDC_WIZTITLE) == Title(step) && Ready(); }, ms);
            if (!at)
                Seen.push_back(std::string("not at step ") + std::to_string(step) + ", at \"" +
                               probe::ItemText(Frame, IDC_WIZTITLE) + "\"");
            return at;
        }
        std::string Get(int id) { return probe::ItemText(Page(), id); }
        bool On(int id) { return probe::Enabled(Page(), id); }
        void Set(int id, const char* text) { probe::SetItemText(Page(), id, text); }
        void Choose(int id, int index)
        {
            HWND page = Page(), list = GetDlgItem(page, id);
            SendMessageA(list, CB_SETCURSEL, index, 0);
            SendMessageA(page, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), (LPARAM)list);
        }
        void Toggle(int id) { probe::Toggle(Page(), id); }
        void Next() { probe::Click(Frame, IDC_WIZNEXT); }
        void Back() { probe::Click(Frame, IDC_WIZBACK); }
        void Cancel() { probe::Click(Frame, IDCANCEL); }
        // Every control inside the page without overlapping, no text cut; "" when so.
        std::string Layout(int step)
        {
            std::string faults = testutil::LayoutFaults(Page());
            return faults.empty() ? "" : "page " + std::to_string(step) + ": " + faults + "\n";
        }
        // The frame's buttons: "+" enabled, "-" disabled, "h" hidden; Back, Cancel, Help.
        std::string Buttons()
        {
            std::string s;
            for (int id : {(int)IDC_WIZBACK, (int)IDCANCEL, 9})
                s += !probe::Visible(Frame, id) ? "h" : probe::Enabled(Frame, id) ? "+" : "-";
            return s;
        }
    };

    struct INTROWIZARD : ::testing::Test
    {
        testutil::APPFOLDERS Folders{"vlintro", true};
        testutil::RASSTANDIN Ras;
        APP* App = NULL;
        void SetUp() override
        {
            ASSERT_TRUE(Ras.Bind()) << "the stand-in rasapi32.dll is not the one loaded";
            Ras.Reset();
            for (const char* e : {"Work line", "Home"})
                Ras.AddEntry(e);
            App = Folders.Start(1);
        }
        std::string Setting(const char* key) { return (const char*)App->GetSetting(key); }

        // Runs the wizard while drive walks it; drive's findings and the wizard's end are
        // checked by the caller. A driver that got lost cancels the wizard.
        std::vector<std::string> Run(std::function<void(WIZ&)> drive)
        {
            std::vector<std::string> seen;
            volatile bool ended = false;
            {
                probe::DRIVER d([&] {
                    WIZ w(seen);
                    if (w.Find(0, 20000))
                        drive(w);
                    // Lost: Cancel (enabled by force), answered by the test's box recorder.
                    for (int i = 0; i < 20 && !ended && IsWindow(w.Frame); i++) {
                        EnableWindow(GetDlgItem(w.Frame, IDCANCEL), TRUE);
                        w.Cancel();
                        probe::WaitFor([&] { return ended; }, 1000);
                    }
                });
                App->IntroWizard();
                ended = true;
            }
            return seen;
        }
        HASH* Account(int i) { return i < App->AccountList.NumItems() ? App->AccountList.Get(i) : NULL; }
    };

    // The text of a message box (its static control with text).
    std::string BoxText(HWND box)
    {
        std::string found;
        for (HWND h = GetWindow(box, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT))
            if (probe::ClassOf(h) == "Static" && !probe::Text(h).empty())
                found = probe::Text(h);
        return found;
    }

    std::string Join(const std::vector<std::string>& v)
    {
        std::string s;
        for (const std::string& x : v)
            s += x + "\n";
        return s;
    }
}

// An address without a preset, a POP3 account typed in, the way back to the first page, the
// mail program of the mail-link command, the SMTP server derived from the account's, the
// own addresses and the distribution lists.
TEST_F(INTROWIZARD, PopAccountTypedInAndEverySettingOfThePages)
{
    testutil::BOXRECORDER boxes;
    MACHINECOMMAND mail("mailto", "\"%SystemRoot%\\Mail\\OUTLOOK.EXE\" /c ipm.note /m \"%1\"");
    MACHINECOMMAND web("http", "\"C:\\web\\iexplore.exe\" -nohome");
    App->SetSetting("SpamSmtp", "");
    App->SetSetting("EmailCmdlineInbox", "keep");
    App->SetSetting("SpamMyInterests", "vorlithane\r\ndilbert");
    App->SetSetting("SpamHaveDistrLists", "1");
    std::string layout;
    std::vector<std::string> seen = Run([&](WIZ& w) {
        if (!w.At(1))
            return;
        layout += w.Layout(1);
        w.Seen.push_back("1 " + w.Buttons());
        w.Set(205, "first@vl.test");
        w.Next();
        if (!w.At(2))
            return;
        layout += w.Layout(2);
        w.Seen.push_back("2 " + w.Buttons() + " " + w.Get(401) + (w.On(401) ? "+" : "-") + " " + w.Get(207));
        w.Back();
        if (!w.At(1))
            return;
        layout += w.Layout(1);
        w.Seen.push_back("1 again [" + w.Get(205) + "]");
        w.Set(205, "robin@vl.test");
        w.Next();
        if (!w.At(2))
            return;
        layout += w.Layout(2);
        w.Next();
        if (!w.At(3))
            return;
        layout += w.Layout(3);
        w.Seen.push_back("3 " + w.Buttons() + " " + w.Get(401) + "|" + w.Get(201) + "|" + w.Get(202) + "|" + w.Get(204) +
                         ":" + w.Get(205) + (w.On(101) ? " test+" : " test-"));
        w.Set(201, "pop3.home.example");
        w.Set(202, "robin");
        w.Set(203, "p=w{1}\\x");
        w.Set(204, "2");
        w.Set(205, "30");
        w.Next();
        if (!w.At(4))
            return;
        layout += w.Layout(4);
        w.Seen.push_back("4 " + w.Buttons() + " " + w.Get(201) + "|" + w.Get(202) + "|" + w.Get(205) +
                         (w.On(205) ? "+" : "-"));
        w.Next();
        if (!w.At(5))
            return;
        layout += w.Layout(5);
        w.Seen.push_back("5 " + w.Buttons() + " " + w.Get(202));
        w.Set(201, "Robin Berg");
        w.Set(202, "robin@vl.test; r.berg@vl.test");
        w.Next();
        if (!w.At(6))
            return;
        layout += w.Layout(6);
        w.Seen.push_back(std::string("6 ") + (probe::Checked(w.Page(), 241) ? "lists" : "no lists"));
        w.Next();
        if (!w.At(7))
            return;
        layout += w.Layout(7);
        w.Set(201, "list@lists.example; vorlithane\r\nnew@lists.example ;");
        w.Next();
        if (!w.At(8))
            return;
        layout += w.Layout(8);
        w.Next();
        if (!w.At(9))
            return;
        layout += w.Layout(9);
        w.Seen.push_back("9 " + w.Buttons() + " " + probe::ItemText(w.Frame, IDC_WIZNEXT));
        w.Next();
    });
    std::string program = Expanded("%SystemRoot%\\Mail\\OUTLOOK.EXE");
    EXPECT_EQ(Join(seen), "1 h-h\n"
                          "2 +-h Home- " + program + "\n"
                          "1 again []\n"
                          "3 +++ POP3|||1:0 test-\n"
                          "4 -+h mail.home.example|robin@vl.test|robin-\n"
                          "5 ++h robin@vl.test\n"
                          "6 lists\n"
                          "9 ++h Done\n") << "Back hidden on step 1, Cancel off on steps 1 and 2, Help only on step 3";
    EXPECT_EQ(layout, "");
    EXPECT_TRUE(boxes.Boxes.empty());
    ASSERT_EQ(App->AccountList.NumItems(), 1);
    HASH& a = *Account(0);
    EXPECT_EQ(Field(a, "Name"), "Mail robin");
    EXPECT_EQ(Field(a, "Source"), "pop3.home.example|robin");
    EXPECT_EQ(Field(a, "Source2"), "p=w{1}\\x") << "read back as typed";
    EXPECT_EQ(Field(a, "Email"), "robin@vl.test") << "the address of the second visit";
    EXPECT_EQ(Field(a, "TimingCyclic"), "150");
    EXPECT_EQ(Field(a, "TrayCheck"), "1");
    EXPECT_EQ(Field(a, "SpamFolder"), "bulkmail");
    EXPECT_EQ(Field(a, "Type"), "1");
    EXPECT_GE(atol(Field(a, "LastRefresh").c_str()), (long)OSYS::Time() - 60) << "stamped as just polled";
    EXPECT_TRUE(a.GetUserData() == NULL) << "the start prepares it again";
    struct { const char* Key; std::string Value; } settings[] = {
        {"ConnectionType", "0"}, {"EntryToMonitor", "Home"}, {"EmailCmdline", program},
        {"EmailDoProgram", "0"}, {"EmailDoWindowCheck", "1"}, {"EmailWindowTitle", "Outlook"},
        {"EmailCmdlineNewMail", "/c ipm.note"}, {"EmailCmdlineInbox", "keep"}, {"EmailDoSound", "0"},
        {"SpamSmtp", "mail.home.example"}, {"SpamSmtpTo", "robin@vl.test"}, {"SpamSmptpAuthUser", "robin"},
        {"SpamMyEmail", "Robin Berg\r\nrobin@vl.test\r\nr.berg@vl.test"},
        {"SpamMyInterests", "vorlithane\r\ndilbert\r\nlist@lists.example\r\nnew@lists.example"},
    };
    for (const auto& s : settings)
        EXPECT_EQ(Setting(s.Key), s.Value) << s.Key;
}

// The presets and the account types: web mail (5 minutes, raised from 1 with the notice, no
// SMTP page, the web-link command), the provider's user name without the domain and MAPI,
// the portal's POP3 login test and its SMTP server, a user name stored without the blanks
// typed around it, an SMTP server proposed without the account's port, too little for an
// account, and an account list that is not empty.
TEST_F(INTROWIZARD, PresetsAndAccountTypes)
{
    NEED_PEER("VL_POP3_PORT");
    std::string pop3 = "127.0.0.1:" + testutil::Env("VL_POP3_PORT");
    struct CASE
    {
        const char* What;
        const char* Address;
        const char* MailCommand;
        std::function<void(APP&)> Before;
        std::function<void(WIZ&)> Account;      // on step 3 (a skipped one: not called)
        std::vector<int> Steps;                 // the steps shown after step 3 and their order
        bool NoLists;                           // step 6 unticks the distribution lists
        int CancelAt;                           // 0: Next on every page
        std::string Shown;                      // what the account page showed
        std::vector<std::pair<const char*, std::string>> Account_;  // the account's fields; empty: none made
        std::vector<std::pair<const char*, std::string>> Settings;
        std::vector<std::string> Boxes;         // the boxes' first characters
    };
    CASE cases[] = {
        {"web mail", "Kim@Example.com", "C:\\mail\\NETSCAPE.EXE -mail",
         [](APP& app) { app.SetSetting("SpamSmtp", ""); app.SetSetting("SpamHaveDistrLists", "1"); },
         [](WIZ& w) { w.Set(204, "1"); w.Set(203, "kpw"); },
         {5, 6, 8}, true, 8, "Web mail|webmail.example.com|Kim@Example.com|5 server- test-",
         {{"Type", "3"}, {"Source", "webmail.example.com|Kim@Example.com"}, {"Source2", "kpw"}, {"TimingCyclic", "300"}},
         {{"EmailCmdline", "C:\\web\\iexplore.exe"}, {"EmailCmdlineNewMail", "http://webmail.vorlithane.example/"},
          {"EmailCmdlineInbox", "http://webmail.vorlithane.example/"}, {"EmailDoWindowCheck", "0"},
          {"EmailWindowTitle", ""}, {"SpamSmtp", "mx.example.com"}, {"SpamHaveDistrLists", "0"}},
         {Text(IDS_WEBMAILINTERVAL), Text(IDS_INTROCANCEL)}},
        {"web mail of 2 minutes", "kim@example.net", NULL,
         [](APP& app) { app.SetSetting("SpamSmtp", ""); app.SetSetting("SpamHaveDistrLists", "1"); },
         [](WIZ& w) { w.Set(204, "2"); },
         {5, 6, 7, 8, 9}, false, 0, "Web mail|webmail.example.com|kim@example.net|5 server- test-",
         {{"Type", "3"}, {"TimingCyclic", "120"}}, {}, {}},
        {"provider, then MAPI", "x@dial.netprovider.example", "C:\\Apps\\OUTLOOK-MSIMN.exe /mailurl:%1",
         [](APP& app) {
             app.SetSetting("SpamSmtp", "smtp.kept.example");
             app.SetSetting("SpamSmptpDoAuth", "1");
             app.SetSetting("SpamSmptpAuthUser", "olduser");
             app.SetSetting("SpamSmptpAuthPass", "oldpass");
         },
         [](WIZ& w) {
             w.Choose(401, 0);
             w.Seen.push_back(std::string("MAPI ") + (w.On(201) ? "+" : "-") + (w.On(202) ? "+" : "-") +
                              (w.On(204) ? "+" : "-") + (w.On(102) ? "+" : "-"));
         },
         {4, 5, 6, 7, 8, 9}, false, 0, "POP3|pop3.netprovider.example|x|1 server+ test+",
         {{"Name", "Mail Mapi"}, {"Type", "0"}, {"Source", "mapi|Mapi"}, {"TimingCyclic", "0"}},
         {{"EmailCmdline", "C:\\Apps\\OUTLOOK-MSIMN.exe"}, {"EmailCmdlineNewMail", "/mailurl:mailto:"},
          {"SpamSmtp", "smtp.kept.example"}, {"SpamSmptpAuthUser", "olduser"}, {"SpamSmptpAuthPass", "oldpass"},
          {"SpamSmtpTo", "x@dial.netprovider.example"}},
         {}},
        {"portal with its POP3 login test", "p@mailportal.example", NULL,
         [](APP& app) { app.SetSetting("SpamSmtp", ""); app.SetSetting("SpamSmptpAuthPass", ""); },
         [&](WIZ& w) {
             w.Set(201, pop3.c_str());
             w.Set(202, "u78");
             w.Set(203, "pw78");
             w.Toggle(102);      // the login test, done when the click returns
         },
         {4, 5, 6, 7, 8, 9}, false, 0, "Mail portal (POP3)|pop.mailportal.example|p@mailportal.example|5 server+ test+",
         {{"Type", "1"}, {"Source", "pop.mailportal.example|u78"}, {"TimingCyclic", "300"}},
         {{"SpamSmtp", "smtp.mailportal.example"}, {"SpamSmptpAuthUser", "u78"}},
         {"The server " + pop3 + " answered:\r\n\r\n+OK"}},
        {"user name typed with blanks around it", "blank@vl.test", NULL,
         [](APP& app) { app.SetSetting("SpamSmtp", ""); app.SetSetting("SpamSmptpAuthPass", ""); },
         [](WIZ& w) { w.Set(201, "pop.blank.example"); w.Set(202, "  robin\t "); },
         {4, 5, 6, 7, 8, 9}, false, 0, "POP3|||1 server+ test-",
         {{"Name", "Mail robin"}, {"Source", "pop.blank.example|robin"}},
         {{"SpamSmptpAuthUser", "robin"}}, {}},
        {"account server with its own port", "port@vl.test", NULL, [](APP& app) { app.SetSetting("SpamSmtp", ""); },
         [](WIZ& w) { w.Set(201, "pop3.port.example:1110"); w.Set(202, "pat"); },
         {4, 5, 6, 7, 8, 9}, false, 0, "POP3|||1 server+ test-", {{"Source", "pop3.port.example:1110|pat"}},
         {{"SpamSmtp", "mail.port.example"}}, {}},
        {"too little for an account", "nobody@vl.test", NULL, [](APP& app) { app.SetSetting("SpamSmtp", ""); },
         [](WIZ& w) { w.Choose(401, 2); w.Set(201, "imap.home.example"); },
         {4, 5, 6, 7, 8, 9}, false, 0, "POP3|||1 server+ test-", {}, {{"SpamSmtp", ""}}, {}},
        {"accounts held already", "held@vl.test", NULL,
         [](APP& app) {
             app.SetSetting("SpamSmtp", "");
             // Named as every stored account is: the list is saved when the wizard ends.
             for (const char* a : {"Name=A\nType=1\nSource=pop.first.example|a\n",
                                   "Name=B\nType=2\nSource=imapserver.home.example|b\n",
                                   "Name=C\nType=5\nSource=proxied.example|c\n"}) {
                 HASH account{STRING(a)};
                 app.AccountList.Add(account);
             }
         },
         nullptr, {4, 5, 6, 7, 8, 9}, false, 0, "", {}, {{"SpamSmtp", "imapserver.home.example"}}, {}},
    };
    for (const CASE& c : cases) {
        App->AccountList.Clear();
        testutil::BOXRECORDER boxes(IDNO);
        MACHINECOMMAND mail("mailto", c.MailCommand);
        MACHINECOMMAND web("http", "\"C:\\web\\iexplore.exe\" -nohome");
        c.Before(*App);
        int held = App->AccountList.NumItems();
        std::string shown;
        std::vector<std::string> seen = Run([&](WIZ& w) {
            if (!w.At(1))
                return;
            w.Set(205, c.Address);
            w.Next();
            if (!w.At(2))
                return;
            w.Next();
            if (c.Account) {
                if (!w.At(3))
                    return;
                shown = w.Get(401) + "|" + w.Get(201) + "|" + w.Get(202) + "|" + w.Get(204) + (w.On(201) ? " server+" : " server-") +
                        (w.On(101) ? " test+" : " test-");
                c.Account(w);
                w.Next();
            }
            for (int step : c.Steps) {
                if (!w.At(step))
                    return;
                w.Seen.push_back(std::to_string(step));
                if (step == 6 && c.NoLists)
                    w.Toggle(241);      // no distribution lists: step 7 is passed
                if (step == c.CancelAt)
                    w.Cancel();
                else
                    w.Next();
            }
        });
        std::vector<std::string> steps;
        for (const std::string& s : seen)
            if (s.size() <= 2)
                steps.push_back(s);
            else if (s.rfind("MAPI ", 0) == 0)
                EXPECT_EQ(s, "MAPI ----") << "MAPI greys the server, user, interval and tests";
            else
                ADD_FAILURE() << c.What << ": " << s;
        std::vector<std::string> want;
        for (int step : c.Steps)
            want.push_back(std::to_string(step));
        EXPECT_EQ(steps, want) << c.What;
        EXPECT_EQ(shown, c.Shown) << c.What;
        if (c.Account_.empty()) {
            EXPECT_EQ(App->AccountList.NumItems(), held) << c.What << ": no account made";
        } else {
            ASSERT_EQ(App->AccountList.NumItems(), 1) << c.What;
            EXPECT_EQ(Field(*Account(0), "Email"), c.Address) << c.What;
            for (const auto& f : c.Account_)
                EXPECT_EQ(Field(*Account(0), f.first), f.second) << c.What << ": " << f.first;
        }
        for (const auto& s : c.Settings)
            EXPECT_EQ(Setting(s.first), s.second) << c.What << ": " << s.first;
        ASSERT_EQ(boxes.Boxes.size(), c.Boxes.size()) << c.What << ": " << (boxes.Boxes.empty() ? "" : boxes.Boxes[0].Text);
        for (size_t i = 0; i < c.Boxes.size(); i++)
            EXPECT_EQ(boxes.Boxes[i].Text.substr(0, c.Boxes[i].size()), c.Boxes[i]) << c.What;
        if (!c.Boxes.empty() && c.CancelAt) {
            EXPECT_EQ(boxes.Boxes.back().Caption, kCaption) << "the question has the frame's caption";
        }
    }
    App->AccountList.Clear();
}

// The real program on a fresh data folder: the wizard comes before the main window; real keys
// and clicks take it through every page (Escape and Enter where they must do nothing), each
// page is photographed and its controls lie inside it without overlapping; the account it
// made polls Dovecot, and accounts.ini keeps it with its password protected.
TEST(IntroWizardProgram, FreshDataFolderRunsTheWizardAndItsAccountPolls)
{
    NEED_PEER("VL_POP3_PORT");
    NEED_PEER("VL_IMAP_PORT");
    const int user = 78;
    {
        mailpeers::IMAPBOX box(user);
        ASSERT_TRUE(box.Ok);
        box.Command("STORE 1:* +FLAGS (\\Deleted)");
        box.Command("EXPUNGE");
        ASSERT_TRUE(box.Append("From: Ann <ann@good.test>\nTo: robin@vl.test\nSubject: Welcome home\n"
                               "Date: Mon, 5 May 2003 10:20:30 +0200\nMessage-Id: <wiz1@x.test>\n\nHello\n"));
    }
    std::string server = "127.0.0.1:" + testutil::Env("VL_POP3_PORT");
    testutil::MAINWINDOWLOCK lock;
    testutil::INSTALL in("wizard", true, false, true);
    // Real input from before the wizard shows until the end.
    probe::INPUTLOCK input;
    testutil::RUN run;
    ASSERT_TRUE(run.Start(in, "/NOVERS"));
    std::vector<std::string> seen;
    WIZ w(seen);
    DWORD pid = run.pi.dwProcessId;
    ASSERT_TRUE(w.Find(pid, 60000)) << in.Log();
    HWND hidden = run.Window("HarvoVorlithaneWinClass", 0);
    EXPECT_FALSE(hidden && IsWindowVisible(hidden)) << "the main window comes after the wizard";
    // (The layout is checked in this process's wizard: the text widths need its fonts.)
    auto shoot = [&](int step) {
        SetForegroundWindow(w.Frame);
        RedrawWindow(w.Frame, NULL, NULL, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        EXPECT_NE(testutil::Shot(kCaption, "intro-" + std::to_string(step)), "") << step;
    };
    auto key = [&](const char* k) { EXPECT_TRUE(probe::XKeys(kCaption, k)) << k; };
    // A click goes where the pointer is: the frame is raised above other prefixes' windows first.
    auto click = [&](HWND dialog, int id) {
        probe::XRaise(kCaption);
        EXPECT_TRUE(testutil::XClickControl(dialog, id)) << id;
    };
    auto type = [&](int id, const std::string& text) {
        probe::XRaise(kCaption);
        EXPECT_TRUE(testutil::XReplaceText(w.Page(), kCaption, id, text)) << id;
        EXPECT_TRUE(probe::WaitFor([&] { return w.Get(id) == text; }, 5000)) << id << ": " << w.Get(id);
    };

    ASSERT_TRUE(w.At(1, 20000));
    shoot(1);
    key("Escape");          // Cancel is disabled: nothing
    HWND next = GetDlgItem(w.Frame, IDC_WIZNEXT);
    EnableWindow(next, FALSE);
    key("Return");          // Next disabled: nothing
    EXPECT_TRUE(w.At(1, 2000));
    EnableWindow(next, TRUE);
    type(205, "robin@vl.test");
    key("Return");
    ASSERT_TRUE(w.At(2));
    shoot(2);
    EXPECT_EQ(w.Buttons(), "+-h");
    key("Escape");
    EXPECT_TRUE(w.At(2, 2000)) << "Escape on step 2 does nothing";
    click(w.Frame, IDC_WIZNEXT);
    ASSERT_TRUE(w.At(3));
    shoot(3);
    EXPECT_EQ(w.Buttons(), "+++");
    type(201, server);
    type(202, "u" + std::to_string(user));
    type(203, "pw" + std::to_string(user));
    type(204, "0");
    type(205, "3");
    click(w.Page(), 102);   // the login test: Dovecot's answer in a box
    HWND box = probe::FindTop("Vorlithane Desktop", "#32770", 30000, pid);
    ASSERT_NE(box, (HWND)NULL);
    EXPECT_TRUE(probe::WaitFor([&] { return BoxText(box).find("+OK") != std::string::npos; }, 5000)) << BoxText(box);
    probe::Click(box, IDOK);
    EXPECT_TRUE(probe::WaitGone(box, 10000));
    ASSERT_TRUE(w.At(3));
    click(w.Frame, IDC_WIZNEXT);
    ASSERT_TRUE(w.At(4));
    shoot(4);
    EXPECT_EQ(w.Buttons(), "-+h") << "Back disabled on step 4";
    EXPECT_EQ(w.Get(201), "127.0.0.1") << "a server without a pop./imap. prefix is taken over, without its POP3 port";
    click(w.Frame, IDC_WIZNEXT);
    ASSERT_TRUE(w.At(5));
    shoot(5);
    type(201, "Robin Berg");
    key("Return");
    for (int step = 6; step <= 9; step++) {
        ASSERT_TRUE(w.At(step)) << Join(seen);
        shoot(step);
        click(w.Frame, IDC_WIZNEXT);
    }
    ASSERT_TRUE(probe::WaitGone(w.Frame, 10000));

    // The main window, and the account's first poll one interval (3 s) later.
    HWND main = run.Window("HarvoVorlithaneWinClass");
    ASSERT_NE(main, (HWND)NULL);
    HWND accounts = run.AccountList(main);
    ASSERT_NE(accounts, (HWND)NULL);
    ASSERT_TRUE(probe::WaitFor([&] { return probe::ListRows(accounts, 2).size() == 1; }, 30000));
    EXPECT_EQ(probe::ListRows(accounts, 2)[0].Texts[0], "Mail u78");
    // The inbox pane is on show at a first start; it lists what the poll found.
    HWND pane = NULL, list = NULL;
    EXPECT_TRUE(probe::WaitFor([&] {
        pane = GetDlgItem(GetDlgItem(main, IDW_CLIENT), IDW_INBOX);
        list = pane ? GetDlgItem(pane, IDW_LISTVIEW) : NULL;
        return list && probe::ListRows(list, 5).size() == 1;
    }, 60000)) << "the mail polled from Dovecot: " << (pane ? "pane" : "no pane");
    if (list && probe::ListRows(list, 5).size() == 1) {
        EXPECT_EQ(probe::ListRows(list, 5)[0].Texts[1], "Welcome home");
    }
    EXPECT_EQ(run.Exit(), 0u);
    std::string ini = testutil::ReadBytes(in.Data + "\\accounts.ini");
    for (const std::string& line : std::vector<std::string>{"Name=Mail u78\r\n", "Source=" + server + "|u78\r\n", "Email=robin@vl.test\r\n",
                                    "TimingCyclic=3\r\n", "Type=1\r\n", "Source2=={{"})
        EXPECT_NE(ini.find(line), std::string::npos) << line << " in " << ini;
    EXPECT_EQ(ini.find("pw78"), std::string::npos) << "never the clear password";
    EXPECT_EQ(testutil::IniValue(in.Settings(), "ConnectionType"), "0");
    EXPECT_TRUE(seen.empty()) << Join(seen);
    // The first start registered the program for autostart.
    HKEY key_;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, KEY_WRITE, &key_) ==
        ERROR_SUCCESS) {
        RegDeleteValueA(key_, "VorlithaneDesktop");
        RegCloseKey(key_);
    }
}

// The set-up is on disk once the wizard ends: the program ended by force right after the
// wizard starts again with the account and the settings the pages stored, and no wizard.
TEST(IntroWizardProgram, SetUpOutlivesAProgramKilledAfterTheWizard)
{
    testutil::MAINWINDOWLOCK lock;
    testutil::INSTALL in("wizardkill", true, false, true);
    std::vector<std::string> seen;
    std::string server = "127.0.0.1:" + std::to_string(testutil::RefusedPort());
    {
        testutil::RUN run;
        ASSERT_TRUE(run.Start(in, "/NOVERS"));
        WIZ w(seen);
        ASSERT_TRUE(w.Find(run.pi.dwProcessId, 60000)) << in.Log();
        ASSERT_TRUE(w.At(1, 20000)) << Join(seen);
        w.Set(205, "robin@vl.test");
        w.Next();
        ASSERT_TRUE(w.At(2)) << Join(seen);
        w.Next();
        ASSERT_TRUE(w.At(3)) << Join(seen);
        w.Set(201, server.c_str());
        w.Set(202, "robin");
        w.Set(203, "pw-robin");
        w.Set(204, "60");       // no poll while the test runs
        w.Next();
        for (int step = 4; step <= 9; step++) {
            ASSERT_TRUE(w.At(step)) << Join(seen);
            if (step == 5)
                w.Set(201, "Robin Berg");
            w.Next();
        }
        ASSERT_TRUE(probe::WaitGone(w.Frame, 10000));
        HWND main = run.Window("HarvoVorlithaneWinClass");
        ASSERT_NE(main, (HWND)NULL) << in.LogTail();
        ASSERT_TRUE(probe::WaitFor([&] { return IsWindowVisible(main) != 0; }, 20000));
        TerminateProcess(run.pi.hProcess, 9);
        EXPECT_EQ(WaitForSingleObject(run.pi.hProcess, 20000), WAIT_OBJECT_0);
    }
    std::string ini = testutil::ReadBytes(in.Data + "\\accounts.ini");
    for (const std::string& line : {std::string("Name=Mail robin\r\n"), "Source=" + server + "|robin\r\n",
                                    std::string("Email=robin@vl.test\r\n"), std::string("Source2=={{")})
        EXPECT_NE(ini.find(line), std::string::npos) << line << " in " << ini;
    EXPECT_EQ(ini.find("pw-robin"), std::string::npos) << "never the clear password";
    EXPECT_EQ(testutil::IniValue(in.Settings(), "ConnectionType"), "0");
    EXPECT_EQ(testutil::IniValue(in.Settings(), "SpamSmtpTo"), "robin@vl.test");

    // The next start comes without the wizard, with the account.
    testutil::RUN again;
    ASSERT_TRUE(again.Start(in, "/NOVERS"));
    HWND main = again.Window("HarvoVorlithaneWinClass");
    ASSERT_NE(main, (HWND)NULL) << in.LogTail();
    HWND accounts = again.AccountList(main);
    ASSERT_NE(accounts, (HWND)NULL);
    EXPECT_TRUE(probe::WaitFor([&] { return probe::ListRows(accounts, 2).size() == 1; }, 20000));
    EXPECT_EQ(probe::ListRows(accounts, 2)[0].Texts[0], "Mail robin");
    EXPECT_TRUE(IsWindowVisible(main)) << "the wizard comes before the main window is shown";
    EXPECT_EQ(again.Exit(), 0u);
    EXPECT_TRUE(seen.empty()) << Join(seen);
}
