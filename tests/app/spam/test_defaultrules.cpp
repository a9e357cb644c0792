// The default rule set as shipped beside the program, on labelled mails of our own
// (mails/spam_*.eml and mails/ham_*.eml, and the wider pair labelled/genuine and
// labelled/spam), scored as a poll scores them (without the sender's mail server): no genuine
// mail reaches the trash threshold, the spam does.
#include <gtest/gtest.h>
#include <windows.h>
#include <algorithm>
#include <string>
#include <vector>
#include "app/spam/spamcheck.h"
#include "app/spam/spamreason.h"
#include "app/spam/spamwords.h"
#include "lib/core/strings.h"
#include "tests/support/spamapp.h"
#include "tests/support/testutil.h"

using namespace testutil;

namespace
{
    std::string MailDir()
    {
        return SourceFolder(__FILE__) + "mails\\";
    }

    // The labelled folder pair beside the mails.
    std::string LabelledDir(const char* side)
    {
        std::string dir = MailDir();
        return dir.substr(0, dir.size() - 6) + "labelled\\" + side + "\\";
    }

    std::vector<std::string> Mails(const char* pattern, const std::string& dir = MailDir())
    {
        std::vector<std::string> names;
        WIN32_FIND_DATAA fd;
        HANDLE h = FindFirstFileA((dir + pattern).c_str(), &fd);
        if (h == INVALID_HANDLE_VALUE)
            return names;
        do
            names.push_back(fd.cFileName);
        while (FindNextFileA(h, &fd));
        FindClose(h);
        return names;
    }

    // Points of one mail as a poll scores it (0 when not spam), its reasons in reasons; the
    // account is own ("you@vl.test") and the sender's domain is not looked up.
    int Score(SPAMRULES& rules, SPAMSERVICES& app, const std::string& text, HASHLIST& reasons,
              const char* own = "you@vl.test")
    {
        size_t split = text.find("\n\n");
        std::string header = text.substr(0, split == std::string::npos ? text.size() : split + 1);
        std::string body = split == std::string::npos ? "" : text.substr(split + 2);
        HASH account;
        account["Email"] = own;
        account["DoSpamFilter"] = "1";
        account["DoSpamSpecial"] = "0";
        account["@Handle"] = "4096";
        HASH mail;
        mail["X-Transport"] = header.c_str();
        mail["Body"] = body.c_str();
        mail["Subject"] = "";
        mail["X-SpamPoints"] = "-1";
        HASHLIST mails;
        mails.Add(mail);
        SPAMENGINE engine(app, rules);
        engine.SpamFilter(account, mails);
        reasons = HASHLIST(mails.Get(0)->Get("X-SpamReason").Unescape());
        return atoi(mails.Get(0)->Get("X-SpamPoints"));
    }

    struct DEFAULTRULES : ::testing::Test
    {
        TempDir Data{"vldefrules"};
        SPAMAPP App{Data.Dir};
        SPAMRULES Rules;

        void SetUp() override
        {
            // A first start: the data files made from the shipped defaults.
            struct { const char* from; const char* to; } files[] = {
                {"def_spamdef.dat", "spamdef.dat"}, {"def_spamuserdef.dat", "userdef.dat"},
                {"def_languages.ini", "languages.ini"}};
            for (auto& f : files)
                ASSERT_TRUE(CopyFileA(f.from, Data.Path(f.to).c_str(), FALSE)) << f.from;
            Rules.WordLogPath = Data.Path("spamwords.log").c_str();
            App.Set("SpamDoDomain", "0");
            App.Set("SpamMyEmail", "you@vl.test");
            Rules.LoadSpamdef(App);
        }

        struct SCORED
        {
            std::string Name;
            int Points;
            std::string Report;
        };

        // Every mail of the pattern with its points and its report.
        std::vector<SCORED> ScoreAll(const char* pattern, const std::string& dir = MailDir(),
                                     const char* own = "you@vl.test")
        {
            std::vector<SCORED> scored;
            for (const std::string& name : Mails(pattern, dir)) {
                HASHLIST reasons;
                int points = Score(Rules, App, ReadBytes(dir + name), reasons, own);
                STRING text;
                SPAMREASONS::SpamReport(text, name.c_str(), "", reasons, 1,
                                        App.GetSettingInt("SpamMinWords"));
                scored.push_back(SCORED{name, points, S(text)});
            }
            return scored;
        }
    };
}

TEST_F(DEFAULTRULES, ShippedFilesLoad)
{
    EXPECT_GT(Rules.Words.Count, 300);
    EXPECT_LT(Rules.Words.Count, SPAM_WORDSLOTS - 1);
    EXPECT_GT(Rules.Senders.Count, 0);
    EXPECT_EQ(ReadBytes("def_spamdef.dat").substr(0, 4), "#V2.");
    EXPECT_EQ(Rules.Languages.NumItems(), 5);
    for (const char* f : {"def_friends.dat", "def_badsenders.dat"})
        EXPECT_NE(ReadBytes(f), "<missing>") << f;
}

TEST_F(DEFAULTRULES, EverySpamReachesTheTrashThreshold)
{
    int threshold = App.GetSettingInt("SpamTrashPoints");
    std::vector<SCORED> spam = ScoreAll("spam_*.eml");
    ASSERT_GE(spam.size(), 15u);
    for (const SCORED& m : spam)
        EXPECT_GE(m.Points, threshold) << m.Name << m.Report;
}

TEST_F(DEFAULTRULES, NoGenuineMailReachesIt)
{
    int threshold = App.GetSettingInt("SpamTrashPoints");
    std::vector<SCORED> ham = ScoreAll("ham_*.eml");
    ASSERT_GE(ham.size(), 15u);
    for (const SCORED& m : ham)
        EXPECT_LT(m.Points, threshold) << m.Name << m.Report;
}

TEST_F(DEFAULTRULES, ForgedOwnMailMarksClearNothing)
{
    int threshold = App.GetSettingInt("SpamTrashPoints");
    std::string spam = ReadBytes(MailDir() + "spam_01_lottery.eml");
    std::string token = S(App.GetSetting("SpamMarkerToken"));
    ASSERT_EQ(token.size(), 32u);
    struct { std::string header, body; bool cleared; } cases[] = {
        {"X-Trevisk: forwarded\n", "", false},
        {"", "X-Bounce: kxq\n", false},
        {"X-Trevisk: 00000000000000000000000000000000 forwarded\n", "", false},
        {"X-Trevisk: " + token + " forwarded\n", "", true},
        {"", "X-Bounce: kxq " + token + "\n", true},
    };
    for (auto& c : cases) {
        std::string mail = c.header + spam;
        size_t body = mail.find("\n\n") + 2;
        mail.insert(body, c.body);
        HASHLIST reasons;
        int points = Score(Rules, App, mail, reasons);
        if (c.cleared)
            EXPECT_EQ(points, 0) << c.header << c.body;
        else
            EXPECT_GE(points, threshold) << c.header << c.body;
    }
}

// Genuine: personal mail, replies, discussion lists (one on spam, one on a group offer), HTML
// newsletters and notices of real size with many web images and without list headers,
// receipts, shipping, account and bank notices, a calendar invitation, words like "winner",
// "bonus", "pharmacy" and "free" in their ordinary sense. Spam: HTML and plain pitches (services,
// products, credit, shares, adult), prose scams, a line and a link, image-only, phishing,
// extortion, spam relayed through a list, German, French, Spanish and Italian. The rule set's
// targets hold here: no genuine mail at the trash threshold, at least 85 % of the spam there,
// and at least 90 % of the spam above every genuine mail's points.
TEST_F(DEFAULTRULES, TheLabelledSetKeepsEveryGenuineMailAndCatchesTheSpam)
{
    const char* own = "robin.berg@vl.test";
    App.Set("SpamMyEmail", own);
    int threshold = App.GetSettingInt("SpamTrashPoints");
    std::vector<SCORED> ham = ScoreAll("*.eml", LabelledDir("genuine"), own);
    ASSERT_GE(ham.size(), 35u);
    int highest = 0;
    for (const SCORED& m : ham) {
        EXPECT_LT(m.Points, threshold) << m.Name << m.Report;
        highest = std::max(highest, m.Points);
    }

    std::vector<SCORED> spam = ScoreAll("*.eml", LabelledDir("spam"), own);
    ASSERT_GE(spam.size(), 30u);
    size_t caught = 0, above = 0;
    std::string missed;
    for (const SCORED& m : spam) {
        caught += m.Points >= threshold;
        above += m.Points > highest;
        if (m.Points < threshold)
            missed += "\n" + m.Name + m.Report;
    }
    EXPECT_GE(caught * 100, spam.size() * 85) << caught << " of " << spam.size() << missed;
    EXPECT_GE(above * 100, spam.size() * 90) << above << " of " << spam.size()
                                             << " above the highest genuine " << highest;
}

// A list header is evidence, not a veto: spam relayed through a discussion list is caught as
// any spam is, and a list's genuine mail about an offer stays.
TEST_F(DEFAULTRULES, ListHeadersClearNoSpam)
{
    const char* own = "robin.berg@vl.test";
    App.Set("SpamMyEmail", own);
    int threshold = App.GetSettingInt("SpamTrashPoints");
    HASHLIST reasons;
    std::string spam = ReadBytes(LabelledDir("spam") + "s28_list_relayed_pitch.eml");
    ASSERT_NE(spam.find("List-Post:"), std::string::npos);
    EXPECT_GE(Score(Rules, App, spam, reasons, own), threshold);
    for (int i = 0; i < reasons.NumItems(); i++)
        EXPECT_NE(reasons.Get(i)->Get("Type").AsInt(), 8) << S(reasons.Get(i)->Get("Text"));
    std::string ham = ReadBytes(LabelledDir("genuine") + "g34_list_offer_discussion.eml");
    EXPECT_LT(Score(Rules, App, ham, reasons, own), threshold);
}
