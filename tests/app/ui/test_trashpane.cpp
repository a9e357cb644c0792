// The trash can on an application object in this process: its listing of the trash folder,
// the purge, the viewer's toggle, and recovery through the test SMTP server (with login, a
// refused recipient, no server, auto-close, a "." body line and the trash can closed while
// the recovery still runs).
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <string>
#include <thread>
#include <vector>
#include "app/core/approot.h"
#include "app/core/appstate.h"
#include "app/spam/trevisk.h"
#include "app/ui/trashcan.h"
#include "ids/appcore.h"
#include "ids/core.h"
#include "ids/inbox.h"
#include "ids/trash.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include "lib/ui/wincomcontrols.h"
#include "tests/probe/probe.h"
#include "tests/support/dialogdrive.h"
#include "tests/support/apptest.h"
#include "tests/support/testutil.h"

namespace
{
    using probe::LISTROW;
    using testutil::Env;
    using testutil::FindSpooled;
    using testutil::Pump;
    using testutil::PumpUntil;
    using testutil::ReadBytes;
    using testutil::S;
    using testutil::WriteBytes;

    std::string Text(int id)
    {
        return S(OSYS::GetStringFromResource(id, gLangModule));
    }

    std::string Tag(const char* what)
    {
        return std::string(what) + "-" + std::to_string(GetCurrentProcessId()) + "-" +
               std::to_string(GetTickCount());
    }

    // An escaped one-line value of the settings-file form.
    std::string Escaped(const std::string& text)
    {
        return S(STRING(text.c_str()).Escape());
    }

    // What a driver saw of the send-progress dialog.
    struct SEEN
    {
        bool Shown = false, Error = false, OkEnabled = false, Closed = false;
        std::string Status, Title;
    };

    struct TrashPane : ::testing::Test
    {
        testutil::APPFOLDERS Folders{"vltrash"};
        testutil::BOXRECORDER Boxes{IDYES};
        APP* App = NULL;

        void SetUp() override
        {
            // A run that was stopped may have left entries.
            WIN32_FIND_DATAA fd;
            HANDLE h = FindFirstFileA((TrashDir() + "\\*.*").c_str(), &fd);
            for (BOOL more = h != INVALID_HANDLE_VALUE; more; more = FindNextFileA(h, &fd))
                DeleteFileA((TrashDir() + "\\" + fd.cFileName).c_str());
            if (h != INVALID_HANDLE_VALUE)
                FindClose(h);
            WriteBytes(Folders.DataFile("vorlithane.ini"),
                       "InboxVisible=0\r\nInboxDoApplyAuto=0\r\nSpamDoDnxMX=0\r\nRecoverDoAutoClose=0\r\nConnectionType=0\r\n");
        }
        void Start()
        {
            App = Folders.Start(0);
            ASSERT_NE(App, (APP*)NULL);
            MoveWindow(App->Hwnd(), 40, 40, 760, 560, TRUE);
            Pump(50);
        }
        std::string TrashDir() { return Folders.DataFile("trash"); }
        // A trash pair as the store writes it: the ".ini" (record lines) and the ".txt" body.
        void Entry(const std::string& id, const std::string& lines, const char* body)
        {
            CreateDirectoryA(TrashDir().c_str(), NULL);
            WriteBytes(TrashDir() + "\\" + id + ".ini", "[#0]\r\nX-TrashId=" + id + "\r\n" + lines + "\r\n");
            if (body)
                WriteBytes(TrashDir() + "\\" + id + ".txt", body);
        }
        // A usual entry: sender, subject, header and body.
        void Mail(const std::string& id, const std::string& subject, const std::string& account,
                  const std::string& body = "Hello\r\n")
        {
            std::string header = "Received: from x.test\nFrom: Ann <ann@good.test>\nTo: me@vl.test\nSubject: " +
                                 subject + "\nMessage-ID: <" + id + "@x.test>\n";
            Entry(id, "From=Ann <ann@good.test>\r\nFromEmail=ann@good.test\r\nSubject=" + subject +
                          "\r\nAccountEmail=" + account + "\r\nX-Transport=" + Escaped(header),
                  body.c_str());
        }
        bool Have(const std::string& id)
        {
            return GetFileAttributesA((TrashDir() + "\\" + id + ".ini").c_str()) != INVALID_FILE_ATTRIBUTES ||
                   GetFileAttributesA((TrashDir() + "\\" + id + ".txt").c_str()) != INVALID_FILE_ATTRIBUTES;
        }
        TRASHCAN* Open()
        {
            App->ShowPane(IDM_SIDEBAR_TRASH);
            Pump(50);
            return Trash();
        }
        TRASHCAN* Trash()
        {
            return App->SidebarValue == IDM_SIDEBAR_TRASH ? (TRASHCAN*)App->pRightArea : NULL;
        }
        std::vector<LISTROW> Rows() { return probe::ListRows(Trash()->ListView->Hwnd(), 5); }
        void Select(std::vector<std::string> subjects)
        {
            for (const LISTROW& r : Rows()) {
                bool on = false;
                for (const std::string& s : subjects)
                    on = on || r.Texts[1] == s;
                Trash()->ListView->Select((int)r.Data, on ? 2 : 0);
            }
        }
        int Stat(const char* name)
        {
            App->StatList.Lock();
            int at = App->StatList.FindKey(OSYS::GetDate());
            int n = at >= 0 ? atoi(App->StatList.Get(at)->Value(name)) : 0;
            App->StatList.Unlock();
            return n;
        }
        DWORD UiThread = GetCurrentThreadId();
        struct FIND
        {
            int Item1, Item2;
            HWND Found;
        };
        static BOOL CALLBACK FindDialog(HWND w, LPARAM p)
        {
            FIND* f = (FIND*)p;
            if (GetDlgItem(w, f->Item1) && GetDlgItem(w, f->Item2) && IsWindowVisible(w)) {
                f->Found = w;
                return FALSE;
            }
            return TRUE;
        }
        // A shown dialog of the UI thread with both items, NULL when none (any thread).
        HWND FindShown(int item1, int item2)
        {
            FIND f = {item1, item2, NULL};
            EnumThreadWindows(UiThread, FindDialog, (LPARAM)&f);
            return f.Found;
        }
        HWND ProgressDialog() { return FindShown(IDC_SENDERROR, IDC_SENDSTATUS); }
        // A click on a dialog's push button as the button tells it (any thread).
        static void Click(HWND dialog, int id)
        {
            PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dialog, id));
        }
        // Posts command to the trash can and runs driver on a thread of its own while this
        // thread dispatches (the command's modal loops run here) until driver has ended.
        template <class FN>
        bool Drive(int command, FN driver, int ms = 60000)
        {
            volatile LONG done = 0;
            std::thread t([&] {
                driver();
                InterlockedExchange(&done, 1);
            });
            PostMessageA(Trash()->Hwnd(), WM_COMMAND, (WPARAM)command, 0);
            bool ended = PumpUntil([&] { return done != 0; }, ms);
            if (!ended)
                t.detach();
            else
                t.join();
            return ended;
        }
        // Runs command, waits for its send-progress dialog and until the run has ended and
        // shown(dialog) holds, reads the dialog and ends it with OK.
        template <class PRED>
        SEEN Sending(int command, PRED shown)
        {
            SEEN seen;
            bool ran = Drive(command, [&] {
                HWND dialog = NULL;
                seen.Shown = WaitFor([&] { return (dialog = ProgressDialog()) != NULL; }, 10000);
                if (!seen.Shown)
                    return;
                seen.Title = probe::Text(dialog);
                WaitFor([&] { return !TRASHCAN::Recovering() && shown(dialog); }, 40000);
                seen.Status = Status(dialog);
                seen.Error = IsWindowVisible(GetDlgItem(dialog, IDC_SENDERROR)) != 0;
                seen.OkEnabled = IsWindowEnabled(GetDlgItem(dialog, IDOK)) != 0;
                Click(dialog, IDOK);
                seen.Closed = WaitFor([&] { return ProgressDialog() == NULL; }, 5000);
            });
            seen.Shown = seen.Shown && ran;
            return seen;
        }
        // Waits on the driver's thread until pred holds, at most ms.
        template <class PRED>
        static bool WaitFor(PRED pred, int ms)
        {
            for (int t = 0; t < ms && !pred(); t += 20)
                Sleep(20);
            return pred();
        }
        static std::string Status(HWND dialog)
        {
            char text[4096] = "";
            GetDlgItemTextA(dialog, IDC_SENDSTATUS, text, sizeof text);
            return text;
        }
        void SmtpSettings(const std::string& server, int auth)
        {
            App->SetSetting("SpamSmtp", server.c_str());
            App->SetSetting("SpamSmtpTo", "fallback.me@vl.test");
            App->SetSetting("SpamSmptpDoAuth", auth ? "1" : "0");
            App->SetSetting("SpamSmptpAuthUser", "smtpu7");
            App->SetSetting("SpamSmptpAuthPass", "pw7");
        }
    };
}

TEST(TrashPaneText, RecoveryKeepsTheEssentialHeaderAndRenamesTheMessageId)
{
    struct CASE { const char* what, *header, *sent; } cases[] = {
        {"trace lines and their continuations go, a folded subject stays",
         "Received: from a.test\n\tby b.test\nFrom: Ann <ann@good.test>\nSubject: Long\n subject\nX-Spam: yes\n"
         " more\nTo: me@vl.test\n",
         "From: Ann <ann@good.test>\nSubject: Long\n subject\nTo: me@vl.test\n"},
        {"the Message-ID gets re., in any case",
         "message-id: <abc@x.test>\nMessage-ID: <d@x>\nMessage-ID:<e@x>\n",
         "message-id: <re.abc@x.test>\nMessage-ID: <re.d@x>\nMessage-ID:<e@x>\n"},
        {"MIME and content fields stay, Date too",
         "Date: Mon, 5 May 2003 10:20:30 +0200\nMime-Version: 1.0\nContent-Type: text/plain\nReply-To: x@y\n",
         "Date: Mon, 5 May 2003 10:20:30 +0200\nMime-Version: 1.0\nContent-Type: text/plain\n"},
        {"no header", "", ""},
    };
    for (const CASE& c : cases) {
        HASH entry;
        entry["X-Transport"] = c.header;
        entry["Body"] = "line one\n.\nline three\n";
        EXPECT_EQ(S(TRASHCAN::ReactivationText(entry, "0ddba11")),
                  std::string("X-Trevisk: 0ddba11 reactivated\n") + c.sent + "\nline one\n.\nline three\n")
            << c.what;
    }
    // Without a token of the installation the bare marker stands in its place.
    HASH entry;
    entry["Body"] = "x";
    EXPECT_EQ(S(TRASHCAN::ReactivationText(entry, STRING())), "X-Trevisk: reactivated\n\nx");
}

TEST_F(TrashPane, EmptyFolderGivesNoRowsAndTheCountZero)
{
    Start();
    ASSERT_NE(Open(), (TRASHCAN*)NULL);
    EXPECT_EQ(Rows().size(), 0u);
    EXPECT_EQ(probe::Text(Trash()->Hwnd()), Text(IDS_CAPTION) + " - 0 " + Text(IDS_TRASHTITLEMAILS));
}

// Every entry is listed marked; bodies are read as bytes, the header comes from "Header" when
// there is no "X-Transport", a missing body is empty, and the pair is named by the listed file.
TEST_F(TrashPane, ListsEveryEntryMarkedWithItsBodyAndHeader)
{
    Mail("101", "Plain", "me@vl.test", "first\r\nsecond\r\n");
    Mail("102", "Eight bit", "me@vl.test", std::string("caf\xe9 \x1a still here\r\nend\r\n"));
    Entry("103", "Subject=Old form\r\nHeader=" +
                     Escaped("From=x\nX-Transport: " + Escaped("Subject: Old form\nFrom: old@x.test\n") + "\n"),
          "old body\r\n");
    Entry("104", "Subject=No body", NULL);
    Entry("105", "Subject=Spoofed id\r\nX-TrashId=..\\..\\vorlithane", "x\r\n");
    Start();
    ASSERT_NE(Open(), (TRASHCAN*)NULL);
    std::vector<LISTROW> rows = Rows();
    ASSERT_EQ(rows.size(), 5u);
    for (const LISTROW& r : rows)
        EXPECT_EQ(r.Image, 2) << r.Texts[1] << ": marked for deletion when listed";
    EXPECT_EQ(probe::Text(Trash()->Hwnd()), Text(IDS_CAPTION) + " - 5 " + Text(IDS_TRASHTITLEMAILS));
    HASHLIST& mails = Trash()->Mails;
    auto bySubject = [&](const char* subject) -> HASH& {
        return *mails.Get(mails.Find("Subject", subject, 1));
    };
    EXPECT_EQ(S(bySubject("Plain").Value("Body")), "first\nsecond\n");
    EXPECT_EQ(S(bySubject("Eight bit").Value("Body")), "caf\xe9 \x1a still here\nend\n");
    EXPECT_EQ(S(bySubject("Old form").Value("X-Transport")), "Subject: Old form\nFrom: old@x.test\n");
    EXPECT_EQ(S(bySubject("No body").Value("Body")), "");
    EXPECT_EQ(S(bySubject("Spoofed id").Value("X-TrashId")), "105");
    EXPECT_EQ(S(bySubject("Plain").Value("Recovered")), "0");
}

TEST_F(TrashPane, PurgeDeletesExactlyTheMarkedPairsAfterTheQuestion)
{
    Mail("201", "Keep me", "me@vl.test");
    Mail("202", "Drop one", "me@vl.test");
    Mail("203", "Drop two", "me@vl.test");
    Start();
    ASSERT_NE(Open(), (TRASHCAN*)NULL);
    std::string mainTitle = probe::Text(App->Hwnd());
    Select({"Keep me"});
    Trash()->DoCommand(IDM_INBOX_UNMARK);
    // Closing with "InboxDoApplyAuto" off deletes nothing.
    SendMessageA(Trash()->Hwnd(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(Have("201") && Have("202") && Have("203"));

    // The question, answered No, then Yes.
    std::string caption;
    for (int answer : {IDNO, IDYES}) {
        ASSERT_TRUE(Drive(IDM_INBOX_APPLY, [&] {
            HWND box = NULL;
            if (WaitFor([&] { return (box = FindShown(IDYES, IDNO)) != NULL; }, 10000)) {
                caption = probe::Text(box);
                Click(box, answer);
            }
        }));
        EXPECT_EQ(caption, Text(IDS_CAPTION));
        EXPECT_EQ(Have("202"), answer == IDNO);
    }
    EXPECT_TRUE(Have("201"));
    EXPECT_FALSE(Have("202"));
    EXPECT_FALSE(Have("203"));
    std::vector<LISTROW> rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Texts[1], "Keep me");
    EXPECT_EQ(probe::Text(Trash()->Hwnd()), Text(IDS_CAPTION) + " - 1 " + Text(IDS_TRASHTITLEMAILS));
    EXPECT_NE(probe::Text(App->Hwnd()), mainTitle) << "the main title counts the trash";

    // F5 lists the folder again, every entry marked again; F8 with "TrashcanNoAskDel" set
    // purges without a question.
    SendMessageA(Trash()->Hwnd(), WM_SYSKEYDOWN, VK_F5, 0);
    rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Image, 2);
    App->SetSetting("TrashcanNoAskDel", "1");
    NMLVKEYDOWN key = {{Trash()->ListView->Hwnd(), IDW_LISTVIEW, LVN_KEYDOWN}, VK_F8, 0};
    SendMessageA(Trash()->Hwnd(), WM_NOTIFY, IDW_LISTVIEW, (LPARAM)&key);
    EXPECT_FALSE(Have("201"));
    EXPECT_EQ(Rows().size(), 0u);
}

// A refresh asked for by another thread (a poll's delete pass) runs on the window's thread.
TEST_F(TrashPane, RefreshFromAnotherThreadIsPosted)
{
    Start();
    ASSERT_NE(Open(), (TRASHCAN*)NULL);
    Mail("301", "Late", "me@vl.test");
    APP* app = App;
    std::thread t([app] { app->RefreshTrashcanPane(); });
    t.join();
    EXPECT_TRUE(PumpUntil([&] { return Rows().size() == 1; }, 5000));
}

// Two entries recovered through the test SMTP server with a login: one to its account's
// address, one without it to "SpamSmtpTo". Each arrives as composed, with the user's own
// address as envelope sender, a "." line whole; both pairs leave the trash, each is counted.
TEST_F(TrashPane, RecoverySendsComposedMailsWithLoginAndLeavesTheTrash)
{
    NEED_PEER("VL_SMTP_PORT");
    std::string tag1 = Tag("recovered-mail"), tag2 = Tag("fallback");
    Mail("401", tag1, "me@vl.test", "Dear me,\r\n.\r\nnot the end\r\n..two\r\n");
    Mail("402", tag2, "");
    Mail("403", "Stays", "me@vl.test");
    // Kept without its whole body: sent as it is, said so, and kept.
    std::string tag3 = Tag("partial-body-entry");
    Mail("404", tag3, "me@vl.test", "the first kilobytes\r\n");
    WriteBytes(TrashDir() + "\\404.ini", ReadBytes(TrashDir() + "\\404.ini") + "X-TrashPartial=1\r\n");
    Start();
    SmtpSettings("127.0.0.1:" + Env("VL_SMTP_PORT"), 1);
    ASSERT_NE(Open(), (TRASHCAN*)NULL);
    int before = Stat("Recover");
    Select({tag1, tag2, tag3});
    HASH entry = *Trash()->Mails.Get(Trash()->Mails.Find("Subject", tag1.c_str(), 1));
    std::string token = S(TREVISK::MarkerToken(*App));
    std::string composed = S(TRASHCAN::ReactivationText(entry, token.c_str()));
    SEEN seen = Sending(IDM_INBOX_RECOVER, [&](HWND dialog) {
        return Status(dialog).find(Text(IDS_RECOVEREDPARTIAL)) != std::string::npos;
    });
    ASSERT_TRUE(seen.Shown);
    EXPECT_FALSE(seen.Error);
    EXPECT_TRUE(seen.OkEnabled);
    EXPECT_TRUE(seen.Closed);
    EXPECT_NE(seen.Status.find("127.0.0.1:" + Env("VL_SMTP_PORT")), std::string::npos) << seen.Status;
    EXPECT_NE(seen.Status.find(tag1.substr(0, 20) + "..."), std::string::npos) << seen.Status;

    testutil::SPOOLED one = FindSpooled("VL_SMTP_SPOOL", tag1);
    ASSERT_FALSE(one.Eml.empty());
    // The text ends with a line end: the sender adds none.
    std::string wire = composed;
    for (size_t at = 0; (at = wire.find('\n', at)) != std::string::npos; at += 2)
        wire.replace(at, 1, "\r\n");
    EXPECT_EQ(one.Eml, wire) << "byte for byte as composed, the \".\" line included";
    EXPECT_EQ(one.Eml.find("X-Trevisk: " + token + " reactivated\r\n"), 0u);
    EXPECT_NE(one.Eml.find("Message-ID: <re.401@x.test>"), std::string::npos);
    EXPECT_NE(one.Eml.find("\r\n.\r\nnot the end\r\n..two\r\n"), std::string::npos);
    EXPECT_EQ(one.Eml.find("Received:"), std::string::npos);
    EXPECT_NE(one.Json.find("\"mail_from\": \"me@vl.test\""), std::string::npos) << one.Json;
    EXPECT_NE(one.Json.find("\"rcpt_tos\": [\"me@vl.test\"]"), std::string::npos) << one.Json;
    EXPECT_NE(one.Json.find("\"login\": \"smtpu7\""), std::string::npos) << one.Json;
    testutil::SPOOLED two = FindSpooled("VL_SMTP_SPOOL", tag2);
    EXPECT_NE(two.Json.find("\"rcpt_tos\": [\"fallback.me@vl.test\"]"), std::string::npos) << two.Json;

    EXPECT_FALSE(FindSpooled("VL_SMTP_SPOOL", tag3).Eml.empty());
    EXPECT_NE(seen.Status.find(tag3.substr(0, 20) + "..." + Text(IDS_RECOVEREDPARTIAL)), std::string::npos)
        << seen.Status;
    EXPECT_FALSE(Have("401"));
    EXPECT_FALSE(Have("402"));
    EXPECT_TRUE(Have("403"));
    EXPECT_TRUE(Have("404"));
    EXPECT_TRUE(PumpUntil([&] { return Rows().size() == 2; }, 5000));
    EXPECT_EQ(Stat("Recover"), before + 3);
    EXPECT_EQ(S(App->GetSetting("RecoverDoAutoClose")), "0");
}

// A refused recipient and a missing server each show the failure text with the error sign;
// the entries stay. Only the sent one leaves, without a question.
TEST_F(TrashPane, FailedRecoveriesShowTheErrorAndKeepTheEntries)
{
    NEED_PEER("VL_SMTP_PORT");
    std::string tag = Tag("refused"), good = Tag("good");
    Mail("501", tag, "reject.me@vl.test");
    Mail("502", good, "me@vl.test");
    Start();
    SmtpSettings("127.0.0.1:" + Env("VL_SMTP_PORT"), 0);
    ASSERT_NE(Open(), (TRASHCAN*)NULL);
    Select({tag, good});
    Trash()->DoCommand(IDM_INBOX_UNMARK);
    for (int noserver = 0; noserver < 2; noserver++) {
        // A sent mail closes an auto-closing dialog: auto-close is on where nothing is sent.
        App->SetSetting("RecoverDoAutoClose", noserver ? "1" : "0");
        if (noserver) {
            SmtpSettings("", 0);
            Select({tag});
        }
        // Until its late initialisation the dialog shows the template's error sign; the
        // status text comes only with the thread's updates, the run's last line at the end.
        std::string last = noserver ? Text(IDS_SENDFAILED) : good.substr(0, 20);
        std::string shot;
        SEEN seen = Sending(IDM_INBOX_RECOVER, [&](HWND dialog) {
            bool done = Status(dialog).find(last) != std::string::npos &&
                        IsWindowVisible(GetDlgItem(dialog, IDC_SENDERROR)) != 0;
            if (done && shot.empty())
                shot = testutil::Shot(probe::Text(dialog).c_str(), noserver ? "recover-noserver" : "recover-refused");
            return done;
        });
        EXPECT_NE(shot, "") << noserver;
        ASSERT_TRUE(seen.Shown) << noserver;
        EXPECT_TRUE(seen.Error) << noserver << ": stays open after a failure, also with auto-close";
        EXPECT_TRUE(seen.Closed);
        size_t failed = seen.Status.find(Text(IDS_SENDFAILED));
        ASSERT_NE(failed, std::string::npos) << seen.Status;
        if (!noserver) {
            EXPECT_NE(seen.Status.find("550", failed), std::string::npos) << seen.Status;
            EXPECT_LT(failed, seen.Status.find(good.substr(0, 20))) << "in order";
        } else {
            // No server: said so, with where it is set, and no connection to an empty host.
            EXPECT_EQ(seen.Status, Text(IDS_SENDFAILED) + Text(IDS_SENDNOSERVER) + "\r\n\r\n");
        }
        EXPECT_TRUE(Have("501"));
        EXPECT_FALSE(Have("502"));
        EXPECT_TRUE(PumpUntil([&] { return Rows().size() == 1; }, 5000));
    }
}

// With auto-close the dialog ends after the first sent mail; the thread goes on with the
// rest while the trash can is closed, and frees nothing the window still uses.
TEST_F(TrashPane, AutoCloseAndClosingTheTrashMidRun)
{
    NEED_PEER("VL_SMTP_PORT");
    std::vector<std::string> tags;
    for (int i = 0; i < 5; i++) {
        tags.push_back(Tag(("mid" + std::to_string(i)).c_str()));
        Mail(std::to_string(601 + i), tags.back(), "me@vl.test");
    }
    Start();
    SmtpSettings("127.0.0.1:" + Env("VL_SMTP_PORT"), 0);
    App->SetSetting("RecoverDoAutoClose", "1");
    ASSERT_NE(Open(), (TRASHCAN*)NULL);
    Select(tags);
    SEEN seen;
    ASSERT_TRUE(Drive(IDM_INBOX_RECOVER, [&] {
        seen.Shown = WaitFor([&] { return ProgressDialog() != NULL; }, 10000);
        seen.Closed = seen.Shown && WaitFor([&] { return ProgressDialog() == NULL; }, 40000);
    }));
    EXPECT_TRUE(seen.Shown);
    EXPECT_TRUE(seen.Closed) << "closed by itself";
    EXPECT_EQ(S(App->GetSetting("RecoverDoAutoClose")), "1");
    App->ShowPane(IDM_SIDEBAR_ACCOUNTS);
    EXPECT_EQ(TRASHCAN::Window(), (HWND)NULL);
    ASSERT_TRUE(PumpUntil([&] { return !TRASHCAN::Recovering(); }, 40000));
    for (int i = 0; i < 5; i++) {
        EXPECT_FALSE(Have(std::to_string(601 + i))) << i;
        EXPECT_FALSE(FindSpooled("VL_SMTP_SPOOL", tags[i]).Eml.empty()) << i;
    }
}

// The spam report: each selected entry goes whole to the report mailbox with the user's own
// address as envelope sender; the second one's sender is refused. The status shows two
// reports and one failure in order, and the error sign.
TEST_F(TrashPane, ReportSendsEachMailWholeAndNamesTheFailure)
{
    NEED_PEER("VL_SMTP_PORT");
    std::string t1 = Tag("report-one-long-subject"), t2 = Tag("report-two"), t3 = Tag("report-three");
    Mail("701", t1, "me@vl.test", "Buy\r\n.\r\nstill the body\r\n");
    Mail("702", t2, "reject.me@vl.test");
    Mail("703", t3, "");
    Start();
    SmtpSettings("127.0.0.1:" + Env("VL_SMTP_PORT"), 0);
    ASSERT_NE(Open(), (TRASHCAN*)NULL);
    Select({t1, t2, t3});
    // No mailbox set: the command says so and sends nothing.
    Trash()->DoCommand(IDM_INBOX_REPORT);
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_EQ(Boxes.Boxes[0].Text, Text(IDS_REPORTNOMAILBOX));
    EXPECT_TRUE(FindSpooled("VL_SMTP_SPOOL", t1).Eml.empty());

    App->SetSetting("SpamReportMailbox", "spam.reports@vl.test");
    App->SetSetting("SpamReportSmtp", ("127.0.0.1:" + Env("VL_SMTP_PORT")).c_str());
    SEEN seen = Sending(IDM_INBOX_REPORT, [&](HWND dialog) {
        return Status(dialog).find(t3.substr(0, 20)) != std::string::npos;
    });
    ASSERT_TRUE(seen.Shown);
    EXPECT_EQ(seen.Title, Text(IDS_REPORTTITLE));
    EXPECT_TRUE(seen.Error);
    EXPECT_TRUE(seen.Closed);
    std::string ok1 = Text(IDS_REPORTED), ok3 = ok1;
    ok1.replace(ok1.find("$EMAIL"), 6, "spam.reports@vl.test");
    ok1.replace(ok1.find("$WHAT"), 5, t1.substr(0, 20) + "...");
    size_t first = seen.Status.find(ok1), failed = seen.Status.find(Text(IDS_SENDFAILED));
    ASSERT_NE(first, std::string::npos) << seen.Status;
    ASSERT_NE(failed, std::string::npos) << seen.Status;
    EXPECT_LT(first, failed);
    EXPECT_NE(seen.Status.find("550", failed), std::string::npos) << seen.Status;
    EXPECT_LT(failed, seen.Status.find(t3.substr(0, 20)));

    testutil::SPOOLED one = FindSpooled("VL_SMTP_SPOOL", t1);
    ASSERT_FALSE(one.Eml.empty());
    EXPECT_EQ(one.Eml.find("X-Trevisk: user spam report\r\nReceived: from x.test\r\nFrom: Ann <ann@good.test>\r\n"), 0u)
        << one.Eml;
    EXPECT_NE(one.Eml.find("\r\n\r\n\r\nBuy\r\n.\r\nstill the body\r\n"), std::string::npos) << one.Eml;
    EXPECT_NE(one.Json.find("\"mail_from\": \"me@vl.test\""), std::string::npos) << one.Json;
    EXPECT_NE(one.Json.find("\"rcpt_tos\": [\"spam.reports@vl.test\"]"), std::string::npos) << one.Json;
    EXPECT_TRUE(FindSpooled("VL_SMTP_SPOOL", t2).Eml.empty());
    testutil::SPOOLED three = FindSpooled("VL_SMTP_SPOOL", t3);
    EXPECT_NE(three.Json.find("\"mail_from\": \"fallback.me@vl.test\""), std::string::npos) << three.Json;
    EXPECT_TRUE(Have("701") && Have("702") && Have("703")) << "a report changes nothing in the trash";
}

// Bouncing three mails, one to a refused address: the closing text counts the two sent and
// names the one that failed.
TEST_F(TrashPane, BounceCountsTheSentAndNamesTheFailed)
{
    NEED_PEER("VL_SMTP_PORT");
    std::string t1 = Tag("bounce-one"), t2 = Tag("bounce-two"), t3 = Tag("bounce-three");
    Mail("801", t1, "me@vl.test");
    Entry("802", "From=X <reject.x@bad.test>\r\nFromEmail=reject.x@bad.test\r\nSubject=" + t2 +
                     "\r\nX-Transport=" + Escaped("From: X <reject.x@bad.test>\nSubject: " + t2 + "\n"),
          "x\r\n");
    Mail("803", t3, "me@vl.test");
    Start();
    SmtpSettings("127.0.0.1:" + Env("VL_SMTP_PORT"), 0);
    ASSERT_NE(Open(), (TRASHCAN*)NULL);
    Select({t1, t2, t3});
    Trash()->DoCommand(IDM_INBOX_BOUNCE);
    ASSERT_TRUE(PumpUntil([&] { return Boxes.Boxes.size() == 1; }, 60000));
    std::string want = Text(IDS_BOUNCEDCOUNT), failed = Text(IDS_BOUNCESFAILED);
    want.replace(want.find("$(HOWMANY)"), 10, "2");
    failed.replace(failed.find("$(HOWMANY)"), 10, "1");
    EXPECT_EQ(Boxes.Boxes[0].Text, want + failed);
    EXPECT_FALSE(FindSpooled("VL_SMTP_SPOOL", t1).Eml.empty());
    EXPECT_FALSE(FindSpooled("VL_SMTP_SPOOL", t3).Eml.empty());
    EXPECT_TRUE(Have("801") && Have("802") && Have("803"));
}
