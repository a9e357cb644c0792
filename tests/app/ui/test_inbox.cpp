// The inbox pane on an application object in this process: its rows, marks, sorting, enable
// rules, the hand-over of the marks, refreshes from other threads, and its commands (answer,
// reasons, the list dialogs, SpamCop), driven as a user would from a thread of the test.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <string>
#include <thread>
#include <vector>
#include "app/core/approot.h"
#include "app/ui/inbox.h"
#include "ids/appcore.h"
#include "ids/core.h"
#include "ids/inbox.h"
#include "ids/spam.h"
#include "ids/ui.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include "lib/core/registry.h"
#include "lib/ui/newtoolbar.h"
#include "lib/ui/wincomcontrols.h"
#include "lib/ui/wincontrols.h"
#include "tests/probe/probe.h"
#include "tests/support/apptest.h"
#include "tests/support/testutil.h"

namespace
{
    using probe::LISTROW;
    using testutil::Pump;
    using testutil::PumpUntil;
    using testutil::ReadBytes;
    using testutil::S;
    using testutil::WriteBytes;

    std::string Text(int id)
    {
        return S(OSYS::GetStringFromResource(id, gLangModule));
    }

    // A record from "Key=value;Key=value" (a value may not hold ";").
    HASH Record(const std::string& pairs)
    {
        HASH r;
        size_t at = 0;
        while (at < pairs.size()) {
            size_t end = pairs.find(';', at);
            if (end == std::string::npos)
                end = pairs.size();
            std::string pair = pairs.substr(at, end - at);
            // Only the first "=" separates key and value, so a value may hold more of them:
            // "Body=Buy =3D now" keeps "Buy =3D now".
            size_t eq = pair.find('=');
            if (eq != std::string::npos)
                r[pair.substr(0, eq).c_str()] = pair.substr(eq + 1).c_str();
            // For the last pair end is the length of the string, so this steps past it and ends
            // the loop.
            at = end + 1;
        }
        return r;
    }

    // The folder of the test programs (the current one is the test's program folder).
    std::string BinDir()
    {
        char path[MAX_PATH] = "";
        GetModuleFileNameA(NULL, path, sizeof path);
        std::string p(path);
        // Cuts at the last backslash, so the folder comes back without one at its end.
        return p.substr(0, p.find_last_of('\\'));
    }

    std::string Value(HASH& r, const char* key)
    {
        return S(r.Value(key));
    }

    // HKLM's mailto command, set while it lives and put back after.
    struct MAILTOCOMMAND
    {
        std::string Before;
        bool Had = false;
        explicit MAILTOCOMMAND(const std::string& command)
        {
            // The empty value name used below stands for the default value of the key, which is
            // where Windows keeps the command line of a verb.
            REGISTRY reg(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\mailto\\shell\\open", "command",
                         REGISTRY::MODE_CREATE);
            STRING old = reg.Read("");
            // Remembers whether there was a value at all, so the destructor can delete what was
            // added rather than leave an empty command behind.
            Had = old.NotNull();
            Before = S(old);
            reg.Write("", command.c_str());
        }
        ~MAILTOCOMMAND()
        {
            REGISTRY reg(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\mailto\\shell\\open", "command",
                         REGISTRY::MODE_CREATE);
            if (Had)
                reg.Write("", Before.c_str());
            else
                reg.DeleteValue("");
        }
    };

    // The last call that reached RecordShell. An empty File after a reset means that nothing was
    // started.
    struct SHELLCALL
    {
        std::string Verb, File, Dir;
        int Show = 0;
    };
    SHELLCALL gShell;
    // Has the signature of ShellExecuteA so it can stand in APP::pShellExecute. Nothing is
    // started; 42 is returned because ShellExecute reports success with a value above 32.
    HINSTANCE WINAPI RecordShell(HWND, LPCSTR verb, LPCSTR file, LPCSTR, LPCSTR dir, INT show)
    {
        // Verb and folder may be null by the rules of ShellExecute, and a std::string cannot be
        // made from a null pointer.
        gShell = {verb ? verb : "", file ? file : "", dir ? dir : "", show};
        return (HINSTANCE)42;
    }

    // Runs the pane inside the application's main window on the test's own thread. Account builds
    // the data, Open shows it, Select sets up the selection and waits for the menus; after that a
    // test sends commands with DoCommand and looks at rows, menus, queue or files.
    struct INBOXTEST : ::testing::Test
    {
        testutil::APPFOLDERS Folders{"vlinbox", true};   // real clicks on its menus and the clipboard
        // IDYES is the answer the recorded boxes get, which the SpamCop test needs for its
        // question. Dialogs that a DRIVER looks for are real windows and are answered there.
        testutil::BOXRECORDER Boxes{IDYES};
        APP* App = NULL;
        std::vector<HASH*> Accounts;

        void SetUp() override
        {
            // Has to be on disk before Start, so that the application finds it. The questions
            // before a hand-over are off here; a test about them switches them on again.
            WriteBytes(Folders.DataFile("vorlithane.ini"),
                       "InboxVisible=0\r\nInboxAskApply=0\r\nInboxAskApplyAuto=0\r\nConnectionType=0\r\n");
            App = Folders.Start(0);
            ASSERT_NE(App, (APP*)NULL);
            MoveWindow(App->Hwnd(), 40, 40, 760, 560, TRUE);
            Pump(50);
        }
        void TearDown() override
        {
            // A test may have no pane in the main window, hence the check. The pointer is cleared
            // only as the close is worked off, so the queue is pumped until then and the pane is
            // gone before the application goes.
            if (App && App->pInbox) {
                SendMessageA(App->pInbox->Hwnd(), WM_CLOSE, 0, 0);
                PumpUntil([&] { return App->pInbox == NULL; }, 3000);
            }
        }
        // An account of the list with mails ("Key=value;..." each, "X-Message-Id" m<n> and
        // "MessageID" <n@x> given when missing).
        HASH& Account(const char* name, const std::vector<std::string>& mails, const char* pairs = "")
        {
            // The extra pairs come last, so they can also replace the type given here.
            HASH a = Record(std::string("Name=") + name + ";Type=1;" + pairs);
            App->InitAccount(a);
            App->AccountList.Add(a);
            // The record is fetched from the list again and this one is returned, not the local a:
            // the pane and the checks must look at the same record.
            HASH& rec = *App->AccountList.Get(App->AccountList.NumItems() - 1);
            HASHLIST& list = *(HASHLIST*)rec.GetUserData();
            for (size_t i = 0; i < mails.size(); i++) {
                HASH m = Record(mails[i]);
                // An empty id counts as given, so "X-Message-Id=" makes a mail without an id.
                // Otherwise the first mail gets m1 and <1@x>, the second m2 and <2@x>.
                if (!m.Exists("X-Message-Id"))
                    m["X-Message-Id"] = ("m" + std::to_string(i + 1)).c_str();
                if (!m.Exists("MessageID"))
                    m["MessageID"] = ("<" + std::to_string(i + 1) + "@x>").c_str();
                list.Add(m);
            }
            return rec;
        }
        INBOX* Open(HASH& account)
        {
            App->ShowInbox(1, &account);
            Pump(50);
            return (INBOX*)App->pInbox;
        }
        INBOX* Pane() { return (INBOX*)App->pInbox; }
        // Five columns are read, and the tests index Texts by them: 0 sender, 1 subject, 2 size, 3
        // points, 4 date.
        std::vector<LISTROW> Rows() { return probe::ListRows(Pane()->ListView->Hwnd(), 5); }
        // The row (record id) whose subject is subject; 0 when none.
        int Row(const char* subject)
        {
            // With equal subjects the first row from the top wins. Record ids start at 4096, so 0
            // cannot be mistaken for a row.
            for (const LISTROW& r : Rows())
                if (r.Texts[1] == subject)
                    return (int)r.Data;
            return 0;
        }
        void Select(std::vector<const char*> subjects)
        {
            // Every row is deselected first, so afterwards exactly the named ones are selected,
            // whatever the test had selected before.
            for (const LISTROW& r : Rows())
                Pane()->ListView->Select((int)r.Data, 0);
            for (const char* s : subjects)
                Pane()->ListView->Select(Row(s), 2);
            SettleMenus();
        }
        // The enable rules run once the burst of change notices is handled.
        void SettleMenus()
        {
            // Without this wait a check of a menu item could still see the state of the previous
            // selection.
            EXPECT_TRUE(testutil::PumpUntil([&] { return !Pane()->EnablePending; }, 5000));
        }
        // Reads the counter from today's record; when nothing has been counted today there is no
        // such record and the result is 0. Tests compare it with a value read earlier instead of
        // expecting a fixed number.
        int Stat(const char* name)
        {
            App->StatList.Lock();
            int at = App->StatList.FindKey(OSYS::GetDate());
            int n = at >= 0 ? atoi(App->StatList.Get(at)->Value(name)) : 0;
            App->StatList.Unlock();
            return n;
        }
        bool MenuEnabled(int id)
        {
            UINT state = GetMenuState(GetMenu(App->Hwnd()), id, MF_BYCOMMAND);
            // GetMenuState gives -1 for a command that is not in the menu, and all bits of -1 are
            // set. It is tested by itself so that a missing item plainly counts as not enabled.
            return state != (UINT)-1 && !(state & (MF_GRAYED | MF_DISABLED));
        }
        static HASHLIST& Mails(HASH& account) { return *(HASHLIST*)account.GetUserData(); }
    };
}

TEST(InboxCommandLine, AnswerUrlIsEncodedAndQuotedWhereTheCommandDoesNot)
{
    // Blanks and quotes become %20 and %22, and the byte E9 becomes %E9. Control characters are
    // dropped, not encoded: "Offer\r\nBcc:" turns into "OfferBcc:", so a subject cannot start a
    // new line. A colon stays as it is in the subject but becomes %3A in the address.
    struct { const char* address, *subject, *url; } urls[] = {
        {"ann@good.test", "RE: Lunch", "mailto:ann@good.test?subject=RE:%20Lunch"},
        {"a b\"@x.test", "x\" --evil \"y & z", "mailto:a%20b%22@x.test?subject=x%22%20--evil%20%22y%20%26%20z"},
        {"", "", "mailto:?subject="},
        {"ann@good.test\r\nbcc:x@y.test", "RE: Offer\r\nBcc: victim@x.test\t\x7f\x01 now",
         "mailto:ann@good.testbcc%3Ax@y.test?subject=RE:%20OfferBcc:%20victim@x.test%20now"},
        {"ann@good.test", "caf\xe9", "mailto:ann@good.test?subject=caf%E9"},
    };
    for (const auto& u : urls)
        EXPECT_EQ(S(INBOX::AnswerUrl(u.address, u.subject)), u.url) << u.subject;
    // The placeholder gets quotes unless the text before it has already opened one: %1 and "%1"
    // both end as "U". In the last row the quote comes after the placeholder, so it does not count
    // and simply stays. A command without %1 is left as it is, with no address appended.
    struct { const char* mailer, *command; } lines[] = {
        {"mail.exe %1", "mail.exe \"U\""},
        {"mail.exe \"%1\"", "mail.exe \"U\""},
        {"\"C:\\My Mail\\mail.exe\" -compose %1 -x %1", "\"C:\\My Mail\\mail.exe\" -compose \"U\" -x \"U\""},
        {"mail.exe -new", "mail.exe -new"},
        {"mail.exe %1\"", "mail.exe \"U\"\""},
    };
    for (const auto& l : lines)
        EXPECT_EQ(S(INBOX::MailerCommand(l.mailer, "U")), l.command) << l.mailer;
}

TEST_F(INBOXTEST, RowsShowSenderSubjectSizePointsDateAndTheirIcons)
{
    // The two limits give the images below: 300 points lie between 200 and 400 and count as
    // ignored (4), 450 reach the mark limit (2). A mark set or cleared by hand is looked at first,
    // so -20 with X-UserDeleted=1 shows 2 and 500 with X-UserDeleted=0 shows 4.
    App->SetSetting("SpamDoIgnore", "1");
    App->SetSetting("SpamIgnorePoints", "200");
    App->SetSetting("SpamDoMark", "1");
    App->SetSetting("SpamMarkPoints", "400");
    // The first mail has tabs and trailing blanks in its sender and subject: a tab inside must
    // show as one blank, those at the end must go. The last mail has no size, and its cell must
    // stay empty instead of showing 0.
    HASH& account = Account("Home", {
        "From=Ann\tSmith \t;FromEmail=ann@good.test;Subject=Lunch  ;X-Size=1200;X-SpamPoints=0;X-Seen=1;"
        "X-DateTime=Mon, 5 May 2003 10:20:30 +0200",
        "From=Spammer;Subject=Pills;X-Size=800;X-SpamPoints=300;X-Seen=0",
        "From=Bulk;Subject=Offer;X-Size=900;X-SpamPoints=450",
        "From=Kept;Subject=Marked by hand;X-Size=10;X-SpamPoints=-20;X-UserDeleted=1",
        "From=Cleared;Subject=Unmarked by hand;X-SpamPoints=500;X-UserDeleted=0",
    });
    INBOX* pane = Open(account);
    ASSERT_NE(pane, (INBOX*)NULL);
    EXPECT_EQ(probe::Text(pane->Hwnd()), " Home");
    EXPECT_TRUE(IsWindowVisible(pane->ListView->Hwnd()));
    RECT list = pane->ListView->GetRect(), client = pane->GetClientRect();
    EXPECT_EQ(list.top, pane->Toolbar->GetRect().bottom) << "the list below the toolbar";
    EXPECT_EQ(list.bottom, client.bottom);
    EXPECT_EQ(list.right, client.right);
    std::vector<LISTROW> rows = Rows();
    ASSERT_EQ(rows.size(), 5u);
    // Points of zero or less show as seven blanks, not as a number, as for "Lunch" with 0 and
    // "Marked by hand" with -20.
    struct { const char* subject, *from, *size, *points; int image; } expect[] = {
        {"Lunch", "Ann Smith", "1200", "       ", 3},
        {"Pills", "Spammer", "800", "300", 4},          // ignored by its points
        {"Offer", "Bulk", "900", "450", 2},             // marked by its points
        {"Marked by hand", "Kept", "10", "       ", 2},
        {"Unmarked by hand", "Cleared", "", "500", 4},  // the hand's mark wins over the points
    };
    for (const auto& e : expect) {
        SCOPED_TRACE(e.subject);
        LISTROW row;
        for (const LISTROW& r : rows)
            if (r.Texts[1] == e.subject)
                row = r;
        // If no row has the subject, row is still the empty default and the test stops here,
        // before the cells are indexed.
        ASSERT_EQ(row.Texts.size(), 5u);
        EXPECT_EQ(row.Texts[0], e.from);
        EXPECT_EQ(row.Texts[2], e.size);
        EXPECT_EQ(row.Texts[3], e.points);
        EXPECT_EQ(row.Image, e.image);
        EXPECT_GE((int)row.Data, 4096);
    }
    SYSTEMTIME when = {2003, 5, 1, 5, 10, 20, 30, 0};
    char day[64], clock[16];
    // The expected day is formatted with the user's own locale, so the check holds under any
    // regional setting.
    GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &when, NULL, day, sizeof day);
    GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &when, "HH:mm", clock, sizeof clock);
    EXPECT_EQ(rows[0].Texts[4].substr(0, strlen(day)), day);
    // Six more characters than the day: a separator and the five of HH:mm. The row at index 0 is
    // Ann's because the list starts out sorted by sender.
    EXPECT_EQ(rows[0].Texts[4].size(), strlen(day) + 6) << rows[0].Texts[4];
    // The main menu holds the pane's menu at position 2; the apply command is on (marks exist).
    char title[64] = "";
    GetMenuStringA(GetMenu(App->Hwnd()), 2, title, sizeof title, MF_BYPOSITION);
    EXPECT_EQ(std::string(title), Text(IDS_INBOXMENUTITLE));
    EXPECT_TRUE(MenuEnabled(IDM_INBOX_APPLY));
    // A new fill gives every row a new record id.
    int before = (int)rows[0].Data;
    // Ids are therefore good only until the next fill. Row looks the id up again at each call, and
    // tests should not keep one across a refresh.
    pane->Refresh(NULL);
    for (const LISTROW& r : Rows())
        EXPECT_NE((int)r.Data, before);
}

TEST_F(INBOXTEST, HeaderClicksSortAndReverseEachColumn)
{
    HASH& account = Account("Sort", {
        "From=bob;Subject=b;X-Size=20;X-SpamPoints=0;X-DateTime=Tue, 6 May 2003 09:00:00 +0000",
        "From=Carl;Subject=c;X-Size=3;X-SpamPoints=120;X-DateTime=Mon, 5 May 2003 09:00:00 +0000",
        "From=alice;Subject=a;X-Size=100;X-SpamPoints=-5;X-DateTime=Wed, 7 May 2003 09:00:00 +0000",
    });
    INBOX* pane = Open(account);
    auto order = [&] {
        std::string s;
        for (const LISTROW& r : Rows())
            s += r.Texts[1];
        return s;
    };
    // Sends the pane the notification a list view sends its parent for a click on a header; iItem
    // is -1 because no row is involved.
    auto click = [&](int column) {
        NMLISTVIEW nm = {};
        nm.hdr.hwndFrom = pane->ListView->Hwnd();
        nm.hdr.idFrom = IDW_LISTVIEW;
        nm.hdr.code = LVN_COLUMNCLICK;
        nm.iItem = -1;
        nm.iSubItem = column;
        SendMessageA(pane->Hwnd(), WM_NOTIFY, IDW_LISTVIEW, (LPARAM)&nm);
    };
    // alice, bob, Carl: the senders are compared without regard to case, else the capital C would
    // come first.
    EXPECT_EQ(order(), "abc") << "by sender, the stored column 0";
    // A click on the current column turns the direction round, while a click on another column
    // keeps the direction: after column 3 with order 1, column 4 starts with order 1 as well,
    // newest first. Sizes are compared as numbers: 3, 20, 100 give "cba", where text would put 100
    // first.
    struct { int column; const char* order; int sortOrder; } cases[] = {
        {0, "cba", 1}, {0, "abc", 0}, {2, "cba", 0},
        {3, "bac", 0},      // both blanks count as 0: their record ids decide
        {3, "cab", 1}, {4, "abc", 1}, {4, "cba", 0}, {1, "abc", 0},
    };
    for (const auto& c : cases) {
        click(c.column);
        EXPECT_EQ(order(), c.order) << "column " << c.column;
        // Column and direction are stored with each click, not only when the pane closes.
        EXPECT_EQ(App->GetSettingInt("LastInboxSortColumn"), c.column);
        EXPECT_EQ(App->GetSettingInt("LastInboxSortOrder"), c.sortOrder);
    }
}

// Every row selected at once (as Ctrl+A does): the enable rules then see the whole selection
// (a mail without an id among a few thousand keeps "Mark" off), and a refresh keeps it.
TEST_F(INBOXTEST, EveryRowSelectedAtOnceAndTheRulesSeeTheWholeSelection)
{
    std::vector<std::string> mails;
    for (int i = 0; i < 3000; i++)
        mails.push_back("Subject=mail " + std::to_string(i));
    // The given empty id keeps Account from filling one in. This one mail among 3001 must switch
    // "Mark" off for the whole selection.
    mails.push_back("Subject=no id;X-Message-Id=");
    HASH& account = Account("Many", mails, "");
    INBOX* pane = Open(account);
    pane->ListView->Select(Row("mail 7"), 2);
    SettleMenus();
    EXPECT_TRUE(MenuEnabled(IDM_INBOX_VIEW));
    EXPECT_TRUE(MenuEnabled(IDM_INBOX_MARK));
    // As Ctrl+A does: every row in one message, a change notice for each.
    pane->ListView->SelectAll();
    // The selection has changed for 3001 rows by now. The rules run after that burst, and the
    // checks need their final result.
    SettleMenus();
    EXPECT_EQ(pane->ListView->NumSelected(), 3001);
    std::vector<int> selected = pane->ListView->SelectedRecords();
    ASSERT_EQ(selected.size(), 3001u);
    std::vector<LISTROW> rows = Rows();
    for (size_t i = 0; i < rows.size(); i++)
        EXPECT_EQ(selected[i], (int)rows[i].Data) << "top to bottom, row " << i;
    // Viewing was possible with one row selected and is not with many, while adding a friend works
    // for any of the rows together.
    EXPECT_FALSE(MenuEnabled(IDM_INBOX_VIEW));
    EXPECT_FALSE(MenuEnabled(IDM_INBOX_MARK)) << "one mail has no id";
    EXPECT_TRUE(MenuEnabled(IDM_INBOX_ADDFRIEND));
    EXPECT_EQ(pane->SelectedMails().NumItems(), 3001);
    pane->Refresh(NULL);
    EXPECT_EQ(pane->ListView->NumSelected(), 3001) << "kept across a refresh";
}

TEST_F(INBOXTEST, ApplyAppendsTheIdsNotQueuedAndCountsWhatWasHandedOver)
{
    HASH& account = Account("Apply", {"Subject=one", "Subject=two", "Subject=three", "Subject=no id;X-Message-Id="},
                            "");
    // The queue is text with one line per mail: the id, then optionally a tab and the flags. m1 is
    // queued before the test marks it, so it must be neither appended nor counted a second time.
    App->AppendQueue(account, "@DeleteMessageId", "m9\nm1\t{TRASH}{FULLBODY}\n");
    INBOX* pane = Open(account);
    Select({"one", "two"});
    EXPECT_TRUE(MenuEnabled(IDM_INBOX_MARK));
    EXPECT_FALSE(MenuEnabled(IDM_INBOX_UNMARK));
    EXPECT_FALSE(MenuEnabled(IDM_INBOX_APPLY));
    pane->DoCommand(IDM_INBOX_MARK);
    for (const char* s : {"one", "two"})
        EXPECT_EQ(pane->ListView->FindRecord(Row(s), 0) >= 0 ? Rows()[pane->ListView->FindRecord(Row(s), 0)].Image : -1, 2) << s;
    // The mark is written to the mail in the account's list, not just to the row, so it outlives a
    // refill of the pane.
    EXPECT_EQ(Value(*Mails(account).Get(0), "X-UserDeleted"), "1") << "kept on the account's own record";
    EXPECT_TRUE(MenuEnabled(IDM_INBOX_UNMARK));
    EXPECT_FALSE(MenuEnabled(IDM_INBOX_MARK));
    EXPECT_TRUE(MenuEnabled(IDM_INBOX_APPLY));
    // A mail without an id cannot be marked.
    Select({"three", "no id"});
    EXPECT_FALSE(MenuEnabled(IDM_INBOX_MARK));

    int before = Stat("ManualDel");
    // "three" and "no id" are selected now, yet the mails handed over are "one" and "two": the
    // command goes by the marks, not by the selection.
    pane->DoCommand(IDM_INBOX_APPLY);
    // Of the marked m1 and m2 only m2 is new, so one line is appended, the older lines stay in
    // place and the counter goes up by one.
    EXPECT_EQ(Value(account, "@DeleteMessageId"), "m9\nm1\t{TRASH}{FULLBODY}\nm2\t{TRASH}{FULLBODY}\n");
    EXPECT_EQ(Stat("ManualDel"), before + 1) << "m1 was queued and counted before";
    for (const LISTROW& r : Rows())
        EXPECT_NE(r.Image, 2) << r.Texts[1] << ": the marks went with the hand-over";
    EXPECT_FALSE(MenuEnabled(IDM_INBOX_APPLY));
    EXPECT_TRUE(App->NeedsRefresh(account, 0)) << "pending ids make the account due";

    // Without the trash the ids go alone.
    App->SetSetting("InboxDeleteToTrash", "0");
    // Empties the queue, so the last check sees only what the second hand-over adds.
    App->TakeQueue(account, "@DeleteMessageId");
    Select({"three"});
    pane->DoCommand(IDM_INBOX_MARK);
    pane->DoCommand(IDM_INBOX_APPLY);
    EXPECT_EQ(Value(account, "@DeleteMessageId"), "m3\n");
}

TEST_F(INBOXTEST, DecliningTheQuestionKeepsMarksAndQueueAndTheBoxCanSwitchItOff)
{
    App->SetSetting("InboxAskApply", "1");
    HASH& account = Account("Ask", {"Subject=one", "Subject=two"});
    INBOX* pane = Open(account);
    Select({"one"});
    pane->DoCommand(IDM_INBOX_MARK);
    int before = Stat("ManualDel");
    // The answer is No both times, so nothing is queued or counted. The tick is stored all the
    // same, but it switches off only the question: the Apply after the loop hands the mark over
    // instead of declining again.
    struct { int button; bool tick; const char* queue; int counted; const char* ask; } cases[] = {
        {IDNO, false, "", 0, "1"},
        {IDNO, true, "", 0, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tick ? "ticked" : "not ticked");
        // Set again for each case because a ticked box turns it to 0.
        App->SetSetting("InboxAskApply", "1");
        std::string question;
        HWND box = NULL;
        probe::DRIVER driver([&] {
            box = probe::FindOwn(Text(IDS_CAPTION).c_str(), "#32770");
            if (!box)
                return;
            // The text is read before the button is pressed, since the control is gone once the
            // box closes. DoCommand returns only after that click, so question is complete when it
            // is checked.
            question = probe::ItemText(box, IDC_ITEM1);
            if (c.tick)
                probe::Toggle(box, IDC_ITEM3);
            probe::Click(box, c.button);
        }, &box);
        pane->DoCommand(IDM_INBOX_APPLY);
        EXPECT_NE(question.find(Text(IDS_APPLYQUESTION)), std::string::npos) << question;
        EXPECT_NE(question.find(Text(IDS_APPLYTOTRASH)), std::string::npos) << question;
        EXPECT_EQ(Value(account, "@DeleteMessageId"), c.queue);
        EXPECT_EQ(Stat("ManualDel"), before + c.counted);
        EXPECT_EQ(Rows()[pane->ListView->FindRecord(Row("one"), 0)].Image, 2) << "still marked";
        EXPECT_EQ(S(App->GetSetting("InboxAskApply")), c.ask);
        EXPECT_EQ(App->GetSettingInt("InboxNoAskApply"), 0);
    }
    // Switched off: no question, handed over at once.
    pane->DoCommand(IDM_INBOX_APPLY);
    EXPECT_EQ(Value(account, "@DeleteMessageId"), "m1\t{TRASH}{FULLBODY}\n");
    EXPECT_EQ(Stat("ManualDel"), before + 1);
}

TEST_F(INBOXTEST, RefreshFromAnotherThreadKeepsSelectionAndSwitchingAppliesTheOldMarks)
{
    // InboxAskApplyAuto is 0 from the settings file, so leaving an account hands its marks over
    // without a question.
    App->SetSetting("InboxDoApplyAuto", "1");
    // A last refresh ten minutes ago makes the pane add the age to its title, after the name.
    HASH& first = Account("First", {"Subject=one", "Subject=two"},
                          ("LastRefresh=" + std::to_string(OSYS::Time() - 600)).c_str());
    HASH& second = Account("Second", {"Subject=other"});
    INBOX* pane = Open(first);
    std::string title = probe::Text(pane->Hwnd());
    EXPECT_EQ(title.substr(0, 7), " First ") << title;
    EXPECT_NE(title.find(" " + Text(IDS_INBOXAGO) + ")"), std::string::npos) << title;
    Select({"two"});
    // A poll on a worker thread changes the list and asks for a refresh.
    std::thread worker([&] {
        HASHLIST& mails = Mails(first);
        mails.Lock();
        HASH m = Record("Subject=three;X-Message-Id=m3;MessageID=<3@x>");
        mails.Add(m);
        mails.Unlock();
        App->RefreshInboxPane(first.Number("@Handle"));
    });
    // This thread is not handling messages while it joins. RefreshInboxPane must therefore return
    // without waiting for the pane, or both threads would wait for each other; the pane is
    // refilled by the pump below.
    worker.join();
    ASSERT_TRUE(PumpUntil([&] { return Rows().size() == 3; }, 3000));
    std::vector<LISTROW> rows = Rows();
    // The refill gives the rows new record ids, so the selection has to be carried over by the
    // mail itself.
    for (const LISTROW& r : rows)
        EXPECT_EQ(r.Selected, r.Texts[1] == "two") << r.Texts[1];
    // A refresh for another account leaves the pane alone.
    App->RefreshInboxPane(second.Number("@Handle"));
    // Gives a refresh that wrongly reached the pane the time to show up.
    Pump(100);
    EXPECT_EQ(Rows().size(), 3u);

    // Switching to another account hands the first one its marks.
    pane->DoCommand(IDM_INBOX_MARK);
    App->InboxRefresh(second.Number("@Handle"));
    EXPECT_EQ(Value(first, "@DeleteMessageId"), "m2\t{TRASH}{FULLBODY}\n");
    EXPECT_EQ(probe::Text(pane->Hwnd()), " Second");
    ASSERT_EQ(Rows().size(), 1u);
    // -1 stands for no account: the rows go and only the leading blank of the title is left.
    App->InboxRefresh(-1);
    EXPECT_EQ(Rows().size(), 0u);
    EXPECT_EQ(probe::Text(pane->Hwnd()), " ");
}

TEST_F(INBOXTEST, AnswerStartsTheMailProgramWithTheHostileSubjectAsOneArgument)
{
    std::string log = Folders.DataFile("starts.txt");
    // The mail program writes its command line to this file. It inherits the environment of this
    // process, so the variable must be set before the command starts it.
    SetEnvironmentVariableA("VL_MAILPROG_LOG", log.c_str());
    // The %1 has no quotes here, so the address is kept together as one argument only if the pane
    // adds them.
    MAILTOCOMMAND mailto("\"" + BinDir() + "\\mailprog.exe\" -compose %1");
    // The first subject carries quotes that would end the argument early if they reached the
    // command line as they are; they must arrive as %22. The second already begins with "re:", so
    // no further "RE:" may be put before it.
    HASH& account = Account("Answer", {
        "From=Evil;FromEmail=evil@bad.test;Subject=x\" --evil \"y & z",
        "From=Ann;FromEmail=ann@good.test;Subject=re: Lunch",
    });
    INBOX* pane = Open(account);
    Select({"x\" --evil \"y & z"});
    EXPECT_TRUE(MenuEnabled(IDM_INBOX_ANSWER));
    pane->DoCommand(IDM_INBOX_ANSWER);
    Select({"re: Lunch"});
    pane->DoCommand(IDM_INBOX_ANSWER);
    std::vector<std::string> lines;
    EXPECT_TRUE(probe::WaitFor([&] {
        lines = testutil::SplitLines(ReadBytes(log, ""));
        return lines.size() >= 2;
    }, 15000));
    // Taken back before the ASSERT, which leaves the test when it fails and would leave the
    // variable set.
    SetEnvironmentVariableA("VL_MAILPROG_LOG", NULL);
    ASSERT_GE(lines.size(), 2u);
    // The two programs run side by side: their lines come in either order, one line each.
    std::string expect[] = {"-compose \"mailto:evil@bad.test?subject=RE:%20x%22%20--evil%20%22y%20%26%20z\"\t",
                            "-compose \"mailto:ann@good.test?subject=re:%20Lunch\"\t"};
    std::string all;
    for (const std::string& line : lines)
        all += line + "\n";
    for (const std::string& e : expect) {
        int found = 0;
        for (const std::string& line : lines)
            found += line.find(e) != std::string::npos;
        EXPECT_EQ(found, 1) << e << " in\n" << all;
    }
}

TEST_F(INBOXTEST, ReasonsOfTheEngineOpenTheDialogAndOlderTextsGoToNotepad)
{
    // X-SpamReason comes in two forms: a list of records turned into text, which opens the dialog,
    // and plain text, which is written to a file and shown in an editor. The first mail has one
    // and the second the other.
    HASHLIST reasons;
    HASH reason = Record("Type=1;Points=300;Significance=5;Text=pills;Why=bad word;Where=Subject;Source=1");
    reasons.Add(reason);
    HASH& account = Account("Reasons", {
        ("From=Spammer;Subject=Pills;X-SpamReason=" + S(reasons.ToString().Escape())).c_str(),
        "From=Old;Subject=Old;X-SpamReason=line one\fline two",
    });
    INBOX* pane = Open(account);
    Select({"Pills"});
    std::string from;
    HWND dialog = NULL;
    {
        probe::DRIVER driver([&] {
            dialog = probe::FindOwn("Spam Points", "#32770");
            if (!dialog)
                return;
            from = probe::ItemText(dialog, IDC_REASONSFROM);
            probe::Click(dialog, IDCANCEL);
        }, &dialog);
        pane->DoCommand(IDM_INBOX_REASONS);
    }
    EXPECT_NE(dialog, (HWND)NULL);
    EXPECT_EQ(from, "Spammer");

    Select({"Old"});
    pane->DoCommand(IDM_INBOX_REASONS);
    // The form feed between the two lines must arrive in the file as a CR LF line end.
    EXPECT_EQ(ReadBytes(Folders.DataFile("reason.tmp")), "line one\r\nline two");
    // notepad opened it: close it again.
    HWND notepad = probe::FindTop(NULL, "Notepad", 15000);
    EXPECT_NE(notepad, (HWND)NULL);
    if (notepad) {
        EXPECT_NE(probe::Text(notepad).find("reason"), std::string::npos) << probe::Text(notepad);
        // Posted, not sent, so the test does not wait for the other process to close its window.
        PostMessageA(notepad, WM_CLOSE, 0, 0);
    }
}

TEST_F(INBOXTEST, SpamSendersGoIntoTheListOnceAndTheMailsAreMarked)
{
    // The one entry already there is in capitals, while the mail "c" has the same address in small
    // letters. The two must be taken as the same sender.
    WriteBytes(App->GetSetting("SpamBadSenders").Buffer, "[#0]\r\nDate=2001-01-01\r\nEmail=OLD@BAD.TEST\r\n\r\n");
    HASH& account = Account("Senders", {
        "From=Spam King;FromEmail=king@bad.test;Subject=a",
        "From=Spam King;FromEmail=king@bad.test;Subject=b",
        "From=old@bad.test;FromEmail=old@bad.test;Subject=c",
        "From=Keep;FromEmail=keep@good.test;Subject=d",
    });
    INBOX* pane = Open(account);
    // The raw bytes are kept, so the check after No also notices a file that was rewritten with
    // the same entries.
    std::string before = ReadBytes(S(App->GetSetting("SpamBadSenders")));
    // No to the question: nothing changes.
    Select({"a", "b", "c"});
    HWND box = NULL;
    {
        probe::DRIVER driver([&] {
            box = probe::FindOwn(Text(IDS_PRODUCTNAME).c_str(), "#32770");
            if (box)
                probe::Click(box, IDNO);
        }, &box);
        pane->DoCommand(IDM_INBOX_ADDSPAMMER);
    }
    EXPECT_NE(box, (HWND)NULL);
    EXPECT_EQ(ReadBytes(S(App->GetSetting("SpamBadSenders"))), before);

    // Yes, through the dialog: one line per sender, OK, and the follow-up marks the mails.
    std::string proposed;
    HWND dialog = NULL;
    {
        // One command shows two windows in turn, the question and then the dialog, so one driver
        // has to answer both before DoCommand can return.
        probe::DRIVER driver([&] {
            box = probe::FindOwn(Text(IDS_PRODUCTNAME).c_str(), "#32770");
            if (box)
                probe::Click(box, IDYES);
            dialog = probe::FindOwn("Add to the spam senders", "#32770");
            if (!dialog)
                return;
            proposed = probe::ItemText(dialog, IDC_ADDTEXT);
            // The follow-up, which marks the mails, must be ticked when the dialog opens; the test
            // presses OK without touching it.
            EXPECT_EQ(probe::Checked(dialog, IDC_ADDFOLLOWUP), 1);
            probe::Click(dialog, IDOK);
        }, &dialog);
        pane->DoCommand(IDM_INBOX_ADDSPAMMER);
    }
    // "a" and "b" share a sender and give one line. For "c" the name equals the address, so the
    // address stands alone. Its line comes first because the rows are sorted by sender, and "old"
    // comes before "Spam King" without regard to case.
    EXPECT_EQ(proposed, "old@bad.test\r\nSpam King; king@bad.test\r\n") << "in row order";
    HASHLIST list;
    list.Load(App->GetSetting("SpamBadSenders"));
    ASSERT_EQ(list.NumItems(), 2) << "the old sender, in any case, is there already";
    EXPECT_EQ(Value(*list.Get(0), "Email"), "OLD@BAD.TEST");
    EXPECT_EQ(Value(*list.Get(1), "Email"), "Spam King; king@bad.test");
    EXPECT_EQ(Value(*list.Get(1), "Date"), S(OSYS::GetDate()));
    // "c" is marked too, although its sender was in the list already and added no entry.
    for (const char* s : {"a", "b", "c"})
        EXPECT_EQ(Rows()[pane->ListView->FindRecord(Row(s), 0)].Image, 2) << s;

    // Skipped dialog and question: written at once; an entry already there is not doubled.
    App->SetSetting("InboxSkipAddEmailDlg", "1");
    App->SetSetting("DontShowAgainAddSpamSender", "1");
    // The sender of "a" is in the list by now and only that of "d" is new, so two entries become
    // three.
    Select({"a", "d"});
    pane->DoCommand(IDM_INBOX_ADDSPAMMER);
    list.Clear();
    list.Load(App->GetSetting("SpamBadSenders"));
    ASSERT_EQ(list.NumItems(), 3);
    EXPECT_EQ(Value(*list.Get(2), "Email"), "Keep; keep@good.test");
}

TEST_F(INBOXTEST, WordsGoIntoTheRuleWhichIsMadeOnceAndAnotherWritersEntryStays)
{
    HASH& account = Account("Words", {"Subject=Cheap pills", "Subject=Cheap pills", "Subject=Fast money"});
    INBOX* pane = Open(account);
    std::string file = S(App->GetSetting("SpamBadWords"));
    // Without the file there is no rule to extend, so the first call has to create it.
    DeleteFileA(file.c_str());
    std::string proposed;
    HWND dialog = NULL;
    // Runs the command once with a driver that confirms the dialog. With otherWriter set, the file
    // changes between the opening of the dialog and its OK, so a list read before the dialog is
    // out of date by then and writing it back would lose the new rule.
    auto add = [&](bool otherWriter) {
        probe::DRIVER driver([&] {
            dialog = probe::FindOwn("Add to the bad words", "#32770");
            if (!dialog)
                return;
            proposed = probe::ItemText(dialog, IDC_ADDTEXT);
            if (otherWriter) {
                // Another writer adds a rule while the dialog is open.
                HASHLIST list;
                list.Load(file.c_str());
                HASH rule = Record("Name=Other;Words=casino;Options=4;Value=100;Significance=1");
                list.Add(rule);
                list.Save(file.c_str());
            }
            probe::Click(dialog, IDOK);
        }, &dialog);
        pane->DoCommand(IDM_INBOX_ADDBADWORDS);
    };
    Select({"Cheap pills", "Fast money"});
    // Two mails have the subject "Cheap pills" and Select reaches only the first of them, so the
    // second row is added by its position. The dialog must still propose the words once.
    pane->ListView->Select(Rows()[1].Data, 2);
    add(false);
    EXPECT_EQ(proposed, "Cheap pills\r\nFast money\r\n");
    HASHLIST list;
    list.Load(file.c_str());
    ASSERT_EQ(list.NumItems(), 1);
    HASH& rule = *list.Get(0);
    // The name is the second of the names joined by bars in the resource, as tokens count from 0.
    EXPECT_EQ(Value(rule, "Name"), S(OSYS::GetStringFromResource(IDS_RULENAMES, gLangModule).Token(1, "|")));
    EXPECT_EQ(Value(rule, "Words"), "Cheap pills\r\nFast money");
    EXPECT_EQ(Value(rule, "Options"), "4");
    EXPECT_EQ(Value(rule, "Value"), "500");
    EXPECT_EQ(Value(rule, "Significance"), "5");
    std::string once = ReadBytes(file);
    Select({"Cheap pills"});
    add(true);
    list.Clear();
    list.Load(file.c_str());
    ASSERT_EQ(list.NumItems(), 2) << ReadBytes(file);
    // The words of the second call are in the rule already, so the rule stays as it was, and the
    // entry saved while the dialog was open is kept after it.
    EXPECT_EQ(Value(*list.Get(0), "Words"), "Cheap pills\r\nFast money") << "nothing added twice";
    EXPECT_EQ(Value(*list.Get(1), "Name"), "Other") << "the other writer's rule stays";
}

TEST_F(INBOXTEST, SpamCopCopiesTheMailAndOpensThePageWithTheScheme)
{
    // The pointer belongs to the class, not to the application object, so a later test in this
    // program would still call the recorder if it were not put back.
    auto before = APP::pShellExecute;
    APP::pShellExecute = RecordShell;
    gShell = {};
    HASH& account = Account("Cop", {"From=Spammer;Subject=Pills;X-Transport=From: s@bad.test\nSubject: Pills\n;"
                                    "Body=Buy =3D now\n"});
    INBOX* pane = Open(account);
    Select({"Pills"});
    EXPECT_FALSE(MenuEnabled(IDM_INBOX_SPAMCOP)) << "no reporting address yet";
    // DoCommand is called directly and gets past the disabled menu item. The command must check
    // for the address itself: it shows where to enter one and starts nothing.
    pane->DoCommand(IDM_INBOX_SPAMCOP);
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_EQ(Boxes.Boxes[0].Text, "Please enter your SpamCop reporting URL to \rTools, Spam Handling, Advanced");
    EXPECT_EQ(gShell.File, "");

    App->SetSetting("SpamCopUrl", "x.example/r");
    pane->DoCommand(IDM_INBOX_SPAMCOP);
    ASSERT_EQ(Boxes.Boxes.size(), 2u);
    EXPECT_EQ(Boxes.Boxes[1].Text, Text(IDS_SPAMCOPQUESTION));
    EXPECT_EQ(gShell.Verb, "open");
    EXPECT_EQ(gShell.File, "http://x.example/r");
    EXPECT_EQ(gShell.Show, SW_SHOW);
    APP::pShellExecute = before;
    // The X clipboard holds header, a line end and the body as stored.
    std::string unixfile = "/tmp/vlinbox_clip_" + std::to_string(GetCurrentProcessId()) + ".txt";
    // Wine shows the root of the Unix file system as drive Z:, so this is the same file under the
    // name that the Windows calls need.
    std::string winfile = "Z:" + unixfile;
    for (char& c : winfile)
        if (c == '/')
            c = '\\';
    // A Unix program reads the clipboard, which shows that the text has got out to other programs
    // and not just to this process.
    ASSERT_EQ(probe::RunUnix("xclip -o -selection clipboard > " + unixfile), 0);
    std::string clip = ReadBytes(winfile);
    DeleteFileA(winfile.c_str());
    // The header text ends with a line end and one more follows it, which makes the empty line
    // before the body. "=3D" stays as stored: the body is not decoded.
    EXPECT_EQ(clip, "From: s@bad.test\nSubject: Pills\n\nBuy =3D now\n");
}

TEST_F(INBOXTEST, TheViewersButtonsMarkTheMailOrShowItsReasons)
{
    // The viewer stores "ShowMsgHdr": one at a time with the viewer's own tests.
    HANDLE turn = CreateMutexA(NULL, FALSE, "vl_test_showmessage");
    WaitForSingleObject(turn, 120000);
    HASH& account = Account("View", {"From=Ann;FromEmail=ann@good.test;Subject=Lunch;Body=See you at noon\n"});
    INBOX* pane = Open(account);
    Select({"Lunch"});
    std::string labels[2];
    HWND viewer = NULL;
    {
        probe::DRIVER driver([&] {
            viewer = probe::FindOwn("Mail", "#32770");
            if (!viewer)
                return;
            // The labels are read first, because the click on a button may close the viewer.
            labels[0] = probe::Text(GetDlgItem(viewer, IDC_MSGBUTTON1));
            labels[1] = probe::Text(GetDlgItem(viewer, IDC_MSGBUTTON2));
            probe::Click(viewer, IDC_MSGBUTTON1);
        }, &viewer);
        pane->DoCommand(IDM_INBOX_VIEW);
    }
    EXPECT_EQ(labels[0], S(OSYS::GetStringFromResource(IDS_VIEWBUTTONS, gLangModule).Token(0, "|")));
    EXPECT_EQ(labels[1], S(OSYS::GetStringFromResource(IDS_VIEWBUTTONS, gLangModule).Token(3, "|")));
    EXPECT_EQ(Rows()[0].Image, 2) << "the first button marks the mail";
    // A mark made from the viewer goes to the account's own record, just as one made with the
    // command on the list does.
    EXPECT_EQ(Value(*Mails(account).Get(0), "X-UserDeleted"), "1");
    // The second button shows the reasons (an empty list opens the dialog with none).
    HWND reasons = NULL;
    {
        // The reasons dialog follows from the click in the viewer within the same DoCommand, so
        // this driver has to close it too.
        probe::DRIVER driver([&] {
            viewer = probe::FindOwn("Mail", "#32770");
            if (viewer)
                probe::Click(viewer, IDC_MSGBUTTON2);
            reasons = probe::FindOwn("Spam Points", "#32770");
            if (reasons)
                probe::Click(reasons, IDCANCEL);
        }, &reasons);
        pane->DoCommand(IDM_INBOX_VIEW);
    }
    EXPECT_NE(reasons, (HWND)NULL);
    ReleaseMutex(turn);
    CloseHandle(turn);
}

TEST_F(INBOXTEST, ColumnWidthsTooltipsAndUnknownCommands)
{
    HASH& account = Account("Widths", {"Subject=one"});
    INBOX* pane = Open(account);
    pane->ListView->SetColumnWidth(1, 222);
    SendMessageA(pane->Hwnd(), WM_CLOSE, 0, 0);
    // The old pane has to be gone before the next Open; only a newly made pane reads the stored
    // widths.
    ASSERT_TRUE(PumpUntil([&] { return App->pInbox == NULL; }, 3000));
    EXPECT_EQ(App->GetSettingInt("MsgList.Col1"), 222);
    // A column nobody moved is stored as well, with the width it started with.
    EXPECT_EQ(App->GetSettingInt("MsgList.Col0"), 140);
    pane = Open(account);
    EXPECT_EQ(pane->ListView->GetColumnWidth(1), 222) << "the stored widths come back";

    // Tooltips come from menu 2002; a window tool gets the fixed text.
    NMTTDISPINFOA tip = {};
    tip.hdr.code = TTN_NEEDTEXTA;
    tip.hdr.idFrom = IDM_INBOX_APPLY;
    SendMessageA(pane->Hwnd(), WM_NOTIFY, 0, (LPARAM)&tip);
    // The constant serves here only as the number of the menu that holds the tooltip texts.
    MENU tips(IDW_TRASHCAN, gLangModule);
    EXPECT_EQ(std::string(tip.szText), S(tips.GetString(IDM_INBOX_APPLY)));
    EXPECT_FALSE(std::string(tip.szText).empty());
    // With this flag idFrom means a window handle and not a command id, so no text can be looked
    // up by it.
    tip.uFlags = TTF_IDISHWND;
    SendMessageA(pane->Hwnd(), WM_NOTIFY, 0, (LPARAM)&tip);
    EXPECT_EQ(std::string(tip.szText), "Toolbar tool tip for HWND");

    // A command that the pane does not know is reported in a box with its number, under the title
    // of the pane.
    pane->DoCommand(9999);
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_EQ(Boxes.Boxes[0].Text, "WM_COMMAND 9999");
    EXPECT_EQ(Boxes.Boxes[0].Caption, " Widths");
}

TEST_F(INBOXTEST, ARealRightClickOpensThePopupMenuWithTheEnableRules)
{
    HASH& account = Account("Popup", {"Subject=one", "Subject=two"});
    INBOX* pane = Open(account);
    Select({"two"});
    probe::INPUTLOCK input;
    SetForegroundWindow(App->Hwnd());
    RECT list, header;
    GetWindowRect(pane->ListView->Hwnd(), &list);
    // The header's lower edge tells where the first row begins, whatever the font or theme; the
    // click goes 6 pixels below it.
    GetWindowRect((HWND)SendMessageA(pane->ListView->Hwnd(), LVM_GETHEADER, 0, 0), &header);
    // Each flag starts with the opposite of what is expected, so a driver that never finds the
    // menu makes the checks fail.
    bool shown = false, view = false, unmark = true, apply = true;
    // The click comes from a second thread because the popup menu runs its own message loop on
    // this one until it is closed.
    std::thread driver([&] {
        // On the first row, which the click selects in place of the other.
        probe::XClick(list.left + 60, header.bottom + 6, 3);
        // "#32768" is the window class of popup menus. Looking only in this process keeps a menu
        // of another program from being taken for ours.
        HWND menu = probe::FindTop(NULL, "#32768", 10000, GetCurrentProcessId());
        shown = menu != NULL;
        if (menu) {
            // Gives the menu handle behind the popup window, so the items are checked in the very
            // menu on show and not in the main menu.
            HMENU h = (HMENU)SendMessageA(menu, MN_GETHMENU, 0, 0);
            auto on = [&](int id) { return !(GetMenuState(h, id, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED)); };
            view = on(IDM_INBOX_VIEW);
            unmark = on(IDM_INBOX_UNMARK);
            apply = on(IDM_INBOX_APPLY);
        }
        // Sent even when no menu was found. An open menu must be closed, or its loop would keep
        // this thread from ever reaching the join.
        probe::RunUnix("xdotool key Escape");
    });
    // The menu runs its loop on this thread while the pump serves the click.
    PumpUntil([&] { return shown; }, 15000);
    // The other flags are set after shown, so they may be read only once the driver has ended.
    driver.join();
    Pump(200);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(view) << "one row is selected";
    EXPECT_FALSE(unmark) << "nothing is marked";
    EXPECT_FALSE(apply);
}

TEST_F(INBOXTEST, TheStandAlonePaneHasItsOwnMenuAndKeepsItsPlace)
{
    HASH& account = Account("Alone", {"Subject=one"});
    REGISTRY reg(S(OSYS::GetStringFromResource(IDS_APPKEY, gLangModule)).c_str(), "Software\\Harvo\\", 1);
    // The stored place is removed before the first run, so that run shows the default place, and
    // again at the end so that it does not reach another test.
    reg.DeleteValue("InboxPos");
    RECT places[2];
    // The first pane is moved and goes out of scope at the end of its pass, the second has to come
    // up where the first was left.
    for (int run = 0; run < 2; run++) {
        // No parent window is given: the pane is a top-level window with a menu of its own, and
        // its mode is 0.
        INBOX pane(App, NULL, &account, 0, IDW_INBOX, IDM_INBOXPOPUP);
        Pump(50);
        EXPECT_EQ(pane.GetMode(), 0);
        EXPECT_EQ(GetParent(pane.Hwnd()), (HWND)NULL);
        HMENU menu = GetMenu(pane.Hwnd());
        ASSERT_NE(menu, (HMENU)NULL);
        UINT view = GetMenuState(menu, IDM_INBOX_VIEW, MF_BYCOMMAND);
        ASSERT_NE(view, (UINT)-1);
        EXPECT_NE(view & MF_GRAYED, 0u) << "the own menu follows the rules: nothing is selected";
        // Taken before the move, so places[0] is the default place and places[1] the one that was
        // read back: left 100, width 600.
        places[run] = pane.GetRect();
        if (run == 0)
            pane.Move(100, 120, 600, 300);
        EXPECT_EQ(probe::ListRows(pane.ListView->Hwnd(), 5).size(), 1u);
    }
    EXPECT_EQ(places[0].left, 8);
    EXPECT_EQ(places[0].top, 360);
    EXPECT_EQ(places[0].right - places[0].left, 514);
    EXPECT_EQ(places[1].left, 100) << "the place it was moved to";
    EXPECT_EQ(places[1].right - places[1].left, 600);
    reg.DeleteValue("InboxPos");
}
