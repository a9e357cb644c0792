// The trash can in the real program, driven from outside: a spam mail trashed by a real poll
// of a Dovecot mailbox is listed, recovered through the test SMTP server as the recovery
// composes it (read back with python's email package) and leaves the trash.
#include "tests/app/mail/pop3peers.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "ids/appcore.h"
#include "ids/inbox.h"
#include "ids/trash.h"
#include "tests/probe/probe.h"
#include "tests/support/programrun.h"
#include "tests/support/testutil.h"

namespace
{
    using probe::LISTROW;

    const int kUser = 74;

    std::string Search(const char* text)
    {
        mailpeers::IMAPBOX box(kUser);
        return box.SearchSubject(text);
    }

    int TrashFiles(const std::string& dir)
    {
        int n = 0;
        WIN32_FIND_DATAA fd;
        HANDLE h = FindFirstFileA((dir + "\\*.*").c_str(), &fd);
        for (BOOL more = h != INVALID_HANDLE_VALUE; more; more = FindNextFileA(h, &fd))
            n += !(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
        if (h != INVALID_HANDLE_VALUE)
            FindClose(h);
        return n;
    }

    // The spool file (Linux path) of the mail holding tag, "" when none.
    std::string SpoolFile(const std::string& tag)
    {
        std::string dir = testutil::Env("VL_SMTP_SPOOL");
        WIN32_FIND_DATAA fd;
        HANDLE h = FindFirstFileA((testutil::WinePath(dir) + "\\*.eml").c_str(), &fd);
        std::string found;
        for (BOOL more = h != INVALID_HANDLE_VALUE; more && found.empty(); more = FindNextFileA(h, &fd))
            if (testutil::ReadBytes(testutil::WinePath(dir) + "\\" + fd.cFileName, "").find(tag) != std::string::npos)
                found = dir + "/" + fd.cFileName;
        if (h != INVALID_HANDLE_VALUE)
            FindClose(h);
        return found;
    }
}

TEST(TrashProgram, MailTrashedByAPollIsListedRecoveredAndLeavesTheTrash)
{
    NEED_PEER("VL_POP3_PORT");
    NEED_PEER("VL_IMAP_PORT");
    NEED_PEER("VL_SMTP_PORT");
    std::string tag = "pills" + std::to_string(GetCurrentProcessId()) + "x" + std::to_string(GetTickCount());
    {
        mailpeers::IMAPBOX box(kUser);
        ASSERT_TRUE(box.Ok);
        ASSERT_TRUE(box.Empty());
        ASSERT_TRUE(box.Append("Received: from relay.bad.test by home.test\n\tfor <u74@home.test>\n"
                               "From: Spam King <king@bad.test>\nTo: u74@home.test\nSubject: Cheap " + tag +
                               "\nDate: Mon, 5 May 2003 10:20:30 +0200\nMessage-ID: <" + tag +
                               "@bad.test>\nX-Mailer: spam 1.0\n\nBuy now\n.\nthe line after the dot\n"));
    }
    testutil::MAINWINDOWLOCK lock;
    testutil::INSTALL in("trashprog");
    std::string smtp = "127.0.0.1:" + testutil::Env("VL_SMTP_PORT");
    ASSERT_TRUE(testutil::WriteBytes(in.Data + "\\accounts.ini",
        "[#0]\r\nName=Dove\r\nType=1\r\nTimingCyclic=0\r\nEmail=u74@home.test\r\nSource=127.0.0.1:" +
        testutil::Env("VL_POP3_PORT") + "|u74\r\nSource2=pw74\r\nDoSpamFilter=1\r\nDownloadForTrashing=1\r\n\r\n"));
    ASSERT_TRUE(testutil::WriteBytes(in.Data + "\\badwords.ini",
        "[#0]\r\nName=Pills\r\nWords=pills\r\nOptions=4\r\nValue=300\r\nSignificance=5\r\n\r\n"));
    ASSERT_TRUE(testutil::WriteBytes(in.Data + "\\vorlithane.ini",
        "LastSelectedRecord=0\r\nDlgCloseMinimize=0\r\nConnectionType=0\r\nInboxVisible=0\r\nSpamDoTrash=1\r\n"
        "SpamTrashPoints=200\r\nSpamDoMark=0\r\nEmailDoPopup=0\r\nTipOfDayStyle=4\r\nSpamDoDnxMX=0\r\n"
        "SpamSmtp=" + smtp + "\r\nSpamSmptpDoAuth=0\r\nRecoverDoAutoClose=0\r\n"));
    testutil::RUN run;
    ASSERT_TRUE(run.Start(in, "/CHECK /NOVERS"));
    HWND main = run.Window("HarvoVorlithaneWinClass");
    ASSERT_NE(main, (HWND)NULL) << in.Log();
    // The poll scores the mail, deletes it on the server and keeps its pair in the trash.
    ASSERT_TRUE(probe::WaitFor([&] { return Search(tag.c_str()) == "" && TrashFiles(in.Data + "\\trash") == 2; },
                               60000))
        << Search(tag.c_str()) << "\n" << in.LogTail();

    PostMessageA(main, WM_USER + 11, IDM_SIDEBAR_TRASH, 0);
    HWND trash = NULL, list = NULL;
    ASSERT_TRUE(probe::WaitFor([&] {
        trash = GetDlgItem(main, IDW_TRASHCAN);
        list = trash ? GetDlgItem(trash, IDW_LISTVIEW) : NULL;
        return list && probe::ListRows(list, 5).size() == 1;
    }, 20000)) << in.LogTail();
    std::vector<LISTROW> rows = probe::ListRows(list, 5);
    EXPECT_EQ(rows[0].Texts[0], "Spam King");
    EXPECT_EQ(rows[0].Texts[1], "Cheap " + tag);
    EXPECT_EQ(rows[0].Image, 2) << "marked for deletion when listed";
    EXPECT_NE(probe::Text(trash).find(" - 1 "), std::string::npos) << probe::Text(trash);
    std::string shots = testutil::Env("VL_SHOTS");
    std::string dir = shots.empty() ? in.Root : shots;
    probe::XShotScreen(dir + "\\trashcan.png");

    probe::Key(list, VK_HOME);
    ASSERT_TRUE(probe::WaitFor([&] { return probe::ListRows(list, 5)[0].Selected; }, 5000));
    probe::Command(trash, IDM_INBOX_RECOVER);
    HWND dialog = NULL;
    ASSERT_TRUE(probe::WaitFor([&] {
        dialog = probe::FindTop("Recovering mail", NULL, 100);
        return dialog && probe::Enabled(dialog, IDOK) &&
               probe::ItemText(dialog, IDC_SENDSTATUS).find("Sent to u74@home.test") != std::string::npos;
    }, 40000)) << (dialog ? probe::ItemText(dialog, IDC_SENDSTATUS) : std::string("no dialog")) << in.LogTail();
    EXPECT_FALSE(probe::Visible(dialog, IDC_SENDERROR));
    probe::XShotScreen(dir + "\\recovered.png");
    probe::Click(dialog, IDOK);
    EXPECT_TRUE(probe::WaitGone(dialog, 10000));

    std::string spooled;
    ASSERT_TRUE(probe::WaitFor([&] { return !(spooled = SpoolFile(tag)).empty(); }, 10000));
    // Read back as a mail: the mark, the new Message-ID, no trace lines, the body whole (the
    // sender ends the text with a line end of its own).
    std::string check =
        "python3 -c \"import email,sys; m=email.message_from_binary_file(open(sys.argv[1],'rb')); "
        "b=m.get_payload(); ok=(m['X-Trevisk']=='reactivated' and m['Message-ID']=='<re.'+sys.argv[2]+'@bad.test>' "
        "and m['From']=='Spam King <king@bad.test>' and m['Subject']=='Cheap '+sys.argv[2] and "
        "m['Received'] is None and m['X-Mailer'] is None and "
        "b==('Buy now\\n.\\nthe line after the dot\\n\\n') and "
        "list(m.keys())==['X-Trevisk','From','To','Subject','Date','Message-ID']); sys.exit(0 if ok else 1)\" " +
        spooled + " " + tag;
    EXPECT_EQ(probe::RunUnix(check), 0) << testutil::ReadBytes(testutil::WinePath(spooled));
    EXPECT_TRUE(probe::WaitFor([&] { return TrashFiles(in.Data + "\\trash") == 0; }, 10000));
    EXPECT_TRUE(probe::WaitFor([&] { return probe::ListRows(list, 5).empty(); }, 10000));
    EXPECT_EQ(run.Exit(), 0u);
    std::string stats = testutil::ReadBytes(in.Data + "\\stats.ini");
    EXPECT_NE(stats.find("Recover=1"), std::string::npos) << stats;
}
