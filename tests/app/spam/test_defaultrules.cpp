// The default rule set as shipped beside the program, on labelled mails of our own
// (mails/spam_*.eml and mails/ham_*.eml): every spam reaches the trash threshold, no genuine
// mail does. WORDSCORE stands in for the scoring of a whole mail: it walks the lines with
// their kinds, matches the tables in slot order with the dynamic raises and the "@"
// overwrite, and sums the reasons; the header, HTML and sender tests are not part of it.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include <vector>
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
        std::string dir = WinePath(__FILE__);
        if (dir.size() < 3 || dir[2] != '\\')
            dir = dir.substr(2);
        return dir.substr(0, dir.rfind('\\') + 1) + "mails\\";
    }

    std::vector<std::string> Mails(const char* pattern)
    {
        std::vector<std::string> names;
        WIN32_FIND_DATAA fd;
        HANDLE h = FindFirstFileA((MailDir() + pattern).c_str(), &fd);
        if (h == INVALID_HANDLE_VALUE)
            return names;
        do
            names.push_back(fd.cFileName);
        while (FindNextFileA(h, &fd));
        FindClose(h);
        return names;
    }

    int StartsWith(const STRING& line, const char* prefix)
    {
        return PrefixICmp(line, prefix) == 0;
    }

    // Points of one mail (0 when not spam), its reasons in reasons.
    int WordScore(SPAMRULES& rules, SPAMSERVICES& app, const std::string& mail, HASHLIST& reasons)
    {
        HASH& vars = rules.SpamVars;
        double up = SpamVarInt(vars, "DynaUppercase"), subj = SpamVarInt(vars, "DynaSubject");
        double top = SpamVarInt(vars, "DynaBodyTop"), bang = SpamVarInt(vars, "DynaExclamation");
        int distr = app.GetSettingInt("SpamDistrLists");
        SPAMTABLE* tables[] = {&rules.Words, &rules.Senders};
        for (SPAMTABLE* t : tables)
            for (int i = 0; i < t->Count; i++)
                t->Slots[i].Found = 0;

        size_t split = mail.find("\n\n");
        STRING header(mail.substr(0, split).c_str());
        header.Replace("\t", " ");
        header.Replace("\n ", " ");
        std::string body = split == std::string::npos ? "" : mail.substr(split + 2);
        STRING text = header + "\n\n" + STRING(body.c_str());

        int inHeader = 1, bodyLine = 0, mailingSeen = 0;
        for (int n = 0;; n++) {
            STRING raw = text.Line(n);
            if (raw.IsNull())
                break;
            raw.Strip('R', "\r");
            unsigned kind = 0;
            int fromLine = 0;
            if (inHeader) {
                if (raw.Length() == 0) {
                    inHeader = 0;
                    bodyLine = 0;
                    continue;
                }
                if (StartsWith(raw, "Subject:"))
                    kind = SPAMFLAG_SUBJECT;
                else if (StartsWith(raw, "From:"))
                    kind = SPAMFLAG_FROM, fromLine = 1;
                else if (StartsWith(raw, "To:") || StartsWith(raw, "Cc:"))
                    kind = SPAMFLAG_TO;
                if (!StartsWith(raw, "X-Transport"))
                    kind |= SPAMFLAG_RFCHEADER;
            } else {
                kind = bodyLine++ < 3 ? SPAMFLAG_BODY | SPAMFLAG_BODYTOP : SPAMFLAG_BODY;
            }
            if (!kind)
                continue;
            STRING line(raw);
            line.Replace(" !", "!");
            line.Replace(" $", "$");
            if (inHeader)
                line.Replace("\"", "");
            line.Replace("-", " ");
            line.Strip('B', " \t\r\n");
            if (line.Length() == 0)
                continue;

            SPAMTABLE& table = fromLine ? rules.Senders : rules.Words;
            for (int i = 0; i < table.Count; i++) {
                SPAMWORD& e = table.Slots[i];
                if (!(e.Flags & kind) || ((e.Flags & SPAMFLAG_EXCEPTION) && e.Found))
                    continue;
                int capitals = 0, letters, bangs;
                for (int pos = 0;;) {
                    int hit = SPAMRULES::FindSpamWord(e.Flags, e.Word, line, pos, &letters,
                                                      &bangs, &capitals);
                    if (hit < 0)
                        break;
                    double p = e.Points;
                    if (e.Flags & SPAMFLAG_DYNAMIC) {
                        if (capitals)
                            p = p * (up + 100) * 0.01;
                        if (kind & SPAMFLAG_SUBJECT)
                            p = p * (subj + 100) * 0.01;
                        if (kind & SPAMFLAG_BODYTOP)
                            p = p * (top + 100) * 0.01;
                        p = p + p * bang * 0.01 * bangs;
                    }
                    int base = e.Significance, found = e.Found;
                    if (e.Flags & SPAMFLAG_MAILING) {
                        p = p * (distr + 1);
                        base = distr == 2 ? 1 : distr < 2 ? 0 : 2;
                        found = mailingSeen;
                        mailingSeen = 1;
                    }
                    int significance = (found || (e.Flags & SPAMFLAG_NOWORD)) ? 0 : base;
                    if (!fromLine) {
                        int len = e.Word.Length() < 126 ? e.Word.Length() : 126;
                        for (int k = hit; k < hit + len + letters + bangs && k < line.Length(); k++)
                            *line[k] = '@';
                    }
                    int type = (e.Flags & SPAMFLAG_EXCEPTION) && !e.Found ? 8 : 7;
                    STRING quoted = STRING("'") + e.Word + "'";
                    SPAMREASONS::AddSpamReason(reasons, raw, type, (int)p, significance, quoted,
                                               NULL, e.Source);
                    e.Found = 1;
                    pos = hit + 1;
                }
            }
        }
        SPAMSUMMARY sum = SPAMREASONS::ReasonSummary(reasons, app.GetSettingInt("SpamMinWords"));
        return sum.NoSpam ? 0 : sum.Points;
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
            Rules.LoadSpamdef(App);
        }

        struct SCORED
        {
            std::string Name;
            int Points;
            std::string Report;
        };

        // Every mail of the pattern with its points and its report.
        std::vector<SCORED> ScoreAll(const char* pattern)
        {
            std::vector<SCORED> scored;
            for (const std::string& name : Mails(pattern)) {
                HASHLIST reasons;
                int points = WordScore(Rules, App, ReadBytes(MailDir() + name), reasons);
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
    EXPECT_GT(Rules.Senders.Count, 20);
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
        int points = WordScore(Rules, App, mail, reasons);
        if (c.cleared)
            EXPECT_EQ(points, 0) << c.header << c.body;
        else
            EXPECT_GE(points, threshold) << c.header << c.body;
    }
}
