// Mail in UTF-8 in the real program, as a user meets it: a poll of a Dovecot mailbox holding
// mails whose sender, subject and text are UTF-8 (Q and B words, 8-bit, quoted-printable and
// base64 texts, multipart/alternative), one of them spam for a rule word, then the pop-up's
// text, the inbox pane's rows, the viewer's fields and the trash can's row read from outside
// and compared with what python's email package reads in the mails (in the ANSI code page
// 1252 of the tests' prefix). Screenshots of each go to VL_SHOTS (or the test's folder).
#include "tests/app/mail/charsetmails.h"
#include "tests/app/mail/pop3peers.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "ids/appcore.h"
#include "ids/core.h"
#include "ids/imap.h"
#include "ids/inbox.h"
#include "ids/trash.h"
#include "tests/probe/probe.h"
#include "tests/support/programrun.h"
#include "tests/support/testutil.h"

namespace
{
    using mailpeers::CHARSETMAIL;
    using mailpeers::Trimmed;
    using probe::LISTROW;

    const int kUser = 72;

    // The sender's address of a mail as sent.
    std::string Address(const std::string& raw)
    {
        size_t from = raw.find("From: ");
        size_t lt = raw.find('<', from), gt = raw.find('>', lt);
        return raw.substr(lt + 1, gt - lt - 1);
    }
}

TEST(MailTextProgram, UnicodeMailShowsItsOwnTextInThePopupTheInboxPaneAndTheViewer)
{
    NEED_PEER("VL_POP3_PORT");
    NEED_PEER("VL_IMAP_PORT");
    std::vector<CHARSETMAIL> mails = mailpeers::CharsetMails(true);
    ASSERT_EQ(mails.size(), 5u) << "python3 tests/app/mail/charsetmails.py --utf8";
    {
        mailpeers::IMAPBOX box(kUser);
        ASSERT_TRUE(box.Ok);
        ASSERT_TRUE(box.Empty());
        for (const CHARSETMAIL& m : mails)
            ASSERT_TRUE(box.Append(m.Raw));
    }
    // The spam leaves the server for the trash can; the rest is announced and listed.
    CHARSETMAIL spam;
    for (size_t i = 0; i < mails.size(); i++)
        if (Address(mails[i].Raw) == "king@bad.test") {
            spam = mails[i];
            mails.erase(mails.begin() + i);
            break;
        }
    ASSERT_FALSE(spam.Raw.empty());
    testutil::MAINWINDOWLOCK lock;
    testutil::INSTALL in("mailtext");
    ASSERT_TRUE(testutil::WriteBytes(in.Data + "\\accounts.ini",
        "[#0]\r\nName=Dove\r\nType=1\r\nTimingCyclic=0\r\nEmail=u72@home.test\r\nSource=127.0.0.1:" +
        testutil::Env("VL_POP3_PORT") + "|u72\r\nSource2=pw72\r\nDoSpamFilter=1\r\nDownloadForTrashing=1\r\n\r\n"));
    ASSERT_TRUE(testutil::WriteBytes(in.Data + "\\badwords.ini",
        "[#0]\r\nName=Pillen\r\nWords=pillen\r\nOptions=4\r\nValue=300\r\nSignificance=5\r\n\r\n"));
    ASSERT_TRUE(testutil::WriteBytes(in.Data + "\\vorlithane.ini",
        "LastSelectedRecord=0\r\nDlgCloseMinimize=0\r\nConnectionType=0\r\nInboxVisible=0\r\nInboxAskApply=0\r\n"
        "InboxAskApplyAuto=0\r\nSpamDoTrash=1\r\nSpamTrashPoints=200\r\nSpamDoMark=0\r\nSpamDoDnxMX=0\r\n"
        "EmailDoPopup=1\r\nPopupDuration=60\r\nPopupMailDetails=$from: $subject\r\nTipOfDayStyle=4\r\n"));
    std::string shots = testutil::Env("VL_SHOTS");
    std::string dir = shots.empty() ? in.Root : shots;
    testutil::RUN run;
    ASSERT_TRUE(run.Start(in, "/CHECK /NOVERS"));
    HWND main = run.Window("HarvoVorlithaneWinClass");
    ASSERT_NE(main, (HWND)NULL) << in.Log();

    // The pop-up: a line "sender: subject" per mail (a subject is cut after 40 characters).
    HWND popup = run.Window("HarvoSemiTooltip", 60000);
    ASSERT_NE(popup, (HWND)NULL) << in.LogTail();
    std::string said;
    ASSERT_TRUE(probe::WaitFor([&] {
        said = testutil::ReadBytes(in.Prog + "\\lastpopup.txt", "");
        return !said.empty();
    }, 10000)) << in.LogTail();
    for (const CHARSETMAIL& m : mails)
        EXPECT_NE(said.find(m.From + ": " + m.Subject), std::string::npos) << m.From << ": " << m.Subject
                                                                          << "\n" << said;
    EXPECT_EQ(said.find(spam.Subject), std::string::npos) << said;
    probe::XShotScreen(dir + "\\charset-popup.png");

    // The inbox pane: sender and subject of each mail.
    HWND accounts = run.AccountList(main);
    ASSERT_NE(accounts, (HWND)NULL) << in.LogTail();
    HWND client = GetParent(accounts);
    probe::Command(main, IDM_INBOX);
    HWND pane = NULL, list = NULL;
    ASSERT_TRUE(probe::WaitFor([&] {
        pane = GetDlgItem(client, IDW_INBOX);
        list = pane ? GetDlgItem(pane, IDW_LISTVIEW) : NULL;
        return list && probe::ListRows(list, 5).size() == mails.size();
    }, 40000)) << in.LogTail();
    std::vector<LISTROW> rows = probe::ListRows(list, 5);
    std::vector<const CHARSETMAIL*> byRow;
    for (const LISTROW& row : rows) {
        const CHARSETMAIL* found = NULL;
        for (const CHARSETMAIL& m : mails)
            if (row.Texts[0] == m.From && row.Texts[1] == m.Subject)
                found = &m;
        EXPECT_NE(found, (const CHARSETMAIL*)NULL) << row.Texts[0] << " | " << row.Texts[1];
        byRow.push_back(found);
    }
    probe::XShotScreen(dir + "\\charset-inbox.png");

    // The viewer of each row: its fields and its text.
    DWORD pid = run.pi.dwProcessId;
    probe::Key(list, VK_HOME);
    for (size_t i = 0; i < rows.size(); i++) {
        if (i > 0)
            probe::Key(list, VK_DOWN);
        ASSERT_TRUE(probe::WaitFor([&] { return probe::ListRows(list, 5)[i].Selected; }, 5000)) << i;
        if (!byRow[i])
            continue;
        const CHARSETMAIL& m = *byRow[i];
        SCOPED_TRACE(m.Subject);
        probe::Command(pane, IDM_INBOX_VIEW);
        HWND viewer = probe::FindTop("Mail", "#32770", 20000, pid);
        ASSERT_NE(viewer, (HWND)NULL) << in.LogTail();
        EXPECT_EQ(probe::ItemText(viewer, IDC_MSGFROM), m.From + " <" + Address(m.Raw) + ">");
        EXPECT_EQ(probe::ItemText(viewer, IDC_MSGSUBJECT), m.Subject);
        EXPECT_EQ(probe::ItemText(viewer, IDC_MSGTO), m.To);
        EXPECT_EQ(Trimmed(probe::ItemText(viewer, IDC_MSGTEXT)), Trimmed(m.Text));
        std::string caption = "Viewer charset " + std::to_string(i) + " " + std::to_string(GetCurrentProcessId());
        SetWindowTextA(viewer, caption.c_str());
        probe::XShot(caption.c_str(), dir + "\\charset-viewer" + std::to_string(i) + ".png");
        probe::CloseBox(viewer);
        ASSERT_TRUE(probe::WaitGone(viewer, 10000));
    }

    // The trash can: the spam's sender and subject.
    PostMessageA(main, WM_USER + 11, IDM_SIDEBAR_TRASH, 0);
    HWND trash = NULL, trashList = NULL;
    ASSERT_TRUE(probe::WaitFor([&] {
        trash = GetDlgItem(main, IDW_TRASHCAN);
        trashList = trash ? GetDlgItem(trash, IDW_LISTVIEW) : NULL;
        return trashList && probe::ListRows(trashList, 5).size() == 1;
    }, 20000)) << in.LogTail();
    std::vector<LISTROW> trashed = probe::ListRows(trashList, 5);
    EXPECT_EQ(trashed[0].Texts[0], spam.From);
    EXPECT_EQ(trashed[0].Texts[1], spam.Subject);
    // Painted before the shot: the pane shows once it has its rows.
    EXPECT_TRUE(probe::WaitFor([&] { return IsWindowVisible(trashList) != 0; }, 10000));
    RedrawWindow(trash, NULL, NULL, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    probe::XShotScreen(dir + "\\charset-trash.png");
    EXPECT_EQ(run.Exit(), 0u);
}
