// The trash can in the real program, driven from outside: a spam mail trashed by a real poll
// of a Dovecot mailbox is listed, recovered through the test SMTP server as the recovery
// composes it (read back with python's email package) and leaves the trash.
#include "tests/app/mail/pop3peers.h"
#include <gtest/gtest.h>
#include <regex>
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

    // The numbers of user's mails whose subject holds text, "" when none.
    std::string Search(int user, const std::string& text)
    {
        mailpeers::IMAPBOX box(user);
        return box.SearchSubject(text);
    }

    // The log line that ends every poll of an account.
    const char kPollDone[] = "APP::UpdateItem after ok-check";

    size_t Count(const std::string& text, const char* what)
    {
        size_t n = 0;
        for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at++)
            n++;
        return n;
    }

    std::string Crlf(const std::string& lf)
    {
        std::string out;
        for (char c : lf)
            out += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return out;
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

    // The data folder of a POP3 account for Dovecot's user u<user> that trashes what scores 200
    // points (a subject with "pills" gets 300), keeps the whole mail in the trash and recovers
    // through the test SMTP server.
    void TrashingSetUp(const testutil::INSTALL& in, int user)
    {
        std::string u = "u" + std::to_string(user);
        std::string smtp = "127.0.0.1:" + testutil::Env("VL_SMTP_PORT");
        ASSERT_TRUE(testutil::WriteBytes(in.Data + "\\accounts.ini",
            "[#0]\r\nName=Dove\r\nType=1\r\nTimingCyclic=0\r\nEmail=" + u + "@home.test\r\nSource=127.0.0.1:" +
            testutil::Env("VL_POP3_PORT") + "|" + u + "\r\nSource2=pw" + std::to_string(user) +
            "\r\nDoSpamFilter=1\r\nDownloadForTrashing=1\r\n\r\n"));
        ASSERT_TRUE(testutil::WriteBytes(in.Data + "\\badwords.ini",
            "[#0]\r\nName=Pills\r\nWords=pills\r\nOptions=4\r\nValue=300\r\nSignificance=5\r\n\r\n"));
        ASSERT_TRUE(testutil::WriteBytes(in.Data + "\\vorlithane.ini",
            "LastSelectedRecord=0\r\nDlgCloseMinimize=0\r\nConnectionType=0\r\nInboxVisible=0\r\nSpamDoTrash=1\r\n"
            "SpamTrashPoints=200\r\nSpamDoMark=0\r\nEmailDoPopup=0\r\nTipOfDayStyle=4\r\nSpamDoDnxMX=0\r\n"
            "SpamSmtp=" + smtp + "\r\nSpamSmptpDoAuth=0\r\nRecoverDoAutoClose=0\r\n"));
    }

    // The trash can of the main window once it lists rows rows; false when it did not in time.
    bool OpenTrash(HWND main, size_t rows, HWND& trash, HWND& list)
    {
        PostMessageA(main, WM_USER + 11, IDM_SIDEBAR_TRASH, 0);
        return probe::WaitFor([&] {
            trash = GetDlgItem(main, IDW_TRASHCAN);
            list = trash ? GetDlgItem(trash, IDW_LISTVIEW) : NULL;
            return list && probe::ListRows(list, 5).size() == rows;
        }, 20000);
    }

    // Recovers the first row of the trash list and waits until the dialog says it was sent to
    // address; the dialog, NULL when it did not come or say so.
    HWND Recover(HWND trash, HWND list, const std::string& address)
    {
        probe::Key(list, VK_HOME);
        if (!probe::WaitFor([&] { return probe::ListRows(list, 5)[0].Selected; }, 5000))
            return NULL;
        probe::Command(trash, IDM_INBOX_RECOVER);
        HWND dialog = NULL;
        bool sent = probe::WaitFor([&] {
            dialog = probe::FindTop("Recovering mail", NULL, 100);
            return dialog && probe::Enabled(dialog, IDOK) &&
                   probe::ItemText(dialog, IDC_SENDSTATUS).find("Sent to " + address) != std::string::npos;
        }, 40000);
        return sent ? dialog : NULL;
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
    TrashingSetUp(in, kUser);
    testutil::RUN run;
    ASSERT_TRUE(run.Start(in, "/CHECK /NOVERS"));
    HWND main = run.Window("HarvoVorlithaneWinClass");
    ASSERT_NE(main, (HWND)NULL) << in.Log();
    // The poll scores the mail, deletes it on the server and keeps its pair in the trash.
    ASSERT_TRUE(probe::WaitFor([&] { return Search(kUser, tag) == "" && TrashFiles(in.Data + "\\trash") == 2; },
                               60000))
        << Search(kUser, tag) << "\n" << in.LogTail();

    HWND trash = NULL, list = NULL;
    ASSERT_TRUE(OpenTrash(main, 1, trash, list)) << in.LogTail();
    std::vector<LISTROW> rows = probe::ListRows(list, 5);
    EXPECT_EQ(rows[0].Texts[0], "Spam King");
    EXPECT_EQ(rows[0].Texts[1], "Cheap " + tag);
    EXPECT_EQ(rows[0].Image, 2) << "marked for deletion when listed";
    EXPECT_NE(probe::Text(trash).find(" - 1 "), std::string::npos) << probe::Text(trash);
    std::string shots = testutil::Env("VL_SHOTS");
    std::string dir = shots.empty() ? in.Root : shots;
    probe::XShotScreen(dir + "\\trashcan.png");

    HWND dialog = Recover(trash, list, "u74@home.test");
    ASSERT_NE(dialog, (HWND)NULL) << in.LogTail();
    EXPECT_FALSE(probe::Visible(dialog, IDC_SENDERROR));
    probe::XShotScreen(dir + "\\recovered.png");
    probe::Click(dialog, IDOK);
    EXPECT_TRUE(probe::WaitGone(dialog, 10000));

    std::string spooled;
    ASSERT_TRUE(probe::WaitFor([&] { return !(spooled = SpoolFile(tag)).empty(); }, 10000));
    // Read back as a mail: the mark with the installation's token, the new Message-ID, no
    // trace lines, the body whole.
    std::string check =
        "python3 -c \"import email,re,sys; m=email.message_from_binary_file(open(sys.argv[1],'rb')); "
        "b=m.get_payload(); ok=(re.fullmatch('[0-9a-f]{32} reactivated', m['X-Trevisk']) is not None and "
        "m['Message-ID']=='<re.'+sys.argv[2]+'@bad.test>' and m['From']=='Spam King <king@bad.test>' and m['Subject']=='Cheap '+sys.argv[2] and "
        "m['Received'] is None and m['X-Mailer'] is None and "
        "b==('Buy now\\n.\\nthe line after the dot\\n') and "
        "list(m.keys())==['X-Trevisk','From','To','Subject','Date','Message-ID']); sys.exit(0 if ok else 1)\" " +
        spooled + " " + tag;
    EXPECT_EQ(probe::RunUnix(check), 0) << testutil::ReadBytes(testutil::WinePath(spooled));
    EXPECT_TRUE(probe::WaitFor([&] { return TrashFiles(in.Data + "\\trash") == 0; }, 10000));
    EXPECT_TRUE(probe::WaitFor([&] { return probe::ListRows(list, 5).empty(); }, 10000));
    EXPECT_EQ(run.Exit(), 0u);
    std::string stats = testutil::ReadBytes(in.Data + "\\stats.ini");
    EXPECT_NE(stats.find("Recover=1"), std::string::npos) << stats;
}

// A mail made only of the header fields a recovery keeps comes back byte for byte but for its
// first line (the mark) and its Message-ID: flowed lines keep their blank, the signature mark
// "-- " its blank, a tab at a line end stays. Delivered back into the mailbox as the SMTP
// server got it (behind a trace line), the next poll keeps it: it is the program's own.
TEST(TrashProgram, RecoveredMailIsTheTrashedOneAndTheNextPollLetsItBe)
{
    NEED_PEER("VL_POP3_PORT");
    NEED_PEER("VL_IMAP_PORT");
    NEED_PEER("VL_SMTP_PORT");
    const int user = 81;
    std::string tag = "pills" + std::to_string(GetCurrentProcessId()) + "y" + std::to_string(GetTickCount());
    std::string header = "From: Pill Shop <shop@bad.test>\nTo: u81@home.test\nSubject: Cheap " + tag +
                         "\nDate: Mon, 5 May 2003 10:20:30 +0200\nMessage-ID: <" + tag + "@bad.test>\n"
                         "Mime-Version: 1.0\nContent-Type: text/plain; charset=us-ascii; format=flowed\n";
    std::string body = "This paragraph is flowed: its lines end with a blank \nand the reader joins them.\n"
                       "\n.\n..two dots\ntab at the end\t\n  \n-- \nPill Shop\n";
    {
        mailpeers::IMAPBOX box(user);
        ASSERT_TRUE(box.Ok);
        ASSERT_TRUE(box.Empty());
        ASSERT_TRUE(box.Append(header + "\n" + body));
    }
    testutil::MAINWINDOWLOCK lock;
    testutil::INSTALL in("trashexact");
    TrashingSetUp(in, user);
    testutil::RUN run;
    ASSERT_TRUE(run.Start(in, "/CHECK /NOVERS"));
    HWND main = run.Window("HarvoVorlithaneWinClass");
    ASSERT_NE(main, (HWND)NULL) << in.Log();
    ASSERT_TRUE(probe::WaitFor([&] { return Search(user, tag) == "" && TrashFiles(in.Data + "\\trash") == 2; },
                               60000))
        << Search(user, tag) << "\n" << in.LogTail();
    HWND trash = NULL, list = NULL;
    ASSERT_TRUE(OpenTrash(main, 1, trash, list)) << in.LogTail();
    HWND dialog = Recover(trash, list, "u81@home.test");
    ASSERT_NE(dialog, (HWND)NULL) << in.LogTail();
    probe::Click(dialog, IDOK);
    EXPECT_TRUE(probe::WaitGone(dialog, 10000));

    std::string spooled;
    ASSERT_TRUE(probe::WaitFor([&] { return !(spooled = SpoolFile(tag)).empty(); }, 10000));
    std::string got = testutil::ReadBytes(testutil::WinePath(spooled));
    size_t first = got.find("\r\n");
    ASSERT_NE(first, std::string::npos) << got;
    EXPECT_TRUE(std::regex_match(got.substr(0, first), std::regex("X-Trevisk: [0-9a-f]{32} reactivated")))
        << got.substr(0, first);
    std::string renamed = header;
    renamed.replace(renamed.find("Message-ID: <") + 13, 0, "re.");
    EXPECT_EQ(got.substr(first + 2), Crlf(renamed + "\n" + body));

    // Back in the mailbox, as a mail server delivers it; the next poll scores it and lets it be.
    ASSERT_TRUE(probe::WaitFor([&] { return TrashFiles(in.Data + "\\trash") == 0; }, 10000));
    {
        mailpeers::IMAPBOX box(user);
        ASSERT_TRUE(box.Ok);
        std::string lf = got;
        for (size_t at; (at = lf.find("\r\n")) != std::string::npos;)
            lf.replace(at, 2, "\n");
        ASSERT_TRUE(box.Append("Received: from smtp.home.test by home.test\n\tfor <u81@home.test>\n" + lf));
    }
    size_t polls = Count(in.Log(), kPollDone);
    PostMessageA(main, WM_COMMAND, IDM_POLLALL, 0);
    ASSERT_TRUE(probe::WaitFor([&] { return Count(in.Log(), kPollDone) > polls; }, 60000)) << in.LogTail();
    EXPECT_NE(Search(user, tag), "") << in.LogTail();
    EXPECT_EQ(TrashFiles(in.Data + "\\trash"), 0);
    EXPECT_EQ(run.Exit(), 0u);
    mailpeers::IMAPBOX box(user);
    box.Empty();
}
