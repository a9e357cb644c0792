// The demo set-up of tools/run.sh against scratch data folders: the account demoaccount.exe
// writes makes the real program poll the sample mails of tools/demo/mails at once (from the
// tests' Dovecot), trash the spam and announce the genuine mail; a data folder with accounts
// of its own, or one that cannot be read, is left as it is.
#include <gtest/gtest.h>
#include <windows.h>
#include <string.h>
#include <set>
#include <string>
#include <vector>
#include "ids/appcore.h"
#include "tests/app/mail/pop3peers.h"
#include "tests/support/childprocess.h"
#include "tests/support/testutil.h"

using namespace testutil;

namespace
{
    // Gives the user u76 and the password pw76. The tests below also spell both out as text, so a
    // new number must be changed there too, or the search for the plain password would look for
    // the wrong one.
    const int kUser = 76;       // this test's mailbox of the tests' Dovecot

    // The checkout's folder, from this file's place (tests\tools\demo\).
    std::string SourceRoot()
    {
        std::string dir = SourceFolder(__FILE__);
        // The first cut only takes the ending backslash, the next three take demo, tools and
        // tests: "Z:\\src\\tests\\tools\\demo\\" becomes "Z:\\src".
        for (int up = 0; up < 4; up++)
            dir = dir.substr(0, dir.rfind('\\'));
        return dir;
    }

    // One sample mail. The file's name decides Spam ("spam-" in front), and Subject is the raw
    // header text by which the mail is recognised later in the trash and in the pop-up.
    struct SAMPLE
    {
        std::string Subject;
        bool Spam;
        std::string Text;
    };

    std::vector<SAMPLE> Samples()
    {
        std::string dir = SourceRoot() + "\\tools\\demo\\mails\\";
        std::vector<SAMPLE> out;
        WIN32_FIND_DATAA fd;
        HANDLE h = FindFirstFileA((dir + "*.eml").c_str(), &fd);
        for (BOOL more = h != INVALID_HANDLE_VALUE; more; more = FindNextFileA(h, &fd)) {
            SAMPLE s;
            s.Text = ReadBytes(dir + fd.cFileName);
            s.Spam = strncmp(fd.cFileName, "spam-", 5) == 0;
            size_t at = s.Text.find("\nSubject: ");
            // The pattern has 10 characters with its line feed. Found at 20 in "\nSubject: Hi\n",
            // the value starts at 30, the next line feed is at 32, and 32 - 20 - 10 gives the
            // length 2. This needs LF line ends, a Subject that is not the first line, and one
            // that is not folded.
            if (at != std::string::npos)
                s.Subject = s.Text.substr(at + 10, s.Text.find('\n', at + 1) - at - 10);
            out.push_back(s);
        }
        if (h != INVALID_HANDLE_VALUE)
            FindClose(h);
        return out;
    }

    // The demo set-up of data for the demo mailbox at port; its exit code.
    DWORD WriteDemo(const std::string& data, const std::string& port)
    {
        CHILDPROCESS run;
        // The quotes keep a data path with spaces one argument. A program that does not start
        // gives -1, which no caller takes for the 0 it expects.
        if (!run.Start("demoaccount.exe 127.0.0.1:" + port + " u" + std::to_string(kUser) + " pw" +
                       std::to_string(kUser) + " \"/WORKDIR:" + data + "\""))
            return (DWORD)-1;
        return run.Wait(60000);
    }

    // The value of name in a name=value file text; "<absent>" when it has none.
    std::string Value(const std::string& text, const std::string& name)
    {
        for (const std::string& l : SplitLines(text, "\r\n"))
            if (l.compare(0, name.size() + 1, name + "=") == 0)
                return l.substr(name.size() + 1);
        return "<absent>";
    }

    // In no fixed order; a folder that does not exist gives an empty list.
    std::vector<std::string> FileNames(const std::string& dir)
    {
        std::vector<std::string> names;
        WIN32_FIND_DATAA fd;
        HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
        for (BOOL more = h != INVALID_HANDLE_VALUE; more; more = FindNextFileA(h, &fd))
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                names.push_back(fd.cFileName);
        if (h != INVALID_HANDLE_VALUE)
            FindClose(h);
        return names;
    }
}

// Fills the mailbox, writes the demo account, runs a copy of the program until its pop-up text
// appears, then compares the server, the trash folder and that text with the samples. The program
// is told to exit before the results are judged, so a failed check there does not leave it
// running.
TEST(DemoAccount, ProgramPollsAtOnceTrashesTheSpamAndAnnouncesTheGenuineMail)
{
    NEED_PEER("VL_POP3_PORT");
    NEED_PEER("VL_IMAP_PORT");
    std::vector<SAMPLE> samples = Samples();
    // Four genuine mails and three spam; the counts 4 and 6 further down rest on this, so a new
    // sample changes them too.
    ASSERT_EQ(samples.size(), 7u);
    {
        mailpeers::IMAPBOX box(kUser);
        ASSERT_TRUE(box.Ok);
        // Mails left from an earlier run would spoil the count of the inbox at the end.
        ASSERT_TRUE(box.Empty());
        for (const SAMPLE& s : samples)
            ASSERT_TRUE(box.Append(s.Text));
    }

    // Exclusive by default, as the real program is started. Declared before the folder and the
    // child process, it is destroyed after both.
    MAINWINDOWLOCK lock;
    TempDir root("vldemo");
    std::string prog = root.Path("prog"), data = root.Path("data");
    CreateDirectoryA(prog.c_str(), NULL);
    ASSERT_EQ(WriteDemo(data, Env("VL_POP3_PORT")), 0u);
    std::string accounts = ReadBytes(data + "\\accounts.ini");
    EXPECT_EQ(Value(accounts, "Source"), "127.0.0.1:" + Env("VL_POP3_PORT") + "|u" + std::to_string(kUser));
    // Only the beginning is compared, as what follows is the protected form; the next check makes
    // sure that the plain password is nowhere in the file.
    EXPECT_EQ(Value(accounts, "Source2").compare(0, 3, "={{"), 0) << "stored protected";
    EXPECT_EQ(accounts.find("pw76"), std::string::npos);

    // The program from a folder of its own (its log and "lastpopup.txt" go there).
    std::vector<std::string> files = {"vorlithane.exe", "vorlithane.ids", "vorlithaneenglish.dll"};
    // The def_ files are taken by prefix from the current folder, which must also hold the program
    // and its two companions.
    for (const std::string& name : FileNames(Cwd()))
        if (name.compare(0, 4, "def_") == 0)
            files.push_back(name);
    for (const std::string& name : files)
        ASSERT_TRUE(CopyFileA(name.c_str(), (prog + "\\" + name).c_str(), FALSE)) << name;
    CHILDPROCESS run;
    ASSERT_TRUE(run.Start("\"" + prog + "\\vorlithane.exe\" /NOASSERT /LOGIT \"/WORKDIR:" + data + "\"",
                          prog.c_str()));
    std::string popup;
    // At most 900 rounds of 100 ms, so 90 seconds. Waiting on the process instead of sleeping also
    // ends the loop as soon as the program is gone.
    for (int t = 0; t < 90000 && popup.empty(); t += 100) {
        popup = ReadBytes(prog + "\\lastpopup.txt", "");
        if (popup.empty() && WaitForSingleObject(run.pi.hProcess, 100) == WAIT_OBJECT_0)
            break;
    }
    Sleep(500);     // written whole
    // The loop may have read the file while it was being written, so the text judged is read
    // again.
    popup = ReadBytes(prog + "\\lastpopup.txt", "");
    // The server and the trash are looked at while the program still runs, so its shutdown has no
    // part in the result.
    int inbox = mailpeers::IMAPBOX(kUser).Count();
    std::vector<std::string> trash = FileNames(data + "\\trash");
    HWND w = run.Window("HarvoVorlithaneWinClass", 1000);
    EXPECT_NE(w, (HWND)NULL);
    // The exit command ends the program the ordinary way, so that its exit code of 0 can be
    // checked.
    if (w)
        PostMessageA(w, WM_COMMAND, IDM_EXIT, 0);
    EXPECT_EQ(run.Wait(), 0u);
    ASSERT_FALSE(popup.empty()) << "no pop-up; the end of the log:\n"
                                << ReadBytes(prog + "\\logit.log");

    EXPECT_EQ(inbox, 4) << "the genuine mails stay on the server";
    std::set<std::string> trashed, stems;
    for (const std::string& name : trash) {
        std::string stem = name.substr(0, name.rfind('.'));
        stems.insert(stem);
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".ini") == 0)
            trashed.insert(Value(ReadBytes(data + "\\trash\\" + name), "Subject"));
    }
    // Three spam mails with two files each. As every stem must have both its .ini and its .txt,
    // six files mean exactly three mails.
    EXPECT_EQ(trash.size(), 6u);
    for (const std::string& stem : stems)
        for (const char* ext : {".ini", ".txt"})
            EXPECT_NE(GetFileAttributesA((data + "\\trash\\" + stem + ext).c_str()), INVALID_FILE_ATTRIBUTES)
                << stem << ext;
    for (const SAMPLE& s : samples) {
        // Each sample must show up in just one place: spam in the trash and not in the pop-up,
        // genuine mail the other way round.
        EXPECT_EQ(trashed.count(s.Subject), s.Spam ? 1u : 0u) << s.Subject;
        EXPECT_EQ(popup.find(s.Subject) != std::string::npos, !s.Spam) << s.Subject << "\n" << popup;
    }
}

// Each case gets a fresh folder. Where the demo account may be written, the set-up then runs a
// second time over its own result, with another port and changed settings.
TEST(DemoAccount, WritesOnlyIntoAFolderWithoutAccountsOfItsOwn)
{
    const std::string own = "[#0]\r\nName=Mine\r\nSource=pop.mine.test|me\r\nType=1\r\n\r\n";
    // The second record has the demo mailbox's host and user, so this case shows that the demo
    // account's presence does not open a list that also holds another account.
    const std::string both = own + "[#1]\r\nName=Demo\r\nSource=127.0.0.1:1000|u76\r\nType=1\r\n\r\n";
    struct CASE
    {
        const char* what;
        const char* accounts;       // accounts.ini before; NULL: none
        const char* settings;       // vorlithane.ini before; NULL: none
        bool written;               // the demo account is there afterwards
    } cases[] = {
        {"no accounts file", NULL, NULL, true},
        {"an empty list, settings of the user", "", "SpamTrashPoints=300\r\n", true},
        {"an account of the user's own", own.c_str(), NULL, false},
        {"the demo account beside one of the user's", both.c_str(), NULL, false},
        {"a file that is no list", "garbage\r\n", NULL, false},
    };
    for (const CASE& c : cases) {
        TempDir data("vldemoset");
        if (c.accounts) {
            ASSERT_TRUE(WriteBytes(data.Path("accounts.ini"), c.accounts));
        }
        if (c.settings) {
            ASSERT_TRUE(WriteBytes(data.Path("vorlithane.ini"), c.settings));
        }
        ASSERT_EQ(WriteDemo(data.Dir, "1100"), 0u) << c.what;
        std::string accounts = ReadBytes(data.Path("accounts.ini"));
        std::string settings = ReadBytes(data.Path("vorlithane.ini"));
        if (!c.written) {
            // A case with written false needs a non-NULL accounts text, as it is compared here,
            // and NULL settings, as no settings file may exist afterwards.
            EXPECT_EQ(accounts, c.accounts) << c.what;
            EXPECT_EQ(settings, "<missing>") << c.what;
            continue;
        }
        // Records count from [#0], so without a [#1] the list holds one account at most.
        EXPECT_EQ(accounts.find("[#1]"), std::string::npos) << c.what;
        EXPECT_EQ(Value(accounts, "Source"), "127.0.0.1:1100|u76") << c.what;
        EXPECT_EQ(Value(settings, "ConnectionType"), "0") << c.what;
        EXPECT_EQ(Value(settings, "EmailDoPopup"), "1") << c.what;
        // The demo's settings are added to the user's file and do not replace it.
        if (c.settings) {
            EXPECT_EQ(Value(settings, "SpamTrashPoints"), "300") << c.what;
        }

        // A later run on another port: the same account, polled and announced anew.
        std::string polled = accounts;
        for (const char* key : {"LastRefresh=", "LastSeenIds="}) {
            // The line end in front makes sure that the key starts a line. at + 2 skips CR LF and
            // the key's length (12 for "LastRefresh=") leads behind the "=", where the value goes.
            // It stands for a poll that has taken place.
            size_t at = polled.find(std::string("\r\n") + key);
            ASSERT_NE(at, std::string::npos) << key;
            polled.insert(at + 2 + strlen(key), "1765000000");
        }
        ASSERT_TRUE(WriteBytes(data.Path("accounts.ini"), polled));
        // The first run wrote ConnectionType 0, so a 1 that is still there shows that the second
        // run left the file alone.
        ASSERT_TRUE(WriteBytes(data.Path("vorlithane.ini"), "ConnectionType=1\r\n"));
        ASSERT_EQ(WriteDemo(data.Dir, "1200"), 0u) << c.what;
        accounts = ReadBytes(data.Path("accounts.ini"));
        // The second run must change the account's port in place and not add another record.
        EXPECT_EQ(accounts.find("[#1]"), std::string::npos) << c.what;
        EXPECT_EQ(Value(accounts, "Source"), "127.0.0.1:1200|u76") << c.what;
        // Both values were filled in above, so empty ones show that the second run cleared them.
        EXPECT_EQ(Value(accounts, "LastRefresh"), "") << c.what;
        EXPECT_EQ(Value(accounts, "LastSeenIds"), "") << c.what;
        EXPECT_EQ(ReadBytes(data.Path("vorlithane.ini")), "ConnectionType=1\r\n")
            << "the user's later settings stay";
    }
}
