// DATADIALOG and DATAPAGEDIALOG on a real dialog (test_datadialogs.rc) driven from another
// thread: every item kind loaded and stored, Cancel leaving the saved file byte-identical, the
// close box saving, the rules, the font and colour actions' stored forms, the full tables.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <string>
#include "lib/core/hash.h"
#include "lib/ui/datadialogs.h"
#include "tests/probe/probe.h"
#include "tests/support/expectassert.h"
#include "tests/support/testutil.h"

namespace
{
    // The process id keeps the captions of test programs running at the same time apart, so a
    // driver that searches by caption cannot meet another run's dialog.
    std::string Caption(const char* what)
    {
        return std::string("VlData ") + what + " " + std::to_string(GetCurrentProcessId());
    }

    // A dialog whose caption is its handle for the driver thread: the constructor sets the
    // caption, and RunDriven searches for the same text before it lets the test act.
    class PAGE : public DATAPAGEDIALOG
    {
    public:
        std::string Cap;
        // The base class is built before Cap, so hWnd already exists when the body sets the
        // caption.
        explicit PAGE(const char* what) : DATAPAGEDIALOG(500, NULL, GetModuleHandleA(NULL)), Cap(Caption(what))
        {
            SetWindowTextA(hWnd, Cap.c_str());
        }
        // Runs with drive on the driver thread (given the shown dialog).
        template <class FN>
        int RunDriven(FN drive)
        {
            // The driver is started before Run because Run keeps this thread busy until the dialog
            // ends. If no window with the caption turns up, drive is not called at all.
            probe::DRIVER drv([this, drive] {
                HWND h = probe::FindOwn(Cap.c_str());
                if (h)
                    drive(h);
            }, &hWnd);
            return Run();
        }
    };

    // List boxes and combo boxes use different messages for the same question. Both answer -1 when
    // nothing is selected.
    int Sel(HWND h, int id, bool listbox)
    {
        return (int)SendDlgItemMessageA(h, id, listbox ? LB_GETCURSEL : CB_GETCURSEL, 0, 0);
    }

    std::string S(const STRING& s) { return testutil::S(s); }
}

TEST(DataDialog, EveryItemKindLoadsAndStores)
{
    HASH rec;
    // Ten characters against a limit of 5: an edit control's limit holds back typing but not a
    // text set by the program, so the value is shown and stored uncut.
    rec["Edit"] = "0123456789";
    // 10 is binary 1010, so bit 3 (value 8) starts checked. Unchecking it must leave bit 1 alone,
    // which gives 10 - 8 = 2.
    rec["Bits"] = "10";
    rec["Tri"] = "2";
    // The three radio buttons stand for 0, 1 and 2. With 7 none is checked, and storing must then
    // keep 7 instead of writing a button's number.
    rec["Radio"] = "7";
    rec["List"] = "";
    rec["Text"] = "ab";
    rec["Spin"] = "-5";
    rec["Help"] = "x";
    STRINGARRAY entries(STRING("a|b|c"), "|");
    PAGE d("items");
    d.AddItem(new DATAEDIT(201, rec["Edit"], 5));
    d.AddItem(new DATACHECK(202, rec["Bits"], 3));
    d.AddItem(new DATACHECK(205, rec["Tri"]));
    d.AddItem(new DATARADIO(206, rec["Radio"], 0));
    d.AddItem(new DATARADIO(207, rec["Radio"], 1));
    d.AddItem(new DATARADIO(208, rec["Radio"], 2));
    d.AddItem(new DATALIST(209, rec["List"], &entries));
    d.AddItem(new DATALISTTEXT(210, rec["Text"], NULL));
    d.AddItem(new DATASPIN(211, rec["Spin"], -50, 50));
    d.AddItem(new DATAPUSH(212, rec["Help"], PushFnctHelp, 2000));
    // Item 210 was given no entries of its own, so the test fills the list box before the run
    // loads it. "Abc" goes in second and is expected at index 1, which holds only while the list
    // box does not sort.
    SendDlgItemMessageA(d.Hwnd(), 210, LB_ADDSTRING, 0, (LPARAM)"Xyz");
    SendDlgItemMessageA(d.Hwnd(), 210, LB_ADDSTRING, 0, (LPARAM)"Abc");

    // Filled by the driver while the dialog is up, before its own clicks change the controls, and
    // compared after the run has ended.
    struct { std::string edit; int limit, bits, tri, r0, r1, r2, list, text; std::string spin; bool openAfterHelp; } seen = {};
    int rc = d.RunDriven([&](HWND h) {
        seen.edit = probe::ItemText(h, 201);
        seen.limit = (int)SendDlgItemMessageA(h, 201, EM_GETLIMITTEXT, 0, 0);
        seen.bits = probe::Checked(h, 202);
        seen.tri = probe::Checked(h, 205);
        seen.r0 = probe::Checked(h, 206);
        seen.r1 = probe::Checked(h, 207);
        seen.r2 = probe::Checked(h, 208);
        seen.list = Sel(h, 209, false);
        seen.text = Sel(h, 210, true);
        seen.spin = probe::ItemText(h, 211);
        probe::Toggle(h, 202);                                  // the user unchecks bit 3
        // Clearing the selection makes the combo box report -1, and that number is what List is
        // expected to hold afterwards.
        SendDlgItemMessageA(h, 209, CB_SETCURSEL, (WPARAM)-1, 0);
        probe::Click(h, 212);                                   // help: the dialog stays
        // A dialog that wrongly ended on the help button gets time to disappear, so the visibility
        // check that follows means something.
        Sleep(300);
        seen.openAfterHelp = IsWindowVisible(h) != 0;
        probe::Click(h, IDOK);
    });
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(seen.edit, "0123456789") << "a longer value is shown whole";
    EXPECT_EQ(seen.limit, 5);
    EXPECT_EQ(seen.bits, 1) << "bit 3 of 10";
    EXPECT_EQ(seen.tri, BST_INDETERMINATE);
    EXPECT_EQ(seen.r0 + seen.r1 + seen.r2, 0) << "7 is none of the buttons";
    EXPECT_EQ(seen.list, 0) << "an empty value is index 0";
    EXPECT_EQ(seen.text, 1) << "\"ab\" selects \"Abc\"";
    EXPECT_EQ(seen.spin, "-5");
    EXPECT_TRUE(seen.openAfterHelp);

    EXPECT_EQ(S(rec["Edit"]), "0123456789");
    EXPECT_EQ(S(rec["Bits"]), "2");
    EXPECT_EQ(S(rec["Tri"]), "2");
    EXPECT_EQ(S(rec["Radio"]), "7");
    EXPECT_EQ(S(rec["List"]), "-1");
    // The value was only the beginning "ab". The selected entry's full text, in the list's own
    // spelling, replaces it.
    EXPECT_EQ(S(rec["Text"]), "Abc");
    EXPECT_EQ(S(rec["Spin"]), "-5");
    EXPECT_EQ(S(rec["Help"]), "") << "a pressed help button stores an empty text";
}

// The spin field: a typed number is stored, a text that is no position keeps the value.
TEST(DataDialog, SpinStoresOnlyValidPositions)
{
    // The range is -50 to 50: 42 lies inside and is stored, an empty field gives no number and 999
    // lies outside, so both of these leave -5 in the record.
    struct { const char* typed; const char* stored; } cases[] = {{"42", "42"}, {"", "-5"}, {"999", "-5"}};
    for (const auto& c : cases) {
        HASH rec;
        rec["Spin"] = "-5";
        PAGE d("spin");
        d.AddItem(new DATASPIN(211, rec["Spin"], -50, 50));
        d.RunDriven([&](HWND h) {
            probe::SetItemText(h, 211, c.typed);
            probe::Click(h, IDOK);
        });
        EXPECT_EQ(S(rec["Spin"]), c.stored) << "typed " << c.typed;
        // The lookup works after the run because the dialog's window lives as long as d does, not
        // just as long as Run.
        HWND spin = GetDlgItem(d.Hwnd(), 65000);
        ASSERT_NE(spin, (HWND)NULL) << "the up-down control takes the first free id";
        EXPECT_EQ((HWND)SendMessageA(spin, UDM_GETBUDDY, 0, 0), GetDlgItem(d.Hwnd(), 211));
    }
}

// A page whose record is a file: Cancel leaves the file byte-identical (a push action that
// changed its copy included), OK and the close box save.
TEST(DataPageDialog, CancelKeepsTheFileOkAndCloseSave)
{
    testutil::TempDir dir;
    std::string path = dir.Path("page.ini");
    {
        HASH rec;
        rec["Name"] = "old";
        rec["Colour"] = "255";
        ASSERT_EQ(rec.Save(path.c_str()), 1);
    }
    std::string before = testutil::ReadBytes(path);
    // A button of 0 stands for the close box, which returns 2, and an unbound button such as 1234
    // returns its own id. Cancel has to come first: each later case saves its changes to the file,
    // which would then no longer match the bytes kept in before.
    struct { const char* name; int button; int result; const char* stored; } cases[] = {
        {"cancel", IDCANCEL, 0, "old"}, {"ok", IDOK, 1, "new"}, {"close", 0, 2, "closed"}, {"other", 1234, 1234, "other"}};
    for (const auto& c : cases) {
        HASH rec;
        ASSERT_EQ(rec.Load(path.c_str()), 1);
        PAGE d(c.name);
        d.AddItem(new DATAEDIT(201, rec["Name"], 50));
        // The action ignores its arguments and just returns a new text. That makes the dialog's
        // copy differ from the record's 255 before the ending is chosen.
        d.AddItem(new DATAPUSH(214, rec["Colour"], [](int, HWND, STRING) { return STRING("65280"); }, 0));
        int rc = d.RunDriven([&](HWND h) {
            // The cancel case types a text that is not its expected result. Typing "old" would
            // pass even if Cancel stored the field.
            std::string typed = std::string(c.name) == "cancel" ? "changed" : c.stored;
            probe::SetItemText(h, 201, typed.c_str());
            probe::Click(h, 214);
            Sleep(100);
            if (c.button)
                probe::Click(h, c.button);
            else
                probe::CloseBox(h);
        });
        EXPECT_EQ(rc, c.result) << c.name;
        EXPECT_EQ(S(rec["Name"]), c.stored) << c.name;
        // The record is saved after Cancel too. The byte comparison therefore proves that the
        // record itself kept both values, not merely that nobody wrote the file.
        ASSERT_EQ(rec.Save(path.c_str()), 1);
        if (c.result == 0) {
            EXPECT_EQ(testutil::ReadBytes(path), before) << "byte-identical after Cancel";
        } else {
            EXPECT_EQ(S(rec["Colour"]), "65280") << c.name;
        }
    }
    // A run after a cancelled one saves again.
    HASH rec;
    rec["Name"] = "x";
    // One dialog object serves both runs, so a cancelled state left over from the first would show
    // as "x" after the second.
    PAGE d("again");
    d.AddItem(new DATAEDIT(201, rec["Name"], 50));
    d.RunDriven([](HWND h) { probe::Click(h, IDCANCEL); });
    EXPECT_EQ(S(rec["Name"]), "x");
    d.RunDriven([](HWND h) { probe::SetItemText(h, 201, "y"); probe::Click(h, IDOK); });
    EXPECT_EQ(S(rec["Name"]), "y");
}

// The rules, evaluated on the notifications the loads and clicks raise.
TEST(DataDialog, EnableAndHideRules)
{
    HASH rec;
    rec["A"] = "0";
    rec["B"] = "0";
    rec["Radio"] = "1";
    rec["Shown"] = "Show";
    STRINGARRAY choices(STRING("Show|Hide"), "|");
    PAGE d("rules");
    HWND h = d.Hwnd();
    d.AddItem(new DATACHECK(202, rec["A"]));
    d.AddItem(new DATACHECK(203, rec["B"]));
    d.AddItem(new DATARADIO(206, rec["Radio"], 0));
    d.AddItem(new DATARADIO(207, rec["Radio"], 1));
    d.AddItem(new DATALISTTEXT(220, rec["Shown"], &choices));
    d.AddDisableItem(204, 203, 1);              // 204 off while 203 is unchecked
    d.AddDisableItem(204, 202, 0);              // ... or while 202 is checked
    // The low part 3 is the "text differs" condition that is evaluated directly further down, and
    // 0x10000 turns disabling into hiding. The comparison ignores case: the list holds "Show", the
    // rule "show".
    d.AddDisableItem(215, 220, 0x10003, "show"); // 215 hidden while 220 is not "Show"
    d.AddDisableItem(216, 207, 0);              // 216 off while radio 207 is checked
    // The rules are in place before the load, because it is the load's notifications that give
    // them their first evaluation. This dialog is never run.
    d.LoadAll();
    EXPECT_FALSE(probe::Enabled(h, 204)) << "203 unchecked";
    // The style bit gives the control's own state. IsWindowVisible would also ask whether the
    // parent is visible.
    EXPECT_TRUE(GetWindowLongPtrA(GetDlgItem(h, 215), GWL_STYLE) & WS_VISIBLE) << "\"Show\" loaded: shown";
    EXPECT_FALSE(probe::Enabled(h, 216)) << "radio 207 loaded checked";

    // a goes to 202 and b to 203. Control 204 is enabled only for 0 and 1, since one true rule is
    // enough to disable it: with 1 and 1 the rule on 202 does it, with 0 and 0 the rule on 203.
    struct { int a, b; bool enabled; } table[] = {{0, 1, true}, {1, 1, false}, {1, 0, false}, {0, 0, false}};
    for (const auto& t : table) {
        CHECKBOX(h, 202).SetCheck(t.a);
        CHECKBOX(h, 203).SetCheck(t.b);
        EXPECT_EQ(probe::Enabled(h, 204), t.enabled) << t.a << t.b;
    }

    LISTCONTROL combo(h, 220);
    combo.Select(1, 1);
    EXPECT_FALSE(GetWindowLongPtrA(GetDlgItem(h, 215), GWL_STYLE) & WS_VISIBLE) << "\"Hide\" differs: hidden";
    EXPECT_TRUE(probe::Enabled(h, 215)) << "hidden, not disabled";
    combo.Select(0, 1);
    EXPECT_TRUE(GetWindowLongPtrA(GetDlgItem(h, 215), GWL_STYLE) & WS_VISIBLE) << "equal (no case): shown";

    // A click on radio 206 clears 207: the rule on 207 follows at once.
    probe::Toggle(h, 206);
    EXPECT_TRUE(probe::Enabled(h, 216));

    // A target that holds controls (WS_EX_CONTROLPARENT) is hidden, not disabled.
    SetWindowLongPtrA(GetDlgItem(h, 204), GWL_EXSTYLE, GetWindowLongPtrA(GetDlgItem(h, 204), GWL_EXSTYLE) | WS_EX_CONTROLPARENT);
    // The last row of the table already left 203 unchecked. Setting it again makes the rule run
    // once more, and this time it meets the new style on 204.
    CHECKBOX(h, 203).SetCheck(0);
    EXPECT_FALSE(GetWindowLongPtrA(GetDlgItem(h, 204), GWL_STYLE) & WS_VISIBLE);

    // Edit conditions, evaluated directly.
    testutil::TempDir dir;
    // The conditions come in pairs, an even one and its opposite: 0 and 1 for some text or none, 2
    // and 3 for equal or different, 4 and 5 for a path that exists or not, 6 and 7 for a directory
    // or not. "Abc" against "abc" under 2 gives 1, as case is ignored.
    struct { const char* text; int cond; int want; } edits[] = {
        {"", 0, 0}, {"", 1, 1}, {"Abc", 2, 1}, {"abd", 3, 1}, {"C:\\no\\such\\file", 4, 0}, {"C:\\no\\such\\file", 5, 1},
        {"", 6, 0}, {"", 7, 1}};
    for (const auto& e : edits) {
        SetDlgItemTextA(h, 201, e.text);
        DISABLEITEM r = {h, 1, h, 201, e.cond, STRING("abc")};
        EXPECT_EQ(d.EvaluateDisableItem(r), e.want) << e.text << " " << e.cond;
    }
    SetDlgItemTextA(h, 201, dir.Dir.c_str());
    DISABLEITEM isdir = {h, 1, h, 201, 6, STRING()};
    EXPECT_EQ(d.EvaluateDisableItem(isdir), 1);
    DISABLEITEM exists = {h, 1, h, 201, 4, STRING()};
    EXPECT_EQ(d.EvaluateDisableItem(exists), 1);

    // Unknown conditions and missing controls count as false, after the report.
    EXPECTASSERT expect(2);
    // Condition 5 has a meaning for the edit field above but none for check box 202: the kind of
    // control decides which conditions are known.
    DISABLEITEM badcond = {h, 1, h, 202, 5, STRING()};
    EXPECT_EQ(d.EvaluateDisableItem(badcond), 0);
    DISABLEITEM missing = {h, 1, h, 4711, 0, STRING()};
    EXPECT_EQ(d.EvaluateDisableItem(missing), 0);
}

// The colour and font actions through the real common dialogs, and their stored forms.
TEST(DataDialog, ColourAndFontActions)
{
    testutil::TempDir dir;
    HASH rec;
    rec["Colour"] = "255";
    rec["Font"] = "";
    PAGE d("choose");
    d.AddItem(new DATAPUSH(214, rec["Colour"], PushFnctChooseColor, 0));
    d.AddItem(new DATAPUSH(213, rec["Font"], PushFnctChooseFont, 0));
    bool colourSeen = false, fontSeen = false;
    d.RunDriven([&](HWND h) {
        DWORD self = GetCurrentProcessId();
        probe::Click(h, 214);
        // The search is limited to this process, because another test program may have a dialog of
        // the same title open. The dialog opens on 255 and OK is pressed without a change, so the
        // stored value must come back the same.
        HWND c = probe::FindTop("Color", NULL, 10000, self);
        colourSeen = c != NULL;
        if (c) {
            probe::Click(c, IDOK);
            // A modal dialog keeps its owner disabled, so the next button is clicked only when
            // this one has gone.
            probe::WaitGone(c);
        }
        probe::Click(h, 213);
        HWND f = probe::FindTop("Font", NULL, 10000, self);
        fontSeen = f != NULL;
        if (f) {
            probe::Click(f, IDOK);
            probe::WaitGone(f);
        }
        probe::Click(h, IDOK);
    });
    EXPECT_TRUE(colourSeen);
    EXPECT_TRUE(fontSeen);
    EXPECT_EQ(S(rec["Colour"]), "255") << "pure red, as decimal";
    // 60 is the size of a LOGFONTA in bytes.
    EXPECT_EQ(rec["Font"].Length(), 60);
    std::string path = dir.Path("font.ini");
    ASSERT_EQ(rec.Save(path.c_str()), 1);
    std::string text = testutil::ReadBytes(path);
    // The searched text is 8 characters long, so the encoded value starts at at + 8. Base64 turns
    // 3 bytes into 4 characters: 60 / 3 * 4 = 80, with no padding before the closing braces.
    size_t at = text.find("Font=={{");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.substr(at + 8 + 80, 2), "}}") << "60 bytes are 80 base64 characters";

    // A font value of another length is reported and the dialog starts without it.
    EXPECTASSERT expect(1);
    HWND self = d.Hwnd();
    // The action is called directly and blocks in the font dialog, so the thread that cancels it
    // has to be waiting beforehand.
    probe::DRIVER drv([&] {
        HWND f = probe::FindTop("Font", NULL, 10000, GetCurrentProcessId());
        if (f)
            probe::Click(f, IDCANCEL);
    });
    STRING kept = PushFnctChooseFont(0, self, STRING("short"));
    EXPECT_STREQ(kept, "short") << "cancelled: the value unchanged";
}

// 64 items and 64 rules; what comes past them is reported and dropped. A push button bound
// to an item of another kind is reported and does not end the dialog.
TEST(DataDialog, FullTablesAndWrongBinding)
{
    HASH rec;
    PAGE d("full");
    // The three reports are the 65th item, the 65th rule and the click on the wrongly bound
    // button.
    EXPECTASSERT expect(3);
    for (int i = 0; i < 65; i++)
        d.AddItem(new DATAEDIT(201, rec["V"], 10));
    EXPECT_EQ(d.Howmany, 64);
    for (int i = 0; i < 65; i++)
        d.AddDisableItem(204, 203, 1);
    // The count is read through a pointer. The pages of a DATATABDIALOG count into one shared
    // table.
    EXPECT_EQ(*d.DisableItemCount, 64);

    PAGE w("wrong");
    // Unbound, button 1234 ends a dialog with 1234. Bound to an edit item it must leave the dialog
    // open, so the result 1 can only come from the later OK.
    w.AddItem(new DATAEDIT(1234, rec["W"], 10));
    int rc = w.RunDriven([](HWND h) {
        probe::Click(h, 1234);
        Sleep(300);
        if (IsWindowVisible(h))
            probe::Click(h, IDOK);
    });
    EXPECT_EQ(rc, 1);
}
