// The inbox pane in the real program, driven from outside as a user meets it: the pane opened
// from the account list on a Dovecot mailbox, its rows read from another process, a mark by a
// real key, the marks applied by a real click on the toolbar, and the next poll deleting
// exactly the marked mails on the server and keeping their copies in the trash can.
#include "tests/app/mail/pop3peers.h"
#include <commctrl.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "ids/appcore.h"
#include "ids/inbox.h"
#include "tests/probe/probe.h"
#include "tests/support/programrun.h"
#include "tests/support/testutil.h"

namespace
{
    using probe::LISTROW;

    const int kUser = 77;

    std::string Mail(const std::string& from, const std::string& subject, const std::string& body)
    {
        return "From: " + from + "\nTo: u77@home.test\nSubject: " + subject +
               "\nDate: Mon, 5 May 2003 10:20:30 +0200\nMessage-Id: <" + subject.substr(0, 5) +
               "@x.test>\n\n" + body;
    }

    // The numbers of the server's mails whose subject holds text.
    std::string Search(const char* text)
    {
        mailpeers::IMAPBOX box(kUser);
        return box.SearchSubject(text);
    }

    int TrashPairs(const std::string& dir)
    {
        int n = 0;
        WIN32_FIND_DATAA fd;
        HANDLE h = FindFirstFileA((dir + "\\*.ini").c_str(), &fd);
        for (BOOL more = h != INVALID_HANDLE_VALUE; more; more = FindNextFileA(h, &fd)) {
            std::string txt = dir + "\\" + std::string(fd.cFileName).substr(0, strlen(fd.cFileName) - 4) + ".txt";
            if (GetFileAttributesA(txt.c_str()) != INVALID_FILE_ATTRIBUTES)
                n++;
        }
        if (h != INVALID_HANDLE_VALUE)
            FindClose(h);
        return n;
    }

    // Screen position of the first pixel of colour rgb ("r,g,b", within 8 per channel) in
    // the window's rectangle of a screenshot of the whole screen; false when none.
    bool FindColour(const std::string& shot, HWND window, int r, int g, int b, POINT& at)
    {
        RECT w;
        GetWindowRect(window, &w);
        std::vector<std::string> px = probe::XPixels(shot, w.left, w.top, w.right - w.left, w.bottom - w.top);
        for (size_t i = 0; i < px.size(); i++) {
            int pr, pg, pb;
            if (sscanf(px[i].c_str(), "%d,%d,%d", &pr, &pg, &pb) == 3 && abs(pr - r) < 8 && abs(pg - g) < 8 &&
                abs(pb - b) < 8) {
                at.x = w.left + (LONG)(i % (w.right - w.left));
                at.y = w.top + (LONG)(i / (w.right - w.left));
                return true;
            }
        }
        return false;
    }
}

TEST(InboxProgram, MarksByKeyAndPointsAreAppliedByAClickAndTheNextPollDeletesExactlyThose)
{
    NEED_PEER("VL_POP3_PORT");
    NEED_PEER("VL_IMAP_PORT");
    {
        mailpeers::IMAPBOX box(kUser);
        ASSERT_TRUE(box.Ok);
        ASSERT_TRUE(box.Empty());
        ASSERT_TRUE(box.Append(Mail("Ann <ann@good.test>", "Lunch at noon", "See you at noon\n")));
        ASSERT_TRUE(box.Append(Mail("Bob <bob@good.test>", "Meeting notes", "Notes attached\n")));
        ASSERT_TRUE(box.Append(Mail("Spam King <king@bad.test>", "Cheap pills", "Buy now\n")));
    }
    testutil::MAINWINDOWLOCK lock;
    testutil::INSTALL in("inbox");
    ASSERT_TRUE(testutil::WriteBytes(in.Data + "\\accounts.ini",
        "[#0]\r\nName=Dove\r\nType=1\r\nTimingCyclic=0\r\nEmail=u77@home.test\r\nSource=127.0.0.1:" +
        testutil::Env("VL_POP3_PORT") + "|u77\r\nSource2=pw77\r\nDoSpamFilter=1\r\n\r\n"));
    // A word rule gives the spam its points; the spam actions keep away, the mark comes from
    // "SpamDoMark".
    ASSERT_TRUE(testutil::WriteBytes(in.Data + "\\badwords.ini",
        "[#0]\r\nName=Pills\r\nWords=pills\r\nOptions=4\r\nValue=300\r\nSignificance=5\r\n\r\n"));
    ASSERT_TRUE(testutil::WriteBytes(in.Data + "\\vorlithane.ini",
        "LastSelectedRecord=0\r\nDlgCloseMinimize=0\r\nConnectionType=0\r\nInboxVisible=0\r\nInboxAskApply=0\r\n"
        "InboxAskApplyAuto=0\r\nSpamDoTrash=0\r\nSpamDoMark=1\r\nSpamMarkPoints=200\r\nEmailDoPopup=0\r\n"
        "TipOfDayStyle=4\r\n"));
    testutil::RUN run;
    ASSERT_TRUE(run.Start(in, "/CHECK /NOVERS"));
    HWND main = run.Window("HarvoVorlithaneWinClass");
    ASSERT_NE(main, (HWND)NULL) << in.Log();
    HWND accounts = run.AccountList(main);
    ASSERT_NE(accounts, (HWND)NULL) << in.LogTail();
    HWND client = GetParent(accounts);
    ASSERT_TRUE(probe::WaitFor([&] {
        std::vector<LISTROW> rows = probe::ListRows(accounts, 2);
        return rows.size() == 1 && rows[0].Selected;
    }, 60000)) << probe::ListRows(accounts, 2).size() << " rows\n" << in.LogTail();

    // The pane, opened on the selected account.
    probe::Command(main, IDM_INBOX);
    HWND pane = NULL, list = NULL;
    ASSERT_TRUE(probe::WaitFor([&] {
        pane = GetDlgItem(client, IDW_INBOX);
        list = pane ? GetDlgItem(pane, IDW_LISTVIEW) : NULL;
        return list && probe::ListRows(list, 5).size() == 3;
    }, 40000)) << in.LogTail();
    EXPECT_EQ(probe::Text(pane), " Dove");
    std::vector<LISTROW> rows = probe::ListRows(list, 5);
    EXPECT_EQ(rows[0].Texts[0], "Ann") << "sorted by sender";
    EXPECT_EQ(rows[1].Texts[0], "Bob");
    EXPECT_EQ(rows[2].Texts[0], "Spam King");
    EXPECT_EQ(rows[0].Texts[3], "       ");
    EXPECT_GE(atoi(rows[2].Texts[3].c_str()), 300) << rows[2].Texts[3];
    EXPECT_EQ(rows[2].Image, 2) << "marked by its points";
    EXPECT_NE(rows[0].Image, 2);

    // A real click on the first row and a real Delete mark it.
    probe::INPUTLOCK input;
    std::string caption = probe::Text(main);
    SetForegroundWindow(main);
    RECT lr;
    GetWindowRect(list, &lr);
    HWND header = (HWND)SendMessageA(list, LVM_GETHEADER, 0, 0);
    RECT hr;
    GetWindowRect(header, &hr);
    std::string shots = testutil::Env("VL_SHOTS");
    std::string shot = (shots.empty() ? in.Root : shots) + "\\pane.png";
    probe::XShotScreen(shot);
    ASSERT_TRUE(probe::XClick(lr.left + 40, hr.bottom + 6, 1));
    ASSERT_TRUE(probe::WaitFor([&] { return probe::ListRows(list, 5)[0].Selected; }, 5000))
        << lr.left << "," << lr.top << " header " << hr.left << "," << hr.top << "-" << hr.right << "," << hr.bottom;
    ASSERT_TRUE(probe::XKeys(caption.c_str(), "Delete"));
    ASSERT_TRUE(probe::WaitFor([&] { return probe::ListRows(list, 5)[0].Image == 2; }, 5000));
    EXPECT_NE(probe::ListRows(list, 5)[1].Image, 2);

    ASSERT_TRUE(probe::XShotScreen(shot));
    // The apply button, found by its icon's colour on the pane's toolbar, and clicked.
    POINT apply;
    ASSERT_TRUE(FindColour(shot, GetDlgItem(pane, IDW_TOOLBAR), 211, 84, 0, apply));
    ASSERT_TRUE(probe::XClick(apply.x + 2, apply.y + 2, 1));
    // The next poll deletes the two marked mails and keeps them in the trash can.
    EXPECT_TRUE(probe::WaitFor([&] { return Search("Meeting") == " 1" && Search("Lunch") == "" &&
                                            Search("pills") == ""; }, 40000))
        << Search("Meeting") << "|" << Search("Lunch") << "|" << Search("pills") << "\n" << in.LogTail();
    EXPECT_TRUE(probe::WaitFor([&] { return TrashPairs(in.Data + "\\trash") == 2; }, 10000))
        << TrashPairs(in.Data + "\\trash");
    EXPECT_TRUE(probe::WaitFor([&] { return probe::ListRows(list, 5).size() == 1; }, 10000));
    EXPECT_EQ(run.Exit(), 0u);
    std::string stats = testutil::ReadBytes(in.Data + "\\stats.ini");
    EXPECT_NE(stats.find("ManualDel=2"), std::string::npos) << stats;
}
