// The word-rule editor opened from the sidebar: the rule dialog of a new good and bad rule
// (defaults, disabled controls, the preset that the controls show), presets and controls
// following each other, the refusal of a rule without words and Cancel after it leaving the
// rule as it was, an edit keeping the option bits the dialog has no box for, the rows' place
// lists and first lines, and the points column sorted as text.
#include <gtest/gtest.h>
#include <windows.h>
#include <algorithm>
#include <string>
#include <vector>
#include "app/ui/wordlist.h"
#include "ids/appcore.h"
#include "ids/editors.h"
#include "lib/core/hashlist.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include "tests/support/editortest.h"

using namespace testutil;

namespace
{
    std::string Text(int id)
    {
        return S(OSYS::GetStringFromResource(id, gLangModule));
    }

    std::string Rule(const std::string& path, int i)
    {
        HASHLIST list;
        list.Load(path.c_str());
        if (i >= list.NumItems())
            return "<none>";
        HASH* h = list.Get(i);
        return S(h->Value("Name")) + "|" + S(h->Value("Words")) + "|" + S(h->Value("Value")) + "|" +
               S(h->Value("Significance")) + "|" + S(h->Value("Options"));
    }

    // What the rule dialog shows.
    struct SHOWN
    {
        std::string Title, Value, Significance;
        int Preset = -2, Body = -1, Subject = -1, Exception = -1, Dynamic = -1;
        bool ValueOn = true, SignificanceOn = true, DynamicOn = true, ExceptionShown = false;
    };

    int Preset(HWND d)
    {
        return (int)SendDlgItemMessageA(d, IDC_RULEPRESETS, CB_GETCURSEL, 0, 0);
    }

    SHOWN Look(HWND d)
    {
        probe::WaitFor([&] { return Preset(d) > 0; }, 2000);
        SHOWN s;
        s.Title = probe::Text(d);
        s.Value = probe::ItemText(d, IDC_RULEVALUE);
        s.Significance = probe::ItemText(d, IDC_RULESIGNIFICANCE);
        s.Preset = Preset(d);
        s.Body = probe::Checked(d, IDC_RULEBODY);
        s.Subject = probe::Checked(d, IDC_RULESUBJECT);
        s.Exception = probe::Checked(d, IDC_RULEEXCEPTION);
        s.Dynamic = probe::Checked(d, IDC_RULEDYNAMIC);
        s.ValueOn = probe::Enabled(d, IDC_RULEVALUE);
        s.SignificanceOn = probe::Enabled(d, IDC_RULESIGNIFICANCE);
        s.DynamicOn = probe::Enabled(d, IDC_RULEDYNAMIC);
        s.ExceptionShown = probe::Visible(d, IDC_RULEEXCEPTION);
        return s;
    }

    void ChoosePreset(HWND d, int i)
    {
        SendDlgItemMessageA(d, IDC_RULEPRESETS, CB_SETCURSEL, (WPARAM)i, 0);
        SendMessageA(d, WM_COMMAND, MAKEWPARAM(IDC_RULEPRESETS, CBN_SELCHANGE),
                     (LPARAM)GetDlgItem(d, IDC_RULEPRESETS));
    }

    struct WORDLISTS : EDITORTEST
    {
        HWND RuleDialog(const char* title) { return probe::FindOwn(title); }
        // Return in the rule dialog, as a user confirms it.
        void Confirm(const char* title) { probe::XKeys(title, "Return"); }
    };
}

TEST_F(WORDLISTS, NewGoodAndBadRulesWithTheirPresets)
{
    // Empty lists (the start would give the default rules to missing ones).
    WriteBytes(Folders.DataFile("goodwords.ini"), "");
    WriteBytes(Folders.DataFile("badwords.ini"), "");
    Start();
    ASSERT_TRUE(Choose(IDM_SIDEBAR_GOODWORDS));
    SHOWN good;
    ASSERT_TRUE(Drive([&] { ASSERT_TRUE(ClickTool(IDC_EDITORADD)); }, [&] {
        HWND d = RuleDialog("Good-word rule");
        if (!d)
            return;
        good = Look(d);
        probe::SetItemText(d, IDC_RULENAME, "Mine");
        probe::SetItemText(d, IDC_RULEWORDS, "hello");
        Confirm("Good-word rule");
        probe::WaitGone(d);
    }));
    EXPECT_EQ(good.Value, "100");
    EXPECT_EQ(good.Significance, "1");
    EXPECT_EQ(good.Preset, 2) << "the exception preset (offered: custom, good word, exception)";
    EXPECT_EQ(good.Body, 1);
    EXPECT_EQ(good.Subject, 1);
    EXPECT_EQ(good.Exception, 1);
    EXPECT_FALSE(good.ValueOn);
    EXPECT_FALSE(good.SignificanceOn);
    EXPECT_FALSE(good.DynamicOn);
    EXPECT_TRUE(good.ExceptionShown);
    EXPECT_EQ(Rule(Folders.DataFile("goodwords.ini"), 0), "Mine|hello|-100|-1|65548");
    EXPECT_EQ(Rows(), (std::vector<std::vector<std::string>>{
                          {"Mine", "hello", "-100/-1 points in Subject, Body"}}));

    ASSERT_TRUE(Choose(IDM_SIDEBAR_BADWORDS));
    SHOWN bad, typed, off, chosen, again;
    int boxesBefore = (int)Boxes.Boxes.size();
    ASSERT_TRUE(Drive([&] { ASSERT_TRUE(ClickTool(IDC_EDITORADD)); }, [&] {
        HWND d = RuleDialog("Bad-word rule");
        if (!d)
            return;
        bad = Look(d);
        probe::SetItemText(d, IDC_RULEVALUE, "150");
        probe::SetItemText(d, IDC_RULESIGNIFICANCE, "2");
        typed = Look(d);
        probe::SetItemText(d, IDC_RULEVALUE, "151");
        off.Preset = Preset(d);
        ChoosePreset(d, 3);
        chosen = Look(d);
        // Words of blanks and line ends only: refused, and the dialog comes again with them.
        probe::SetItemText(d, IDC_RULEWORDS, "  \r\n\t");
        Confirm("Bad-word rule");
        probe::WaitGone(d);
        HWND d2 = RuleDialog("Bad-word rule");
        if (!d2)
            return;
        again = Look(d2);
        probe::XKeys("Bad-word rule", "Escape");
        probe::WaitGone(d2);
    }));
    EXPECT_EQ(bad.Value, "75");
    EXPECT_EQ(bad.Significance, "1");
    EXPECT_EQ(bad.Preset, 1);
    EXPECT_EQ(bad.Dynamic, 1);
    EXPECT_FALSE(bad.ExceptionShown);
    EXPECT_EQ(typed.Preset, 2);
    EXPECT_EQ(off.Preset, 0);
    EXPECT_EQ(chosen.Value, "500");
    EXPECT_EQ(chosen.Significance, "5");
    EXPECT_EQ(chosen.Dynamic, 0);
    EXPECT_EQ(again.Value, "500");
    ASSERT_EQ((int)Boxes.Boxes.size(), boxesBefore + 1);
    EXPECT_EQ(Boxes.Boxes.back().Text, Text(IDS_RULENOWORDS));
    EXPECT_EQ(Data("badwords.ini"), "");
    EXPECT_TRUE(Rows().empty());
}

TEST_F(WORDLISTS, RowsEditsAndCancelAfterARefusal)
{
    // 0x25 FROM, SUBJECT, RFCHEADER; 0x2 TO and 0x40000 have no box in the dialog.
    WriteBytes(Folders.DataFile("badwords.ini"),
               "[#0]\r\nName=Pills\r\nOptions=262183\r\nSignificance=1\r\nValue=75\r\n"
               "Words=one\\x0d\\x0atwo\\x0d\\x0athree\r\n\r\n"
               "[#1]\r\nName=Casino\r\nOptions=8\r\nSignificance=2\r\nValue=150\r\nWords=casino\r\n\r\n");
    Start("LastWordListSortColumn=2\r\nLastWordListSortOrder=0\r\n");
    ASSERT_TRUE(Choose(IDM_SIDEBAR_BADWORDS));
    // The points column sorts as text: "150/..." before "75/...".
    EXPECT_EQ(Rows(), (std::vector<std::vector<std::string>>{
                          {"Casino", "casino", "150/2 points in Body"},
                          {"Pills", "one ...", "75/1 points in From, To, Subject, Header"}}));
    std::string before = Data("badwords.ini");

    // OK with words gone is refused; Cancel then leaves the rule as it was.
    ASSERT_TRUE(Drive([&] { ASSERT_TRUE(DoubleClickRow(1)); }, [&] {
        HWND d = RuleDialog("Bad-word rule");
        if (!d)
            return;
        probe::SetItemText(d, IDC_RULEWORDS, " \r\n");
        probe::SetItemText(d, IDC_RULENAME, "Changed");
        Confirm("Bad-word rule");
        probe::WaitGone(d);
        HWND d2 = RuleDialog("Bad-word rule");
        if (!d2)
            return;
        probe::XKeys("Bad-word rule", "Escape");
        probe::WaitGone(d2);
    }));
    EXPECT_EQ(Data("badwords.ini"), before);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"Casino", "Pills"}));

    // An edit that clears the body and sets capitals keeps the bits without a box.
    ASSERT_TRUE(Drive([&] { ASSERT_TRUE(DoubleClickRow(1)); }, [&] {
        HWND d = RuleDialog("Bad-word rule");
        if (!d)
            return;
        probe::Toggle(d, IDC_RULEUPPERCASE);
        probe::SetItemText(d, IDC_RULEWORDS, "pills");
        Confirm("Bad-word rule");
        probe::WaitGone(d);
    }));
    EXPECT_EQ(Rule(Folders.DataFile("badwords.ini"), 0), "Pills|pills|75|1|262439");
    EXPECT_EQ(Rule(Folders.DataFile("badwords.ini"), 1), "Casino|casino|150|2|8");
}

// A list of a few thousand rules as the user sees it: every row with its three texts, in the
// order of the sort column's texts without regard to case (the points too, as text), a second
// click reversing it.
TEST_F(WORDLISTS, AFewThousandRulesInOrderThroughTheWindow)
{
    const int n = 2500;
    std::vector<std::vector<std::string>> rules;
    std::string file;
    const char* places[4] = {"Body", "Subject", "From, Body", "Subject, Header"};
    const char* options[4] = {"8", "4", "9", "36"};
    for (int i = 0; i < n; i++) {
        int a = (i * 7919) % n, p = (i * 31) % n;
        std::string name = (a % 2 ? "Rule " : "rule ") + std::to_string(a);
        std::string value = std::to_string(p), significance = std::to_string(i % 7);
        rules.push_back({name, "word" + std::to_string(i) + " ...",
                         value + "/" + significance + " points in " + places[i % 4]});
        file += "[#" + std::to_string(i) + "]\r\nName=" + name + "\r\nOptions=" + options[i % 4] +
                "\r\nSignificance=" + significance + "\r\nValue=" + value + "\r\nWords=word" +
                std::to_string(i) + "\\r\\nsecond line\r\n\r\n";
    }
    WriteBytes(Folders.DataFile("badwords.ini"), file);
    Start("LastWordListSortColumn=0\r\nLastWordListSortOrder=0\r\n");
    ASSERT_TRUE(Choose(IDM_SIDEBAR_BADWORDS));
    auto sortedBy = [&](int column) {
        auto folded = [](std::string t) {
            for (char& c : t)
                c = (char)tolower((unsigned char)c);
            return t;
        };
        std::vector<std::vector<std::string>> sorted = rules;
        std::sort(sorted.begin(), sorted.end(), [&](const std::vector<std::string>& x, const std::vector<std::string>& y) {
            return folded(x[column]) < folded(y[column]);
        });
        return sorted;
    };
    EXPECT_EQ(Rows(), sortedBy(0));
    ASSERT_TRUE(ClickColumnTitle(2));
    auto byPoints = sortedBy(2);
    PumpUntil([&] { return Rows() == byPoints; }, 20000);
    EXPECT_EQ(Rows(), byPoints);
    ASSERT_TRUE(ClickColumnTitle(2));
    std::reverse(byPoints.begin(), byPoints.end());
    PumpUntil([&] { return Rows() == byPoints; }, 20000);
    EXPECT_EQ(Rows(), byPoints);
}

TEST(WORDLISTPARTS, PlacesPresetsAndDefaults)
{
    LANGUAGELIB language;
    EXPECT_EQ(S(WORDLIST::Places(0x25)), "From, Subject, Header");
    EXPECT_EQ(S(WORDLIST::Places(0)), "");
    std::vector<int> good, bad;
    for (auto& p : WORDLIST::OfferedPresets(1))
        good.push_back(p.Value * 10 + p.Exception);
    for (auto& p : WORDLIST::OfferedPresets(0))
        bad.push_back(p.Value);
    EXPECT_EQ(good, (std::vector<int>{0, 1000, 1001}));
    EXPECT_EQ(bad, (std::vector<int>{0, 75, 150, 500}));
    HASH g = WORDLIST::NewRule(1), b = WORDLIST::NewRule(0);
    EXPECT_EQ(S(g.Value("Options")) + S(g.Value("Value")) + S(g.Value("Significance")), "65548-100-1");
    EXPECT_EQ(S(b.Value("Options")) + S(b.Value("Value")) + S(b.Value("Significance")), "140751");
}
