// One poll of one account by the application object in this process: the spam actions a
// mail's points ask for, and whole polls against the real Dovecot (users u61..u66) and the
// real SMTP server: trash, delete, move, forward and bounce, a server that is down, a trash
// folder that cannot be written, and a deletion the server refuses (the scripted POP3 peer).
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>
#include <stdlib.h>
#include <atomic>
#include <map>
#include <string>
#include <vector>
#include "app/core/approot.h"
#include "app/core/appstate.h"
#include "lib/core/hash.h"
#include "lib/core/hashlist.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include "tests/app/mail/pop3peers.h"
#include "tests/support/apptest.h"
#include "tests/support/testutil.h"

using mailpeers::IMAPBOX;
using mailpeers::POPPEER;
using testutil::ReadBytes;
using testutil::S;

namespace
{
    constexpr auto Value = testutil::Field;

    // "Key=value;Key=value" into the record (a value may hold LF).
    void Apply(HASH& record, const char* pairs)
    {
        // NULL counts as no pairs, so an account can be added with its defaults alone.
        std::string all = pairs ? pairs : "";
        size_t at = 0;
        while (at < all.size()) {
            // "A=1;B=2" goes round twice: the first ';' is at 3, giving "A=1" and a new start at
            // 4; then none is found, "B=2" runs to the end and at becomes 7, the length, which
            // ends the loop. A value therefore cannot hold a ';'.
            size_t end = all.find(';', at);
            std::string pair = all.substr(at, end == std::string::npos ? std::string::npos : end - at);
            // The first '=' splits the pair, so a value may hold further ones. Every pair needs
            // its '='.
            size_t eq = pair.find('=');
            record.Names.Lock();
            // What AllowNewNames returns is handed back to it after the assignment, still under
            // the lock on Names, so the record keeps its own setting once the pair is in.
            int allowed = record.AllowNewNames(1);
            record[pair.substr(0, eq).c_str()] = pair.substr(eq + 1).c_str();
            record.AllowNewNames(allowed);
            record.Names.Unlock();
            at = end == std::string::npos ? all.size() : end + 1;
        }
    }

    size_t Occurrences(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        // The search goes on one character after each hit, so overlapping hits count too: "aa" is
        // found twice in "aaa".
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            n++;
        return n;
    }

    // The spam actions' switches as the defaults have them: only trash, at 250 points.
    const char* const kActionDefaults =
        "SpamDoDelete=0;SpamDoForward=0;SpamDoTrash=1;SpamTrashPoints=250;SpamDoMove=0;"
        "SpamDoBounce=0;SpamDoIgnore=0";

    // Start has to run before Add, Set, Poll or Stat, since they all go through App. The mailboxes
    // and the scripted peer do not depend on it and may be prepared earlier.
    class PollTest : public ::testing::Test
    {
    protected:
        testutil::APPFOLDERS Folders{"vlpoll"};
        testutil::BOXRECORDER Boxes{IDNO};      // no box may hold a poll
        // NULL until Start. After Folders.Stop it must not be used, nor any account reference
        // taken from its list, until Start has run again.
        APP* App = NULL;

        // The program started on a rule file without rules and one bad sender (1000 points).
        void Start()
        {
            // written once: a newer default rule file at a later start asks a question
            if (ReadBytes(Folders.ProgFile("def_spamdef.dat")) == "<missing>") {
                ASSERT_TRUE(testutil::WriteBytes(Folders.ProgFile("def_spamdef.dat"), "#V2.7\n"));
                ASSERT_TRUE(testutil::WriteBytes(Folders.ProgFile("def_badsenders.dat"),
                                                 "spammer@bad.test\n"));
            }
            // The account file is emptied at every start, so a test that starts the program
            // several times does not meet the accounts of its earlier rounds, while the settings
            // saved at the last stop remain.
            ASSERT_TRUE(testutil::WriteBytes(Folders.DataFile("accounts.ini"), ""));
            App = Folders.Start();
            ASSERT_TRUE(App != NULL);
        }
        // A new account in the list; the record the list holds.
        HASH& Add(const char* type, const std::string& server, const std::string& user,
                  const std::string& pass, const char* pairs = NULL)
        {
            HASH a;
            a["Name"] = ("acct " + user).c_str();
            a["Type"] = type;
            a["Email"] = (user + "@home.test").c_str();
            a["Source"] = (server + "|" + user).c_str();
            a["Source2"] = pass.c_str();
            // The type must be in the record before this call, and the caller's pairs come after
            // it, so that they lie over the account defaults instead of under them.
            App->InitAccount(a);
            Apply(a, pairs);
            App->AccountList.Add(a);
            // The new account is the last one in the list. The local record ends with this
            // function, so the tests must work on the list's own record, which is also the one a
            // poll changes.
            return *App->AccountList.Get(App->AccountList.NumItems() - 1);
        }
        HASH& Dovecot(const char* type, int user, const char* pairs = NULL)
        {
            // Type "1" is a POP3 account; the other type used here, "2", is IMAP. User 61 logs in
            // as u61 with the password pw61.
            std::string port = testutil::Env(type[0] == '1' ? "VL_POP3_PORT" : "VL_IMAP_PORT");
            return Add(type, "127.0.0.1:" + port, "u" + std::to_string(user),
                       "pw" + std::to_string(user), pairs);
        }
        void TearDown() override
        {
            // Each recorded box becomes a failure of its own with its text, so a poll that stopped
            // to ask something is noticed even when its other results are right.
            for (const auto& box : Boxes.Boxes)
                ADD_FAILURE() << "a box was shown: " << box.Text;
        }
        // Settings from "Key=value;..." text.
        void Set(const char* pairs)
        {
            // The text is parsed into a record first and then handed over name by name, so a name
            // given twice ends with its later value and an empty text changes nothing.
            HASH settings;
            Apply(settings, pairs);
            STRINGARRAY names = settings.GetNames();
            for (int i = 0; i < names.NumItems(); i++)
                App->SetSetting(*names.Get(i), settings.Value(*names.Get(i)));
        }
        // A poll as the work thread makes it when the account is due.
        void Poll(HASH& account)
        {
            // The request makes the account due whatever its interval says. UpdateItem does the
            // whole poll before it returns, so the results can be checked on the next line. Tests
            // that need a poll without a new request call UpdateItem themselves.
            App->ForceRefresh(account, 0);
            App->UpdateItem(account);
        }
        // The account's user data is its mail list. Accounts built by hand in a test are not in
        // AccountList, so those tests delete this list themselves.
        static HASHLIST& Mails(HASH& account) { return *(HASHLIST*)account.GetUserData(); }
        int Stat(const char* name)
        {
            // The lock spans both the search for today's row and the read, so the index cannot go
            // stale between them. A day without a row counts as 0.
            App->StatList.Lock();
            int at = App->StatList.FindKey(OSYS::GetDate());
            int n = at >= 0 ? atoi(App->StatList.Get(at)->Value(name)) : 0;
            App->StatList.Unlock();
            return n;
        }
        std::string TrashFiles() { return Dir(Folders.DataFile("trash")); }
        static std::string Dir(const std::string& dir)
        {
            std::string names;
            WIN32_FIND_DATAA fd;
            // A folder that is missing, or a plain file in its place, gives an invalid handle and
            // so an empty string. Each name is closed by '|', which makes the number of '|' the
            // number of files.
            HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
            for (BOOL more = h != INVALID_HANDLE_VALUE; more; more = FindNextFileA(h, &fd))
                if (fd.cFileName[0] != '.')
                    names += std::string(fd.cFileName) + "|";
            if (h != INVALID_HANDLE_VALUE)
                FindClose(h);
            return names;
        }
        // The path comes from the program's own setting. The empty fallback lets a log that was
        // not written yet count as one without entries.
        std::string DeletionLog() { return ReadBytes(S(App->GetSetting("SpamDeletionLog")), ""); }
    };

    std::string Mail(const std::string& from, const std::string& subject, const std::string& body)
    {
        // The subject also makes the Message-Id, so two mails in one box should differ in subject.
        // Lines end in a bare LF here, which gives the check for CRLF in the stored trash copy
        // something to prove.
        return "From: " + from + "\nTo: me@home.test\nSubject: " + subject +
               "\nDate: Mon, 5 May 2003 10:20:30 +0200\nMessage-Id: <" + subject +
               "@x.test>\n\n" + body;
    }
    std::string Spam(const std::string& subject)
    {
        // The sender is the address Start writes into the bad sender list. That entry, not the
        // text, lifts the mail over the 250 points for trash.
        return Mail("Spammer <spammer@bad.test>", subject, "Buy now\nand again\n");
    }
    std::string Ham(const std::string& subject)
    {
        return Mail("Ann <ann@good.test>", subject, "See you at noon\n");
    }
    void Fill(int user, const std::vector<std::string>& mails)
    {
        // The box is emptied first, so counts do not depend on earlier runs. The function stays
        // void because the ASSERT macros return from it without a value.
        IMAPBOX box(user);
        ASSERT_TRUE(box.Ok);
        ASSERT_TRUE(box.Empty());
        for (const std::string& m : mails)
            ASSERT_TRUE(box.Append(m));
    }
    int FolderCount(int user, const char* folder)
    {
        // This asks the server itself, not the program's list. An answer holding "MESSAGES 2" is
        // read 9 characters on, past the word and its blank. A failed command gives -1, so a
        // missing folder is not mistaken for an empty one.
        IMAPBOX box(user);
        if (!box.Command(std::string("STATUS ") + folder + " (MESSAGES)"))
            return -1;
        for (const std::string& l : box.Untagged)
            if (l.find("MESSAGES ") != std::string::npos)
                return atoi(l.c_str() + l.find("MESSAGES ") + 9);
        return -1;
    }
    // The tick count marks the mails of this run, so that a search of the SMTP spool does not hit
    // those of an earlier one.
    std::string Tag() { return "t" + std::to_string(GetTickCount()); }
}

// ---- spam actions ----

TEST_F(PollTest, SpamActionsFollowTheThresholds)
{
    Start();
    // Each row runs on a new account with a single mail, but all rows share one running program,
    // its settings and its day's counts.
    struct CASE
    {
        const char* what;
        const char* settings;   // over the defaults (only trash, at 250)
        const char* account;    // over an IMAP account's defaults
        const char* mail;       // over "X-Message-Id=m1"
        // A queue holds one line per mail: the id, then for trash a tab and the flags {TRASH} and,
        // if the whole mail is to be fetched, {FULLBODY}. A plain deletion is the bare id.
        const char* del, *fwd, *move, *bounce;  // the queues afterwards
        // X-MoveDel counts the tries to trash or move, so a first try leaves "1" and a plain
        // delete leaves it unset. X-Forward and X-Bounce keep a second poll from sending again.
        const char* ignore, *moveDel, *forward, *bounced;   // the marks
        // The result is 1 in the rows where this call put a line into the delete or move queue. A
        // forward alone gives 0, although the day's deletions rise by 1.
        int deletes, trashes, moves, result;
    } cases[] = {
        {"249 with the defaults", "", "", "X-SpamPoints=249", "", "", "", "",
         "<none>", "<none>", "<none>", "<none>", 0, 0, 0, 0},
        {"250 with the defaults: trash with the whole mail", "", "", "X-SpamPoints=250",
         "m1\t{TRASH}{FULLBODY}\n", "", "", "", "1", "1", "<none>", "<none>", 0, 1, 0, 1},
        {"no download for trashing", "", "DownloadForTrashing=0", "X-SpamPoints=300",
         "m1\t{TRASH}\n", "", "", "", "1", "1", "<none>", "<none>", 0, 1, 0, 1},
        {"appended after what the queue held", "", "@DeleteMessageId=u9\n", "X-SpamPoints=300",
         "u9\nm1\t{TRASH}{FULLBODY}\n", "", "", "", "1", "1", "<none>", "<none>", 0, 1, 0, 1},
        {"delete wins over trash", "SpamDoDelete=1;SpamDeletePoints=500", "", "X-SpamPoints=600",
         "m1\n", "", "", "", "1", "<none>", "<none>", "<none>", 1, 0, 0, 1},
        {"forward counts as a deletion", "SpamDoForward=1;SpamForwardPoints=300;SpamDoTrash=0", "",
         "X-SpamPoints=400", "", "m1\n", "", "", "1", "<none>", "1", "<none>", 1, 0, 0, 0},
        {"forwarded before: the trash applies",
         "SpamDoForward=1;SpamForwardPoints=300", "", "X-SpamPoints=400;X-Forward=1",
         "m1\t{TRASH}{FULLBODY}\n", "", "", "", "1", "1", "1", "<none>", 0, 1, 0, 1},
        {"move refused by the account", "SpamDoMove=1;SpamMovePoints=100;SpamDoTrash=0",
         "DoSpamMove=0", "X-SpamPoints=400", "", "", "", "", "<none>", "<none>", "<none>",
         "<none>", 0, 0, 0, 0},
        {"move", "SpamDoMove=1;SpamMovePoints=100;SpamDoTrash=0", "DoSpamMove=1",
         "X-SpamPoints=400", "", "", "m1\n", "", "1", "1", "<none>", "<none>", 0, 0, 1, 1},
        {"POP3 never moves", "SpamDoMove=1;SpamMovePoints=100;SpamDoTrash=0",
         "DoSpamMove=1;Type=1", "X-SpamPoints=400", "", "", "", "", "<none>", "<none>",
         "<none>", "<none>", 0, 0, 0, 0},
        {"the third try was the last", "", "", "X-SpamPoints=400;X-MoveDel=3", "", "", "", "",
         "1", "3", "<none>", "<none>", 0, 0, 0, 0},
        {"bounce beside the trash", "SpamDoBounce=1;SpamBouncePoints=200", "", "X-SpamPoints=250",
         "m1\t{TRASH}{FULLBODY}\n", "", "", "m1\n", "1", "1", "<none>", "1", 0, 1, 0, 1},
        {"bounced before", "SpamDoBounce=1;SpamBouncePoints=200;SpamDoTrash=0", "",
         "X-SpamPoints=250;X-Bounce=1", "", "", "", "", "<none>", "<none>", "<none>", "1", 0, 0,
         0, 0},
        {"ignore only", "SpamDoIgnore=1;SpamIgnorePoints=100", "", "X-SpamPoints=150", "", "", "",
         "", "1", "<none>", "<none>", "<none>", 0, 0, 0, 0},
        {"filter off", "SpamDoDelete=1;SpamDeletePoints=0;SpamDoBounce=1;SpamBouncePoints=0",
         "DoSpamFilter=0", "X-SpamPoints=900", "", "", "", "", "<none>", "<none>", "<none>",
         "<none>", 0, 0, 0, 0},
        {"a move or delete failed in this poll", "", "@MoveDelError=1", "X-SpamPoints=900", "",
         "", "", "", "<none>", "<none>", "<none>", "<none>", 0, 0, 0, 0},
        {"not scored", "", "", "X-SpamPoints=-1", "", "", "", "", "<none>", "<none>", "<none>",
         "<none>", 0, 0, 0, 0},
        {"not scored, threshold -1", "SpamTrashPoints=-1", "", "X-SpamPoints=-1",
         "m1\t{TRASH}{FULLBODY}\n", "", "", "", "1", "1", "<none>", "<none>", 0, 1, 0, 1},
    };
    for (const CASE& c : cases) {
        // Settings outlive a row, so the switches go back to their defaults before the row's own
        // are laid over them. Otherwise SpamDoDelete=1 from one row would win over the trash in
        // the next.
        Set(kActionDefaults);
        Set(c.settings);
        HASH account;
        // The record is set up as IMAP in every row. The POP3 row changes the type afterwards
        // through its pairs, so the refusal to move rests on the type found when the action runs.
        account["Type"] = "2";
        App->InitAccount(account);
        Apply(account, c.account);
        HASHLIST& mails = Mails(account);
        HASH mail;
        mail["X-Message-Id"] = "m1";
        mail["Subject"] = c.what;
        Apply(mail, c.mail);
        mails.Add(mail);
        // The counts add up over all rows of the day, so each row is judged by the difference.
        int before[3] = {Stat("Delete"), Stat("Trash"), Stat("Move")};

        EXPECT_EQ(App->HandleSpamAction(account, mails), c.result) << c.what;
        EXPECT_EQ(Value(account, "@DeleteMessageId"), c.del) << c.what;
        EXPECT_EQ(Value(account, "@ForwardMessageId"), c.fwd) << c.what;
        EXPECT_EQ(Value(account, "@MoveMessageId"), c.move) << c.what;
        EXPECT_EQ(Value(account, "@BounceMessageId"), c.bounce) << c.what;
        // The marks are read from the record in the list, since that is the one HandleSpamAction
        // was given.
        HASH& m = *mails.Get(0);
        EXPECT_EQ(Value(m, "X-Ignore"), c.ignore) << c.what;
        EXPECT_EQ(Value(m, "X-MoveDel"), c.moveDel) << c.what;
        EXPECT_EQ(Value(m, "X-Forward"), c.forward) << c.what;
        EXPECT_EQ(Value(m, "X-Bounce"), c.bounced) << c.what;
        EXPECT_EQ(Stat("Delete") - before[0], c.deletes) << c.what;
        EXPECT_EQ(Stat("Trash") - before[1], c.trashes) << c.what;
        EXPECT_EQ(Stat("Move") - before[2], c.moves) << c.what;
        delete &mails;
    }
}

// Marks hold across polls: a mail whose deletion keeps failing is queued for the trash three
// times, then only kept out of the announcement.
TEST_F(PollTest, TrashIsAskedForThreeTimesAtMost)
{
    Start();
    HASH account;
    account["Type"] = "1";
    App->InitAccount(account);
    HASHLIST& mails = Mails(account);
    HASH mail;
    mail["X-Message-Id"] = "m1";
    mail["X-SpamPoints"] = "700";
    mails.Add(mail);
    for (int poll = 1; poll <= 4; poll++) {
        // Emptying the queue stands for a poll that took the request and failed to delete. Without
        // it, the second round would append to the first and the queue would hold m1 twice.
        App->TakeQueue(account, "@DeleteMessageId");
        // X-MoveDel goes 1, 2, 3 over the first three rounds. The fourth finds 3 and queues
        // nothing, so the result is 0 and the queue stays empty.
        EXPECT_EQ(App->HandleSpamAction(account, mails), poll <= 3 ? 1 : 0) << poll;
        EXPECT_EQ(Value(account, "@DeleteMessageId"), poll <= 3 ? "m1\t{TRASH}{FULLBODY}\n" : "")
            << poll;
    }
    EXPECT_EQ(Value(*mails.Get(0), "X-Ignore"), "1");
    // The statistic counts requests, not mails: one mail asked for three times gives 3.
    EXPECT_EQ(Stat("Trash"), 3);
    delete &mails;
}

// ---- whole polls against Dovecot ----

TEST_F(PollTest, ScoredSpamIsTrashedAndTheGenuineMailStays)
{
    NEED_PEER("VL_IMAP_PORT");
    const int user = 61;
    Fill(user, {Spam("Cheap pills"), Ham("Lunch")});
    Start();
    HASH& account = Dovecot("2", user);
    Poll(account);

    EXPECT_EQ(FolderCount(user, "INBOX"), 1) << "the spam is gone from the server";
    ASSERT_EQ(Mails(account).NumItems(), 1);
    EXPECT_EQ(Value(*Mails(account).Get(0), "Subject"), "Lunch");
    std::string files = TrashFiles();
    // One trashed mail is a pair of files with the same id: the fields in .ini and the mail text
    // in .txt.
    ASSERT_EQ(Occurrences(files, "|"), 2u) << files;
    std::string id = files.substr(0, files.find('.'));
    EXPECT_EQ(files, id + ".ini|" + id + ".txt|");
    std::string ini = ReadBytes(Folders.DataFile(("trash\\" + id + ".ini").c_str()));
    EXPECT_NE(ini.find("X-TrashId=" + id + "\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Subject=Cheap pills\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("X-SpamPoints="), std::string::npos) << ini;
    // The 13 skips "X-SpamPoints=" to its number. The check asks for the threshold rather than an
    // exact score, so other rules may add points.
    EXPECT_GE(atoi(ini.c_str() + ini.find("X-SpamPoints=") + 13), 250) << ini;
    EXPECT_EQ(ini.find("\nBody="), std::string::npos);
    std::string txt = ReadBytes(Folders.DataFile(("trash\\" + id + ".txt").c_str()));
    // The mail was put on the server with bare LFs, and the copy must have CRLF. The next check
    // catches a conversion applied twice.
    EXPECT_NE(txt.find("Buy now\r\nand again\r\n"), std::string::npos) << txt;
    EXPECT_EQ(txt.find("\r\r"), std::string::npos) << "no doubled CRs";
    EXPECT_EQ(Occurrences(DeletionLog(), "# Auto Deleted Mail"), 1u) << DeletionLog();
    EXPECT_EQ(Value(account, "@DeleteMessageId"), "");
    EXPECT_EQ(Value(account, "@InUpdate"), "0");
    EXPECT_EQ(Value(account, "@ForceRefresh"), "0");
    EXPECT_EQ(S(App->GetSetting("ResetCounter")), "0");
    // The day's counts are held in memory and have to be saved before stats.ini can be read.
    App->SaveFiles(4);
    EXPECT_NE(ReadBytes(Folders.DataFile("stats.ini")).find("Trash=1\r\n"), std::string::npos);

    // the next poll finds nothing more to do
    Poll(account);
    EXPECT_EQ(FolderCount(user, "INBOX"), 1);
    // The same names as before mean that no second copy was written, and the unchanged count below
    // that no second request was made.
    EXPECT_EQ(TrashFiles(), files);
    EXPECT_EQ(Stat("Trash"), 1);
}

// Each case has its own mailbox and its own start and stop of the program. All three leave just
// the genuine mail in the inbox; they differ in where the spam goes and how it is counted.
TEST_F(PollTest, DeleteMoveForwardAndBounceTakeTheSpamOffTheServer)
{
    NEED_PEER("VL_IMAP_PORT");
    NEED_PEER("VL_SMTP_PORT");
    std::string smtp = "127.0.0.1:" + testutil::Env("VL_SMTP_PORT");
    struct CASE
    {
        const char* what;
        int user;
        const char* settings;
        const char* account;
        int inSpamFolder;           // mails in the folder "spam" afterwards
        int deletes, moves;         // the day's counts
        bool sent;                  // a forward and a bounce reached the SMTP server
    } cases[] = {
        {"delete", 62, "SpamDoDelete=1;SpamDeletePoints=500", "", 0, 1, 0, false},
        {"move", 63, "SpamDoTrash=0;SpamDoMove=1;SpamMovePoints=250", "DoSpamMove=1", 1, 0, 1,
         false},
        {"forward and bounce", 64,
         "SpamDoTrash=0;SpamDoForward=1;SpamForwardPoints=250;SpamDoBounce=1;SpamBouncePoints=250",
         "", 0, 1, 0, true},
    };
    for (const CASE& c : cases) {
        std::string tag = Tag();
        Fill(c.user, {Spam("Offer " + tag), Ham("Lunch")});
        {
            IMAPBOX box(c.user);
            // The result is ignored because the folder may not exist yet. The CREATE after it must
            // succeed, so that the folder "spam" is there and empty, and a count of 0 later is a
            // real answer.
            box.Command("DELETE spam");
            ASSERT_TRUE(box.Command("CREATE spam")) << c.what;
        }
        Start();
        Set(kActionDefaults);   // the settings of the case before were saved at its end
        Set(c.settings);
        // Both kinds of mail go to the local SMTP server, and the forward to a fixed address that
        // is looked for in the spool below.
        Set(("SpamDoDnxMX=0;SpamForwardAddress=report@vl.test;SpamSmptpDoAuth=0;SpamSmtp=" +
             smtp).c_str());
        // The folders, and with them the saved counts, last across the restarts in this loop, so
        // differences are compared here too.
        int before[2] = {Stat("Delete"), Stat("Move")};
        HASH& account = Dovecot("2", c.user, c.account);
        Poll(account);

        EXPECT_EQ(FolderCount(c.user, "INBOX"), 1) << c.what;
        EXPECT_EQ(FolderCount(c.user, "spam"), c.inSpamFolder) << c.what;
        // Neither a plain delete, nor a move, nor a forward leaves a copy in the local trash.
        EXPECT_EQ(TrashFiles(), "") << c.what;
        EXPECT_EQ(Stat("Delete") - before[0], c.deletes) << c.what;
        EXPECT_EQ(Stat("Move") - before[1], c.moves) << c.what;
        // "0E|0E" is the mark a failed poll leaves, as the test with the server down shows. Any
        // other value will do here.
        EXPECT_NE(Value(account, "LastRC"), "0E|0E") << c.what;
        for (const char* q : {"@DeleteMessageId", "@MoveMessageId", "@ForwardMessageId",
                              "@BounceMessageId"})
            EXPECT_EQ(Value(account, q), "") << c.what << " " << q;
        // The tag in the subject ties the result to this case. For delete and move both searches
        // must come back empty, which shows that nothing was sent.
        testutil::SPOOLED forward = testutil::FindSpooled("VL_SMTP_SPOOL", "[KXQ:SPAM] Offer " + tag);
        testutil::SPOOLED bounce = testutil::FindSpooled("VL_SMTP_SPOOL", "Returned mail: see transcript for details (Offer " + tag);
        EXPECT_EQ(!forward.Eml.empty(), c.sent) << c.what;
        EXPECT_EQ(!bounce.Eml.empty(), c.sent) << c.what;
        if (c.sent) {
            // The two mails differ in their recipient: the forward goes to the configured address,
            // the bounce back to the sender of the spam.
            EXPECT_NE(forward.Json.find("report@vl.test"), std::string::npos) << forward.Json;
            EXPECT_NE(bounce.Json.find("spammer@bad.test"), std::string::npos) << bounce.Json;
        }
        // Stopping saves the settings and ends the life of App and account, so it comes after the
        // last check of the case.
        Folders.Stop();
    }
}

// Queued deletions alone do not list the mailbox: the deletion is carried out, and a mail
// that arrived since the last listing stays unknown.
TEST_F(PollTest, QueuedDeletionAloneDoesNotListTheMailbox)
{
    NEED_PEER("VL_IMAP_PORT");
    const int user = 65;
    Fill(user, {Ham("first"), Ham("second")});
    Start();
    HASH& account = Dovecot("2", user);
    // This first poll lists the mailbox, which gives the program the ids of both mails. The third
    // mail is added behind its back afterwards.
    Poll(account);
    ASSERT_EQ(Mails(account).NumItems(), 2);
    {
        IMAPBOX box(user);
        ASSERT_TRUE(box.Append(Ham("third")));
    }
    HASHLIST& mails = Mails(account);
    // The id goes in without flags, which makes it a plain deletion.
    App->AppendQueue(account, "@DeleteMessageId",
                     mails.Get(mails.Find("Subject", "first", 1))->Value("X-Message-Id"));
    // The test is worth something only if no listing is due at this point. For the same reason
    // UpdateItem is called directly: Poll would ask for a listing first.
    ASSERT_EQ(App->NeedsRefresh(account, 1), 0);
    App->UpdateItem(account);

    // The server held three mails and lost one, so two remain, but the program's list goes from
    // two to one because "third" was not seen.
    EXPECT_EQ(FolderCount(user, "INBOX"), 2);
    ASSERT_EQ(mails.NumItems(), 1);
    EXPECT_EQ(Value(*mails.Get(0), "Subject"), "second");
    EXPECT_EQ(Value(account, "@DeleteMessageId"), "");
    EXPECT_EQ(TrashFiles(), "") << "a plain deletion keeps no copy";
}

TEST_F(PollTest, ServerDownLeavesTheErrorAndKeepsTheQueues)
{
    Start();
    // The account starts with a deletion already queued, and nothing is expected to listen on port
    // 1, so the poll fails before it can reach the queue.
    HASH& account = Add("1", "127.0.0.1:1", "nobody", "pw", "@DeleteMessageId=u1\n");
    Poll(account);
    EXPECT_EQ(Value(account, "LastRC"), "0E|0E");
    std::string text = Value(account, "LastValue");
    // The start of the message is read from the language module, so the test holds in whatever
    // language is loaded. An empty prefix would match any text, hence the check that follows.
    std::string prefix = S(OSYS::GetStringFromResource(3007, gLangModule));
    ASSERT_FALSE(prefix.empty());
    ASSERT_EQ(text.substr(0, prefix.size()), prefix) << text;
    EXPECT_GT(text.size(), prefix.size()) << "the failure text follows";
    // The protocol's own "-ERR " must not open the text shown to the user.
    EXPECT_NE(text.substr(prefix.size(), 5), "-ERR ") << text;
    EXPECT_EQ(Value(account, "@DeleteMessageId"), "u1\n") << "no queue ran";
    // The failed connection uses up the request, so the account waits for its normal time. A trash
    // copy that cannot be stored, tested below, leaves the request standing instead.
    EXPECT_EQ(Value(account, "@ForceRefresh"), "0") << "no repeat at once";
    EXPECT_EQ(Value(account, "@InUpdate"), "0");
    // accounts.ini is read after the stop, which writes it, so the error is known at the next
    // start too.
    Folders.Stop();
    EXPECT_NE(ReadBytes(Folders.DataFile("accounts.ini")).find("LastRC=0E|0E\r\n"),
              std::string::npos);
}

// No trash copy, no deletion: the mail stays on the server, its id goes back to the queue,
// and once the folder can be written the next poll trashes it once.
TEST_F(PollTest, UnwritableTrashFolderDeletesNothing)
{
    NEED_PEER("VL_IMAP_PORT");
    const int user = 66;
    Fill(user, {Spam("Cheap watches"), Ham("Lunch")});
    Start();
    std::string trash = Folders.DataFile("trash");
    // The folder is still empty, which RemoveDirectoryA requires. With a plain file of the same
    // name in its place, no file can be created under that path.
    ASSERT_TRUE(RemoveDirectoryA(trash.c_str()));
    ASSERT_TRUE(testutil::WriteBytes(trash, "a file where the folder belongs"));
    HASH& account = Dovecot("2", user);
    Poll(account);

    EXPECT_EQ(FolderCount(user, "INBOX"), 2);
    std::string prefix = S(OSYS::GetStringFromResource(3007, gLangModule));
    EXPECT_EQ(Value(account, "LastValue"), prefix + "Could not store the trash copy");
    EXPECT_EQ(Value(account, "LastRC"), "0E|0E");
    std::string id = S(Mails(account).Get(Mails(account).Find("Subject", "Cheap watches", 1))
                           ->Value("X-Message-Id"));
    // The request returns to the queue with both flags. Without them, the next poll would delete
    // the mail and keep no copy.
    EXPECT_EQ(Value(account, "@DeleteMessageId"), id + "\t{TRASH}{FULLBODY}\n");
    EXPECT_EQ(Value(account, "@ForceRefresh"), "1") << "polled again at the next pass";

    ASSERT_TRUE(DeleteFileA(trash.c_str()));
    ASSERT_TRUE(CreateDirectoryA(trash.c_str(), NULL));
    // No new request is made: the one left standing by the failed poll must be enough to carry out
    // the trashing.
    App->UpdateItem(account);
    EXPECT_EQ(FolderCount(user, "INBOX"), 1);
    // Exactly two files show that the failed attempt left nothing behind and that the mail was
    // stored once.
    EXPECT_EQ(Occurrences(TrashFiles(), "|"), 2u) << "one pair: " << TrashFiles();
    EXPECT_EQ(Value(account, "@DeleteMessageId"), "");
}

// A deletion the server refuses after the copy was stored takes the copy away again.
TEST_F(PollTest, RefusedDeletionRemovesTheStoredCopy)
{
    POPPEER peer;
    peer.Mails = {{"uid-1", Spam("Cheap loans") + "\n", false},
                  {"uid-2", Ham("Lunch") + "\n", false}};
    // An empty answer from the script leaves the command to the peer's normal handling. Refusing
    // AUTH makes the program log in another way, and refusing DELE lets everything up to the
    // deletion succeed.
    peer.Reply = [](int, const std::string& cmd) -> std::vector<std::string> {
        if (cmd.compare(0, 4, "AUTH") == 0)
            return {"-ERR no"};
        if (cmd.compare(0, 4, "DELE") == 0)
            return {"-ERR mailbox locked"};
        return {};
    };
    peer.Start();
    Start();
    HASH& account = Add("1", peer.Address(), "u", "p");
    Poll(account);

    // Without this check, an empty trash could also mean that the poll had failed before it stored
    // anything.
    EXPECT_TRUE(peer.Sent("DELE 1")) << "the deletion was tried";
    EXPECT_EQ(TrashFiles(), "") << "the copy went with the failed deletion";
    // The peer's uid serves as the mail's id in the queue, and the full request is back for
    // another try.
    EXPECT_EQ(Value(account, "@DeleteMessageId"), "uid-1\t{TRASH}{FULLBODY}\n");
    EXPECT_EQ(Value(account, "LastRC"), "0E|0E");
    EXPECT_EQ(Mails(account).NumItems(), 2);
}

// A request to poll that comes while the account is being polled (a MAPI notice, a click) is
// kept for the next pass; the request that started the poll is taken by it.
TEST_F(PollTest, ARequestMadeDuringThePollStaysForTheNextPass)
{
    POPPEER peer;
    peer.Mails = {{"uid-1", Ham("Lunch") + "\n", false}};
    HASH* polled = NULL;
    // The script counts here while the poll is waiting for its answers, so the counter is atomic.
    std::atomic<int> asked{0};
    peer.Reply = [&](int, const std::string& cmd) -> std::vector<std::string> {
        if (cmd.compare(0, 4, "AUTH") == 0)
            return {"-ERR no"};
        // Login commands and QUIT are passed over, so the request falls in the middle of the poll.
        // polled is tested before asked++, so nothing is counted until the account exists, and the
        // comparison with 0 lets just the first such command ask.
        if (cmd.compare(0, 4, "QUIT") != 0 && cmd.compare(0, 4, "USER") != 0 &&
            cmd.compare(0, 4, "PASS") != 0 && cmd.compare(0, 4, "CAPA") != 0 && polled &&
            asked++ == 0)
            App->ForceRefresh(*polled, 1);
        return {};
    };
    peer.Start();
    Start();
    HASH& account = Add("1", peer.Address(), "u", "p");
    // This must come after Add, which supplies the record, and before the poll that the script is
    // to interrupt.
    polled = &account;
    Poll(account);
    ASSERT_GT(asked.load(), 0) << "the poll listed the mailbox";
    // Poll asked with 0 and the script with 1. The 1 in @ForcePopup shows that the request still
    // standing is the script's, not the one that started the poll.
    EXPECT_EQ(Value(account, "@ForceRefresh"), "1");
    EXPECT_EQ(Value(account, "@ForcePopup"), "1");
    EXPECT_TRUE(App->NeedsRefresh(account, 0));

    // The second poll runs without a new request from the script, so both flags must end at 0.
    polled = NULL;
    App->UpdateItem(account);
    EXPECT_EQ(Value(account, "@ForceRefresh"), "0") << "the next poll took it";
    EXPECT_EQ(Value(account, "@ForcePopup"), "0");
    EXPECT_FALSE(App->NeedsRefresh(account, 0));
}
