// List view, tree view, tab control and splitters on a plain parent window. The list and tree
// are read back through the controls' own messages; the splitters are dragged with the real
// mouse (xdotool) and with the mouse messages a drag sends.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <string>
#include <vector>
#include "lib/core/osys.h"
#include "lib/ui/wincomcontrols.h"
#include "tests/probe/probe.h"
#include "tests/support/expectassert.h"
#include "tests/support/selfprobe.h"

namespace
{
    // A visible parent that records WM_NOTIFY codes and the splitters' notify messages.
    class PARENT : public WINDOW
    {
    public:
        // Codes in order of arrival. Tests clear it before the calls they watch, since making
        // controls may already have added some.
        std::vector<int> Notifies;
        std::vector<UINT> Messages;
        PARENT(int width = 600, int height = 400, const char* title = "comparent", DWORD style = WS_OVERLAPPEDWINDOW)
            : WINDOW(style, title, 50, 50, width, height, NULL, 0)
        {
            // Shown without taking the focus from a test program that sends keys.
            ShowWindow(hWnd, SW_SHOWNOACTIVATE);
        }
        // Both kinds of message are only recorded and still go to WINDOW::WinProc, so the parent
        // behaves as it would without the recording.
        LRESULT WinProc(UINT msg, WPARAM wp, LPARAM lp) override
        {
            // The common controls' codes are unsigned values that count down from zero, so as int
            // they are negative. Tests cast the expected code the same way.
            if (msg == WM_NOTIFY)
                Notifies.push_back((int)((NMHDR*)lp)->code);
            // The two numbers the splitter tests hand to SetNotifyMessage: +9 for the horizontal
            // bar, +10 for the vertical one. A test using another number would record nothing.
            if (msg == WM_USER + 9 || msg == WM_USER + 10)
                Messages.push_back(msg);
            return WINDOW::WinProc(msg, wp, lp);
        }
    };

    void Pump()
    {
        // Empties the queue without waiting. The NULL window takes messages for every window of
        // this thread, so bar, panes and parent are all served.
        MSG msg;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
    }

    // Row texts of column 0..3 as the control holds them, in row order.
    std::vector<std::string> Rows(LISTVIEW& lv, int column)
    {
        std::vector<std::string> out;
        int n = (int)SendMessageA(lv.Hwnd(), LVM_GETITEMCOUNT, 0, 0);
        for (int i = 0; i < n; i++) {
            // Larger than the 255 characters a field is cut to, so a cut seen in a test comes from
            // the list and not from this buffer.
            char buf[400] = "";
            LVITEMA it = {};
            it.iSubItem = column;
            it.pszText = buf;
            it.cchTextMax = sizeof buf;
            SendMessageA(lv.Hwnd(), LVM_GETITEMTEXTA, i, (LPARAM)&it);
            out.push_back(buf);
        }
        return out;
    }

    // The list tests run apart from the tests that send real keys: beside them, those lost
    // their keys under Wine.
    struct LISTFIXTURE
    {
        // Members are built in this order and destroyed in reverse: the lock is held before the
        // first window appears and until the last is gone, and P exists before L asks for its
        // handle.
        probe::INPUTLOCK Lock;
        PARENT P;
        LISTVIEW L{LVS_REPORT | WS_VISIBLE, 0, 0, 500, 300, P.Hwnd(), 100};
        LISTFIXTURE()
        {
            for (int c = 0; c < 4; c++)
                L.InsertColumn(c, ("col" + std::to_string(c)).c_str(), 60, LVCFMT_LEFT);
        }
    };

    // Sort callback. a and b are record ids, not row indexes, because they go straight to GetText.
    // Column and direction come from the list's sort state, so Sort must store them before it
    // starts comparing. For "a" and "m" lstrcmpA is negative and "a" comes first; order 1 flips
    // the sign and "m" leads.
    int CALLBACK ByColumnText(LPARAM a, LPARAM b, LPARAM self)
    {
        LISTVIEW* lv = (LISTVIEW*)self;
        int column, order;
        lv->GetSortState(&column, &order);
        int c = lstrcmpA(lv->GetText((int)a, column), lv->GetText((int)b, column));
        return order == 1 ? -c : c;
    }

    // Asks the header control itself and keeps just the two arrow bits, so 0 means the column
    // shows no arrow.
    int HeaderFormat(LISTVIEW& lv, int column)
    {
        HWND header = (HWND)SendMessageA(lv.Hwnd(), LVM_GETHEADER, 0, 0);
        HDITEMA item = {};
        item.mask = HDI_FORMAT;
        SendMessageA(header, HDM_GETITEMA, column, (LPARAM)&item);
        return item.fmt & (HDF_SORTUP | HDF_SORTDOWN);
    }
}

TEST(ListView, RecordTextsFillColumns)
{
    LISTFIXTURE f;
    f.L.InsertRecord(1, -1, "a\tb\tc");
    // Two tabs in a row keep the place of an empty field: "z" lands in column 2 and column 1 stays
    // empty.
    f.L.InsertRecord(2, -1, "x\t\tz");
    f.L.InsertRecord(3, -1, std::string(300, 'w').c_str());
    // Neither the empty text nor NULL has a field, so the five calls leave three rows.
    f.L.InsertRecord(4, -1, "");
    f.L.InsertRecord(5, -1, NULL);
    EXPECT_EQ(Rows(f.L, 0), (std::vector<std::string>{"a", "x", std::string(255, 'w')}))
        << "a long field is cut to 255; a text without fields inserts nothing";
    EXPECT_EQ(Rows(f.L, 1), (std::vector<std::string>{"b", "", ""}));
    EXPECT_EQ(Rows(f.L, 2), (std::vector<std::string>{"c", "z", ""}));
    EXPECT_EQ(Rows(f.L, 3), (std::vector<std::string>{"", "", ""}));
    EXPECT_STREQ(f.L.GetText(2, 2), "z");
    f.L.SetText(2, 1, "y");
    EXPECT_STREQ(f.L.GetText(2, 1), "y");
}

TEST(ListView, RecordIdsSurviveSortDeleteAndInsert)
{
    LISTFIXTURE f;
    // The ids differ from the row numbers on purpose. After the ascending sort the rows are 9, 7,
    // 3, so a mix-up of id and index shows up at once.
    f.L.InsertRecord(7, -1, "m");
    f.L.InsertRecord(3, -1, "z");
    f.L.InsertRecord(9, -1, "a");
    f.L.Sort(0, 0, ByColumnText);
    EXPECT_EQ(Rows(f.L, 0), (std::vector<std::string>{"a", "m", "z"}));
    EXPECT_EQ(f.L.FindRecord(9, 1), 0);
    f.L.DeleteRecord(3);
    f.L.InsertRecord(4, -1, "b");
    EXPECT_EQ(f.L.FindRecord(3, 0), -1);
    f.L.Select(7, 2);
    f.L.Select(9, 1);
    // Mode 3 gives the focus alone, so record 4 does not count and two rows remain selected.
    f.L.Select(4, 3);
    EXPECT_EQ(f.L.NumSelected(), 2);
    // Record 7 was selected first, yet 9 is answered first because it stands higher. An index past
    // the last selected row gives -1.
    EXPECT_EQ(f.L.GetSelected(0), 9) << "record ids from the top, not row indexes";
    EXPECT_EQ(f.L.GetSelected(1), 7);
    EXPECT_EQ(f.L.GetSelected(2), -1);
    f.L.Select(9, 0);
    EXPECT_EQ(f.L.NumSelected(), 1);
    // The first argument is the direction, the second the column: 1, 0 sorts column 0 descending.
    // GetSortState gives the same pair back in the opposite order, column first.
    EXPECT_EQ(f.L.Sort(1, 0, ByColumnText), TRUE);
    EXPECT_EQ(Rows(f.L, 0), (std::vector<std::string>{"m", "b", "a"}));
    int column = -1, order = -1;
    f.L.GetSortState(&column, &order);
    EXPECT_EQ(column, 0);
    EXPECT_EQ(order, 1);
}

TEST(ListView, SelectModesSetStateAndFocus)
{
    LISTFIXTURE f;
    f.L.InsertRecord(5, -1, "r");
    // State before, mode, state wanted. Mode 0 clears both bits, 1 leaves the selection alone, 3
    // the focus alone. Mode 2 adds the selection and keeps the focus as it was, hence its two
    // rows: focused becomes both, nothing becomes selected.
    struct { int before; int mode; UINT want; } cases[] = {
        {LVIS_SELECTED | LVIS_FOCUSED, 0, 0},
        {LVIS_FOCUSED, 1, LVIS_SELECTED},
        {LVIS_SELECTED, 3, LVIS_FOCUSED},
        {LVIS_FOCUSED, 2, LVIS_SELECTED | LVIS_FOCUSED},
        {0, 2, LVIS_SELECTED},
    };
    for (const auto& c : cases) {
        LVITEMA it = {};
        // The mask names both bits, so each case starts from exactly its own state and nothing is
        // left over from the case before.
        it.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        it.state = c.before;
        SendMessageA(f.L.Hwnd(), LVM_SETITEMSTATE, 0, (LPARAM)&it);
        f.L.Select(5, c.mode);
        UINT got = (UINT)SendMessageA(f.L.Hwnd(), LVM_GETITEMSTATE, 0, LVIS_SELECTED | LVIS_FOCUSED);
        EXPECT_EQ(got, c.want) << "mode " << c.mode << " from " << c.before;
    }
}

TEST(ListView, UnknownRecordChangesNothing)
{
    LISTFIXTURE f;
    for (int r = 1; r <= 3; r++)
        f.L.InsertRecord(r, -1, "t\tu");
    // One selected row among three exposes both ways to go wrong. FindRecord answers -1 for an
    // unknown id, and LVM_SETITEMSTATE takes -1 as every row: selecting would then give 3 selected
    // rows, clearing would give none.
    f.L.Select(2, 1);
    {
        // Five calls below name record 42: two Select, SetText, DeleteRecord and GetText. The
        // count has to follow when one is added or removed.
        EXPECTASSERT expect(5);
        f.L.Select(42, 1);
        EXPECT_EQ(f.L.NumSelected(), 1) << "not every row";
        f.L.Select(42, 0);
        EXPECT_EQ(f.L.GetSelected(0), 2) << "no row cleared";
        f.L.SetText(42, 1, "changed");
        f.L.DeleteRecord(42);
        EXPECT_STREQ(f.L.GetText(42, 1), "");
    }
    EXPECT_EQ(Rows(f.L, 1), (std::vector<std::string>{"u", "u", "u"}));
}

TEST(ListView, AutoSizeAndImages)
{
    LISTFIXTURE f;
    f.L.InsertRecord(1, -1, "a very long text for the first column\tb\tc\td");
    // Every column starts at 7 pixels, too narrow for its text, so any width above 7 proves that
    // the column was sized.
    for (int c = 0; c < 4; c++)
        f.L.SetColumnWidth(c, 7);
    f.L.AutoSizeColumns(-1);
    for (int c = 0; c < 4; c++)
        EXPECT_GT(f.L.GetColumnWidth(c), 7) << c;
    EXPECT_GT(f.L.GetColumnWidth(0), f.L.GetColumnWidth(1));
    f.L.SetColumnWidth(2, 7);
    f.L.AutoSizeColumns(1);
    EXPECT_EQ(f.L.GetColumnWidth(2), 7) << "only the column named";

    // Without fixed images DeleteAll empties the image list too.
    f.L.MakeImageList(16, 16, NULL, 0, 1);
    EXPECT_EQ(f.L.HasFixedImages, 0);
    LONG style = GetWindowLongA(f.L.Hwnd(), GWL_STYLE);
    EXPECT_EQ(style & LVS_TYPEMASK, LVS_REPORT);
    EXPECT_TRUE(style & LVS_SHOWSELALWAYS);
    // The handle is taken from the control, so the counts below are those of the list that
    // DeleteAll works on.
    HIMAGELIST list = (HIMAGELIST)SendMessageA(f.L.Hwnd(), LVM_GETIMAGELIST, LVSIL_SMALL, 0);
    ASSERT_TRUE(list);
    HICON icon = LoadIcon(NULL, IDI_APPLICATION);
    // Two icons, because record 2 uses image index 1.
    ImageList_AddIcon(list, icon);
    ImageList_AddIcon(list, icon);
    f.L.InsertRecord(2, 1, "with image");
    f.L.DeleteAll();
    EXPECT_EQ(SendMessageA(f.L.Hwnd(), LVM_GETITEMCOUNT, 0, 0), 0);
    EXPECT_EQ(ImageList_GetImageCount(list), 0);

    // Fixed images stay.
    f.L.HasFixedImages = 1;
    // The list was emptied above, so this icon gets index 0, the one SetImage gives record 3.
    ImageList_AddIcon(list, icon);
    f.L.InsertRecord(3, -1, "x");
    f.L.SetImage(3, 0);
    f.L.DeleteAll();
    EXPECT_EQ(ImageList_GetImageCount(list), 1);
}

// The header arrows are drawn on the NT 5 family only: run in a copy of this program that the
// prefix reports Windows XP to.
TEST(ListView, DISABLED_SortArrowsProbe)
{
    LISTFIXTURE f;
    // 2 is the value for the NT 5 family. Without it the header shows no arrows and the checks
    // below would have no meaning.
    ASSERT_EQ(OSYS::GetOsVersion(), 2);
    f.L.InsertRecord(1, -1, "b\tx\t2");
    f.L.InsertRecord(2, -1, "a\ty\t1");
    f.L.Sort(0, 0, ByColumnText);
    EXPECT_EQ(HeaderFormat(f.L, 0), HDF_SORTUP);
    f.L.Sort(1, 2, ByColumnText);
    EXPECT_EQ(HeaderFormat(f.L, 0), 0) << "arrow removed from the previous column";
    EXPECT_EQ(HeaderFormat(f.L, 2), HDF_SORTDOWN);
    f.L.Sort(0, 2, ByColumnText);
    EXPECT_EQ(HeaderFormat(f.L, 2), HDF_SORTUP);
    // The exit code is what the starting test reads; it expects 0, so a failed check here has to
    // end the process with something else.
    if (::testing::Test::HasFailure())
        exit(3);
}

TEST(ListView, SortArrowsOnlyOnNt5)
{
    {
        // The inner block destroys the fixture, and with it the input lock, before the copy is
        // started. The probe in the copy builds a fixture of its own and takes that lock too.
        LISTFIXTURE f;
        f.L.InsertRecord(1, -1, "b");
        f.L.Sort(1, 0, ByColumnText);
        if (OSYS::GetOsVersion() != 2) {
            EXPECT_EQ(HeaderFormat(f.L, 0), 0) << "no arrow outside the NT 5 family";
        }
    }
    // A copy of this program, which Wine reports Windows XP to (the value winecfg writes for a
    // program of its own).
    char self[MAX_PATH];
    GetModuleFileNameA(NULL, self, MAX_PATH);
    // The setting below goes by the program's file name, so the copy needs a name of its own,
    // equal to the last part of the key. The folder is kept up to and including its last
    // backslash.
    std::string copy = std::string(self);
    copy = copy.substr(0, copy.rfind('\\') + 1) + "test_wincomcontrols_xp.exe";
    ASSERT_TRUE(CopyFileA(self, copy.c_str(), FALSE));
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\AppDefaults\\test_wincomcontrols_xp.exe", 0,
                              NULL, 0, KEY_WRITE, NULL, &key, NULL), ERROR_SUCCESS);
    // Six bytes: the five letters and the terminating zero, which belongs to a REG_SZ value.
    RegSetValueExA(key, "Version", 0, REG_SZ, (const BYTE*)"winxp", 6);
    RegCloseKey(key);
    // The first option is needed because gtest skips tests named DISABLED_; without it the copy
    // would run nothing and still report success. The quotes keep a path with blanks together.
    std::string cmd = "\"" + copy + "\" --gtest_also_run_disabled_tests --gtest_filter=ListView.DISABLED_SortArrowsProbe";
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessA(copy.c_str(), &cmd[0], NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi));
    ASSERT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
    // Starts as a value other than 0, so a failed query is not taken for a passed probe.
    DWORD rc = 99;
    GetExitCodeProcess(pi.hProcess, &rc);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    EXPECT_EQ(rc, 0u) << "the probe under Windows XP";
}

TEST(TreeView, FindInsertAndExpand)
{
    PARENT p;
    TREEVIEW t(WS_VISIBLE, 0, 0, 300, 300, p.Hwnd(), 101);
    t.MakeImageList(0, 0, NULL, 0, 0, 0);
    EXPECT_TRUE(GetWindowLongA(t.Hwnd(), GWL_STYLE) & TVS_HASBUTTONS);
    t.InsertRootItem(1, -1, "one");
    HTREEITEM two = t.InsertRootItem(2, -1, "two");
    HTREEITEM five = t.InsertChildItem(5, 2, -1, "five");
    // Third level, 9 under 5 under 2, so FindItem has to search below the children of root items.
    HTREEITEM nine = t.InsertChildItem(9, 5, -1, "nine");
    EXPECT_EQ(t.FindItem(9), nine);
    EXPECT_EQ(t.FindItem(5), five);
    EXPECT_EQ(t.FindItem(7), (HTREEITEM)NULL);
    // Expand has not been called yet: inserting a child leaves its parent expanded.
    EXPECT_TRUE(SendMessageA(t.Hwnd(), TVM_GETITEMSTATE, (WPARAM)two, TVIS_EXPANDED) & TVIS_EXPANDED);

    // Expanding an expanded item again changes nothing; collapsing clears the state only.
    p.Notifies.clear();
    t.Expand(2, 1);
    t.Expand(5, 0);
    t.Expand(5, 0);
    EXPECT_FALSE(SendMessageA(t.Hwnd(), TVM_GETITEMSTATE, (WPARAM)five, TVIS_EXPANDED) & TVIS_EXPANDED);
    for (int code : p.Notifies)
        EXPECT_NE(code, (int)TVN_ITEMEXPANDINGA) << "a state change, no expand notification";

    {
        // There is no item 77. One assertion is expected, and the item is still inserted, as a
        // root item without a parent.
        EXPECTASSERT expect(1);
        HTREEITEM lost = t.InsertChildItem(11, 77, -1, "orphan");
        ASSERT_TRUE(lost);
        EXPECT_EQ((HTREEITEM)SendMessageA(t.Hwnd(), TVM_GETNEXTITEM, TVGN_PARENT, (LPARAM)lost), (HTREEITEM)NULL)
            << "lands at the top level";
    }
}

TEST(TreeView, SortedInsertion)
{
    PARENT p;
    TREEVIEW t(WS_VISIBLE, 0, 0, 300, 300, p.Hwnd(), 101);
    // The last argument is 1 here and 0 in the test before; it turns on sorted insertion. "a" goes
    // in after "b" and still becomes the first child.
    t.MakeImageList(0, 0, NULL, 0, 0, 1);
    t.InsertRootItem(1, -1, "root");
    t.InsertChildItem(2, 1, -1, "b");
    t.InsertChildItem(3, 1, -1, "a");
    HTREEITEM first = (HTREEITEM)SendMessageA(t.Hwnd(), TVM_GETNEXTITEM, TVGN_CHILD, (LPARAM)t.FindItem(1));
    EXPECT_EQ(first, t.FindItem(3));
}

namespace
{
    // A page of the tab control: a plain child window with the children given.
    HWND MakePage(HWND parent, const std::vector<std::pair<const char*, DWORD>>& children)
    {
        HWND page = CreateWindowExA(0, "STATIC", "", WS_CHILD, 0, 0, 10, 10, parent, NULL, NULL, NULL);
        // Ids count up from 300 in the order given, so the tests know the second child as 301. The
        // same number sets the y position, one pixel further down for each child.
        int id = 300;
        for (const auto& c : children)
            CreateWindowExA(0, c.first, "x", WS_CHILD | WS_VISIBLE | c.second, 0, id - 300, 50, 20, page,
                            (HMENU)(INT_PTR)id, NULL, NULL), id++;
        return page;
    }
}

TEST(TabControl, SelectNotifiesAndShowPageFocuses)
{
    probe::INPUTLOCK lock;      // takes the focus
    PARENT p;
    // The window has to exist first: TABCONTROL gets no style or size, just the parent and the id
    // 901.
    CONTROL made(WC_TABCONTROLA, WS_VISIBLE | WS_CLIPSIBLINGS, "", 10, 10, 400, 300, p.Hwnd(), 901);
    TABCONTROL tabs(p.Hwnd(), 901);
    HWND a = MakePage(p.Hwnd(), {{"STATIC", 0}, {"EDIT", WS_TABSTOP}});
    HWND b = MakePage(p.Hwnd(), {{"BUTTON", BS_AUTORADIOBUTTON | WS_TABSTOP}, {"BUTTON", BS_AUTORADIOBUTTON}});
    EXPECT_EQ(tabs.InsertTab("first", a), 0);
    EXPECT_EQ(tabs.InsertTab(std::string(300, 't').c_str(), b), 1);
    EXPECT_FALSE(IsWindowVisible(a));
    // MakePage gives no extended style, so InsertTab has added this one. It lets dialog keyboard
    // navigation reach the controls inside the page.
    EXPECT_TRUE(GetWindowLongA(a, GWL_EXSTYLE) & WS_EX_CONTROLPARENT);
    EXPECT_EQ(tabs.GetTabWindow(1).Hwnd(), b);

    p.Notifies.clear();
    // Selecting a tab by message alone makes the control send neither notification, so Select has
    // to send the pair itself, on the second call too.
    tabs.Select(0);
    tabs.Select(0);
    EXPECT_EQ(p.Notifies, (std::vector<int>{(int)TCN_SELCHANGING, (int)TCN_SELCHANGE, (int)TCN_SELCHANGING, (int)TCN_SELCHANGE}))
        << "the tab already selected still notifies";
    EXPECT_EQ(tabs.GetCurSel(), 0);

    SetForegroundWindow(p.Hwnd());
    SetFocus(p.Hwnd());
    tabs.ShowPage(0);
    EXPECT_TRUE(IsWindowVisible(a));
    EXPECT_EQ(GetFocus(), GetDlgItem(a, 301)) << "the edit after the label";
    RECT ra = WINDOW(a).GetRect(), rt = tabs.GetRect();
    EXPECT_GT(ra.top, rt.top);
    EXPECT_LE(ra.bottom, rt.bottom);

    tabs.HidePage(0);
    EXPECT_FALSE(IsWindowVisible(a));
    // Puts the focus back on the parent, so the next check can tell that ShowPage left it alone.
    SetFocus(p.Hwnd());
    tabs.ShowPage(1);
    EXPECT_EQ(GetFocus(), p.Hwnd()) << "unchecked automatic radio buttons take no focus";
    // Checks the second button, so ShowPage must pass over the unchecked 300 to reach 301.
    SendMessageA(GetDlgItem(b, 301), BM_SETCHECK, 1, 0);
    tabs.ShowPage(1);
    EXPECT_EQ(GetFocus(), GetDlgItem(b, 301)) << "a checked one does";

    tabs.SetFocus();
    tabs.ShowPage(0);
    EXPECT_EQ(GetFocus(), tabs.Hwnd()) << "the tab control keeps the focus";
    DestroyWindow(a);
    DestroyWindow(b);
}

namespace
{
    // A ends at x 200 and B begins at 205, which leaves the 5 pixels of the bar. P is declared
    // first and so outlives both panes.
    struct SPLITFIXTURE
    {
        PARENT P;
        WINDOW A{WS_CHILD | WS_VISIBLE | WS_BORDER, "a", 0, 0, 200, 300, P.Hwnd(), 201};
        WINDOW B{WS_CHILD | WS_VISIBLE | WS_BORDER, "b", 205, 0, 300, 300, P.Hwnd(), 202};
        explicit SPLITFIXTURE(int width = 600, const char* title = "comparent", DWORD style = WS_OVERLAPPEDWINDOW)
            : P(width, 400, title, style) {}
    };

    int ClientWidth(HWND h)
    {
        RECT r;
        GetClientRect(h, &r);
        return r.right;
    }

    // A drag as the mouse messages give it: press at 2,2 in the bar, move and release at the
    // parent-client position x, y.
    void MessageDrag(WINDOW& bar, int x, int y)
    {
        RECT r = bar.GetRect();
        SendMessageA(bar.Hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
        // Mouse positions count from the bar's own corner, and the press was 2 pixels inside it.
        // With the bar at 200 and a target of 300, mx is 102: a move of 100. A target of -50 with
        // the bar at 300 gives -348, stored as 65188 in the low word, so the splitter must read it
        // as signed.
        int mx = x - r.left + 2, my = y - r.top + 2;
        SendMessageA(bar.Hwnd(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(mx, my));
        SendMessageA(bar.Hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(mx, my));
    }
}

TEST(Splitter, VerticalDragLimitsAndPlacesPanes)
{
    SPLITFIXTURE f;
    VSPLITTER v(&f.A, &f.B, f.P.Hwnd());
    v.SetNotifyMessage(WM_USER + 10);
    v.SetPosition(200);
    v.Resize();
    int w = ClientWidth(f.P.Hwnd());
    // The bar stays 32 pixels away from either side of the client area. Each case starts where the
    // one before left the bar.
    struct { int to; int want; } cases[] = {{10, 32}, {w - 10, w - 32}, {300, 300}, {-50, 32}};
    for (const auto& c : cases) {
        f.P.Messages.clear();
        MessageDrag(v, c.to, 10);
        RECT r = v.GetRect();
        EXPECT_EQ(r.left, c.want) << "towards " << c.to;
        EXPECT_EQ(r.right - r.left, 5);
        EXPECT_EQ(f.A.GetRect().right, c.want);
        EXPECT_EQ(f.B.GetRect().left, c.want + 5);
        // One message for a whole drag. No queue is emptied in this test, so it arrives only if
        // the splitter sends it directly instead of posting it.
        EXPECT_EQ(f.P.Messages, std::vector<UINT>{WM_USER + 10});
        EXPECT_EQ(v.Dragging, 0);
    }
    // A release without a move keeps the bar and still tells the parent.
    f.P.Messages.clear();
    SendMessageA(v.Hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    SendMessageA(v.Hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
    EXPECT_EQ(v.GetRect().left, 32);
    EXPECT_EQ(f.P.Messages.size(), 1u);
    // Moves without the button are ignored.
    SendMessageA(v.Hwnd(), WM_MOUSEMOVE, 0, MAKELPARAM(100, 2));
    SendMessageA(v.Hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(100, 2));
    EXPECT_EQ(v.GetRect().left, 32);

    // A height change alone resizes the bar and leaves the panes.
    RECT before = f.A.GetRect();
    // Pane A now ends 150 pixels from its left edge, away from the bar at 32. If Resize placed the
    // panes again, its right edge would jump back to 32.
    f.A.Move(before.left, before.top, 150, -1);
    MoveWindow(f.P.Hwnd(), 50, 50, 600, 300, TRUE);
    v.Resize();
    RECT c;
    GetClientRect(f.P.Hwnd(), &c);
    EXPECT_EQ(v.GetRect().bottom, c.bottom);
    EXPECT_EQ(f.A.GetRect().right, before.left + 150) << "panes not placed again";
}

TEST(Splitter, NarrowParentKeeps32)
{
    SPLITFIXTURE f(50, "narrow", WS_POPUP);
    VSPLITTER v(&f.A, &f.B, f.P.Hwnd());
    // With at most 50 client pixels the right limit is 18 or less, below the left limit of 32. The
    // test holds only while the two cross, and then the left one wins.
    ASSERT_LT(ClientWidth(f.P.Hwnd()) - 32, 32);
    v.SetPosition(10);
    EXPECT_EQ(v.GetRect().left, 10) << "SetPosition applies no limit";
    for (int to : {0, 40, 80}) {
        MessageDrag(v, to, 10);
        EXPECT_EQ(v.GetRect().left, 32) << to;
    }
}

TEST(Splitter, HorizontalLimitsMarginsAndMinimised)
{
    SPLITFIXTURE f;
    f.A.Move(0, 0, 500, 100);
    f.B.Move(0, 105, 500, 200);
    HSPLITTER h(&f.A, &f.B, f.P.Hwnd());
    h.SetNotifyMessage(WM_USER + 9);
    h.SetMargins(4, 6);
    h.SetPosition(100);
    h.Resize();
    RECT c;
    GetClientRect(f.P.Hwnd(), &c);
    RECT r = h.GetRect();
    EXPECT_EQ(r.left, 4);
    EXPECT_EQ(r.right, c.right - 6);
    EXPECT_EQ(r.bottom - r.top, 5);
    // Unlike the vertical bar's, this SetPosition applies the upper limit: 10 becomes 32.
    h.SetPosition(10);
    EXPECT_EQ(h.GetRect().top, 32);
    // The lower limit is the client height itself, with no 32 pixels kept free, so the bar can end
    // just below the visible area.
    MessageDrag(h, 10, c.bottom + 80);
    EXPECT_EQ(h.GetRect().top, c.bottom) << "down to the client height";
    EXPECT_EQ(f.A.GetRect().bottom, c.bottom);
    EXPECT_EQ(f.B.GetRect().top, c.bottom + 5);
    // The list was not cleared since the start, so the single entry also shows that SetPosition
    // and Resize tell the parent nothing.
    EXPECT_EQ(f.P.Messages, std::vector<UINT>{WM_USER + 9});
    MessageDrag(h, 10, 150);
    EXPECT_EQ(h.GetRect().top, 150);
    EXPECT_EQ(f.A.GetRect().bottom, 150);

    ShowWindow(f.P.Hwnd(), SW_SHOWMINNOACTIVE);
    h.SetPosition(10);
    EXPECT_EQ(h.GetRect().top, 10) << "no limit off screen";
}

namespace
{
    // Takes a pointer to the caller's string, not a copy, so the string must live until the thread
    // has finished with it.
    DWORD WINAPI RunXdotool(LPVOID command)
    {
        return (DWORD)probe::RunUnix(*(std::string*)command);
    }
}

TEST(Splitter, RealMouseDrag)
{
    probe::INPUTLOCK lock;
    SPLITFIXTURE f(600, "splitdrag");
    VSPLITTER v(&f.A, &f.B, f.P.Hwnd());
    v.SetNotifyMessage(WM_USER + 10);
    v.SetPosition(200);
    v.Resize();
    SetWindowPos(f.P.Hwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(f.P.Hwnd());
    Pump();
    int w = ClientWidth(f.P.Hwnd());
    struct { int to; int want; } cases[] = {{10, 32}, {w - 10, w - 32}, {250, 250}};
    for (const auto& c : cases) {
        // Dragged again when another test program's window came in the way.
        for (int attempt = 0; attempt < 3; attempt++) {
            // Cleared for each attempt, so the check after the loop sees the messages of the last
            // drag alone.
            f.P.Messages.clear();
            RECT r;
            GetWindowRect(v.Hwnd(), &r);
            // The press is 2 pixels inside the bar, so the release is 2 past the target: for 250
            // the mouse stops at 252 and the bar's left edge at 250.
            POINT to = {c.to + 2, 50};
            ClientToScreen(f.P.Hwnd(), &to);
            std::string cmd = "xdotool mousemove " + std::to_string(r.left + 2) + " " + std::to_string(r.top + 50) +
                              " sleep 0.1 mousedown 1 sleep 0.1 mousemove " + std::to_string((r.left + to.x) / 2) + " " +
                              std::to_string(to.y) + " sleep 0.1 mousemove " + std::to_string(to.x) + " " +
                              std::to_string(to.y) + " sleep 0.1 mouseup 1";
            // xdotool runs on its own thread because this one owns the windows and must handle the
            // mouse messages while the drag goes on.
            HANDLE t = CreateThread(NULL, 0, RunXdotool, &cmd, 0, NULL);
            // With one handle, WAIT_OBJECT_0 + 1 means that messages are waiting, so they are
            // pumped and the wait begins anew. The end of the thread, or 20 seconds without input,
            // leaves the loop.
            while (MsgWaitForMultipleObjects(1, &t, FALSE, 20000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1)
                Pump();
            CloseHandle(t);
            // The release may still be queued when xdotool has ended, so pumping goes on until the
            // parent hears of it, for 3 seconds at most.
            probe::WaitFor([&] { Pump(); return !f.P.Messages.empty(); }, 3000);
            if (v.GetRect().left == c.want)
                break;
        }
        EXPECT_EQ(v.GetRect().left, c.want) << "towards " << c.to;
        EXPECT_EQ(f.P.Messages, std::vector<UINT>{WM_USER + 10});
        EXPECT_EQ(f.A.GetRect().right, c.want);
    }
}
