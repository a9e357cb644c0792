// The new-mail step: counts, "LastSeenIds", "LastRC" and the status text; the pop-up request
// and "lastpopup.txt" with its detail lines and buttons; mail text that tries to write markup;
// the mail-program question; the status pop-up of a requested poll without new mail.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include <vector>
#include "app/core/approot.h"
#include "app/core/notifyrequest.h"
#include "tests/support/apptest.h"
#include "tests/support/testutil.h"

using testutil::Bytes;
using testutil::S;

namespace
{
    // What the cases vary about a mail; Mail() fills in the rest. Seen "1" is a read mail, and
    // Ignore "1" keeps a mail out of the pop-up lines.
    struct MAIL
    {
        const char* Id;
        const char* Seen;       // "X-Seen"
        const char* Ignore;     // "X-Ignore"
        const char* Subject;
    };

    HASH Mail(const MAIL& m)
    {
        HASH h;
        h["MessageId"] = m.Id;
        // A mail has two ids: the plain one goes into "LastSeenIds", and this one with angle
        // brackets goes into the delete queue.
        h["X-Message-Id"] = (std::string("<") + m.Id + "@mail.test>").c_str();
        h["X-Seen"] = m.Seen;
        h["X-Ignore"] = m.Ignore;
        h["Subject"] = m.Subject;
        h["From"] = "Ann <ann@mail.test>";
        h["To"] = "me@home.test";
        h["X-Size"] = "1234";
        // The mail-type test relies on these 7 points, which lie above the threshold 5 of its
        // first type.
        h["X-SpamPoints"] = "7";
        h["X-Datetime"] = "Tue, 15 Dec 2026 09:30:00 +0100";
        h["X-Transport"] = "Subject: x";
        h["Body"] = "hello";
        return h;
    }

    std::string Value(HASH& record, const char* key)
    {
        return S(record.Value(key));
    }

    struct POSTED
    {
        std::string Text;
        COLORREF TextColour, BackColour;
        int Duration, Account;
    };

    // A test gets an application object and one account whose mail list hangs on it as user data.
    // Mails points at that same list, so Fill changes what the account holds.
    class NewMail : public ::testing::Test
    {
    protected:
        testutil::APPFOLDERS Folders{"vlnewmail"};
        APP* App = NULL;
        HASH Account;
        HASHLIST* Mails = NULL;

        void SetUp() override
        {
            App = Folders.Start();
            App->SetSetting("EmailDoPopup", "1");
            App->SetSetting("PopupMailDetails", "$status$from: $subject ($size)");
            Account["Name"] = "Home";
            Account["Type"] = "2";
            // InitAccount makes the mail list, so Mails can be fetched after it and not before.
            App->InitAccount(Account);
            Mails = (HASHLIST*)Account.GetUserData();
            DeleteFileA("lastpopup.txt");
        }
        void TearDown() override
        {
            // Requests still in the queue are heap objects, so they are taken off and freed here.
            Posted();
            // The fixture frees the list itself and clears the pointer, so that the record, which
            // lives longer, keeps no stale address.
            delete Mails;
            Account.SetUserData(NULL);
        }
        void Fill(const std::vector<MAIL>& mails)
        {
            // The same list object is emptied and refilled, since the account points at it.
            Mails->Clear();
            for (const MAIL& m : mails)
                Mails->Add(Mail(m));
        }
        std::string Run(const char* lastSeen, int forced = 0, int* didPopup = NULL)
        {
            // Starts as -1, a value that neither outcome gives, so a case sees whether
            // HandleNewMail has set it.
            int did = -1;
            STRING status = App->HandleNewMail(Account, *Mails, STRING(lastSeen), forced, did);
            if (didPopup)
                *didPopup = did;
            return Bytes(status);
        }
        // The requests posted to the main window so far, taken off its queue and freed.
        std::vector<POSTED> Posted()
        {
            std::vector<POSTED> all;
            MSG msg;
            // Takes this one message and leaves others, such as the mail-program start, in the
            // queue. PeekMessage sees the windows of the calling thread alone, so this must run on
            // the thread that made the window.
            while (PeekMessageA(&msg, App->hWnd, APP::WM__ALERTWIN, APP::WM__ALERTWIN, PM_REMOVE)) {
                // wParam carries a pointer to the request, and whoever takes the message off the
                // queue frees it.
                NOTIFYREQUEST* r = (NOTIFYREQUEST*)msg.wParam;
                all.push_back({S(r->Text), r->TextColour, r->BackColour, r->Duration, r->AccountHandle});
                delete r;
            }
            return all;
        }
        int PostedCount(UINT message)
        {
            int n = 0;
            MSG msg;
            while (PeekMessageA(&msg, App->hWnd, message, message, PM_REMOVE))
                n++;
            return n;
        }
        // Read as the last-pop-up command reads it (a text file: CR LF on disk).
        std::string LastPopup()
        {
            STRING text;
            // Text mode turns CR LF into LF, so the result can be compared directly with the
            // posted text.
            return text.Load("lastpopup.txt", "r") ? S(text) : "<missing>";
        }
        int Handle() { return atoi(Account.Value("@Handle")); }
    };

    // The buttons after a single detail line. A button is a label between an opening mark with its
    // number after "*=" and a closing mark. Delete (2141) and View (2114) appear because there is
    // one definite mail.
    const char* const kButtonsOne =
        "\n\x1b[s]\n\x1b[sb;*=2110]Mail program\x1b[s]  \x1b[sb;*=2140]Later\x1b[s]  "
        "\x1b[sb;*=2141]Delete\x1b[s]  \x1b[sb;*=2114]View\x1b[s]  \x1b[sb;*=2144]Inbox\x1b[s]  "
        "\x1b[sb;*=0]Close\x1b[s]  ";
    // With several lines there is no single mail for Delete and View to act on, so both are
    // missing.
    const char* const kButtonsMany =
        "\n\x1b[s]\n\x1b[sb;*=2110]Mail program\x1b[s]  \x1b[sb;*=2140]Later\x1b[s]  "
        "\x1b[sb;*=2144]Inbox\x1b[s]  \x1b[sb;*=0]Close\x1b[s]  ";
}

TEST_F(NewMail, CountsSeenIdsAndStatusText)
{
    struct CASE
    {
        const char* what;
        const char* type;
        std::vector<MAIL> mails;
        // The ids known from the poll before, joined by "|"; the show-all text in their place
        // makes every mail count as new.
        const char* lastSeen;
        // lastRc holds the total and the unread count, with a "?" after it for POP3. In the first
        // row c is the one unread mail and its id is not in "a|b", which gives "3|1", "(1 unread)"
        // and "(1 new)".
        const char* status, *lastRc, *seenIds;
        const char* newPart;    // in the pop-up; NULL: no pop-up
    } cases[] = {
        {"one new unread of three", "2",
         {{"a", "1", "0", "s1"}, {"b", "1", "0", "s2"}, {"c", "0", "0", "s3"}}, "a|b",
         "3 mails (1 unread)", "3|1", "a|b|c", " (1 new)"},
        {"POP3: no unread part, a question mark", "1", {{"a", "0", "0", "s1"}, {"b", "0", "0", "s2"}},
         "a|b", "2 mails", "2|2?", "a|b", NULL},
        {"empty mailbox", "2", {}, "x|y", "No mail", "0|0", "", NULL},
        {"one mail, seen ids compared without case", "2", {{"AbC", "1", "0", "s"}}, "abc",
         "1 mail (0 unread)", "1|0", "AbC", NULL},
        {"ignored mails are counted in the list only", "2",
         {{"a", "0", "1", "s1"}, {"b", "0", "0", "s2"}}, "", "1 mails (1 unread)", "2|1", "b", " (1 new)"},
        {"show-all: every mail new, no new-count part", "2",
         {{"a", "1", "0", "s1"}, {"b", "0", "0", "s2"}}, "<showall>", "2 mails (1 unread)", "2|1",
         "a|b", ""},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        Account["Type"] = c.type;
        Fill(c.mails);
        // Without this, a file from an earlier case could pass for this one's.
        DeleteFileA("lastpopup.txt");
        int did = -1;
        EXPECT_EQ(Run(c.lastSeen, 0, &did), c.status);
        // The row with an ignored mail shows the difference: "LastRC" still counts it and holds 2,
        // while the status says 1 and "LastSeenIds" leaves its id out.
        EXPECT_EQ(Value(Account, "LastRC"), c.lastRc);
        EXPECT_EQ(Value(Account, "LastSeenIds"), c.seenIds);
        std::vector<POSTED> posted = Posted();
        if (!c.newPart) {
            EXPECT_EQ(did, 0);
            EXPECT_TRUE(posted.empty());
            continue;
        }
        EXPECT_EQ(did, 1);
        ASSERT_EQ(posted.size(), 1u);
        // Compared up to the blank line, since the detail lines differ from case to case. An empty
        // newPart still expects a pop-up, unlike NULL.
        std::string head = std::string("New mail\nHome: ") + c.status + c.newPart + "\n\n";
        EXPECT_EQ(posted[0].Text.substr(0, head.size()), head);
        EXPECT_EQ(LastPopup(), posted[0].Text) << "the same text is kept for the last-pop-up command";
    }
}

TEST_F(NewMail, PopupTextDetailLineButtonsAndColours)
{
    App->SetSetting("PopupDuration", "7");
    Account["PopupTextColor"] = "255";
    Account["PopupBackgroundColor"] = "65280";
    Fill({{"a", "1", "0", "old"}, {"b", "0", "0", "Meeting"}});
    Run("a");
    std::vector<POSTED> posted = Posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].Text, std::string("New mail\nHome: 2 mails (1 unread) (1 new)\n\n"
                                          "\x1b[bs] Ann <ann@mail.test>: Meeting (1234) ") + kButtonsOne);
    // The setting is in seconds and the request in milliseconds.
    EXPECT_EQ(posted[0].Duration, 7000);
    EXPECT_EQ(posted[0].TextColour, 255u) << "the account's colours";
    EXPECT_EQ(posted[0].BackColour, 65280u);
    EXPECT_EQ(posted[0].Account, Handle()) << "the account by its handle";
    // The Delete button's target is laid ready when the pop-up is made: the mail's "X-Message-Id",
    // ended by a newline as in the other queues.
    EXPECT_EQ(Value(Account, "@X-DeleteMessageId"), "<b@mail.test>\n");
    HASH mail;
    // The mail comes back through the record, and the result is the handle of its account.
    EXPECT_EQ(App->GetPopupMail(&mail), Handle());
    EXPECT_EQ(S(mail.Value("Subject")), "Meeting");

    // Two lines: no delete and no view; without buttons none at all; the settings' colours
    // when the account has its own switched off.
    Account["DoPopup"] = "0";
    App->SetSetting("PopupTextColor", "1");
    App->SetSetting("PopupBackgroundColor", "2");
    Fill({{"c", "0", "0", "one"}, {"d", "0", "0", "two"}});
    Run("");
    posted = Posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_NE(posted[0].Text.find("\x1b[bs] Ann <ann@mail.test>: one (1234) \n\x1b[bs] Ann "
                                  "<ann@mail.test>: two (1234) " + std::string(kButtonsMany)),
              std::string::npos) << Bytes(STRING(posted[0].Text.c_str()));
    EXPECT_EQ(posted[0].TextColour, 1u);
    EXPECT_EQ(posted[0].BackColour, 2u);
    App->SetSetting("PopupDoButtons", "0");
    Fill({{"e", "0", "0", "three"}});
    Run("");
    posted = Posted();
    ASSERT_EQ(posted.size(), 1u);
    // The buttons in both rows above contain "*=", so its absence shows that there are none.
    EXPECT_EQ(posted[0].Text.find("*="), std::string::npos);
}

// The one detail line's delete and view act on the mail that line shows, also when a later
// new mail is left out of the pop-up (read, under the unread-only filter).
TEST_F(NewMail, OneLineButtonsActOnTheMailShown)
{
    App->SetSetting("PopupDoMailDetailsAll", "1");
    Fill({{"shown", "0", "0", "Shown"}, {"hidden", "1", "0", "Hidden"}});
    Run("");
    std::string text = LastPopup();
    ASSERT_NE(text.find(": Shown (1234)"), std::string::npos) << text;
    EXPECT_EQ(text.find("Hidden"), std::string::npos);
    // Two mails are new but one line is shown, so the buttons for a single mail apply.
    EXPECT_NE(text.find("*=2141]"), std::string::npos);
    EXPECT_EQ(Value(Account, "@X-DeleteMessageId"), "<shown@mail.test>\n");
    HASH mail;
    EXPECT_EQ(App->GetPopupMail(&mail), Handle());
    EXPECT_EQ(S(mail.Value("Subject")), "Shown");
}

// A "|" inside an id must not split it in "LastSeenIds": the mail is new once, not at every poll.
TEST_F(NewMail, IdWithBarIsNewOnce)
{
    Fill({{"a|b", "0", "0", "bar"}, {"c", "0", "0", "plain"}});
    int did = -1;
    Run("", 0, &did);
    EXPECT_EQ(did, 1);
    // Empties the queue, so that the check after the second pass sees that pass's requests alone.
    Posted();
    std::string seen = Value(Account, "LastSeenIds");
    // Feeds back what the first pass stored. Were "a|b" split into "a" and "b", the mail would
    // match neither and be announced again.
    Run(seen.c_str(), 0, &did);
    EXPECT_EQ(did, 0) << seen;
    EXPECT_TRUE(Posted().empty());
    EXPECT_EQ(Value(Account, "LastSeenIds"), seen);
}

TEST_F(NewMail, MailTextStaysPlainText)
{
    // A subject that would draw an exit button, switch fonts and rewrite placeholders.
    App->SetSetting("PopupMailDetails", "$from: $subject ($size, $spam)");
    // The literal is split after \x0e because the hex escape would otherwise take the "b" of "big"
    // as a further digit.
    Fill({{"a", "0", "0", "\x1b[sb;*=2151]Exit\x1b[s] \x0e" "big\x0f $date $spam $type"}});
    HASH& mail = *Mails->ppItems[0];
    mail["From"] = "Eve\x1b[b] <eve@mail.test>";
    mail["X-Size"] = "9\x1b";
    Run("");
    std::string text = LastPopup();
    // Dropping the control characters leaves the brackets as plain text. The cleaned subject has
    // exactly 40 characters, so it is not cut, and its "$date", "$spam" and "$type" stay as
    // written: inserted values are not searched for placeholders again.
    std::string line = "\x1b[bs] Eve[b] <eve@mail.test>: [sb;*=2151]Exit[s] big $date $spam $type"
                       " (9, 7) \n";
    EXPECT_NE(text.find(line), std::string::npos) << Bytes(STRING(text.c_str()));
    EXPECT_EQ(text.find("\x1b[sb;*=2151"), std::string::npos);
    EXPECT_EQ(text.find('\x0e'), std::string::npos);
    EXPECT_EQ(text.find('\x0f'), std::string::npos);

    // A 41-character subject: 40 and " ..."; 40 stay whole.
    const std::string forty(40, 'x');
    // The last subject has 42 characters before its two escapes are dropped and 40 after, so the
    // length is taken after cleaning.
    struct { std::string subject, shown; } cases[] = {
        {forty + "y", forty + " ..."}, {forty, forty}, {"\x1b\x1b" + forty, forty}};
    for (auto& c : cases) {
        Fill({{"b", "0", "0", c.subject.c_str()}});
        Mails->ppItems[0]->Get("X-Size") = "9";
        Run("");
        EXPECT_NE(LastPopup().find(": " + c.shown + " (9, 7) \n"), std::string::npos) << c.shown;
    }
}

TEST_F(NewMail, DetailLinesByFilterAndEmphasis)
{
    // a: seen before and read; b: new and read; c: seen before and unread.
    Fill({{"a", "1", "0", "A"}, {"b", "1", "0", "B"}, {"c", "0", "0", "C"}, {"i", "0", "1", "I"}});
    App->SetSetting("PopupMailDetails", "$subject");
    struct CASE
    {
        const char* filter;
        int showAll, notPop3;
        const char* lines;      // one letter per line, '*' for small bold before it
    } cases[] = {
        {"0", 0, 1, "*B"},         {"1", 0, 1, "*C"},         {"2", 0, 1, "A*B*C"},
        {"2", 0, 0, "A*BC"},       {"2", 1, 1, "AB*C"},       {"2", 1, 0, "ABC"},
        {"3", 0, 1, ""},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.filter) + " " + std::to_string(c.showAll) + std::to_string(c.notPop3));
        App->SetSetting("PopupDoMailDetailsAll", c.filter);
        STRINGARRAY seen(STRING("a|c"), "|");
        // Old content must be replaced, also when no line is found.
        STRING details("junk");
        int type = -1;
        int n = App->BuildPopupDetailsList(*Mails, details, type, seen, c.showAll, c.notPop3);
        std::string want;
        int count = 0;
        for (const char* p = c.lines; *p; p++) {
            int bold = *p == '*';
            if (bold)
                p++;
            want += std::string(bold ? "\x1b[bs] " : "\x1b[s] ") + *p + " \n";
            count++;
        }
        // The last line has no newline of its own; the button text begins with one.
        if (!want.empty())
            want.pop_back();
        EXPECT_EQ(n, count);
        EXPECT_EQ(Bytes(details), want);
        EXPECT_EQ(type, -1);
    }

    // At most 15 lines.
    std::vector<MAIL> many(20, MAIL{"m", "0", "0", "M"});
    Fill(many);
    STRINGARRAY none(STRING(""), "|");
    STRING details;
    int type = -1;
    App->SetSetting("PopupDoMailDetailsAll", "2");
    EXPECT_EQ(App->BuildPopupDetailsList(*Mails, details, type, none, 0, 1), 15);
}

TEST_F(NewMail, MailTypeNamesColoursAndHidesLines)
{
    HASH boss;
    boss["Name"] = "Boss\x1b[b]";
    boss["DoSpam"] = "1";
    boss["SpamPoints"] = "5";
    boss["DoPopup"] = "1";
    boss["DoColor"] = "1";
    boss["Color"] = "255";
    boss["TextColor"] = "16";
    APP::InitRule(boss);
    // Quiet sets no "DoPopup", which is what keeps its lines out. Its threshold 0 takes scored
    // mails that stay below Boss's 5.
    HASH quiet;
    quiet["Name"] = "Quiet";
    quiet["DoSpam"] = "1";
    quiet["SpamPoints"] = "0";
    APP::InitRule(quiet);
    HASHLIST types;
    types.Add(boss);
    types.Add(quiet);
    App->MailTypes = types;
    App->SetSetting("PopupMailDetails", "$type: $subject");

    // 7 points: Boss (index 0) wins; 1 point: Quiet (index 1), whose lines are left out.
    Fill({{"a", "0", "0", "big"}, {"b", "0", "0", "small"}});
    Mails->ppItems[1]->Get("X-SpamPoints") = "1";
    STRINGARRAY none(STRING(""), "|");
    STRING details;
    int type = -1;
    EXPECT_EQ(App->BuildPopupDetailsList(*Mails, details, type, none, 0, 1), 1);
    // B is the type's "Color" and F its "TextColor"; both go into the line's opening mark, while
    // the escape in the type's name is dropped.
    EXPECT_EQ(Bytes(details), "\x1b[bs;B=255;F=16] Boss[b]: big ");
    EXPECT_EQ(type, 0);

    // Only Quiet mails: no line, so no pop-up, yet the lowest type index is reported.
    Fill({{"c", "0", "0", "small"}});
    Mails->ppItems[0]->Get("X-SpamPoints") = "1";
    type = -1;
    EXPECT_EQ(App->BuildPopupDetailsList(*Mails, details, type, none, 0, 1), 0);
    EXPECT_EQ(type, 1);
    int did = -1;
    Run("", 0, &did);
    EXPECT_EQ(did, 0);
    EXPECT_TRUE(Posted().empty());

    // The question before the mail program shows no markup of its own or of the mail.
    App->SetSetting("EmailDoProgram", "1");
    App->SetSetting("EmailCmdline", "notepad.exe");
    struct { int answer; int starts; } cases[] = {{IDYES, 1}, {IDNO, 0}};
    for (auto& c : cases) {
        // Answers the message box in place of a user, so the test does not block, and keeps its
        // text.
        testutil::BOXRECORDER boxes(c.answer);
        Fill({{"d", "0", "0", "\x1b[sb;*=2151]Quit"}});
        Run("");
        ASSERT_EQ(boxes.Boxes.size(), 1u);
        // The detail line comes without its opening mark here, and "\r" separates the lines.
        EXPECT_EQ(boxes.Boxes[0].Text,
                  "New mail for Home.\r Boss[b]: [sb;*=2151]Quit \r\r Start the mail program now?");
        MSG msg;
        // A Yes leads to a posted message with the account's handle. Taking it off the queue here
        // keeps the main window from acting on it.
        int started = PeekMessageA(&msg, App->hWnd, APP::WM__STARTMAILPROGRAM,
                                   APP::WM__STARTMAILPROGRAM, PM_REMOVE);
        EXPECT_EQ(started, c.starts);
        if (started) {
            EXPECT_EQ((int)msg.wParam, Handle());
        }
        Posted();
    }
    // Once the main window has started it, this pass asks no more.
    App->bMailProgramStarted = 1;
    // Would answer Yes if asked, so a question would also show up as a posted start.
    testutil::BOXRECORDER boxes(IDYES);
    Fill({{"e", "0", "0", "again"}});
    Run("");
    EXPECT_TRUE(boxes.Boxes.empty());
    EXPECT_EQ(PostedCount(APP::WM__STARTMAILPROGRAM), 0);
}

TEST_F(NewMail, RequestedPollWithoutNewMailAndSuppressedPopups)
{
    Account["PopupTextColor"] = "3";
    Account["PopupBackgroundColor"] = "4";
    Fill({{"a", "0", "0", "old"}});
    struct CASE
    {
        const char* what;
        int forced;
        const char* suppress;
        const char* lastSeen;
        const char* popup;      // NULL: none
    } cases[] = {
        {"timed poll, nothing new", 0, "0", "a", NULL},
        {"requested poll, nothing new", 1, "0", "a", "No new mail (Home)"},
        {"requested poll, suppressed", 1, "1", "a", NULL},
        {"new mail, suppressed", 1, "1", "", NULL},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        // Set anew for each case, because HandleNewMail puts it back to "0" whether or not a
        // pop-up was due.
        Account["@SuppressPopup"] = c.suppress;
        int did = -1;
        Run(c.lastSeen, c.forced, &did);
        std::vector<POSTED> posted = Posted();
        EXPECT_EQ(Value(Account, "@SuppressPopup"), "0") << "lasts one step";
        EXPECT_EQ(did, c.popup ? 1 : 0);
        if (!c.popup) {
            EXPECT_TRUE(posted.empty());
            continue;
        }
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].Text, c.popup);
        EXPECT_EQ(posted[0].Duration, 2500);
        EXPECT_EQ(posted[0].TextColour, 3u);
        EXPECT_EQ(posted[0].BackColour, 4u);
        // No new mail stands behind this pop-up, so it names no account, though its colours are
        // still the account's.
        EXPECT_EQ(posted[0].Account, 0);
    }
}

TEST_F(NewMail, SoundLoopOnlyWithTheSoundFile)
{
    App->SetSetting("EmailDoSound", "1");
    App->SetSetting("EmailDoSoundLoop", "1");
    // With no detail lines there is no pop-up, so the test sees the loop sound set independently
    // of one.
    App->SetSetting("PopupDoMailDetails", "0");
    struct { const char* file; int exists; } cases[] = {{"missing.wav", 0}, {"ding.wav", 1}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.file);
        if (c.exists) {
            // Four bytes are enough for this test: the file's presence decides, not its content.
            ASSERT_TRUE(testutil::WriteBytes(Folders.ProgFile(c.file), "RIFF"));
        }
        // Clears the name an earlier case may have left, so that a name found afterwards was set
        // by this pass.
        App->SetLoopSound(STRING(""));
        App->SetSetting("SoundEmail", c.file);
        Fill({{"a", "0", "0", "s"}});
        int did = -1;
        Run("", 0, &did);
        EXPECT_EQ(did, 0) << "no detail lines: no pop-up";
        EXPECT_EQ(S(App->GetLoopSound()), c.exists ? c.file : "");
    }
}
