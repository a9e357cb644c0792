// Spam reasons: adding and merging, the summary, the order, the report line, and the report
// text and tree against golden texts (English texts of the language library); the reasons
// dialog run for real and read from another thread.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <set>
#include <string>
#include <vector>
#include "app/spam/spamreason.h"
#include "ids/spam.h"
#include "tests/probe/probe.h"
#include "tests/support/spamapp.h"
#include "tests/support/testutil.h"

using namespace testutil;

namespace
{
    std::string F(HASH& r, const char* name) { return S(r.Get(name)); }

    struct REASONS : ::testing::Test
    {
        // Members are constructed in the order they are declared and destroyed in reverse. Data
        // must therefore stay above App, whose constructor takes Data.Dir; the directory object
        // then also outlives the application that uses it.
        TempDir Data{"vlreason"};
        SPAMAPP App{Data.Dir};     // for the English texts
        HASHLIST List;
    };
}

// The arguments after the list are source line, type, points, significance, text, why and where.
// The results show the rule for the return value: 0 when no points were added, 1 when points
// counted, whether the call made a new entry or merged into one.
TEST_F(REASONS, AddingMergesWordsByTextAndDropsZeroPoints)
{
    // Zero points drop a reason of type 7 or 2 even when its significance is 1, so the list is
    // still empty after these two calls.
    EXPECT_EQ(SPAMREASONS::AddSpamReason(List, "src", 7, 0, 1, "'a'", NULL, "x"), 0);
    EXPECT_EQ(SPAMREASONS::AddSpamReason(List, "src", 2, 0, 1, "subject", NULL, NULL), 0);
    EXPECT_EQ(List.NumItems(), 0);
    // Type 8, an exception, is the case where zero points do not drop the entry. The call still
    // returns 0, so the return value alone does not tell whether the list grew.
    EXPECT_EQ(SPAMREASONS::AddSpamReason(List, "From: f@x", 8, 0, 0, "'f@x'", NULL, "Friends"), 0);
    EXPECT_EQ(SPAMREASONS::AddSpamReason(List, "free!!", 7, 220, 1, "'free'", NULL, "Rules"), 1);
    EXPECT_EQ(SPAMREASONS::AddSpamReason(List, "Free again", 7, 100, 0, "'FREE'", "", "Rules"), 1);
    // A word whose text an exception already has adds to the exception.
    EXPECT_EQ(SPAMREASONS::AddSpamReason(List, "f@x again", 7, 50, 1, "'F@X'", NULL, "Rules"), 1);
    // Other types never merge.
    EXPECT_EQ(SPAMREASONS::AddSpamReason(List, "s", 2, 150, 1, "'free'", "why", NULL), 1);
    ASSERT_EQ(List.NumItems(), 3);

    // The type 7 word 'F@X' went into this entry: its type stays 8, its points are 0 + 50 and
    // Howmany rises to 2. Each source is appended with its own line end.
    HASH& ex = *List.Get(0);
    EXPECT_EQ(F(ex, "Type"), "8");
    EXPECT_EQ(F(ex, "Points"), "50");
    EXPECT_EQ(F(ex, "Howmany"), "2");
    EXPECT_EQ(F(ex, "Source"), "From: f@x\nf@x again\n");
    HASH& word = *List.Get(1);
    // Merging adds up both numbers: 220 + 100 points and 1 + 0 significance. The text keeps the
    // spelling of the first call, 'free', although the second one passed 'FREE'.
    EXPECT_EQ(F(word, "Points"), "320");
    EXPECT_EQ(F(word, "Significance"), "1");
    EXPECT_EQ(F(word, "Howmany"), "2");
    EXPECT_EQ(F(word, "Source"), "free!!\nFree again\n");
    EXPECT_EQ(F(word, "Text"), "'free'");
    EXPECT_EQ(F(word, "Why"), "");
    EXPECT_EQ(F(word, "Where"), "Rules");
    EXPECT_EQ(F(*List.Get(2), "Type"), "2");
}

TEST_F(REASONS, SummaryLeavesExceptionsOutOfTheSums)
{
    // Each inner vector is one reason as type, points and significance. The four numbers after the
    // list are the summary expected for it.
    struct {
        std::vector<std::vector<int>> reasons;
        int points, signif, exceptions, nospam;
    } cases[] = {
        {{}, 0, 0, 0, 1},
        {{{7, 300, 2}}, 300, 2, 0, 1},                      // significance below 3
        {{{7, 300, 2}, {2, 150, 1}}, 450, 3, 0, 0},
        {{{8, 0, 0}, {7, 2000, 5}}, 2000, 5, 1, 1},         // an exception clears the mail
        {{{7, -100, -1}, {7, 500, 5}}, 400, 4, 0, 0},
    };
    // The running number n gives each reason its own text ('w0', 'w1'), because two type 7 reasons
    // with one text would merge and the case would no longer test a sum of separate entries.
    for (auto& c : cases) {
        HASHLIST list;
        int n = 0;
        for (auto& r : c.reasons)
            SPAMREASONS::AddSpamReason(list, "s", r[0], r[1], r[2],
                                       ("'w" + std::to_string(n++) + "'").c_str(), NULL, NULL);
        // The 3 is the least significance for spam. A sum of 2 sets NoSpam despite 300 points,
        // while 2 + 1 = 3 reaches the limit and clears it. Negative reasons count in full: -100 +
        // 500 points and -1 + 5 significance give 400 and 4.
        SPAMSUMMARY s = SPAMREASONS::ReasonSummary(list, 3);
        EXPECT_EQ(s.Points, c.points);
        EXPECT_EQ(s.Significance, c.signif);
        EXPECT_EQ(s.Exceptions, c.exceptions);
        EXPECT_EQ(s.NoSpam, c.nospam);
    }
}

TEST_F(REASONS, SortByTypeWherePointsAndText)
{
    SPAMREASONS::AddSpamReason(List, "", 7, 100, 1, "'b'", NULL, "spam rules (money)");
    SPAMREASONS::AddSpamReason(List, "", 7, 100, 1, "'A'", NULL, "Spam rules (Money)");
    SPAMREASONS::AddSpamReason(List, "", 7, 300, 1, "'c'", NULL, "Spam rules (Money)");
    SPAMREASONS::AddSpamReason(List, "", 7, 50, 1, "'d'", NULL, "Spam rules (Health)");
    SPAMREASONS::AddSpamReason(List, "", 8, 0, 0, "'f'", NULL, "Friends");
    SPAMREASONS::AddSpamReason(List, "", 2, 150, 1, "subject", NULL, NULL);
    SPAMREASONS::SortSpamReasons(List);
    std::string order;
    for (int i = 0; i < List.NumItems(); i++)
        order += F(*List.Get(i), "Text") + " ";
    // Type decides first (2, then 7, then 8), so the subject leads and the friend ends the list.
    // Within type 7 the Health group precedes Money although 'd' has the fewest points; inside
    // Money the higher points come first, and the tie at 100 is settled by text, 'A' before 'b'.
    EXPECT_EQ(order, "subject 'd' 'c' 'A' 'b' 'f' ");
}

TEST_F(REASONS, FormatReasonLines)
{
    // The number of stars is the significance, and a negative one gives none. Negative points turn
    // into "points off" with the sign removed, and "(2x)" appears only for a count above 1. The
    // text always brings a blank after it, which is why "Subject" is followed by two blanks before
    // its reason in brackets.
    struct {
        int points, signif, howmany;
        const char *text, *why;
        std::string want;
    } cases[] = {
        {220, 1, 2, "'word'", "", "220* for 'word' (2x) "},
        {-100, -1, 1, "'good'", "", "100 points off for 'good' "},
        {150, 0, 1, "Subject", "bogus id", "150 for Subject  (bogus id)"},
        {500, 3, 1, "x", "", "500*** for x "},
    };
    for (auto& c : cases) {
        HASH r;
        r["Points"] = STRING(c.points);
        r["Significance"] = STRING(c.signif);
        r["Howmany"] = STRING(c.howmany);
        r["Text"] = c.text;
        r["Why"] = c.why;
        EXPECT_EQ(S(FormatReason(r)), c.want);
    }
    HASH r;                                 // fields missing: read as empty and 0
    r["Text"] = std::string(300, 'x').c_str();
    // The line is cut at 255 characters: "0 for " takes 6, so 249 of the 300 letters remain.
    std::string line = S(FormatReason(r));
    EXPECT_EQ(line.size(), 255u);
    EXPECT_EQ(line.substr(0, 7), "0 for x");
}

TEST_F(REASONS, BuilderGivesTheTextOfTheSameList)
{
    // The same calls go to the builder and to AddSpamReason, so the list version defines what is
    // right. The sources and reasons contain "=", braces, a backslash and a tab to take such
    // characters through both ways of writing the text.
    struct
    {
        const char *source, *text, *why, *where;
        int type, points, significance;
    } adds[] = {
        {"From: f@x", "'f@x'", NULL, "Friends", 8, 0, 0},
        {"a=b {c}", "'free'", NULL, "Rules (Money)", 7, 220, 1},
        {"line\\two\tthree", "'FREE'", "", "Rules (Money)", 7, 100, 0},
        {"x", "'f@x'", NULL, "Rules", 7, 50, 1},           // merges into the exception
        {"s", "Subject", "bogus = id {1}", NULL, 2, 150, 1},
        {"", "'zero'", NULL, "Rules", 7, 0, 1},            // dropped
        {"", "HTML", NULL, NULL, 6, -20, -1},
    };
    // One builder serves for two mails here. The first round adds 150 different texts and repeats
    // 50 of them, so both new entries and merges have happened before Clear.
    REASONBUILDER built;
    // The list of an earlier mail with the same texts elsewhere, cleared, leaves nothing behind.
    for (int i = 0; i < 200; i++)
        built.Add("old", 7, 10, 1, ("'w" + std::to_string(i % 150) + "'").c_str(), NULL, "Old");
    for (auto& a : adds)
        built.Add("old", 7, 10, 1, a.text, NULL, "Old");
    // If Clear left an old text in the look-up, a later Add of the same text would merge into an
    // entry that is gone, and the comparisons below would differ.
    built.Clear();
    for (auto& a : adds) {
        EXPECT_EQ(built.Add(a.source, a.type, a.points, a.significance, a.text, a.why, a.where),
                  SPAMREASONS::AddSpamReason(List, a.source, a.type, a.points, a.significance,
                                             a.text, a.why, a.where));
    }
    // Enough texts for the look-up to grow, the last ones again in other case.
    for (int i = 0; i < 100; i++) {
        // The first 70 passes add 'w0x' to 'w69x'; the last 30 repeat 'w0X' to 'w29X' and must
        // merge by ignoring case.
        std::string text = "'w" + std::to_string(i % 70) + (i < 70 ? "x'" : "X'");
        EXPECT_EQ(built.Add("line", 7, 10, 1, text.c_str(), NULL, "Rules"),
                  SPAMREASONS::AddSpamReason(List, "line", 7, 10, 1, text.c_str(), NULL, "Rules"));
    }
    // Both hold 74 entries: the exception, 'free', Subject and HTML from the table, plus 70 words.
    // The repeated and the zero-point ones add none.
    EXPECT_EQ(built.Count(), List.NumItems());
    EXPECT_EQ(S(built.Text()), S(List.ToString()));
    // The builder's escaped text has to equal escaping its plain text afterwards, so a caller may
    // use either way.
    EXPECT_EQ(S(built.EscapedText()), S(built.Text().Escape()));
    SPAMSUMMARY a = built.Summary(3), b = SPAMREASONS::ReasonSummary(List, 3);
    EXPECT_EQ(a.Points, b.Points);
    EXPECT_EQ(a.Significance, b.Significance);
    EXPECT_EQ(a.Exceptions, b.Exceptions);
    EXPECT_EQ(a.NoSpam, b.NoSpam);
}

TEST_F(REASONS, ReportLineIndentation)
{
    STRING report("");
    for (int level = 0; level < 4; level++)
        AppendReportLine(report, level, "t");
    // Level 0 puts one empty line before its text and level 1 two, with an indent of four blanks.
    // Levels 2 and 3 start directly with their "+" and "-" marks, so items and their source lines
    // stay together under a heading.
    EXPECT_EQ(S(report), "\nt\n\n\n    t\n    +   t\n    +    -  t\n");
}

TEST_F(REASONS, ReportOfAnEmptyList)
{
    STRING result;
    REPORTTREE tree;
    // The 1 asks for the text without a dialog, and the 3 is the significance needed for spam. The
    // tree is an optional extra result that receives the same lines as entries with ids and
    // parents.
    SPAMREASONS::SpamReport(result, "from", "subject", List, 1, 3, NULL, &tree);
    EXPECT_EQ(S(result), "\nNot spam\n\n\n    Too few clear signs of spam: 0 found, 3 needed\n\n"
                         "Total: 0 points, no clear signs of spam\n");
    ASSERT_EQ(tree.size(), 3u);
    EXPECT_EQ(tree[0].Id, REPORTID_NOTSPAM);
    EXPECT_EQ(tree[1].Id, REPORTID_LOWSIGNIF);
    EXPECT_EQ(tree[1].Parent, REPORTID_NOTSPAM);
    EXPECT_EQ(tree[2].Id, REPORTID_TOTAL);
}

TEST_F(REASONS, ReportGroupsReasonsUnderTheirSources)
{
    SPAMREASONS::AddSpamReason(List, "Cheap FREE pills", 7, 220, 1, "'free'", NULL,
                               "spam rules (Money)");
    SPAMREASONS::AddSpamReason(List, "free!! now", 7, 100, 0, "'free'", NULL, "spam rules (Money)");
    SPAMREASONS::AddSpamReason(List, "lose weight", 7, 60, 1, "'lose weight'", NULL,
                               "Spam rules (Health)");
    SPAMREASONS::AddSpamReason(List, "Hello 12345", 2, 150, 1, "Subject", "bogus id", NULL);
    SPAMREASONS::AddSpamReason(List, "", 6, -20, 0, "HTML", NULL, NULL);
    STRING result;
    REPORTTREE tree;
    SPAMREASONS::SpamReport(result, "from", "subject", List, 1, 3, NULL, &tree);
    // The sums are 220 + 100 + 60 + 150 - 20 = 510 points and 1 + 0 + 1 + 1 + 0 = 3 signs. Three
    // signs are enough, so no "Not spam" part comes first. Reasons without a group stand directly
    // under the total, before the groups, and a group heading starts with a capital even where the
    // rule's text did not.
    EXPECT_EQ(S(result),
              "\nTotal: 510 points, 3 clear signs of spam\n"
              "    +   150* for Subject  (bogus id)\n"
              "    +    -  Hello 12345\n"
              "    +   20 points off for HTML \n"
              "\n\n    Spam rules (Health)\n"
              "    +   60* for 'lose weight' \n"
              "    +    -  lose weight\n"
              "\n\n    Spam rules (Money)\n"
              "    +   320* for 'free' (2x) \n"
              "    +    -  Cheap FREE pills\n"
              "    +    -  free!! now\n");
    // Total, subject (+1 source), HTML, group, word (+1), group, word (+2).
    ASSERT_EQ(tree.size(), 11u);
    // The index follows the order of the printed lines: 1 is the subject, 2 its source line, 3
    // HTML, 4 to 6 the Health group, 7 the Money group and 8 its word with two sources after it.
    EXPECT_EQ(tree[1].Parent, REPORTID_TOTAL);
    EXPECT_EQ(tree[1].Collapsed, 1);
    EXPECT_EQ(tree[2].Parent, tree[1].Id);
    EXPECT_EQ(tree[3].Collapsed, 0);        // no source lines
    EXPECT_EQ(tree[8].Parent, tree[7].Id);
    EXPECT_EQ(tree[7].Parent, REPORTID_TOTAL);
}

TEST_F(REASONS, ReportTreeIdsNeverCollide)
{
    // One friend's exception alone (it is list index 0), and many running items.
    SPAMREASONS::AddSpamReason(List, "From: f@x", 8, 0, 0, "'f@x'", NULL, "Friends");
    for (int i = 0; i < 1200; i++)
        SPAMREASONS::AddSpamReason(List, "line", 7, 1, 0, ("'w" + std::to_string(i) + "'").c_str(),
                                   NULL, NULL);
    STRING result;
    REPORTTREE tree;
    SPAMREASONS::SpamReport(result, "f", "s", List, 1, 3, NULL, &tree);
    // An insert into a set reports false for a value it already holds, so each repeated id is
    // named in the failure message.
    std::set<int> ids;
    for (auto& item : tree)
        EXPECT_TRUE(ids.insert(item.Id).second) << "id " << item.Id << " twice";
    EXPECT_EQ(tree[0].Id, REPORTID_NOTSPAM);
    // With no significance found, entries 0 and 1 are "Not spam" and its "too few signs" line. The
    // exceptions heading is therefore entry 2 and the friend entry 3.
    EXPECT_EQ(tree[2].Id, REPORTID_EXCEPTIONS);
    EXPECT_EQ(tree[3].Parent, REPORTID_EXCEPTIONS);
    // The friend has list index 0, so an id made by just adding the index to the heading's id
    // would equal the heading and make the entry its own parent.
    EXPECT_NE(tree[3].Id, REPORTID_EXCEPTIONS);
    EXPECT_EQ(S(tree[3].Text), "'f@x' (Friends)");
    EXPECT_NE(result.Pos("    +    -  'f@x' (Friends)\n"), -1);
}

TEST_F(REASONS, DialogShowsSenderSubjectAndTheTreeUntilClosed)
{
    SPAMREASONS::AddSpamReason(List, "From: f@x", 8, 0, 0, "'f@x'", NULL, "Friends");
    SPAMREASONS::AddSpamReason(List, "Cheap FREE pills", 7, 220, 1, "'free'", NULL,
                               "spam rules (Money)");
    SPAMREASONS::AddSpamReason(List, "free!! now", 7, 100, 0, "'free'", NULL, "spam rules (Money)");
    SPAMREASONS::AddSpamReason(List, "Hello 12345", 2, 150, 1, "Subject", "bogus id", NULL);
    SPAMREASONS::AddSpamReason(List, "", 6, -20, 0, "HTML", NULL, NULL);
    // Two blanks stand for one tree level, and "[+]" marks an entry that starts collapsed. The
    // sums are 220 + 100 + 150 - 20 = 450 points and 2 signs, one short of the 3 needed.
    const std::vector<std::string> want = {
        "Not spam",
        "  Too few clear signs of spam: 2 found, 3 needed",
        "  Exceptions found: 1",
        "    'f@x' (Friends)",
        "Total: 450 points, 2 clear signs of spam",
        "  [+] 150* for Subject  (bogus id)",
        "    Hello 12345",
        "  20 points off for HTML ",
        "  Spam rules (Money)",
        "    [+] 320* for 'free' (2x) ",
        "      Cheap FREE pills",
        "      free!! now",
    };
    // This text is made with empty sender and subject, and is later compared with the dialog runs
    // that pass real ones. The two match only as long as the report text contains neither of them.
    STRING text;
    SPAMREASONS::SpamReport(text, "", "", List, 1, 3);

    HWND owner = CreateWindowExA(0, "STATIC", "reasons owner", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                 NULL, NULL, NULL, NULL);
    ASSERT_TRUE(owner);
    struct SEEN
    {
        std::string From, Subject;
        std::vector<std::string> Lines;
        // All flags start as false, so a check the driver never reached fails instead of passing
        // unnoticed.
        bool PlaceHidden = false, TreeShown = false, Edge = false, SameRect = false;
        HWND Owner = NULL;
    };
    // The Close button and the close box both end it.
    for (int closeBox = 0; closeBox < 2; closeBox++) {
        SCOPED_TRACE(closeBox ? "close box" : "Close button");
        HWND dlg = NULL;
        SEEN seen;
        STRING result;
        {
            // The driver lives in its own block, so it is destroyed before the checks below read
            // dlg and seen, which its function fills by reference.
            probe::DRIVER driver(
                [&] {
                    dlg = probe::FindOwn("Spam Points");
                    if (!dlg)
                        return;
                    seen.From = probe::ItemText(dlg, IDC_REASONSFROM);
                    seen.Subject = probe::ItemText(dlg, IDC_REASONSSUBJECT);
                    seen.Lines = probe::TreeLines(dlg, IDC_REASONSTREE);
                    HWND place = GetDlgItem(dlg, IDC_REASONSPLACE);
                    HWND tree = GetDlgItem(dlg, IDC_REASONSTREE);
                    seen.PlaceHidden = !IsWindowVisible(place);
                    seen.TreeShown = IsWindowVisible(tree) && probe::ClassOf(tree) == WC_TREEVIEWA;
                    seen.Edge = (GetWindowLongA(tree, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) != 0;
                    RECT a, b;
                    GetWindowRect(place, &a);
                    GetWindowRect(tree, &b);
                    // Both rectangles are in screen coordinates and can be compared directly. The
                    // width test keeps two empty rectangles from counting as a match.
                    seen.SameRect = EqualRect(&a, &b) && a.right > a.left;
                    seen.Owner = GetWindow(dlg, GW_OWNER);
                    // Closing has to be the last step, since the controls read above no longer
                    // exist once the dialog is gone.
                    if (closeBox)
                        probe::CloseBox(dlg);
                    else
                        probe::Click(dlg, IDCANCEL);
                },
                &dlg);
            // The 0 in place of the 1 used above asks for the dialog, and owner becomes its owner
            // window.
            SPAMREASONS::SpamReport(result, "Ann <ann@x.test> & co", "Hello 12345", List, 0, 3,
                                    owner);
        }
        ASSERT_TRUE(dlg) << "no dialog appeared";
        EXPECT_FALSE(IsWindow(dlg)) << "the dialog is deleted once closed";
        EXPECT_EQ(seen.From, "Ann <ann@x.test> & co");
        EXPECT_EQ(seen.Subject, "Hello 12345");
        EXPECT_EQ(seen.Lines, want);
        EXPECT_TRUE(seen.PlaceHidden);
        EXPECT_TRUE(seen.TreeShown);
        EXPECT_TRUE(seen.Edge);
        EXPECT_TRUE(seen.SameRect) << "the tree takes the placeholder's place";
        EXPECT_EQ(seen.Owner, owner);
        // A modal dialog disables its owner while it is open; left disabled, the owner would take
        // no more input.
        EXPECT_TRUE(IsWindowEnabled(owner));
        EXPECT_EQ(S(result), S(text)) << "the same report text as without the dialog";
    }
    DestroyWindow(owner);
}
