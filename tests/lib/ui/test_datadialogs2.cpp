// DATATABDIALOG on a real sheet of three pages (test_datadialogs2.rc): page switching by
// Ctrl+Tab from the keyboard (xdotool) and by the tab control, the endings and what they store,
// help for the page on show, a rule across pages, the themed pages.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <fstream>
#include <string>
#include <vector>
#include "lib/core/hash.h"
#include "lib/ui/datadialogs2.h"
#include "lib/ui/winhelp.h"
#include "tests/probe/probe.h"
#include "tests/support/expectassert.h"
#include "tests/support/testutil.h"

namespace
{
    // Context ids in the order they were asked for. A test that reads them clears the list first,
    // since it is shared by the whole program.
    std::vector<ULONG_PTR> gHelpCalls;
    // Stands in for WinHelp through WINHELP::pWinHelp. Only context requests are recorded, and
    // TRUE reports success so the caller goes on as if help had opened.
    BOOL WINAPI RecordHelp(HWND, LPCSTR, UINT cmd, ULONG_PTR data)
    {
        if (cmd == HELP_CONTEXT)
            gHelpCalls.push_back(data);
        return TRUE;
    }

    // The sheet with its three pages bound to rec; its caption names the case and process.
    struct SHEET
    {
        std::string Cap;
        DATATABDIALOG D;
        // The items store into rec when the sheet ends, so rec must outlive the sheet. Pages are
        // numbered from 0 in the order of creation: template 610 is page 0 and 612 is page 2. Item
        // 620 belongs to the sheet itself and not to a page, which matters when the sheet is
        // cancelled.
        SHEET(const char* what, HASH& rec) : Cap(std::string("VlSheet ") + what + " " + std::to_string(GetCurrentProcessId())),
                                             D(600, NULL, 901)
        {
            SetWindowTextA(D.Hwnd(), Cap.c_str());
            DATADIALOG* a = D.CreatePage(610, "first");
            a->AddItem(new DATAEDIT(701, rec["A"], 50));
            a->AddItem(new DATACHECK(702, rec["Check"]));
            D.CreatePage(611, "second")->AddItem(new DATAEDIT(711, rec["B"], 50));
            D.CreatePage(612, "third")->AddItem(new DATAEDIT(721, rec["C"], 50));
            D.AddItem(new DATAEDIT(620, rec["Own"], 50));
        }
        HWND Page(int i) { return D.GetPage(i)->Hwnd(); }
        // Gives the index of the visible page only if exactly one is visible. Otherwise the result
        // is negative and tells how many were: none gives -1, two give -3, so a wrong state never
        // passes for a page.
        int Shown()
        {
            int shown = -1, count = 0;
            for (int i = 0; i < 3; i++)
                if (IsWindowVisible(Page(i)))
                    shown = i, count++;
            return count == 1 ? shown : -1 - count;
        }
        // Works like PAGE::RunDriven: the driver has to exist before Process, which holds this
        // thread until the sheet ends.
        template <class FN>
        INT_PTR Run(FN drive)
        {
            probe::DRIVER drv([this, drive] {
                HWND h = probe::FindOwn(Cap.c_str());
                if (h)
                    drive(h);
            }, &D.hWnd);
            return D.Process(0);
        }
    };

    std::string S(const STRING& s) { return testutil::S(s); }
}

TEST(DataTabDialog, CtrlTabWrapsAndTabClickSwitches)
{
    probe::INPUTLOCK lock;
    HASH rec;
    SHEET s("keys", rec);
    EXPECT_EQ(s.D.Howmany, 3);
    EXPECT_FALSE(GetWindowLongA(s.Page(0), GWL_STYLE) & WS_BORDER);
    std::vector<int> seen;
    std::vector<int> current;
    INT_PTR rc = s.Run([&](HWND h) {
        // Notes both what is visible and what the sheet believes is current, so that a
        // disagreement between the two shows at the step where it arose.
        auto note = [&] {
            seen.push_back(s.Shown());
            current.push_back(s.D.GetCurrentPage());
        };
        note();
        // The third step wraps from the last page to the first, the fourth goes backwards over the
        // same edge.
        struct { const char* keys; int want; } steps[] = {
            {"ctrl+Tab", 1}, {"ctrl+Tab", 2}, {"ctrl+Tab", 0}, {"ctrl+shift+Tab", 2}};
        for (const auto& st : steps) {
            // Tells whether a key press arrived. It is repeated only while the page has not moved,
            // because a second one that arrived would skip a page.
            int before = s.Shown();
            // Sent again when another test program had the focus.
            for (int attempt = 0; attempt < 6 && s.Shown() == before; attempt++) {
                probe::XKeys(s.Cap.c_str(), st.keys);
                probe::WaitFor([&] { return s.Shown() == st.want; }, 1500);
            }
            note();
        }
        // A click on the second tab, as the tab control tells its parent.
        HWND tab = GetDlgItem(h, 901);
        RECT r;
        SendMessageA(tab, TCM_GETITEMRECT, 1, (LPARAM)&r);
        // Down and up are posted to the middle of the tab, so the tab control handles them in
        // order and itself tells the sheet of the change.
        PostMessageA(tab, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2));
        PostMessageA(tab, WM_LBUTTONUP, 0, MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2));
        probe::WaitFor([&] { return s.Shown() == 1; }, 2000);
        note();
        probe::Click(h, IDOK);
    });
    EXPECT_EQ(rc, 1);
    // The start on page 0, the four key steps, then the click on the second tab.
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 0, 2, 1}));
    EXPECT_EQ(current, (std::vector<int>{0, 1, 2, 0, 2, 1}));
}

TEST(DataTabDialog, EndingsStoreAsTheyShould)
{
    // The close box counts as Cancel, with result 0, unless SetCloseIsOk(1) makes it OK. Any other
    // button returns its id and stores the pages like OK.
    struct { const char* name; int button; int closeisok; INT_PTR result; bool pages; } cases[] = {
        {"ok", IDOK, 0, 1, true},
        {"cancel", IDCANCEL, 0, 0, false},
        {"close", 0, 0, 0, false},
        {"closeok", 0, 1, 1, true},
        {"other", 1234, 0, 1234, true},
    };
    probe::INPUTLOCK lock;      // the shown sheets take the focus
    for (const auto& c : cases) {
        HASH rec;
        rec["A"] = "a0";
        rec["C"] = "c0";
        rec["Own"] = "own0";
        SHEET s(c.name, rec);
        s.D.SetCloseIsOk(c.closeisok);
        INT_PTR rc = s.Run([&](HWND h) {
            probe::SetItemText(s.Page(0), 701, "a1");
            // Page 2 is never brought to the front here, so this also checks that pages the user
            // did not visit are stored.
            probe::SetItemText(s.Page(2), 721, "c1");
            probe::SetItemText(h, 620, "own1");
            if (c.button)
                probe::Click(h, c.button);
            else
                probe::CloseBox(h);
        });
        EXPECT_EQ(rc, c.result) << c.name;
        EXPECT_EQ(S(rec["A"]), c.pages ? "a1" : "a0") << c.name;
        EXPECT_EQ(S(rec["C"]), c.pages ? "c1" : "c0") << c.name;
        EXPECT_EQ(S(rec["Own"]), "own1") << "the sheet's own items store on every ending: " << c.name;
    }
}

TEST(DataTabDialog, HelpForThePageOnShow)
{
    probe::INPUTLOCK lock;      // showing a page focuses it
    char tmp[MAX_PATH];
    GetTempPathA(sizeof tmp, tmp);
    std::string base = std::string(tmp) + "vlsheethelp" + std::to_string(GetCurrentProcessId());
    // The map gives the sheet and each page an id of its own. The temporary stream closes at the
    // end of the statement, so the file is complete before SetHelpFile is given the name. No help
    // file itself is written, as the call that would open it is replaced.
    std::ofstream(base + ".ids", std::ios::binary) << "[MAP]\nS=600\nP0=610\nP1=611\nP2=612\n";
    gHelp.SetHelpFile((base + ".hlp").c_str());
    // The pointer is shared by the whole program and is put back at the end. The checks in between
    // are EXPECTs, which do not leave the test early.
    auto saved = WINHELP::pWinHelp;
    WINHELP::pWinHelp = RecordHelp;
    gHelpCalls.clear();
    {
        HASH rec;
        DATATABDIALOG empty(600, NULL, 901);
        // Control 9 is IDHELP, the standard id of a help button.
        SendMessageA(empty.Hwnd(), WM_COMMAND, MAKEWPARAM(9, 0), (LPARAM)GetDlgItem(empty.Hwnd(), 9));
        EXPECT_EQ(gHelpCalls, std::vector<ULONG_PTR>{600}) << "no page: the sheet's own id";
    }
    gHelpCalls.clear();
    HASH rec;
    SHEET s("help", rec);
    s.D.SelectPage(2);
    EXPECT_EQ(s.D.GetCurrentPage(), 2);
    SendMessageA(s.D.Hwnd(), WM_COMMAND, MAKEWPARAM(9, 0), (LPARAM)GetDlgItem(s.D.Hwnd(), 9));
    // Only the size is filled in, so the request names no control. F1 and the help button must
    // then lead to the same id, that of page 2.
    HELPINFO hi = {};
    hi.cbSize = sizeof hi;
    SendMessageA(s.D.Hwnd(), WM_HELP, 0, (LPARAM)&hi);
    EXPECT_EQ(gHelpCalls, (std::vector<ULONG_PTR>{612, 612}));
    EXPECT_TRUE(IsWindow(s.D.Hwnd())) << "help leaves the sheet open";
    WINHELP::pWinHelp = saved;
}

TEST(DataTabDialog, RuleAcrossPagesAndThemedPages)
{
    probe::INPUTLOCK lock;
    HASH rec;
    rec["Check"] = "0";
    SHEET s("rule", rec);
    DATADIALOG* a = s.D.GetPage(0);
    // The watched check box 702 is on page 0, the target 711 on page 1. Condition 1 is true while
    // the box is unchecked, and the record starts it at "0".
    a->AddDisableItemTo(s.Page(1), 711, 702, 1);
    EXPECT_EQ(s.D.SharedDisableItemCount, 1) << "one table for all pages";
    INT_PTR rc = s.Run([&](HWND h) {
        // The rule first takes effect when the running sheet loads its values, on the other
        // thread, hence the wait.
        probe::WaitFor([&] { return !probe::Enabled(s.Page(1), 711); }, 2000);
        EXPECT_FALSE(probe::Enabled(s.Page(1), 711)) << "unchecked on page A greys page B";
        probe::Toggle(s.Page(0), 702);
        EXPECT_TRUE(probe::Enabled(s.Page(1), 711));
        probe::Click(h, IDOK);
    });
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(S(rec["Check"]), "1");
    // The program's manifest gives the pages the themed background: the check box draws
    // transparent, the push button not.
    EXPECT_TRUE(GetWindowLongA(GetDlgItem(s.Page(0), 702), GWL_EXSTYLE) & WS_EX_TRANSPARENT);
    EXPECT_FALSE(GetWindowLongA(GetDlgItem(s.Page(0), 703), GWL_EXSTYLE) & WS_EX_TRANSPARENT);
}

TEST(DataTabDialog, PageTableLimit)
{
    probe::INPUTLOCK lock;
    HASH rec;
    DATATABDIALOG d(600, NULL, 901);
    for (int i = 0; i < 32; i++)
        ASSERT_TRUE(d.CreatePage(611, "p"));
    EXPECTASSERT expect(1);
    EXPECT_EQ(d.CreatePage(611, "over"), (DATADIALOG*)NULL);
    EXPECT_EQ(d.Howmany, 32);
    // A refused page must not leave a tab behind, so the tab control is counted as well as the
    // table.
    EXPECT_EQ(SendMessageA(GetDlgItem(d.Hwnd(), 901), TCM_GETITEMCOUNT, 0, 0), 32);
}
