// The self-drawn toolbar on a plain parent window, driven by the mouse messages a user's clicks
// and moves give (and, for hovering, by the real mouse through xdotool); what the user sees is
// read from screenshots. The test program is the language library: icon 501, text 10002,
// menus 700 and 10650 come from its own resources.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <set>
#include <string>
#include <vector>
#include "lib/core/harvo.h"
#include "lib/core/progstate.h"
#include "lib/ui/newtoolbar.h"
#include "ids/toolbar.h"
#include "tests/probe/probe.h"
#include "tests/support/expectassert.h"

namespace
{
    const int ICON = 501;
    // Root of the toolbar settings in the registry. Each toolbar has a sub-key made of "Toolbar"
    // and its id.
    const char* const KEY = "Software\\Harvo\\VlToolbarTest";

    // Dispatches what is queued and returns at once when the queue is empty. Code that waits for
    // something later calls it again and again.
    void Pump()
    {
        MSG msg;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
    }

    // What the parent of a toolbar receives; it answers tooltip requests with Tip (in the
    // notification's buffer, or by pointing at its own text when TipOwnText is set).
    class PARENT : public WINDOW
    {
    public:
        std::vector<int> Commands;
        std::vector<int> DropDowns;
        // Copies of the headers, because the notification structure is only valid while the
        // message is being handled.
        std::vector<NMHDR> DropDownHeaders;
        // Counts the WM_SIZE messages whose size is zero, the form in which the toolbar asks its
        // parent to arrange its windows again. An ordinary resize carries the new size in lp and
        // is not counted.
        int Sizes = 0;
        std::string Tip;
        const char* TipOwnText = NULL;
        LRESULT TipResult = 1;
        int MenuChoice = -1;        // the command chosen in the drop-down menu
        HMENU DropMenu = NULL;      // shown on a drop-down when set
        // Stays NULL until the toolbar has been built, since the window receives messages before
        // that.
        NEWTOOLBAR* Bar = NULL;

        explicit PARENT(const char* title, int width = 600, DWORD style = WS_POPUP | WS_CAPTION)
            : WINDOW(style, title, 60, 60, width, 120, NULL, 0)
        {
            ShowWindow(hWnd, SW_SHOWNOACTIVATE);
        }
        LRESULT WinProc(UINT msg, WPARAM wp, LPARAM lp) override
        {
            // The toolbar gets first refusal on measuring and drawing menu items. It answers 0 to
            // other messages, which then go on below.
            if (Bar && Bar->MenuItemMessage(hWnd, msg, wp, lp))
                return TRUE;
            // Control notifications carry the control's handle in lp. Zero leaves the toolbar's
            // posted commands and those of menus.
            if (msg == WM_COMMAND && lp == 0)
                Commands.push_back(LOWORD(wp));
            if (msg == WM_SIZE && wp == SIZE_RESTORED && lp == 0)
                Sizes++;
            if (msg == WM_NOTIFY) {
                NMHDR* h = (NMHDR*)lp;
                if (h->code == TBN_DROPDOWN) {
                    NMTOOLBARA* nm = (NMTOOLBARA*)lp;
                    DropDowns.push_back(nm->iItem);
                    DropDownHeaders.push_back(*h);
                    // TPM_RETURNCMD hands the choice back as the result and sends no WM_COMMAND,
                    // so Commands stays a record of toolbar clicks. The call returns only when the
                    // menu has closed, so a driver must already be waiting to choose.
                    if (DropMenu) {
                        POINT pt = {nm->rcButton.left, nm->rcButton.bottom};
                        ClientToScreen(h->hwndFrom, &pt);
                        MenuChoice = (int)TrackPopupMenu(DropMenu, TPM_RETURNCMD, pt.x, pt.y, 0, hWnd, NULL);
                    }
                    return TBDDRET_DEFAULT;
                }
                // The buffer holds 80 characters. A shorter Tip is copied with its terminating
                // NUL. One of 80 or more fills the buffer and leaves it without one, a case the
                // tooltip test relies on.
                if (h->code == TTN_NEEDTEXTA) {
                    NMTTDISPINFOA* info = (NMTTDISPINFOA*)lp;
                    if (TipOwnText)
                        info->lpszText = (char*)TipOwnText;
                    else
                        memcpy(info->szText, Tip.data(), Tip.size() < 80 ? Tip.size() + 1 : 80);
                    return TipResult;
                }
            }
            return WINDOW::WinProc(msg, wp, lp);
        }
    };

    // The test program as the language library for the test's life.
    struct LANGHERE
    {
        // Taken before the constructor's body replaces the module, and put back by the destructor.
        HMODULE Before = gLangModule;
        LANGHERE() { gLangModule = GetModuleHandleA(NULL); }
        ~LANGHERE() { gLangModule = Before; }
    };

    // The order of the members matters: the language module is set before the toolbar is built,
    // the parent exists before its child, and destruction runs the other way round, toolbar first.
    struct FIXTURE
    {
        LANGHERE Lang;
        PARENT P;
        NEWTOOLBAR T;
        // With the default sizes, 24 and 24, there is nothing to choose between, so the toolbar
        // keeps out of the registry. The size tests pass 16 and 24 and so get the start-small
        // flag, the final 1, to work.
        explicit FIXTURE(const char* title, int width = 600, int small = 24, int large = 24,
                         DWORD style = WS_POPUP | WS_CAPTION, int id = 7)
            : P(title, width, style), T(P.Hwnd(), id, small, large, 1)
        {
            P.Bar = &T;
            T.Show(SW_SHOWNOACTIVATE);
        }
        // Press and release at the button's centre, or dx pixels right of its x.
        void Click(int command, int dx = -1)
        {
            // The command must belong to a button: FindButton answers -1 for an unknown one, which
            // is no valid index.
            const NEWTOOLBAR::BUTTON& b = T.Buttons[T.FindButton(command)];
            int x = b.X + (dx < 0 ? b.Width / 2 : dx), y = b.Y + T.Size / 2;
            // The messages are posted and then pumped, so on return the click has been handled,
            // including a drop-down menu that ran its own loop.
            PostMessageA(T.Hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
            PostMessageA(T.Hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(x, y));
            Pump();
        }
        // The parent's client (and so the toolbar) width becomes width.
        void Place(int width)
        {
            // MoveWindow takes the outer width. The difference between window and client width is
            // the frame, so a 606 pixel window with 600 inside adds 6 to the wanted width.
            RECT w = P.GetRect(), c = P.GetClientRect();
            MoveWindow(P.Hwnd(), 60, 60, width + (w.right - w.left) - c.right, 120, FALSE);
            T.Resize();
        }
        // One letter per button whose label is dropped, by its place in the table and not by its
        // command: A is the first button added.
        std::string Dropped()
        {
            std::string s;
            for (int i = 0; i < T.ButtonCount; i++)
                if (T.Buttons[i].LabelFlags & NEWTOOLBAR::LABEL_DROPPED)
                    s += (char)('A' + i);
            return s;
        }
        // The right end of the last button plus the 8 pixel margin. It is the end of the row only
        // while the last button in the table is a visible one.
        int RowEnd()
        {
            const NEWTOOLBAR::BUTTON& b = T.Buttons[T.ButtonCount - 1];
            return b.X + b.Width + 8;
        }
    };

    std::string Label(NEWTOOLBAR& t, int command)
    {
        const STRING& l = t.Buttons[t.FindButton(command)].Label;
        return l.IsNull() ? "<none>" : (const char*)l;
    }
}

TEST(NewToolbar, LabelTexts)
{
    FIXTURE f("tblabels");
    // The text ends at the first tab. Ampersands and the three dots go, even in the middle, blanks
    // at the end are trimmed and a single one is added. "Save as" with two blanks and a tab thus
    // ends in one blank, while "&" or a blank alone leaves nothing and so no label.
    struct { const char* text; const char* label; } cases[] = {
        {"&Delete...\tDel", "Delete "},
        {"Save as  \t", "Save as "},
        {"Print\t\tCtrl+P", "Print "},
        {"A&&B", "AB "},
        {"Wait... more", "Wait more "},
        {"", "<none>"},
        {"&", "<none>"},
        {" \t", "<none>"},
        {NULL, "<none>"},
    };
    // One button takes all the texts in turn, so the empty cases also show that an earlier label
    // is removed.
    f.T.AddTextButton(10, 0, ICON, "first");
    for (const auto& c : cases) {
        EXPECT_EQ(f.T.SetButtonText(10, c.text), 1);
        EXPECT_EQ(Label(f.T, 10), c.label) << (c.text ? c.text : "NULL");
    }
    EXPECT_EQ(f.T.SetButtonText(99, "x"), 0) << "unknown command";

    MENU menu(700, GetModuleHandleA(NULL));
    f.T.SetMenu(&menu, 0);
    // STYLE_LABEL takes the text from a menu, found by the command: the menu set for the whole
    // toolbar, or the one given with the button as for 603.
    f.T.AddButton(601, NEWTOOLBAR::STYLE_LABEL, ICON);
    f.T.AddButton(603, NEWTOOLBAR::STYLE_LABEL, ICON, &menu);
    f.T.AddButton(602, 0, ICON);
    EXPECT_EQ(Label(f.T, 601), "Delete ") << "from the label menu";
    EXPECT_EQ(Label(f.T, 603), "Forward ") << "from the given menu, in a sub-menu";
    EXPECT_EQ(Label(f.T, 602), "<none>") << "not labelled";
    EXPECT_EQ(f.T.SetButtonTextFromMenu(602), 1);
    EXPECT_EQ(Label(f.T, 602), "Reply ");
    // Button 0 was added with style 0, so the separator bit was set by the toolbar itself.
    EXPECT_EQ(f.T.Buttons[0].Style & NEWTOOLBAR::STYLE_SEPARATOR, (DWORD)NEWTOOLBAR::STYLE_SEPARATOR)
        << "the first button always has a separator";
    EXPECT_EQ(f.T.Buttons[1].Style & NEWTOOLBAR::STYLE_SEPARATOR, 0u);
}

TEST(NewToolbar, LabelWithoutSourceAndMissingIconAreReported)
{
    FIXTURE f("tbasserts");
    {
        // Each fault has a scope of its own, so exactly one report is expected from each call and
        // none from the valid button that follows.
        EXPECTASSERT expect(1);
        f.T.AddButton(20, NEWTOOLBAR::STYLE_LABEL, ICON);
    }
    EXPECT_EQ(Label(f.T, 20), "<none>");
    {
        EXPECTASSERT expect(1);
        f.T.AddButton(21, 0, 999);
    }
    f.T.AddButton(22, 0, ICON);
    // The missing icon still takes up an image, which keeps the image numbers in step with the
    // button numbers for the buttons after it.
    EXPECT_EQ(ImageList_GetImageCount(f.T.ImageList), 3) << "one image per button, the missing one empty";
    EXPECT_EQ(f.T.FindButton(22), 2);
    EXPECT_EQ(f.T.FindButton(23), -1);
}

TEST(NewToolbar, LayoutWidthsAndHiddenButtons)
{
    FIXTURE f("tblayout");
    f.Place(600);
    using T = NEWTOOLBAR;
    f.T.AddButton(1, 0, ICON);
    f.T.AddButton(2, T::STYLE_DROPDOWN, ICON);
    f.T.AddTextButton(3, T::STYLE_SEPARATOR, ICON, "Mail");
    f.T.AddTextButton(4, T::STYLE_SPLIT, ICON, "Mail");
    f.T.AddButton(5, T::STYLE_HIDDEN, ICON);
    f.T.AddButton(6, T::STYLE_HIDDEN2 | T::STYLE_SEPARATOR, ICON);
    f.T.AddButton(8, 0, ICON);
    const T::BUTTON* b = f.T.Buttons;
    // The width of "Mail" depends on the font, so it is worked out from one button and then used
    // to predict the next, which has the same text.
    int label = b[2].Width - 24 - 6;
    ASSERT_GT(label, 0);
    // Traced from the left: the margin is 8 and the first button 24 + 1 wide, so the second starts
    // at 8 + 25 + 8 = 41. Its arrow makes it 24 + 9 = 33. The third starts at 41 + 33 + 9 + 8 =
    // 91: 9 for the gap after an arrow, 8 for its separator.
    struct { int x, width; } want[] = {
        {8, 25},                                    // separator, icon + 1
        {8 + 25 + 8, 33},                           // an arrow: + 9, and one more pixel after it
        {8 + 25 + 8 + 33 + 9 + 8, 24 + label + 6},  // separator before it, label + 6
        {b[2].X + b[2].Width + 8, 24 + label + 10}, // label and arrow
    };
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(b[i].X, want[i].x) << i;
        EXPECT_EQ(b[i].Width, want[i].width) << i;
        EXPECT_EQ(b[i].Y, 8);
    }
    EXPECT_EQ(b[4].State, T::STATE_ENABLED | T::STATE_HIDDEN);
    EXPECT_EQ(b[5].State, T::STATE_ENABLED | T::STATE_HIDDEN);
    // Hidden buttons are parked above the window, where no click or paint can reach them.
    EXPECT_EQ(b[4].Y, -100);
    EXPECT_EQ(b[6].X, b[3].X + b[3].Width + 9) << "hidden buttons and their separators take no room";
    // HideButton(6, 0) shows a button that was created with STYLE_HIDDEN2. Its separator comes
    // back with it, so the button after it moves by 8 + 25 + 8.
    f.T.HideButton(6, 0);
    EXPECT_EQ(b[5].Y, 8);
    EXPECT_EQ(b[6].X, b[3].X + b[3].Width + 9 + 8 + 25 + 8);
    // The second argument hides the button with command 2, which is the second in the table. The
    // third one then follows the first: 8 + 25, the gap of 8 and its own separator of 8.
    f.T.HideButton(2, 1);
    EXPECT_EQ(b[2].X, 8 + 25 + 8 + 8);

    // Height and width follow the parent.
    f.Place(400);
    RECT r = f.T.GetRect();
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, f.P.GetClientRect().right);
    // The toolbar is 18 pixels higher than its symbols.
    EXPECT_EQ(r.bottom, 24 + 18);
}

TEST(NewToolbar, LabelsDropByPriorityFromTheRight)
{
    FIXTURE f("tbdrop", 800);
    f.Place(800);
    const char* names[] = {"Alpha", "Bravo", "Charlie", "Delta", "Echo"};
    int priority[] = {0, 1, 2, 1, 0};
    for (int i = 0; i < 5; i++) {
        f.T.AddTextButton(30 + i, 0, ICON, names[i]);
        // Only priorities other than 0 are set. The buttons left at the default are the last to
        // lose their labels.
        if (priority[i])
            f.T.SetLabelPriority(30 + i, priority[i]);
    }
    f.T.AddButton(35, 0, ICON);     // no label: never in the way
    f.T.SetLabelPriority(35, 1);
    EXPECT_EQ(f.Dropped(), "");
    // The narrowest width at which every label still fits. The loops below work from this measured
    // value, as the label widths depend on the font.
    int full = f.RowEnd();
    ASSERT_LT(full, 800);

    // Narrowing one pixel at a time: priority 1 from the right, then 2, then the rest from the
    // right; each drop only once the row no longer fits. F, unlabelled, is the rightmost of
    // priority 1 and is marked first, which frees nothing.
    std::string order;
    // The dropped labels for each width, kept so that widening can be compared with narrowing.
    std::vector<std::string> down(full + 1);
    for (int w = full; w >= 40; w--) {
        f.Place(w);
        std::string d = f.Dropped();
        down[w] = d;
        // Notes each letter the first time it is seen. F is left out because it has no label to
        // lose.
        for (char c : d)
            if (c != 'F' && order.find(c) == std::string::npos)
                order += c;
        // Once all labels are gone nothing is left to give up, so the row may then be wider than
        // the window.
        if (d != "ABCDEF") {
            EXPECT_LE(f.RowEnd(), w) << "fits at " << w << " with " << d;
        }
        if (w < full) {
            EXPECT_LE(down[w + 1].size(), d.size()) << w;
        }
    }
    // Priority 1 goes first, from the right: D, then B. C with priority 2 follows, and the default
    // ones come last, E before A.
    EXPECT_EQ(order, "DBCEA");
    // One pixel short: F is marked first and frees nothing, so D has to go as well.
    EXPECT_EQ(down[full - 1], "DF");
    // Widening again shows every label first and drops only what is needed.
    for (int w = 40; w <= full; w += 7) {
        // The result must depend on the width alone and not on the way it was reached.
        f.Place(w);
        EXPECT_EQ(f.Dropped(), down[w]) << w;
    }
    f.Place(full);
    EXPECT_EQ(f.Dropped(), "");
}

TEST(NewToolbar, ClicksPostCommands)
{
    FIXTURE f("tbclicks");
    f.Place(600);
    f.T.AddButton(11, 0, ICON);
    f.T.AddButton(12, 0, ICON);
    f.T.AddButton(13, 0, ICON);
    f.T.AddButton(14, NEWTOOLBAR::STYLE_CHECK, ICON);
    f.T.EnableButton(12, 0);
    f.T.HideButton(13, 1);
    f.Click(11);
    f.Click(12);
    f.Click(14);
    EXPECT_EQ(f.P.Commands, (std::vector<int>{11, 14})) << "disabled and hidden buttons post nothing";
    // The button changes its own state on a click, besides posting the command. The parent has
    // nothing to do for it.
    EXPECT_EQ(f.T.IsChecked(14), 1);
    f.Click(14);
    EXPECT_EQ(f.T.IsChecked(14), 0) << "a check button toggles";
    EXPECT_EQ(f.T.IsChecked(99), 0);
    f.T.EnableButton(12, 1);
    f.Click(12);
    EXPECT_EQ(f.P.Commands.back(), 12);

    // Pressed on one button and released on another, with the pointer moved between.
    f.P.Commands.clear();
    const NEWTOOLBAR::BUTTON& a = f.T.Buttons[0];
    const NEWTOOLBAR::BUTTON& b = f.T.Buttons[1];
    // The press picks the first button, and the release counts only on the button that was
    // pressed. Button 12 is enabled by now, so it could have answered.
    PostMessageA(f.T.Hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(a.X + 5, a.Y + 5));
    PostMessageA(f.T.Hwnd(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(b.X + 5, b.Y + 5));
    PostMessageA(f.T.Hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(b.X + 5, b.Y + 5));
    Pump();
    EXPECT_TRUE(f.P.Commands.empty());
    // Between buttons, nothing.
    PostMessageA(f.T.Hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(a.X + a.Width + 4, a.Y + 5));
    // Four pixels past the right end is the middle of the 8 pixel gap between two buttons.
    PostMessageA(f.T.Hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(a.X + a.Width + 4, a.Y + 5));
    Pump();
    EXPECT_TRUE(f.P.Commands.empty());
}

TEST(NewToolbar, GroupButtons)
{
    FIXTURE f("tbgroup");
    f.Place(600);
    // A group is a run of neighbouring buttons with both styles. The plain button 44 ends the
    // first run, so 45 stands in a group of its own, and 40 is outside because it lacks
    // STYLE_GROUP.
    const DWORD G = NEWTOOLBAR::STYLE_CHECK | NEWTOOLBAR::STYLE_GROUP;
    f.T.AddButton(40, NEWTOOLBAR::STYLE_CHECK, ICON);   // a check button beside the group
    f.T.AddButton(41, G, ICON);
    f.T.AddButton(42, G, ICON);
    f.T.AddButton(43, G, ICON);
    f.T.AddButton(44, 0, ICON);
    f.T.AddButton(45, G, ICON);                         // another group
    auto checked = [&] {
        std::string s;
        for (int c = 40; c <= 45; c++)
            s += f.T.IsChecked(c) ? '1' : '0';
        return s;
    };
    f.T.CheckButton(40, 1);
    f.T.CheckButton(41, 1);
    f.T.CheckButton(43, 1);
    f.T.CheckButton(45, 1);
    // Checking 43 released 41 within the run. Neither 40 nor 45 was touched.
    EXPECT_EQ(checked(), "100101");
    f.T.CheckButton(42, 1);
    EXPECT_EQ(checked(), "101001") << "the middle one unchecks its neighbours only";
    f.T.CheckButton(42, 0);
    EXPECT_EQ(checked(), "101001") << "a group button stays checked";
    f.Click(42);
    EXPECT_EQ(checked(), "101001");
    f.Click(43);
    EXPECT_EQ(checked(), "100101");
    // Clicking 42 while it was already checked changed nothing but still posted its command.
    EXPECT_EQ(f.P.Commands, (std::vector<int>{42, 43}));
    {
        EXPECTASSERT expect(1);
        f.T.CheckButton(44, 1);
    }
    EXPECT_EQ(f.T.IsChecked(44), 1) << "checked anyway";
    // Hidden while checked, the button keeps that state: the later request to uncheck it is
    // ignored.
    f.T.HideButton(40, 1);
    f.T.CheckButton(40, 0);
    EXPECT_EQ(f.T.IsChecked(40), 1) << "a hidden button is left alone";
}

TEST(NewToolbar, DropDownAndSplitButtons)
{
    FIXTURE f("tbdropdown");
    f.Place(600);
    f.T.AddButton(50, NEWTOOLBAR::STYLE_DROPDOWN, ICON);
    f.T.AddButton(51, NEWTOOLBAR::STYLE_SPLIT, ICON);
    f.Click(50);
    EXPECT_EQ(f.P.DropDowns, std::vector<int>{50});
    EXPECT_TRUE(f.P.Commands.empty()) << "the whole button opens the drop-down";
    ASSERT_EQ(f.P.DropDownHeaders.size(), 1u);
    EXPECT_EQ(f.P.DropDownHeaders[0].hwndFrom, f.T.Hwnd());
    EXPECT_EQ((int)f.P.DropDownHeaders[0].idFrom, 7);
    // Opening the drop-down takes the hot and pressed look away, so the button is not left raised
    // behind the menu.
    EXPECT_EQ(f.T.Buttons[0].State & (NEWTOOLBAR::STATE_HOT | NEWTOOLBAR::STATE_PRESSED), 0);
    // Waits until the toolbar is ready for another drop-down. Without this the next one would be
    // refused by the 250 ms pause.
    probe::WaitFor([&] { Pump(); return f.T.DropDownBusy == 0; }, 2000);

    const NEWTOOLBAR::BUTTON& s = f.T.Buttons[1];
    // Offsets from Width - 8 onwards belong to the arrow and open the drop-down. Width - 9 is the
    // last one that counts as a click on the button.
    f.Click(51, s.Width - 9);
    EXPECT_EQ(f.P.Commands, std::vector<int>{51}) << "left of the right 9 pixels: a click";
    f.Click(51, s.Width - 8);
    EXPECT_EQ(f.P.DropDowns, (std::vector<int>{50, 51}));
    f.Click(51, s.Width - 1);
    // The refused press must not turn into a command either, so the commands are counted too.
    EXPECT_EQ(f.P.DropDowns.size(), 2u) << "a second drop-down within 250 ms does nothing";
    EXPECT_EQ(f.P.Commands.size(), 1u);
    // Longer than the 250 ms pause. The pump then lets the toolbar handle whatever arrived in the
    // meantime.
    Sleep(300);
    Pump();
    f.Click(51, s.Width - 1);
    EXPECT_EQ(f.P.DropDowns.size(), 3u) << "after 250 ms it opens again";
}

TEST(NewToolbar, DropDownShowsTheParentsMenu)
{
    FIXTURE f("tbdropmenu");
    f.Place(600);
    f.T.AddButton(52, NEWTOOLBAR::STYLE_SPLIT, ICON);
    f.P.DropMenu = CreatePopupMenu();
    AppendMenuA(f.P.DropMenu, MF_STRING, 801, "First");
    AppendMenuA(f.P.DropMenu, MF_STRING, 802, "Second");
    // The menu is driven by the keys a user gives it.
    probe::DRIVER d([] {
        // #32768 is the window class of every popup menu. They have no caption to search for, so
        // the class alone is given.
        HWND menu = probe::FindOwn(NULL, "#32768", 10000);
        if (!menu)
            return;
        // A menu opens with nothing selected: the first key selects "First", the second "Second".
        probe::Key(menu, VK_DOWN);
        probe::Key(menu, VK_DOWN);
        probe::Key(menu, VK_RETURN);
    });
    const NEWTOOLBAR::BUTTON& s = f.T.Buttons[0];
    // This call does not return before the menu closes, so the driver above was started first.
    f.Click(52, s.Width - 2);
    EXPECT_EQ(f.P.MenuChoice, 802);
    DestroyMenu(f.P.DropMenu);
}

TEST(NewToolbar, HotTrackingOnMouseMoves)
{
    FIXTURE f("tbhot");
    f.Place(600);
    f.T.AddButton(60, 0, ICON);
    f.T.AddButton(61, 0, ICON);
    f.T.AddButton(62, 0, ICON);
    f.T.EnableButton(62, 0);
    UpdateWindow(f.T.Hwnd());
    const NEWTOOLBAR::BUTTON* b = f.T.Buttons;
    auto hot = [&] {
        std::string s;
        for (int i = 0; i < 3; i++)
            s += (b[i].State & NEWTOOLBAR::STATE_HOT) ? '1' : '0';
        return s;
    };
    // The window is activated before each move, because in an inactive window the pointer counts
    // as outside. The message is sent and not posted, so the state can be read straight away.
    // MAKELPARAM keeps a negative position such as -5 as a signed 16-bit number.
    auto move = [&](int x, int y, WPARAM keys = 0) {
        SetActiveWindow(f.P.Hwnd());
        SendMessageA(f.T.Hwnd(), WM_MOUSEMOVE, keys, MAKELPARAM(x, y));
    };
    // The raised frame's light edge at the left of a hot button, in the back buffer.
    auto edge = [&](int i) { return GetPixel(f.T.BackBuffer->hdcMem, b[i].X - 4, b[i].Y + 4); };
    SetForegroundWindow(f.P.Hwnd());
    Pump();
    // Windows may refuse or delay an activation. Without an active parent the checks below would
    // fail for a reason that has nothing to do with hot tracking, so the test stops here.
    ASSERT_TRUE(probe::WaitFor([&] { SetActiveWindow(f.P.Hwnd()); Pump(); return GetActiveWindow() == f.P.Hwnd(); }, 5000));

    move(b[0].X + 3, b[0].Y + 3);
    EXPECT_EQ(hot(), "100");
    EXPECT_EQ(GetCapture(), f.T.Hwnd()) << "the toolbar holds the mouse while a button is hot";
    EXPECT_EQ(edge(0), GetSysColor(COLOR_BTNHIGHLIGHT));
    move(b[0].X - 2, b[0].Y + 3);
    EXPECT_EQ(hot(), "000") << "the edge itself is outside";
    move(b[1].X + 3, b[1].Y + 3);
    EXPECT_EQ(hot(), "010");
    EXPECT_EQ(edge(0), GetSysColor(COLOR_BTNFACE)) << "drawn flat again";
    move(b[2].X + 3, b[2].Y + 3);
    EXPECT_EQ(hot(), "000") << "a disabled button is never hot";
    move(b[0].X + 3, b[0].Y + 3, MK_LBUTTON);
    EXPECT_EQ(hot(), "000") << "not while the left button is down";
    move(b[1].X + 3, b[1].Y + 3);
    move(b[1].X + 3, -5);
    EXPECT_EQ(hot(), "000");
    EXPECT_NE(GetCapture(), f.T.Hwnd()) << "given up outside the toolbar";

    // While another window is active the pointer counts as outside.
    WINDOW other(WS_POPUP | WS_VISIBLE, "tbother", 700, 300, 50, 50, NULL, 0);
    SetActiveWindow(other.Hwnd());
    // The activation may be refused, so this part is checked only when the other window really is
    // active.
    if (GetActiveWindow() == other.Hwnd()) {
        SendMessageA(f.T.Hwnd(), WM_MOUSEMOVE, 0, MAKELPARAM(b[0].X + 3, b[0].Y + 3));
        EXPECT_EQ(hot(), "000");
    }
    // The mouse must not stay captured for the tests that follow.
    ReleaseCapture();
}

TEST(NewToolbar, TooltipTextRewrite)
{
    FIXTURE f("tbtips");
    f.T.AddButton(70, 0, ICON);
    // The rewrite makes a text 3 characters longer: the tab becomes two blanks and a bracket, and
    // a closing bracket is added. 70 + 1 + 8 = 79 would become 82, but only 79 fit before the NUL.
    // So 70 + 3 + 6 are kept and the closing bracket is lost.
    std::string tab70 = std::string(70, 'a') + "\t" + std::string(8, 'k');     // 79 characters
    // These 80 characters fill the buffer without a NUL, so the toolbar cannot rely on finding an
    // end. 75 + 3 leaves room for a single k.
    std::string tab75 = std::string(75, 'b') + "\t" + std::string(4, 'k');     // 80: no NUL
    struct { std::string tip; LRESULT result; std::string want; } cases[] = {
        {"Delete\tDel", 1, "Delete  (Del)"},
        {"Open", 1, "Open"},
        {"A\tB", 0, "A\tB"},                        // not answered: left as it is
        {"\tX", 1, "  (X)"},
        {tab70, 1, std::string(70, 'a') + "  (" + std::string(6, 'k')},
        {tab75, 1, std::string(75, 'b') + "  (k"},
        {std::string(79, 'c'), 1, std::string(79, 'c')},
    };
    for (const auto& c : cases) {
        struct { NMTTDISPINFOA info; char guard[16]; } n;
        memset(&n, 0, sizeof n);
        memset(n.guard, 'G', sizeof n.guard);
        // Filled in as the tooltip control does it, with lpszText pointing at the structure's own
        // buffer. That is the case in which the toolbar may rewrite the text.
        n.info.hdr.hwndFrom = f.T.Tooltip;
        n.info.hdr.idFrom = 70;
        n.info.hdr.code = TTN_NEEDTEXTA;
        n.info.lpszText = n.info.szText;
        f.P.Tip = c.tip;
        f.P.TipResult = c.result;
        LRESULT rc = SendMessageA(f.T.Hwnd(), WM_NOTIFY, 70, (LPARAM)&n.info);
        EXPECT_EQ(rc, c.result);
        // strnlen stops at the size of the buffer, so a text left without its NUL fails the
        // comparison instead of running on.
        EXPECT_EQ(std::string(n.info.szText, strnlen(n.info.szText, 80)), c.want) << c.tip;
        EXPECT_EQ(std::string(n.guard, 16), std::string(16, 'G')) << "nothing written past the buffer";
    }
    // Each button is a tool of the tooltip, its rectangle the button's.
    EXPECT_EQ(SendMessageA(f.T.Tooltip, TTM_GETTOOLCOUNT, 0, 0), 1);
    TOOLINFOA ti = {};
    // The size of the structure's first form, which older and newer common controls both accept.
    ti.cbSize = TTTOOLINFOA_V1_SIZE;
    ti.hwnd = f.T.Hwnd();
    ti.uId = 70;
    ASSERT_TRUE(SendMessageA(f.T.Tooltip, TTM_GETTOOLINFOA, 0, (LPARAM)&ti));
    const NEWTOOLBAR::BUTTON& b = f.T.Buttons[0];
    // The tool is 2 pixels larger than the button on each side.
    EXPECT_EQ(ti.rect.left, b.X - 2);
    EXPECT_EQ(ti.rect.right, b.X + b.Width + 2);
    EXPECT_EQ(ti.rect.bottom, b.Y + f.T.Size + 2);

    // A text of the parent's own is never changed.
    static char own[] = "Quit\tCtrl+Q";
    f.P.TipOwnText = own;
    NMTTDISPINFOA info = {};
    info.hdr.hwndFrom = f.T.Tooltip;
    info.hdr.idFrom = 70;
    info.hdr.code = TTN_NEEDTEXTA;
    info.lpszText = info.szText;
    EXPECT_EQ(SendMessageA(f.T.Hwnd(), WM_NOTIFY, 70, (LPARAM)&info), 1);
    EXPECT_STREQ(own, "Quit\tCtrl+Q");
    // The pointer too must still lead to the parent's text and not to a rewritten copy.
    EXPECT_EQ(info.lpszText, own);
}

namespace
{
    // Thread procedure. The string belongs to RunXdotoolPumping, which is waiting for this thread.
    DWORD WINAPI RunXdotool(LPVOID command)
    {
        return (DWORD)probe::RunUnix(*(std::string*)command);
    }

    // The toolbar's window belongs to the calling thread, so the mouse input xdotool creates is
    // handled only while that thread dispatches. The command therefore runs on a second thread.
    void RunXdotoolPumping(const std::string& cmd)
    {
        std::string c = cmd;
        HANDLE t = CreateThread(NULL, 0, RunXdotool, &c, 0, NULL);
        // One past WAIT_OBJECT_0 means that messages have arrived, so they are pumped and the wait
        // starts again. The end of the thread, or 20 seconds without either, leaves the loop.
        while (MsgWaitForMultipleObjects(1, &t, FALSE, 20000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1)
            Pump();
        CloseHandle(t);
    }

    // A screenshot taken while this thread goes on dispatching (Wine shows what a window
    // drew only as its thread handles messages).
    struct SHOTARGS
    {
        // Caption and Png are borrowed from the caller of ShotPumping. Ok is written by the thread
        // and read after the wait.
        const char* Caption;
        const std::string* Png;
        bool Ok;
    };

    DWORD WINAPI TakeShot(LPVOID p)
    {
        SHOTARGS* a = (SHOTARGS*)p;
        // Leaves the window's own thread time to dispatch what is pending, so that the drawing is
        // on the screen before the picture is taken.
        Sleep(500);
        a->Ok = probe::XShot(a->Caption, *a->Png);
        return 0;
    }

    // The same wait as for xdotool. The result stays false unless the thread reports a picture.
    bool ShotPumping(const char* caption, const std::string& png)
    {
        SHOTARGS a = {caption, &png, false};
        HANDLE t = CreateThread(NULL, 0, TakeShot, &a, 0, NULL);
        while (MsgWaitForMultipleObjects(1, &t, FALSE, 20000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1)
            Pump();
        CloseHandle(t);
        return a.Ok;
    }
}

namespace
{
    // Returning FALSE ends the enumeration at the first visible tooltip, and p receives its
    // window.
    BOOL CALLBACK FindTooltip(HWND h, LPARAM p)
    {
        if (IsWindowVisible(h) && probe::ClassOf(h) == TOOLTIPS_CLASSA) {
            *(HWND*)p = h;
            return FALSE;
        }
        return TRUE;
    }

    // The text of this thread's tooltip while one is shown, else "".
    std::string ShownTip()
    {
        HWND found = NULL;
        EnumThreadWindows(GetCurrentThreadId(), FindTooltip, (LPARAM)&found);
        return found ? probe::Text(found) : "";
    }
}

TEST(NewToolbar, RealMouseHoverShowsTipAndClicks)
{
    probe::INPUTLOCK lock;
    FIXTURE f("tbhover");
    f.Place(600);
    f.T.AddTextButton(80, 0, ICON, "&Delete...\tDel");
    f.T.AddButton(81, 0, ICON);
    f.P.Tip = "Delete\tDel";
    // Topmost for the length of the test, so that other windows do not cover the place the real
    // pointer goes to.
    SetWindowPos(f.P.Hwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(f.P.Hwnd());
    Pump();
    const NEWTOOLBAR::BUTTON& b = f.T.Buttons[0];
    bool hot = false;
    std::string tip;
    // Again when another test program's window came in the way.
    for (int attempt = 0; attempt < 6 && (!hot || tip.empty()); attempt++) {
        SetForegroundWindow(f.P.Hwnd());
        probe::WaitFor([&] { Pump(); return GetForegroundWindow() == f.P.Hwnd(); }, 2000);
        // A point below the toolbar, which is 24 + 18 = 42 pixels high. Starting from there the
        // pointer enters the button anew on every attempt.
        POINT away = {b.X + b.Width + 40, 60};
        POINT at = {b.X + 5, b.Y + 5};
        ClientToScreen(f.T.Hwnd(), &away);
        ClientToScreen(f.T.Hwnd(), &at);
        // The last step of one pixel gives the window another mouse move while the pointer is
        // already on the button.
        RunXdotoolPumping("xdotool mousemove " + std::to_string(away.x) + " " + std::to_string(away.y) +
                          " sleep 0.2 mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) +
                          " sleep 0.1 mousemove " + std::to_string(at.x + 1) + " " + std::to_string(at.y));
        hot = probe::WaitFor([&] { Pump(); return (b.State & NEWTOOLBAR::STATE_HOT) != 0; }, 2000);
        probe::WaitFor([&] { Pump(); tip = ShownTip(); return !tip.empty(); }, 4000);
    }
    EXPECT_TRUE(hot);
    EXPECT_EQ(tip, "Delete  (Del)") << "the parent's answer, rewritten";
    EXPECT_EQ(GetCapture(), f.T.Hwnd());
    EXPECT_EQ(Label(f.T, 80), "Delete ");
    // Again when another test program's window took the click.
    for (int attempt = 0; attempt < 4 && f.P.Commands.empty(); attempt++) {
        SetForegroundWindow(f.P.Hwnd());
        probe::WaitFor([&] { Pump(); return GetForegroundWindow() == f.P.Hwnd(); }, 2000);
        POINT at = {b.X + 5, b.Y + 5};
        ClientToScreen(f.T.Hwnd(), &at);
        RunXdotoolPumping("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) +
                          " click 1");
        // The loop ends with the first command that arrives, so the check below can ask for
        // exactly one.
        probe::WaitFor([&] { Pump(); return !f.P.Commands.empty(); }, 4000);
    }
    EXPECT_EQ(f.P.Commands, std::vector<int>{80});
    SetWindowPos(f.P.Hwnd(), HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

namespace
{
    // The same form as the strings from XPixels, so the two can be compared directly.
    std::string Rgb(COLORREF c)
    {
        return std::to_string(GetRValue(c)) + "," + std::to_string(GetGValue(c)) + "," + std::to_string(GetBValue(c));
    }

    // The pixels of the button's icon on screen, and at the four band centres of its 24x24
    // icon (transparent rows 0-3; black, white, red, grey 128 from left to right).
    struct ICONSHOT
    {
        // All holds the icon row by row, so pixel x, y is at y * 24 + x.
        std::vector<std::string> All;
        std::string Top, Bands[4];
    };

    // Button positions are used directly as picture positions. This holds only for a window
    // without a frame and with the toolbar at its top left corner. If the picture cannot be read,
    // All stays empty and so do the other fields.
    ICONSHOT ShotIcon(FIXTURE& f, const std::string& png, int command)
    {
        const NEWTOOLBAR::BUTTON& b = f.T.Buttons[f.T.FindButton(command)];
        int x = b.X, y = b.Y;
        ICONSHOT s;
        s.All = probe::XPixels(png, x, y, 24, 24);
        if (s.All.empty())
            return s;
        s.Top = s.All[1 * 24 + 12];
        // Each band is 6 pixels wide, so the samples in row 12 are at columns 3, 9, 15 and 21.
        for (int i = 0; i < 4; i++)
            s.Bands[i] = s.All[12 * 24 + i * 6 + 3];
        return s;
    }
}

TEST(NewToolbar, GreyedAndDarkenedIcons)
{
    FIXTURE f("tbicons", 400, 24, 24, WS_POPUP);   // no frame: the screenshot is the client area
    f.Place(400);
    f.T.AddButton(90, 0, ICON);
    f.T.AddButton(91, 0, ICON);
    f.T.AddButton(92, NEWTOOLBAR::STYLE_CHECK, ICON);
    f.T.EnableButton(91, 0);
    f.T.CheckButton(92, 1);
    SetWindowPos(f.P.Hwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    RedrawWindow(f.P.Hwnd(), NULL, NULL, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Pump();
    Sleep(300);
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    std::string png = std::string(dir) + "tbicons.png";
    COLORREF face = GetSysColor(COLOR_BTNFACE);
    int r = GetRValue(face), g = GetGValue(face), b = GetBValue(face);
    // The face moves towards white by a fifth of 512 - 2 * c in each channel. For a face of 192
    // this is 128 / 5 = 25, so 217.
    std::string light = Rgb(RGB(r + (512 - 2 * r) / 5, g + (512 - 2 * g) / 5, b + (512 - 2 * b) / 5));
    // The eight levels of a disabled icon, plus the face colour for its transparent pixels. Any
    // other colour means that something else was in the picture.
    std::set<std::string> levels = {"100,100,100", "115,115,115", "131,131,131", "147,147,147",
                                    "163,163,163", "178,178,178", "194,194,194", "210,210,210", Rgb(face)};
    auto onlyLevels = [&](const ICONSHOT& s) {
        for (const std::string& p : s.All)
            if (!levels.count(p))
                return false;
        // An icon that has not been read counts as a failure, which also lets the loop below start
        // its first attempt.
        return !s.All.empty();
    };
    ICONSHOT plain, grey, dark;
    // Again, somewhere else on the screen, when another test program's window came in the way.
    for (int attempt = 0; attempt < 8 && !onlyLevels(grey); attempt++) {
        if (attempt > 0) {
            RECT w = f.P.GetRect();
            // Each attempt lands elsewhere: the first repeat at 60 + 290, 60 + 170. The remainders
            // keep the position within 860 by 760.
            SetWindowPos(f.P.Hwnd(), HWND_TOPMOST, 60 + (attempt * 290) % 800, 60 + (attempt * 170) % 700,
                         w.right - w.left, w.bottom - w.top, SWP_NOACTIVATE);
            Pump();
            Sleep(400);
        }
        RedrawWindow(f.P.Hwnd(), NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        GdiFlush();
        Pump();
        ASSERT_TRUE(ShotPumping("tbicons", png));
        plain = ShotIcon(f, png, 90);
        grey = ShotIcon(f, png, 91);
        dark = ShotIcon(f, png, 92);
        ASSERT_FALSE(grey.All.empty());
    }
    std::string wantPlain[] = {"0,0,0", "255,255,255", "255,0,0", "128,128,128"};
    // Black and white become the darkest and the lightest of the eight levels, so a disabled icon
    // has neither pure black nor pure white.
    std::string wantGrey[] = {"100,100,100", "210,210,210", "131,131,131", "147,147,147"};
    std::string wantDark[] = {"0,0,0", "255,255,255", "255,0,0", "101,101,101"};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(plain.Bands[i], wantPlain[i]) << "band " << i;
        EXPECT_EQ(grey.Bands[i], wantGrey[i]) << "band " << i;
        EXPECT_EQ(dark.Bands[i], wantDark[i]) << "band " << i;
    }
    EXPECT_EQ(plain.Top, Rgb(face));
    EXPECT_EQ(grey.Top, Rgb(face)) << "the background stays as it is";
    EXPECT_EQ(dark.Top, light) << "a checked button's face is lighter";
    for (const std::string& p : grey.All)
        EXPECT_TRUE(levels.count(p)) << p << " in a disabled icon";
    SetWindowPos(f.P.Hwnd(), HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // The picture is kept when something failed, so it can be looked at.
    if (!HasFailure())
        DeleteFileA(png.c_str());
}

TEST(NewToolbar, GreyPixelLevels)
{
    // Every grey input lands on one of the eight levels, in order.
    std::vector<int> seen;
    // A value is added only when it differs from the one before. A level that came back later
    // would therefore appear twice and break the comparison.
    for (int v = 0; v <= 255; v++) {
        COLORREF c = NEWTOOLBAR::GreyPixel(RGB(v, v, v), 1);
        ASSERT_EQ(GetRValue(c), GetGValue(c));
        ASSERT_EQ(GetRValue(c), GetBValue(c));
        if (seen.empty() || seen.back() != GetRValue(c))
            seen.push_back(GetRValue(c));
    }
    EXPECT_EQ(seen, (std::vector<int>{100, 115, 131, 147, 163, 178, 194, 210}));
    // Each channel is darkened by itself: 128 becomes 101, 64 becomes 40 and 200 becomes 184,
    // while 0 and 255 stay. The 101 is also what the checked button shows for its grey band.
    struct { COLORREF in, dark; } cases[] = {
        {RGB(0, 0, 0), RGB(0, 0, 0)}, {RGB(255, 255, 255), RGB(255, 255, 255)},
        {RGB(128, 64, 200), RGB(101, 40, 184)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Rgb(NEWTOOLBAR::GreyPixel(c.in, 4)), Rgb(c.dark));
}

namespace
{
    // The result is the Windows error code, so a missing key or value can be told apart from an
    // empty one. value may be NULL when only the code matters.
    LONG ReadSmallSymbols(int id, std::string* value)
    {
        std::string key = std::string(KEY) + "\\Toolbar" + std::to_string(id);
        char buf[32] = "";
        DWORD size = sizeof buf, type = 0;
        HKEY hk;
        LONG rc = RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &hk);
        if (rc != ERROR_SUCCESS)
            return rc;
        rc = RegQueryValueExA(hk, "SmallSymbols", NULL, &type, (BYTE*)buf, &size);
        RegCloseKey(hk);
        if (rc == ERROR_SUCCESS && value)
            *value = buf;
        return rc;
    }

    void WriteSmallSymbols(int id, const char* value)
    {
        std::string key = std::string(KEY) + "\\Toolbar" + std::to_string(id);
        HKEY hk;
        RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, NULL, 0, KEY_WRITE, NULL, &hk, NULL);
        // The length includes the terminating NUL, as a REG_SZ needs. An empty text is thus a
        // value of one byte and not a missing one.
        RegSetValueExA(hk, "SmallSymbols", 0, REG_SZ, (const BYTE*)value, (DWORD)strlen(value) + 1);
        RegCloseKey(hk);
    }

    // The sub-key goes first, because RegDeleteKey refuses a key that still has sub-keys. For the
    // same reason the root survives while another toolbar id has an entry under it.
    void ForgetSizes(int id = 7)
    {
        RegDeleteKeyA(HKEY_CURRENT_USER, (std::string(KEY) + "\\Toolbar" + std::to_string(id)).c_str());
        RegDeleteKeyA(HKEY_CURRENT_USER, KEY);
    }

    int Height(NEWTOOLBAR& t)
    {
        RECT r = t.GetRect();
        return r.bottom - r.top;
    }
}

TEST(NewToolbar, EqualSizesLeaveRegistryAndRightButtonAlone)
{
    // A toolbar id of its own: the size-menu test may write its key meanwhile.
    ForgetSizes(8);
    FIXTURE f("tbequal", 600, 24, 24, WS_POPUP | WS_CAPTION, 8);
    f.T.AddButton(1, 0, ICON);
    // With equal sizes there is no choice to remember, so building the toolbar must not even
    // create the key.
    EXPECT_EQ(ReadSmallSymbols(8, NULL), ERROR_FILE_NOT_FOUND);
    bool menu = false;
    {
        probe::DRIVER d([&] {
            // The menu is not supposed to come, so the wait is short. If it does, Escape closes
            // it, as the sent message would otherwise not return.
            HWND m = probe::FindOwn(NULL, "#32768", 1500);
            if (m) {
                menu = true;
                probe::Key(m, VK_ESCAPE);
            }
        });
        EXPECT_EQ(SendMessageA(f.T.Hwnd(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(5, 5)), 0);
    }
    EXPECT_FALSE(menu);
    EXPECT_EQ(f.T.Size, 24);
}

TEST(NewToolbar, SizeMenuChoosesAndRemembersSymbolSize)
{
    ForgetSizes();
    {
        FIXTURE f("tbsizes", 600, 16, 24);
        f.T.AddButton(1, 0, ICON);
        f.Place(600);
        std::string v;
        EXPECT_EQ(ReadSmallSymbols(7, &v), ERROR_SUCCESS);
        EXPECT_EQ(v, "1") << "written from the start-small flag";
        EXPECT_EQ(f.T.Size, 16);
        // 16 + 18.
        EXPECT_EQ(Height(f.T), 34);

        // Right click: the menu shows the small size checked; the user picks the large one.
        UINT smallstate = 0, largestate = 0;
        {
            probe::DRIVER d([&] {
                HWND m = probe::FindOwn(NULL, "#32768", 10000);
                if (!m)
                    return;
                // Asks the menu window for its menu, so the check marks are read from the menu the
                // user sees.
                HMENU h = (HMENU)SendMessageA(m, MN_GETHMENU, 0, 0);
                smallstate = GetMenuState(h, IDM_SMALLSYMBOLS, MF_BYCOMMAND);
                largestate = GetMenuState(h, IDM_LARGESYMBOLS, MF_BYCOMMAND);
                // The small size is the first entry and the large one the second, so two steps
                // down reach it.
                probe::Key(m, VK_DOWN);
                probe::Key(m, VK_DOWN);
                probe::Key(m, VK_RETURN);
            });
            // Posted, so that the menu runs inside the pump below while the driver handles it.
            PostMessageA(f.T.Hwnd(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(5, 5));
            probe::WaitFor([&] { Pump(); return f.T.Size == 24; }, 10000);
        }
        EXPECT_TRUE(smallstate & MF_CHECKED);
        EXPECT_FALSE(largestate & MF_CHECKED);
        EXPECT_EQ(f.T.Size, 24);
        EXPECT_EQ(Height(f.T), 42);
        IMAGEINFO ii = {};
        ImageList_GetImageInfo(f.T.ImageList, 0, &ii);
        EXPECT_EQ(ii.rcImage.right - ii.rcImage.left, 24) << "images at the new size";
        probe::WaitFor([&] { Pump(); return f.P.Sizes > 0; }, 2000);
        EXPECT_GE(f.P.Sizes, 1) << "the parent arranges again";
        EXPECT_EQ(ReadSmallSymbols(7, &v), ERROR_SUCCESS);
        EXPECT_EQ(v, "0");
        // Another command keeps the size and writes nothing.
        WriteSmallSymbols(7, "x");
        // The "x" put into the registry before is a marker: any write by the toolbar would replace
        // it.
        SendMessageA(f.T.Hwnd(), WM_COMMAND, 1234, 0);
        EXPECT_EQ(f.T.Size, 24);
        ReadSmallSymbols(7, &v);
        EXPECT_EQ(v, "x");
    }
    // The stored value holds over the start-small flag; an empty one does not.
    struct { const char* stored; int want; const char* after; } cases[] = {
        {"0", 24, "0"}, {"1", 16, "1"}, {"5", 16, "5"}, {"", 16, "1"},
    };
    // "0" means large. "1" and "5" both mean small, and the text is left as it was found. An empty
    // value counts as not stored: the start-small flag decides, and "1" is written.
    for (const auto& c : cases) {
        WriteSmallSymbols(7, c.stored);
        // Built by hand in the order FIXTURE uses, language module first. The value is written
        // before that because the toolbar reads it in its constructor.
        LANGHERE lang;
        PARENT p("tbsizes2");
        NEWTOOLBAR t(p.Hwnd(), 7, 16, 24, 1);
        EXPECT_EQ(t.Size, c.want) << c.stored;
        std::string v;
        ReadSmallSymbols(7, &v);
        EXPECT_EQ(v, c.after) << c.stored;
    }
    ForgetSizes();
}

namespace
{
    MENUITEMINFOA ItemInfo(HMENU menu, int pos)
    {
        MENUITEMINFOA mi = {};
        // The structure starts as zeros, so a call that fails shows up as an item without flags or
        // data.
        mi.cbSize = sizeof mi;
        mi.fMask = MIIM_FTYPE | MIIM_DATA | MIIM_ID;
        GetMenuItemInfoA(menu, (UINT)pos, TRUE, &mi);
        return mi;
    }
}

TEST(NewToolbar, MenuImagesConvertItems)
{
    FIXTURE f("tbmenuimg");
    // Only 601 gets a button. 605 and 603 show that items without one are converted as well, the
    // latter inside a sub-menu.
    f.T.AddButton(601, 0, ICON);
    HMENU menu = CreatePopupMenu(), sub = CreatePopupMenu();
    AppendMenuA(sub, MF_STRING, 603, "&Forward\tCtrl+F");
    AppendMenuA(menu, MF_STRING, 601, "&Delete\tDel");
    AppendMenuA(menu, MF_SEPARATOR, 0, NULL);
    AppendMenuA(menu, MF_POPUP, (UINT_PTR)sub, "&More");
    AppendMenuA(menu, MF_STRING, 605, "&Open");
    int rc = f.T.MenuImages(menu, 3);
    EXPECT_EQ(rc, 1);
    EXPECT_TRUE(ItemInfo(menu, 0).fType & MFT_OWNERDRAW);
    // The second argument of MenuImages goes into the high 16 bits and the command into the low
    // ones: 3 * 65536 + 601 = 197209.
    EXPECT_EQ(ItemInfo(menu, 0).dwItemData, (ULONG_PTR)((3 << 16) | 601));
    EXPECT_TRUE(ItemInfo(menu, 1).fType & MFT_SEPARATOR);
    EXPECT_FALSE(ItemInfo(menu, 1).fType & MFT_OWNERDRAW);
    EXPECT_FALSE(ItemInfo(menu, 2).fType & MFT_OWNERDRAW) << "the sub-menu's own item stays";
    EXPECT_TRUE(ItemInfo(sub, 0).fType & MFT_OWNERDRAW);
    EXPECT_EQ(ItemInfo(menu, 3).dwItemData, (ULONG_PTR)((3 << 16) | 605));
    EXPECT_EQ(f.T.MenuImages(menu, 3), 1) << "owner-drawn items are passed over";

    // Measured from the stored text in the menu font.
    MEASUREITEMSTRUCT withAccel = {ODT_MENU, 0, 601, 0, 0, (3 << 16) | 601};
    MEASUREITEMSTRUCT plain = {ODT_MENU, 0, 605, 0, 0, (3 << 16) | 605};
    // The items are measured after conversion, when Windows no longer draws them. The text must
    // come from what the toolbar kept.
    EXPECT_EQ(f.T.MenuItemMessage(f.P.Hwnd(), WM_MEASUREITEM, 0, (LPARAM)&withAccel), 1);
    EXPECT_EQ(f.T.MenuItemMessage(f.P.Hwnd(), WM_MEASUREITEM, 0, (LPARAM)&plain), 1);
    EXPECT_GE(withAccel.itemHeight, 19u);
    EXPECT_GT((int)withAccel.itemWidth, 39 + 16);
    EXPECT_GT((int)plain.itemWidth, 39);
    MEASUREITEMSTRUCT control = {ODT_BUTTON, 5, 0, 0, 0, 0};
    EXPECT_EQ(f.T.MenuItemMessage(f.P.Hwnd(), WM_MEASUREITEM, 0, (LPARAM)&control), 0) << "not a menu item";
    // An answer of 0 is what lets the parent's window procedure go on with its other messages.
    EXPECT_EQ(f.T.MenuItemMessage(f.P.Hwnd(), WM_COMMAND, 0, 0), 0);

    // An unknown item is measured as the placeholder text, with a quiet assertion only.
    long before = AssertFailureCount(1);
    // 777 is in no converted menu, and its data has no high part.
    MEASUREITEMSTRUCT unknown = {ODT_MENU, 0, 777, 0, 0, 777};
    EXPECT_EQ(f.T.MenuItemMessage(f.P.Hwnd(), WM_MEASUREITEM, 0, (LPARAM)&unknown), 1);
    EXPECT_EQ(AssertFailureCount(1), before + 1);
    char details[512] = "";
    LastAssertDetails(details, sizeof details);
    EXPECT_NE(std::string(details).find("GetMenuString failed for 777"), std::string::npos) << details;
    // This destroys the attached sub-menu too.
    DestroyMenu(menu);
}

namespace
{
    // One menu item drawn into a 200 x 22 bitmap; the pixels of its left 22 columns.
    std::vector<COLORREF> DrawItem(NEWTOOLBAR& t, int command, UINT state)
    {
        HDC screen = GetDC(NULL);
        HDC dc = CreateCompatibleDC(screen);
        // Made from the screen's device context. A new memory context holds a monochrome bitmap,
        // and one compatible with that would lose the colours.
        HBITMAP bmp = CreateCompatibleBitmap(screen, 200, 22);
        ReleaseDC(NULL, screen);
        HGDIOBJ old = SelectObject(dc, bmp);
        RECT r = {0, 0, 200, 22};
        // The item data has the form MenuImages stores, with 3 in the high part, so the text is
        // found the same way as for a real menu.
        t.MenuItemDrawing(t.Hwnd(), dc, r, command, (ULONG_PTR)((3 << 16) | command), state);
        std::vector<COLORREF> px;
        // Row by row, so pixel x, y is at y * 22 + x. The order matters to the lookup in the test.
        for (int y = 0; y < 22; y++)
            for (int x = 0; x < 22; x++)
                px.push_back(GetPixel(dc, x, y));
        // A bitmap cannot be deleted while it is selected, so the old one goes back first.
        SelectObject(dc, old);
        DeleteObject(bmp);
        DeleteDC(dc);
        return px;
    }
}

TEST(NewToolbar, MenuItemsDrawTheButtonsImages)
{
    FIXTURE f("tbmenudraw");
    f.T.AddButton(601, 0, ICON);
    HMENU menu = CreatePopupMenu();
    AppendMenuA(menu, MF_STRING, 601, "&Delete\tDel");
    AppendMenuA(menu, MF_STRING, 605, "&Open");
    ASSERT_EQ(f.T.MenuImages(menu, 3), 1);
    COLORREF menucolour = GetSysColor(COLOR_MENU);
    // The 16x16 icon at left + 2, c = (22 - 16) / 2 = 3: rows 0-1 transparent, then four bands
    // of four pixels: black, white, red, grey 128.
    auto at = [](const std::vector<COLORREF>& px, int x, int y) { return px[y * 22 + x]; };
    std::vector<COLORREF> icon = DrawItem(f.T, 601, 0);
    // Column 1 of the icon lies in the black band and column 9 in the red one. Row 8 is well below
    // the transparent rows.
    EXPECT_EQ(at(icon, 2 + 1, 3 + 8), RGB(0, 0, 0));
    EXPECT_EQ(at(icon, 2 + 9, 3 + 8), RGB(255, 0, 0));
    EXPECT_EQ(at(icon, 2 + 9, 3 + 0), menucolour) << "transparent rows on the box";
    std::vector<COLORREF> greyed = DrawItem(f.T, 601, ODS_GRAYED);
    // The same levels as on a disabled toolbar button: 100 for black and 131 for red.
    EXPECT_EQ(at(greyed, 2 + 1, 3 + 8), RGB(100, 100, 100));
    EXPECT_EQ(at(greyed, 2 + 9, 3 + 8), RGB(131, 131, 131));
    std::vector<COLORREF> selected = DrawItem(f.T, 601, ODS_SELECTED);
    // Column 13 is in the grey band. 128 becomes 101, as on a checked toolbar button.
    EXPECT_EQ(at(selected, 2 + 13, 3 + 8), RGB(101, 101, 101)) << "darkened when selected";

    std::vector<COLORREF> none = DrawItem(f.T, 605, 0);
    for (COLORREF c : none)
        ASSERT_EQ(c, menucolour) << "no button, not checked: no box";
    std::vector<COLORREF> check = DrawItem(f.T, 605, ODS_CHECKED);
    int marks = 0;
    for (COLORREF c : check)
        marks += c == GetSysColor(COLOR_MENUTEXT);
    // The exact shape of the mark is left open, so a handful of pixels in the menu's text colour
    // is enough.
    EXPECT_GT(marks, 5) << "the check mark";
    DestroyMenu(menu);
}
