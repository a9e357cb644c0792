// Scoring a mail: a table of scored mails with the reasons each must give (dynamic points,
// header tests, the SpamAssassin header, the HTML and whole-text tests, friends and forged
// friends), the run over a mail list (filter off, scored before, re-score, stored reasons,
// progress), and the engine lock taken on the UI thread.
#include <gtest/gtest.h>
#include <windows.h>
// Must stand before psapi.h is included: the header then maps GetProcessMemoryInfo to the kernel32
// export, and the test needs no psapi library at link time.
#define PSAPI_VERSION 2     // the process counters of kernel32
#include <psapi.h>
#include <stdio.h>
#include <string.h>
#include <functional>
#include <string>
#include <vector>
#include "app/spam/spamcheck.h"
#include "app/spam/spamreason.h"
#include "lib/core/harvo.h"
#include "lib/core/hashlist.h"
#include "tests/support/spamapp.h"
#include "tests/support/testutil.h"

using namespace testutil;

namespace
{
    // A reason a mail is expected to give. Has compares the three numbers together against a
    // single reason, so points from one reason and significance from another do not add up to a
    // match. The reason's texts (Why, Text, Howmany) take no part; tests that care about them read
    // them from the list.
    struct WANT
    {
        int Type;
        int Points;
        int Significance;
    };

    // The members are built in the order they stand here and destroyed in reverse. App needs the
    // directory of Data, and Engine takes App and Rules, so moving a line would hand over
    // something not yet built. Google Test makes a new fixture for each test, so rules, settings
    // and the engine's loaded tables do not carry over from one test to the next.
    struct SCORING : ::testing::Test
    {
        TempDir Data{"vlscore"};
        SPAMAPP App{Data.Dir};
        SPAMRULES Rules;
        SPAMENGINE Engine{App, Rules};
        HASH Account;

        // Writes the rule files before the first run reads them. A rule line is kind, points with
        // an optional significance after a slash, and word: "B|100/2|casino" gives 100 points at
        // significance 2, "D|80|cheap" gives 80 at significance 1. A test that needs other words
        // overwrites userdef.dat, which replaces all three rules.
        void SetUp() override
        {
            // Puts the word log into the temporary directory, where tests look for it, search it
            // and delete it.
            Rules.WordLogPath = Data.Path("spamwords.log").c_str();
            WriteBytes(Data.Path("spamdef.dat"), "#V2.1\n");
            WriteBytes(Data.Path("userdef.dat"),
                       "D|80|cheap\nB|100/2|casino\nD|100|free\n");
            WriteBytes(Data.Path("friends.ini"), "[#0]\nEmail=friend@x.example\n\n");
            // The examples below are reckoned with these values of the built-in tests.
            WriteBytes(Data.Path("spamvars.dat"),
                       "AddrNotToMe=10\nAddrPerMultiRecip=10\nSubjectWithBogusId=150\n"
                       "Subject8BitChars=150\nSubjectAllUcase=50\nSenderNoRealName=30\n"
                       "SenderAdddrDigits=10\nSenderAlphaAfterDigits=50\nHtmlExtImage=100\n"
                       "HtmlTagsInLink=100\nHtmlExtImgSigificance=3\n");
            App.Set("SpamDoDomain", "0");
            App.Set("SpamMyEmail", "me@home.example");
            Account["Email"] = "alice@example.test";
            Account["DoSpamFilter"] = "1";
            Account["DoSpamSpecial"] = "0";
            Account["SpamSpecialHaveDistrLists"] = "0";
            Account["@Handle"] = "4100";
        }

        // Scores header and body as a poll would; reasons get the list back.
        int Score(const std::string& header, const std::string& body, HASHLIST& reasons,
                  LONG session = 0)
        {
            // The list is local and the reasons are copied out of it before it goes away. The
            // default session 0 stands for a run outside any session, which looks for changed
            // rules each time; the session test passes other numbers.
            HASHLIST mails;
            HASH mail;
            mail["X-Transport"] = header.c_str();
            mail["Body"] = body.c_str();
            mail["Subject"] = "";
            // "-1" marks a mail as not scored yet. Without the field the run would store 0 and
            // skip the scoring, and with a value such as "77" it would keep that value, as
            // TheRunStoresPointsAndFreshReasons shows.
            mail["X-SpamPoints"] = "-1";
            mails.Add(mail);
            Engine.SpamFilter(Account, mails, session);
            HASH* got = mails.Get(0);
            // The reasons are stored in the mail as one escaped value, so they must be unescaped
            // before the list can be parsed from them.
            reasons = HASHLIST(got->Get("X-SpamReason").Unescape());
            // This is the final verdict, not the sum of the reasons: a mail below the minimum
            // significance, or one from a friend, returns 0 here and still has its reasons in the
            // list.
            return atoi(got->Get("X-SpamPoints"));
        }

        // Looks for a single reason that agrees in type, points and significance. Other reasons in
        // the list do not matter, so a mail may give more than a test asks for.
        static int Has(HASHLIST& reasons, const WANT& w)
        {
            for (int i = 0; i < reasons.NumItems(); i++) {
                HASH* r = reasons.Get(i);
                if (atoi(r->Get("Type")) == w.Type && atoi(r->Get("Points")) == w.Points &&
                    atoi(r->Get("Significance")) == w.Significance)
                    return 1;
            }
            return 0;
        }
        static int HasType(HASHLIST& reasons, int type)
        {
            for (int i = 0; i < reasons.NumItems(); i++)
                if (atoi(reasons.Get(i)->Get("Type")) == type)
                    return 1;
            return 0;
        }
        static std::string Dump(HASHLIST& reasons) { return S(reasons.ToString()); }
        // Scores the mail: each of want must be among its reasons, none of type absent (-1: any).
        void ExpectReasons(const char* name, const std::string& header, const std::string& body,
                           const std::vector<WANT>& want, int absent)
        {
            HASHLIST reasons;
            // The returned points are dropped on purpose: many of the table's mails stay below the
            // default minimum significance of 3 and score 0, though their reasons are stored all
            // the same.
            Score(header, body, reasons);
            for (const WANT& w : want)
                EXPECT_TRUE(Has(reasons, w)) << name << " wants " << w.Type << " " << w.Points
                                             << "/" << w.Significance << "\n" << Dump(reasons);
            if (absent >= 0) {
                EXPECT_FALSE(HasType(reasons, absent)) << name << "\n" << Dump(reasons);
            }
        }
    };

    // A plain sender with a real name, writing to the address in SpamMyEmail: by itself this
    // header gives no reason at all, so what a test finds comes from what it adds. It ends in a
    // line end and has no blank line after it, so further header lines can be appended directly.
    const char* kHead = "From: Bob Smith <bob@mail.example>\nTo: me@home.example\n";
}

TEST_F(SCORING, ReasonsOfTheTable)
{
    // The 8-bit test needs more than half of the body: 160 such bytes and 140 plain ones give 500
    // points, while 150 of each, exactly half before the line end, give no reason of type 0.
    std::string eight(160, '\xe4');
    // With HtmlExtImage=100 and HtmlExtImgSigificance=3 the external images count in steps: three
    // give 100 points at significance 1, a fourth lifts this to 200 at significance 2, and nine
    // still stand at 200 and 2. An image with a "cid:" source is not external; inside a link it
    // gives 100 at significance 2 from the link test.
    std::string img = "<img src=\"http://pics.example/a.gif\">";
    struct
    {
        const char* name;
        std::string header, body;
        std::vector<WANT> want;     // each must be among the reasons
        int absent;                 // a type that must not be there, -1 none
    } cases[] = {
        {"dynamic word in capitals in the subject", std::string(kHead) + "Subject: CHEAP!!\n",
         "hello\n", {{7, 299, 1}}, -1},
        {"bogus id", std::string(kHead) + "Subject: Hello there  12345\n", "x\n", {{2, 150, 1}}, -1},
        {"three digits are no id", std::string(kHead) + "Subject: Hello there  123\n", "x\n", {}, 2},
        {"eight digits are no id", std::string(kHead) + "Subject: Hello there  12345678\n", "x\n",
         {}, 2},
        {"digits in the address", "From: abc123456def@example.org\nTo: me@home.example\n", "x\n",
         {{3, 130, 1}}, -1},
        {"not addressed to me", "From: Bob Smith <bob@mail.example>\nTo: other@else.example\n",
         "x\n", {{1, 10, 1}}, -1},
        {"subject begins with my name", std::string(kHead) + "Subject: alice, your invoice\n",
         "x\n", {{2, 150, 1}}, -1},
        {"subject contains my name", std::string(kHead) + "Subject: Re: note for alice\n", "x\n",
         {{2, 100, 1}}, -1},
        {"subject holds my address",
         std::string(kHead) + "Subject: for alice@example.test today\n", "x\n", {{2, 200, 1}}, -1},
        {"spamassassin 7", std::string(kHead) + "X-SpamAssassin: 7\n", "x\n", {{5, 6, 0}}, -1},
        {"spamassassin 1", std::string(kHead) + "X-SpamAssassin: 1\n", "x\n", {}, 5},
        {"negative spamassassin", std::string(kHead) + "X-SpamAssassin: -100000\n", "x\n", {}, 5},
        {"unreadable spamassassin", std::string(kHead) + "X-SpamAssassin: high\n", "x\n", {}, 5},
        {"four external images",
         std::string(kHead) + "Content-Type: text/html\n", img + img + img + img + "\n",
         {{6, 200, 2}}, -1},
        {"three external images", std::string(kHead) + "Content-Type: text/html\n",
         img + img + "<IMG SRC=http://pics.example/b.gif>\n", {{6, 100, 1}}, -1},
        {"an image inside a link", std::string(kHead) + "Content-Type: text/html\n",
         "<a href=\"http://x.example\"><img src=\"cid:1\"></a>\n", {{6, 100, 2}}, -1},
        {"mostly 8-bit body", kHead, eight + std::string(140, 'a') + "\n", {{0, 500, 3}}, -1},
        {"half 8-bit body", kHead, std::string(150, '\xe4') + std::string(150, 'a') + "\n", {}, 0},
        {"a word twice in a line", kHead, "casino casino\n", {{7, 200, 2}}, -1},
        {"five hits of one entry count three", kHead, "casino casino casino\ncasino casino\n",
         {{7, 300, 2}}, -1},
        {"nine external images climb two steps", std::string(kHead) + "Content-Type: text/html\n",
         img + img + img + img + img + img + img + img + img + "\n", {{6, 200, 2}}, -1},
    };
    // All cases run on the same engine and rules. The checks in ExpectReasons do not stop the
    // test, so one failing case still lets the later ones report.
    for (auto& c : cases)
        ExpectReasons(c.name, c.header, c.body, c.want, c.absent);
}

TEST_F(SCORING, BlankRunsTabsAndBlankEntitiesMatchOneBlank)
{
    // This single entry has significance 3, which meets the default minimum by itself. A hit
    // therefore shows as points above 0 without setting SpamMinWords, and a miss leaves 0.
    WriteBytes(Data.Path("userdef.dat"), "B|60/3|claim your prize\n");
    struct { const char* body; int hit; } cases[] = {
        {"claim your prize", 1},
        {"claim  your   prize", 1},
        {"claim\tyour \t prize", 1},
        {"claim&nbsp;your&#160;prize", 1},
        {"claim &nbsp; your&#xA0;&#32;prize", 1},
        {"claim&NBSP;your&ensp;prize", 1},
        {"claimyour prize", 0},
        {"claim&amp;your prize", 0},
        {"claim&nbspyour prize", 0},
    };
    for (auto& c : cases) {
        HASHLIST reasons;
        int points = Score(kHead, std::string("a\nb\nc\n") + c.body + "\n", reasons);
        EXPECT_EQ(points > 0, c.hit != 0) << c.body << "\n" << Dump(reasons);
    }
}

// Both findings belong to one reason of type 2, whose Why joins them with a comma. The five digits
// after the double blank make the number code, and the remaining letters are all capitals.
TEST_F(SCORING, SubjectFindingsAreSetOffFromEachOther)
{
    HASHLIST reasons;
    Score(std::string(kHead) + "Subject: HELLO THERE DEAR FRIENDS  12345\n", "x\n", reasons);
    std::string why;
    for (int i = 0; i < reasons.NumItems(); i++)
        if (atoi(reasons.Get(i)->Get("Type")) == 2)
            why = S(reasons.Get(i)->Get("Why"));
    EXPECT_EQ(why, "number code at the end of the subject, subject in capitals") << Dump(reasons);
}

TEST_F(SCORING, AHugeMailIsScoredOnItsFirstPartInBoundedMemory)
{
    // One line of 8 MB: a word at its start counts, one far behind the bound does not.
    const size_t size = 8u << 20;
    // "casino " takes offsets 0 to 6 and 8388608 filler bytes follow, so "cheap" starts at offset
    // 8388616, far beyond the 262144 characters that are scored. There is no line end before it,
    // so the bound has to work inside a line.
    std::string body = "casino ";
    body.append(size, 'x');
    body += " cheap\n";
    std::string log = Data.Path("huge.log");
    ASSERT_EQ(ParseLogOption(("/LOGIT:" + log).c_str()), 1);
    HASHLIST mails;
    {
        HASH mail;
        mail["X-Transport"] = (std::string(kHead) + "Subject: big\n").c_str();
        mail["Body"] = STRING(body.data(), (int)body.size());
        mail["Subject"] = "big";
        mail["X-SpamPoints"] = "-1";
        mails.Add(mail);
    }
    // Swapping with an empty string gives the buffer back at once, which clear() need not do.
    // Together with the block above, which ends the life of the single mail, this leaves the copy
    // in the list as the one the run works on.
    std::string().swap(body);
    // The braces set cb, the structure's first member, and zero the rest. PeakWorkingSetSize is a
    // high-water mark of the process, so the difference of the two readings is how far the run
    // pushed it up; the limit below is 6 times 8 MB, that is 48 MB.
    PROCESS_MEMORY_COUNTERS before = {sizeof before}, after = {sizeof after};
    GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof before);
    Engine.SpamFilter(Account, mails);
    GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof after);
    // The log is closed before it is read below, so that the file holds all that the run wrote.
    ParseLogOption("/LOGITCLOSE");
    HASHLIST reasons(mails.Get(0)->Get("X-SpamReason").Unescape());
    EXPECT_TRUE(Has(reasons, {7, 100, 2})) << Dump(reasons);
    std::string dump = Dump(reasons);
    // A word reason names its word in single quotes, so this finds a reason for the word and not a
    // chance occurrence elsewhere.
    EXPECT_EQ(dump.find("'cheap'"), std::string::npos) << dump;
    std::string text = ReadBytes(log);
    EXPECT_NE(text.find("APP::SpamCheckMessage scores the first 262144 of the"), std::string::npos);
    // The run's copies of the mail stay within a few times its size.
    EXPECT_LT(after.PeakWorkingSetSize - before.PeakWorkingSetSize, 6 * (SIZE_T)size)
        << (after.PeakWorkingSetSize - before.PeakWorkingSetSize) / 1048576 << " MB more";
}

TEST_F(SCORING, TheOwnMailTokenNeverReachesTheLog)
{
    const std::string token = "c0ffee00c0ffee00c0ffee00c0ffee00";
    App.Set("SpamMarkerToken", token);
    std::string log = Data.Path("token.log");
    // Level 7 lies well above the level 2 at which hits are logged. The mail's own header line is
    // expected in the log here, which gives the masking something to hide.
    ASSERT_EQ(ParseLogOption("/LOG:7"), 1);
    ASSERT_EQ(ParseLogOption(("/LOGIT:" + log).c_str()), 1);
    HASHLIST reasons;
    int points = Score(std::string(kHead) + "X-Trevisk: " + token + " forwarded\nSubject: casino\n",
                       "casino casino\nX-Bounce: kxq " + token + "\n", reasons);
    ParseLogOption("/LOGITCLOSE");
    EXPECT_EQ(points, 0) << Dump(reasons);
    std::string text = ReadBytes(log);
    EXPECT_NE(text.find("X-Trevisk: ********************************"), std::string::npos);
    // The token is the same eight characters four times over, so searching for the first eight
    // also finds a remnant: any stretch of 15 characters left of it would contain them in full.
    EXPECT_EQ(text.find(token.substr(0, 8)), std::string::npos);
    EXPECT_EQ(ReadBytes(Data.Path("spamwords.log")).find(token.substr(0, 8)), std::string::npos);
}

// The entry "B|100/2|casino" found twice in a line gives one reason, not two: points 2 x 100 =
// 200, significance still 2, and the number of hits in Howmany.
TEST_F(SCORING, WordTwiceCountsItsPointsTwiceAndItsSignificanceOnce)
{
    HASHLIST reasons;
    Score(kHead, "line one\nline two\nline three\nthe casino and the casino\n", reasons);
    ASSERT_TRUE(Has(reasons, {7, 200, 2})) << Dump(reasons);
    for (int i = 0; i < reasons.NumItems(); i++)
        if (atoi(reasons.Get(i)->Get("Type")) == 7) {
            EXPECT_EQ(S(reasons.Get(i)->Get("Howmany")), "2");
        }
}

TEST_F(SCORING, ResultNeedsTheMinimumSignificanceAndNoException)
{
    HASHLIST reasons;
    // casino: 100 points, significance 2; with "SpamMinWords" 3 that is not spam.
    EXPECT_EQ(Score(kHead, "a\nb\nc\ncasino\n", reasons), 0);
    // A changed setting holds from the next run on. The same mail with significance 2 now meets
    // the minimum and its 100 points count.
    App.Set("SpamMinWords", "2");
    EXPECT_EQ(Score(kHead, "a\nb\nc\ncasino\n", reasons), 100) << Dump(reasons);
    // A friend clears the mail whatever it says.
    std::string friendHead = "From: My Friend <friend@x.example>\nTo: me@home.example\n";
    EXPECT_EQ(Score(friendHead, "a\nb\nc\ncasino casino free free\n", reasons), 0);
    EXPECT_TRUE(HasType(reasons, 8)) << Dump(reasons);
}

TEST_F(SCORING, AForgedFriendClearsNothing)
{
    App.Set("SpamMinWords", "2");
    const char* froms[] = {
        "\"friend@x.example\" <spam@evil.example>",
        "evil.friend@x.example",
        "Spammer <friend@x.example.evil.example>",
    };
    for (const char* from : froms) {
        HASHLIST reasons;
        std::string head = std::string("From: ") + from + "\nTo: me@home.example\n";
        // At least 100, not exactly 100: such a sender can add points of its own to those of
        // "casino", for instance for the missing real name in the second form.
        EXPECT_GE(Score(head, "a\nb\nc\ncasino\n", reasons), 100) << from << Dump(reasons);
        EXPECT_FALSE(HasType(reasons, 8)) << from;
    }
    HASHLIST reasons;
    // The comparison ignores case, and an address without angle brackets or real name is accepted
    // as well.
    EXPECT_EQ(Score("From: FRIEND@X.EXAMPLE\nTo: me@home.example\n", "casino\n", reasons), 0);
}

// A mail with a text part and an HTML part is walked twice. An entry found in the text is passed
// over in the HTML, so "casino", which stands in both, gives 100 and not 200, while "cheap", which
// stands in the HTML alone, still brings its 80.
TEST_F(SCORING, PlainTextWordsAreNotCountedAgainInTheHtml)
{
    App.Set("SpamMinWords", "1");
    std::string mime = std::string(kHead) +
                       "MIME-Version: 1.0\nContent-Type: multipart/alternative; boundary=\"b\"\n";
    std::string body = "--b\nContent-Type: text/plain\n\na\nb\nc\ncasino\n"
                       "--b\nContent-Type: text/html\n\n<p>a</p>\n<p>b</p>\n<p>c</p>\n"
                       "<p>casino</p>\n<p>cheap</p>\n--b--\n";
    HASHLIST reasons;
    int points = Score(mime, body, reasons);
    EXPECT_TRUE(Has(reasons, {7, 100, 2})) << Dump(reasons);   // once, not twice
    EXPECT_TRUE(Has(reasons, {7, 80, 1})) << Dump(reasons);    // only in the HTML
    // 100 for "casino" and 80 for "cheap" make 180; the HTML tests may add to it, so this is a
    // lower limit.
    EXPECT_GE(points, 180);
}

// The totals show which walk found what. In the first mail the text walk finds "casino royale"
// (70) and "poker" (20), and the second walk adds "royale" (30): 120 in all, with "poker" counted
// once. The other two mails have no "poker" and give 70 + 30 = 100. A change that walks plain
// mails once would lose the 30.
TEST_F(SCORING, APlainMailsTextIsWalkedAgainAsItsHtml)
{
    // The longer word hides the shorter one in the text; in the HTML walk it is found already,
    // so the shorter one is found there on the same line.
    WriteBytes(Data.Path("userdef.dat"), "B|70/1|casino royale\nB|30/1|royale\nB|20/1|poker\n");
    // The entries have significance 1 each, so the default minimum of 3 would turn some of these
    // totals into 0.
    App.Set("SpamMinWords", "1");
    struct
    {
        const char* name;
        std::string header, body;
        std::vector<WANT> want;
        int points;
    } cases[] = {
        {"plain text", kHead, "a\nb\nc\nthe casino royale\nnothing here\npoker\n",
         {{7, 70, 1}, {7, 30, 1}, {7, 20, 1}}, 120},
        {"one plain part", std::string(kHead) + "MIME-Version: 1.0\nContent-Type: text/plain\n",
         "a\nb\nc\nthe casino royale\n", {{7, 70, 1}, {7, 30, 1}}, 100},
        {"a text that holds the HTML marker", kHead,
         "a\nb\nc\n" SPAM_HTMLMARKER "\nthe casino royale\n", {{7, 70, 1}, {7, 30, 1}}, 100},
    };
    for (auto& c : cases) {
        HASHLIST reasons;
        EXPECT_EQ(Score(c.header, c.body, reasons), c.points) << c.name << "\n" << Dump(reasons);
        for (const WANT& w : c.want)
            EXPECT_TRUE(Has(reasons, w)) << c.name << " wants " << w.Points << "\n" << Dump(reasons);
    }
}

TEST_F(SCORING, TheRunStoresPointsAndFreshReasons)
{
    App.Set("SpamMinWords", "1");
    HASHLIST mails;
    // Two mails not scored yet, one scored earlier with 77, and one without the field. They all
    // start with the reason "old", so it shows which of them the run rewrites.
    const char* points[] = {"-1", "-1", "77", NULL};
    for (int i = 0; i < 4; i++) {
        HASH mail;
        mail["X-Transport"] = kHead;
        mail["Body"] = i == 0 ? "a\nb\nc\ncasino\n" : "a\n";
        mail["Subject"] = "s";
        if (points[i])
            mail["X-SpamPoints"] = points[i];
        mail["X-SpamReason"] = "old";
        mails.Add(mail);
    }
    // The result is 4 although just two mails are scored, as the progress lines below show: mails
    // that are passed over are counted too.
    EXPECT_EQ(Engine.SpamFilter(Account, mails), 4);
    EXPECT_EQ(S(mails.Get(0)->Get("X-SpamPoints")), "100");
    EXPECT_NE(S(mails.Get(0)->Get("X-SpamReason")), "old");
    EXPECT_EQ(S(mails.Get(1)->Get("X-SpamPoints")), "0");
    // Scored now, without reasons: the old ones do not stay beside the new points.
    EXPECT_EQ(S(mails.Get(1)->Get("X-SpamReason")), "");
    EXPECT_EQ(S(mails.Get(2)->Get("X-SpamPoints")), "77");
    EXPECT_EQ(S(mails.Get(2)->Get("X-SpamReason")), "old");
    EXPECT_EQ(S(mails.Get(3)->Get("X-SpamPoints")), "0");     // none: scored with 0
    std::vector<std::string> progress(App.Status.begin(), App.Status.end());
    // The mail with 77 and the one without the field announce no progress. The number after the
    // slash is the length of the list, not the number of mails to be scored.
    ASSERT_EQ(progress.size(), 2u);
    EXPECT_EQ(progress[0], "Checking for spam 1/4");
    EXPECT_EQ(progress[1], "Checking for spam 2/4");

    // Re-score: every mail again, and the flag is cleared.
    Engine.Rescore = 1;
    Engine.SpamFilter(Account, mails);
    EXPECT_EQ(S(mails.Get(2)->Get("X-SpamPoints")), "0");
    EXPECT_EQ(S(mails.Get(2)->Get("X-SpamReason")), "");
    EXPECT_EQ((long)Engine.Rescore, 0);

    // Filter off: points 0, reasons left as they were.
    mails.Get(0)->Get("X-SpamReason") = "kept";
    Account["DoSpamFilter"] = "0";
    // Set once more to show that a run with the filter off clears the flag too, instead of leaving
    // it for the run after the filter is switched on again.
    Engine.Rescore = 1;
    Engine.SpamFilter(Account, mails);
    EXPECT_EQ(S(mails.Get(0)->Get("X-SpamPoints")), "0");
    EXPECT_EQ(S(mails.Get(0)->Get("X-SpamReason")), "kept");
    EXPECT_EQ((long)Engine.Rescore, 0);
}

TEST_F(SCORING, ARuleLoadOfItsOwnIsWhatTheNextMailIsScoredWith)
{
    // As the proxy does: load, then score one mail, without a run over a list.
    App.Set("SpamMinWords", "1");
    std::string head = std::string(kHead) + "Subject: s\n\n";
    HASH account(Account);
    HASHLIST reasons;
    // Scores once with the old words, so the engine already holds tables made from them when the
    // rules are loaded behind its back.
    EXPECT_EQ(Score(kHead, "a\nb\nc\ncasino\n", reasons), 100);
    // The same number of rules, other words.
    WriteBytes(Data.Path("userdef.dat"), "D|80|cheap\nB|100/2|lottery\nD|100|free\n");
    // Loads straight into Rules without going through the engine's own check. The file has three
    // rules before and after, so a comparison of rule counts would not notice the change.
    Rules.LoadSpamdef(App);
    // "lottery" brings its 100 points at once, and the second call must give 0 for "casino", which
    // shows that nothing of the old tables is still searched.
    EXPECT_EQ(Engine.SpamCheckMessage(account, STRING(head.c_str()), STRING("a\nb\nc\nlottery\n"),
                                      STRING(""), NULL, 4100, "Checking"),
              100);
    EXPECT_EQ(Engine.SpamCheckMessage(account, STRING(head.c_str()), STRING("a\nb\nc\ncasino\n"),
                                      STRING(""), NULL, 4100, "Checking"),
              0);
}

namespace
{
    // Sets the file's write time the given seconds back, as a file written long ago has it.
    void WrittenAgo(const std::string& path, int seconds)
    {
        // Changing the times of a file needs no more than FILE_WRITE_ATTRIBUTES; the content is
        // not opened for writing.
        HANDLE h = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, NULL,
                               OPEN_EXISTING, 0, NULL);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        // FILETIME is two 32-bit halves, so the subtraction goes through a 64-bit integer to carry
        // the borrow between them. The unit is 100 nanoseconds, 10000000 to the second: 3600
        // seconds are 36000000000 units, more than 32 bits hold.
        ULARGE_INTEGER t;
        t.LowPart = now.dwLowDateTime;
        t.HighPart = now.dwHighDateTime;
        t.QuadPart -= (unsigned long long)seconds * 10000000ull;
        FILETIME then = {t.LowPart, t.HighPart};
        // Sets the last write time alone; the two NULLs leave the creation and access times as
        // they are.
        EXPECT_TRUE(SetFileTime(h, NULL, NULL, &then));
        CloseHandle(h);
    }
}

TEST_F(SCORING, EveryRunSeesTheCurrentRules)
{
    App.Set("SpamMinWords", "1");
    App.Set("SpamDoWab", "0");
    HASHLIST reasons;
    ASSERT_EQ(Score(kHead, "a\nb\nc\ncasino\n", reasons), 100);
    const char* files[] = {"spamdef.dat", "userdef.dat", "friends.ini", "spamvars.dat"};
    // Files written a moment ago are read again at each run, so without this the steps that expect
    // no load would fail. An hour back they count as settled.
    for (const char* f : files)
        WrittenAgo(Data.Path(f), 3600);
    // This run takes in the new write times. Left out, the first step would see them as a change
    // and count a load.
    Score(kHead, "x\n", reasons);

    // Each step changes one source before a run; made: whether the run made the tables anew.
    struct
    {
        const char* what;
        std::function<void()> change;
        // The points the casino mail must score after the change, and the number of loads its run
        // must cause, 1 or 0.
        int points, made;
    } steps[] = {
        {"nothing changed", [] {}, 100, 0},
        {"nothing changed again", [] {}, 100, 0},
        {"a setting: the interests", [&] { App.Set("SpamMyData", "casino"); }, 0, 1},
        {"the setting back", [&] { App.Set("SpamMyData", ""); }, 100, 1},
        {"a rule file of the same size written later",
         [&] {
             // "lotto!" has six characters like "casino", so the file keeps its size and the write
             // time is the one thing that gives the change away. The times of the steps move
             // forward, 1800, 1700 and 1600 seconds back, so that each differs from the one before
             // and is still old.
             WriteBytes(Data.Path("userdef.dat"), "D|80|cheap\nB|100/2|lotto!\nD|100|free\n");
             WrittenAgo(Data.Path("userdef.dat"), 1800);
         },
         0, 1},
        {"the rule back",
         [&] {
             WriteBytes(Data.Path("userdef.dat"), "D|80|cheap\nB|100/2|casino\nD|100|free\n");
             WrittenAgo(Data.Path("userdef.dat"), 1700);
         },
         100, 1},
        {"the sender made a friend",
         [&] {
             // The address is the sender in kHead, so the mail that scored 100 is now cleared to
             // 0, and deleting the list in the next step brings the 100 back.
             WriteBytes(Data.Path("friends.ini"), "[#0]\nEmail=bob@mail.example\n\n");
             WrittenAgo(Data.Path("friends.ini"), 1600);
         },
         0, 1},
        {"the friends list gone", [&] { DeleteFileA(Data.Path("friends.ini").c_str()); }, 100, 1},
        {"the word log removed", [&] { DeleteFileA(Data.Path("spamwords.log").c_str()); }, 100, 1},
        {"the variables file removed: the run writes it anew",
         [&] { DeleteFileA(Data.Path("spamvars.dat").c_str()); }, 100, 1},
        {"the variables file as the run wrote it", [] {}, 100, 0},
        // Not in this build: the address book is read at the next run and switched off.
        {"the address book switched on", [&] { App.Set("SpamDoWab", "1"); }, 100, 1},
        // A file written just now may change again within its time step: read every time.
        {"a rule file written just now",
         [&] { WriteBytes(Data.Path("spamdef.dat"), "#V2.2\n"); }, 100, 1},
        {"and the run after it", [] {}, 100, 1},
    };
    // The steps build on each other and must stay in this order: one leaves its files and settings
    // to the next. For example, the variables file written anew in one step is what the following
    // step expects to cause no load.
    for (auto& step : steps) {
        step.change();
        // Taken after the change and before the run, so that the difference counts the loads of
        // this run alone.
        int loads = Rules.Loads;
        EXPECT_EQ(Score(kHead, "a\nb\nc\ncasino\n", reasons), step.points) << step.what;
        EXPECT_EQ(Rules.Loads - loads, step.made) << step.what;
    }
    // The run itself switched the setting back off, since this build has no address book to read.
    EXPECT_EQ(S(App.GetSetting("SpamDoWab")), "0");
    // A step above deleted the word log, so finding it here shows that a later load wrote it
    // again.
    EXPECT_NE(ReadBytes(Data.Path("spamwords.log")), "<missing>");
}

TEST_F(SCORING, ASessionChecksTheRulesAtItsFirstRunOnly)
{
    App.Set("SpamMinWords", "1");
    App.Set("SpamDoWab", "0");
    const char* files[] = {"spamdef.dat", "userdef.dat", "friends.ini", "spamvars.dat"};
    HASHLIST reasons;
    ASSERT_EQ(Score(kHead, "a\nb\nc\ncasino\n", reasons, 1), 100);
    // As in EveryRunSeesTheCurrentRules, the files are made old so that a reload comes from a real
    // change and not from a recent write.
    for (const char* f : files)
        WrittenAgo(Data.Path(f), 3600);
    auto change = [&](const char* word, int ago) {
        WriteBytes(Data.Path("userdef.dat"),
                   std::string("D|80|cheap\nB|100/2|") + word + "\nD|100|free\n");
        WrittenAgo(Data.Path("userdef.dat"), ago);
    };
    // Each step: a run of another session first (0: none), then the rule word changed (NULL:
    // kept), then the run of the step's session (0: a run outside any session).
    struct
    {
        const char* what;
        LONG before;
        const char* word;
        LONG session;
        int points;     // of "casino"
    } steps[] = {
        {"a new session takes the rules", 0, NULL, 2, 100},
        {"changed within the session: not yet taken", 0, "lotto", 2, 100},
        {"the next session takes them", 0, NULL, 3, 0},
        {"a run outside any session takes every change", 0, "casino", 0, 100},
        {"a session's first run", 0, NULL, 5, 100},
        {"another session ran between", 6, "lotto", 5, 0},
    };
    // Each change lowers this by 100 before use, giving 2900, 2800 and 2700 seconds. Every new
    // version of the file is thus later than the last one and still counts as old.
    int ago = 3000;
    for (auto& step : steps) {
        // Runs before the word is changed, so session 6 itself still loads "casino". That session
        // 5 then sees "lotto" shows that just the latest session is remembered: coming back after
        // another one, it counts as new and checks the rules again.
        if (step.before)
            Score(kHead, "x\n", reasons, step.before);
        if (step.word)
            change(step.word, ago -= 100);
        EXPECT_EQ(Score(kHead, "a\nb\nc\ncasino\n", reasons, step.session), step.points)
            << step.what;
    }
}

TEST_F(SCORING, TheRunLogsEachMailAndEachHit)
{
    App.Set("SpamMinWords", "1");
    std::string log = Data.Path("run.log");
    ASSERT_EQ(ParseLogOption("/LOG:2"), 1);     // hits are logged at level 2
    ASSERT_EQ(ParseLogOption(("/LOGIT:" + log).c_str()), 1);
    HASHLIST mails;
    // "casino" is a B entry and is looked for in the body. The first mail has it in the subject
    // too and still gets 100 points, the same as the second, which makes the logged total 200.
    const char* subjects[] = {"casino night", "hello"};
    for (const char* subject : subjects) {
        HASH mail;
        mail["X-Transport"] = (std::string(kHead) + "Subject: " + subject + "\n").c_str();
        mail["Body"] = "a\nb\nc\nCasino tonight\n";
        mail["Subject"] = subject;
        mail["X-SpamPoints"] = "-1";
        mails.Add(mail);
    }
    Engine.SpamFilter(Account, mails);
    ParseLogOption("/LOGITCLOSE");
    std::string text = ReadBytes(log);
    // The log prints the entry's flags in hex, so they are taken from the loaded table and the
    // expected line follows the rules instead of a fixed number.
    unsigned flags = 0;
    for (int i = 0; i < Rules.Words.Count; i++)
        if (S(Rules.Words.Slots[i].Word) == "casino")
            flags = Rules.Words.Slots[i].Flags;
    char found[64];
    snprintf(found, sizeof found, "'casino'/0x%04x found in ", flags);
    // The entries may be parts of a line: the one with the word count stops before the number,
    // which depends on how many words the rules hold.
    const std::vector<std::string> lines = {
        "APP::SpamFilter mailhash has 2 items\r\n",
        "APP::LoadSpamdef done, coountwords= ",
        "APP::SpamCheckMessage\r\n",
        std::string("APP::SpamFilter ") + found + "Casino tonight\r\n",
        "APP::SpamCheckMessage Subject: casino night returns spamidx= 100\r\n",
        "APP::SpamFilter mail casino night gets 100 points\r\n",
        "APP::SpamCheckMessage\r\n",
        std::string("APP::SpamFilter ") + found + "Casino tonight\r\n",
        "APP::SpamCheckMessage Subject: hello returns spamidx= 100\r\n",
        "APP::SpamFilter mail hello gets 100 points\r\n",
        "APP::SpamFilter done, total msgs 2, total points 200\r\n",
    };
    EXPECT_EQ(MissingLogLine(text, lines), "") << "in\n" << text;
}

// A subject that decodes to line ends writes no line of its own into the log: every value
// stays on the line that names it, its control bytes shown escaped.
TEST_F(SCORING, AMailCannotWriteLogLinesOfItsOwn)
{
    App.Set("SpamMinWords", "1");
    std::string log = Data.Path("forged.log");
    ASSERT_EQ(ParseLogOption("/LOG:2"), 1);
    ASSERT_EQ(ParseLogOption(("/LOGIT:" + log).c_str()), 1);
    // Begins and ends with a line end and carries a made-up time stamp, so written out raw it
    // would look like a genuine entry. It goes into the header, the body and the decoded subject,
    // since values from all three can reach the log.
    const char* forged = "\r\n[0000.00:001] APP::SpamFilter mail forged gets -999 points\r\n";
    HASHLIST mails;
    HASH mail;
    mail["X-Transport"] = (std::string(kHead) + "Subject: casino" + forged + "\n").c_str();
    mail["Body"] = (std::string("a\nb\nc\ncasino") + forged + "\n").c_str();
    mail["Subject"] = (std::string("casino") + forged).c_str();
    mail["X-SpamPoints"] = "-1";
    mails.Add(mail);
    Engine.SpamFilter(Account, mails);
    ParseLogOption("/LOGITCLOSE");
    std::string text = ReadBytes(log);
    // The line ends must show up as the visible characters \r\n on the same line as "casino". This
    // also proves that the forged text did reach the log, without which the loop below would prove
    // nothing.
    ASSERT_NE(text.find("casino\\r\\n[0000.00:001] APP::SpamFilter mail forged"), std::string::npos)
        << text;
    size_t lines = 0;
    for (size_t at = 0; at < text.size(); lines++) {
        size_t end = text.find("\r\n", at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // Takes the first "] ", which closes the line's own time stamp; the one inside the forged
        // text comes later in the line. What follows is then the message itself, and it must not
        // begin with the forged entry.
        size_t head = line.find("] ");
        std::string said = head == std::string::npos ? line : line.substr(head + 2);
        EXPECT_NE(said.rfind("APP::SpamFilter mail forged", 0), 0u) << line;
        // The split is at CR LF pairs, so a bare LF that slipped through would still be inside the
        // line here.
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        at = end == std::string::npos ? text.size() : end + 2;
    }
    // Makes sure that the loop went over a log with several entries and did not pass on an almost
    // empty one.
    EXPECT_GT(lines, 3u);
}

TEST_F(SCORING, LanguagesNeedTheirSettingAndStopAtTheFirstHit)
{
    // Both languages list big5, and only the first lists koi8-r. With 86 switched on, the reason
    // names koi8-r, the first hit, in the spelling of the list although the mail writes it in
    // capitals and quotes.
    HASHLIST langs("[#0]\nId=86\nName.Engl=Chinese\nCharSet=koi8-r; big5\nNationalChars=\n"
                   "CommonWords=\n\n[#1]\nId=82\nName.Engl=Korean\nCharSet=big5\n"
                   "NationalChars=\nCommonWords=\n\n");
    STRING text("Content-Type: text/plain; charset=\"KOI8-R\"\n\nhello big5");
    int sig;
    STRING why;
    App.Set("SpamDoLanguage.86", "0");
    App.Set("SpamDoLanguage.82", "0");
    EXPECT_EQ(CheckLanguages(App, langs, text, sig, why), 0);
    App.Set("SpamDoLanguage.86", "1");
    EXPECT_EQ(CheckLanguages(App, langs, text, sig, why), 500);
    EXPECT_EQ(sig, 3);
    EXPECT_EQ(S(why), "Chinese language (charset=koi8-r)");
    // An id the settings record does not know is only looked up, never added.
    HASHLIST unknown("[#0]\nId=7\nName.Engl=Other\nCharSet=koi8-r\n\n");
    EXPECT_EQ(CheckLanguages(App, unknown, text, sig, why), 0);
    EXPECT_FALSE(App.Settings.Exists("SpamDoLanguage.7"));
}

// One charset name makes four patterns, among them the plain form, the quoted form and the form
// between question marks that encoded header words use. With 3000 characters none of them may be
// cut, and the count of failed asserts must not move while they are built.
TEST(LanguageChecks, ACharsetNameOfAnyLengthMakesWholePatterns)
{
    std::string name(3000, 'k');
    HASHLIST langs("[#0]\nId=3\nName.Engl=Test\n\n");
    langs.Get(0)->SetValue("CharSet", STRING(name.c_str()));
    long asserts = AssertFailureCount(1);
    std::vector<LANGUAGECHECK> checks = LanguageChecks(langs);
    ASSERT_EQ(checks.size(), 1u);
    ASSERT_EQ(checks[0].Patterns.size(), 4u);
    EXPECT_EQ(checks[0].Patterns[0], "charset=" + name);
    EXPECT_EQ(checks[0].Patterns[2], "charset=\"" + name + "\"");
    EXPECT_EQ(checks[0].Patterns[3], "?" + name + "?");
    EXPECT_EQ(AssertFailureCount(1), asserts);
}

TEST(LanguageChecks, ListsSplitAtSemicolonsAndLineEndsWithEachItemTrimmed)
{
    const struct { std::string list; std::vector<std::string> items; } cases[] = {
        {"koi8-r; big5", {"koi8-r", "big5"}},
        {" a ;; b\t;  ;c ", {"a", "b", "c"}},
        {"a;\r\nb\n\n", {"a", "b"}},
        {"x y;z", {"x y", "z"}},
        {"", {}},
        {" ; ", {}},
        {std::string("a;b\0c;d", 7), {"a", "b"}},   // the list ends at a NUL
    };
    for (const auto& c : cases) {
        HASHLIST langs("[#0]\nId=3\nName.Engl=Test\n\n");
        // Built from pointer and length so that the NUL in the last case gets into the value;
        // there, c and d stand behind it and are dropped.
        STRING list(c.list.data(), (int)c.list.size());
        // The same list goes into both fields because charsets and common words must be split by
        // the same rules.
        langs.Get(0)->SetValue("CharSet", list);
        langs.Get(0)->SetValue("CommonWords", list);
        std::vector<LANGUAGECHECK> checks = LanguageChecks(langs);
        ASSERT_EQ(checks.size(), 1u);
        std::vector<std::string> charsets, words;
        for (const STRING& item : checks[0].Charsets)
            charsets.push_back(S(item));
        for (const STRING& item : checks[0].Words)
            words.push_back(S(item));
        EXPECT_EQ(charsets, c.items) << c.list;
        EXPECT_EQ(words, c.items) << c.list;
        // Four patterns for each charset and none for an empty item: two charsets make eight, and
        // a list of blanks and semicolons makes none.
        EXPECT_EQ(checks[0].Patterns.size(), 4 * c.items.size()) << c.list;
        EXPECT_EQ(S(checks[0].Key), "SpamDoLanguage.3");
    }
}

TEST_F(SCORING, LanguageWordsAreFoundWhereverTheyStand)
{
    HASHLIST langs("[#0]\nId=86\nName.Engl=Chinese\nCharSet=big5\nNationalChars=\n"
                   "CommonWords=qzq\n\n");
    App.Set("SpamDoLanguage.86", "1");
    int sig;
    STRING why;
    // Every start offset and tail length around the eight-byte steps of the search.
    for (int before = 0; before < 20; before++)
        for (int after = 0; after < 10; after++) {
            // The filler is made of the word's own letters, so false starts lie right beside the
            // real one: with two in front and one behind the text is "qqqzqz". A search that skips
            // too far after a failed start would miss the word.
            std::string text = std::string(before, 'q') + "qzq" + std::string(after, 'z');
            EXPECT_EQ(CheckLanguages(App, langs, STRING(text.c_str()), sig, why), 500)
                << before << "/" << after;
            // Charset patterns match in any case, here "CHARSET=Big5" for big5, while the common
            // words must match exactly: "QZQ" is among the misses below.
            std::string charset = std::string(before, 'c') + "CHARSET=Big5" + std::string(after, ' ');
            EXPECT_EQ(CheckLanguages(App, langs, STRING(charset.c_str()), sig, why), 500)
                << before << "/" << after;
        }
    struct
    {
        const char* name;
        // In the first case the word would end at 13 + 3 = 16, the end of the second eight-byte
        // step, but the text stops one letter short; a search that reads past the end could take
        // it for a hit.
        std::string text;
    } misses[] = {
        {"cut at the end", std::string(13, 'q') + "qz"},
        {"the word in another case", "xxQZQxx"},
        {"a charset cut at the end", "charset=big"},
        {"behind a NUL byte", std::string("text\0qzq charset=big5", 22)},
    };
    for (auto& m : misses) {
        // The length is given, so the text behind the NUL is part of the value, and it must still
        // not be searched.
        EXPECT_EQ(CheckLanguages(App, langs, STRING(m.text.data(), (int)m.text.size()), sig, why), 0)
            << m.name;
    }
}

TEST_F(SCORING, RuleWordsOfEveryShapeAreFound)
{
    // The points 11 to 18 serve as names for the shapes: a reason with 14 points can come from
    // "super-deal" alone. A hyphen and a blank match each other both ways, and "*ology" is found
    // at the end of "biology".
    WriteBytes(Data.Path("userdef.dat"),
               "B|11|qz\nB|12|zqx\nB|13|bargain\nB|14|super-deal\nB|15|*ology\nB|16|WINNER\n"
               "B|17|\"big deal\"\nB|18|rolex watch\n");
    HASHLIST reasons;
    Score(kHead,
          "one qz here\nthe zqx line\na BARGAIN today\nthe super deal\n"
          "biology class\nWINNER WINNER\na big deal\nno barxgain, no rolexwatch\n"
          "Rolex-Watch for you\n",
          reasons);
    // "WINNER" stands twice in its line and gives 2 x 16 = 32. The 18 for "rolex watch" also shows
    // that "rolexwatch" was not taken, which would have made it 36.
    const WANT want[] = {{7, 11, 1}, {7, 12, 1}, {7, 13, 1}, {7, 14, 1},
                         {7, 15, 1}, {7, 32, 1}, {7, 17, 1}, {7, 18, 1}};
    for (const WANT& w : want)
        EXPECT_TRUE(Has(reasons, w)) << w.Points << "\n" << Dump(reasons);
}

// A long line is walked as two halves side by side: a word is found as often as the line
// holds it wherever it stands against the middle (before it, up to it, across it, from it,
// past it).
TEST_F(SCORING, AWordIsFoundWhereverItStandsInALongLine)
{
    std::string rules, body;
    std::vector<std::pair<std::string, int>> want;     // word, times
    int id = 0;
    // Adds two letters from a running number to the stem, 0 giving "aa" and 27 giving "bb", so
    // each place in a line has a word and a rule of its own. A miss then names the exact place
    // that failed.
    auto word = [&](const std::string& stem, int times) {
        std::string w = stem + (char)('a' + id / 26) + (char)('a' + id % 26);
        id++;
        rules += "B|1|" + w + "\n";
        want.push_back({w, times});
        return w;
    };
    const int lengths[] = {64, 65, 100, 161};
    const char* stems[] = {"zq", "bargainzq", "averylongrulewordthatcrossesthemiddlezq"};
    for (int len : lengths)
        for (const char* stem : stems) {
            int n = (int)strlen(stem) + 2;
            const int ends[] = {-1, 0, 1, n / 2, n - 1, n, n + 1};  // the word's end - middle
            for (int d : ends) {
                // d is the distance from the middle to the word's end. For a line of 64 and a word
                // of 4, d = 0 puts it at 28 to 31, just before the middle at 32, d = 4 puts it at
                // 32 to 35, and d = 2 lays it across.
                int at = len / 2 - n + d;
                // Long words do not fit at every place: 41 characters ending at the middle of a 64
                // line would start at -9. The check comes before word() is called, so no rule is
                // made for a word that is not in the body.
                if (at < 0 || at + n > len)
                    continue;
                std::string line(len, '.');
                line.replace(at, n, word(stem, 1));
                body += line + "\n";
            }
            // Once in each half.
            if (2 * n + 1 > len)
                continue;
            std::string line(len, '.');
            std::string w = word(stem, 2);
            line.replace(0, n, w);
            line.replace(len - n, n, w);
            body += line + "\n";
        }
    // A phrase across the middle.
    rules += "B|1|rolex watch\n";
    want.push_back({"rolex watch", 1});
    // 26 + 11 + 27 make a line of 64. The blank of the phrase is at offset 31, the last of the
    // first half, and "watch" begins the second half at 32.
    body += std::string(26, '.') + "rolex watch" + std::string(27, '.') + "\n";
    WriteBytes(Data.Path("userdef.dat"), rules);
    HASHLIST reasons;
    Score(kHead, "a\nb\nc\n" + body, reasons);
    for (auto& w : want) {
        // Stays "none" when the word has no reason, which sets a missed word apart from one
        // counted too seldom.
        std::string times = "none";
        for (int i = 0; i < reasons.NumItems(); i++)
            if (S(reasons.Get(i)->Get("Text")) == "'" + w.first + "'")
                times = S(reasons.Get(i)->Get("Howmany"));
        EXPECT_EQ(times, std::to_string(w.second)) << w.first;
    }
}

// The subject tests look for the account's mailbox name, the part before the @. An empty address
// gives an empty name, and an empty text would be found in any subject, so it must bring no
// points.
TEST_F(SCORING, AnEmptyAccountAddressHasNoMailboxName)
{
    HASH vars;
    // CheckSubject is called directly, without a run that would have loaded the variables, so the
    // defaults are filled in here.
    ApplySpamVarDefaults(vars);
    Account["Email"] = "";
    App.Set("SpamMyEmail", "");
    STRING why;
    int sig;
    EXPECT_EQ(CheckSubject(App, vars, Account, STRING("anything at all"), why, sig), 0);
}

namespace
{
    // Shared by the test and the thread that holds the lock. It lives on the test's stack; the
    // test reads Sent and Answer after it has waited for the thread.
    struct HOLDER
    {
        SPAMENGINE* Engine;
        HWND Window;
        LRESULT Answer = 0;
        BOOL Sent = FALSE;
    };

    // Sends to a window of the thread that is waiting for the very lock held here. If that wait
    // did not handle sent messages, both threads would block each other; the timeout of 5000 ms
    // ends this, and Sent stays FALSE.
    DWORD WINAPI HoldAndSend(void* p)
    {
        HOLDER* h = (HOLDER*)p;
        h->Engine->Lock.Request();
        Sleep(200);     // the UI thread is waiting for the lock by now
        DWORD_PTR answer = 0;
        h->Sent = SendMessageTimeoutA(h->Window, WM_USER + 7, 0, 0, SMTO_NORMAL, 5000, &answer) != 0;
        h->Answer = (LRESULT)answer;
        h->Engine->Lock.Release();
        return 0;
    }

    // The value 42 proves that this procedure ran, as DefWindowProc answers an unknown user
    // message with 0.
    LRESULT CALLBACK Answer42(HWND w, UINT m, WPARAM wp, LPARAM lp)
    {
        return m == WM_USER + 7 ? 42 : DefWindowProcA(w, m, wp, lp);
    }
}

TEST_F(SCORING, TheLockOnTheUiThreadKeepsMessagesFlowing)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = Answer42;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = "VlSpamLockTest";
    RegisterClassA(&wc);
    // A message-only window is enough. It belongs to the thread that creates it, so what
    // HoldAndSend sends can be answered by this thread alone.
    HWND w = CreateWindowA("VlSpamLockTest", "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, wc.hInstance, NULL);
    ASSERT_TRUE(w != NULL);
    // Declares the window's thread to be the UI thread before the run, since it is on this thread
    // that waiting for the lock must let messages through.
    App.UiThread = GetCurrentThreadId();
    HOLDER h{&Engine, w};
    HANDLE t = CreateThread(NULL, 0, HoldAndSend, &h, 0, NULL);
    // Gives the other thread time to take the lock. It then sleeps 200 ms before sending, so the
    // run below begins to wait about 150 ms ahead of the message.
    Sleep(50);
    HASHLIST mails;
    Engine.SpamFilter(Account, mails);  // waits for the lock while the holder sends
    // This wait handles no messages, so an answer of 42 must have been given while SpamFilter was
    // waiting for the lock.
    WaitForSingleObject(t, 10000);
    CloseHandle(t);
    EXPECT_TRUE(h.Sent);
    EXPECT_EQ(h.Answer, 42);
    DestroyWindow(w);
}

TEST_F(SCORING, MailInItsCharsetIsScoredAsTheTextItSpellsAndCountedAsSent)
{
    // The accented rule word is stored in single-byte form and must be found in UTF-8, Latin-1 and
    // encoded subjects alike. The entry of three question marks would match letters replaced by
    // "?" in conversion, which the koi8-r case forbids. The literal is split before the "e"
    // because the hex escape would otherwise take that letter in.
    WriteBytes(Data.Path("userdef.dat"), "BS|100/2|gr\xFC\xDF" "e\nS|80|???\n");
    App.Set("SpamDoEightbit", "1");
    std::string utf8 = "Mime-Version: 1.0\nContent-Type: text/plain; charset=utf-8\n";
    // 70 times two 8-bit bytes and an "a" are 210 bytes, 140 of them 8-bit, which is two thirds
    // and over the limit. Counted after decoding it would be 70 of 140 characters, exactly half,
    // and would give no reason.
    std::string pairs;
    for (int i = 0; i < 70; i++)
        pairs += "\xC3\xBC" "a";
    struct
    {
        const char* name;
        std::string header, body;
        std::vector<WANT> want;
        int absent;
    } cases[] = {
        {"an accented rule word in a UTF-8 text", std::string(kHead) + utf8 +
         "Content-Transfer-Encoding: quoted-printable\n", "Viele Gr=C3=BC=C3=9Fe\n", {{7, 100, 2}}, -1},
        {"the same word in Latin-1", std::string(kHead) + "Content-Type: text/plain; charset=iso-8859-1\n",
         "Viele Gr\xFC\xDF" "e\n", {{7, 100, 2}}, -1},
        {"the same word in an encoded subject", std::string(kHead) +
         "Subject: =?utf-8?B?R3LDvMOfZQ==?= aus Wien\n", "x\n", {{7, 100, 2}}, -1},
        {"a real name in Q words", "From: =?utf-8?Q?J=C3=BCrgen_M=C3=BCller?= <jm@mail.example>\n"
         "To: me@home.example\n", "x\n", {}, 3},
        {"characters 1252 lacks spell no rule word", std::string(kHead) +
         "Subject: =?koi8-r?Q?=F0=D2=C9=D7=C5=D4?= mir\n" + utf8, "\xE6\x97\xA5\xE6\x9C\xAC\n", {}, 7},
        {"8-bit bytes counted as sent", kHead + utf8, pairs + "\n", {{0, 500, 3}}, -1},
    };
    for (auto& c : cases)
        ExpectReasons(c.name, c.header, c.body, c.want, c.absent);
}
