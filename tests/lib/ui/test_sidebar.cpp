// The sidebar in this process: its scroll range and steps, which item a click chooses and what
// it posts to the parent, SelectItem, the colours it paints, the item table's limit and help.
#include <gtest/gtest.h>
#include <windows.h>
#include <utility>
#include <vector>
#include "ids/appcore.h"
#include "ids/layout.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include "lib/ui/sidebar.h"
#include "lib/ui/winhelp.h"
#include "tests/support/testutil.h"

namespace
{
    const UINT kNotify = WM_USER + 11;
    const int kValues[] = {2125, 2126, 2120, 2123, 2121, 2124};

    // A parent window that keeps what the sidebar posts to it, and a sidebar of six items
    // whose client area is width x height.
    struct BAR
    {
        testutil::LANGUAGELIB Language;
        HWND Parent;
        SIDEBAR* Bar;
        explicit BAR(int height = 300)
        {
            Parent = CreateWindowExA(0, "STATIC", "sidebar owner", WS_POPUP, 0, 0, 200, 600, NULL, NULL, NULL, NULL);
            Bar = new SIDEBAR(Parent, 2007, kNotify);
            for (int v : kValues)
                Bar->AddItem(v, 2030, "Label");
            Fit(height);
            Posted();
        }
        ~BAR()
        {
            delete Bar;
            DestroyWindow(Parent);
        }
        void Fit(int height)
        {
            RECT w = Bar->GetRect(), c = Bar->GetClientRect();
            int frame = (w.bottom - w.top) - (c.bottom - c.top);
            Bar->Move(0, 0, SIDEBAR::WIDTH, height + frame);
        }
        // The notify messages posted so far: wParam, lParam.
        std::vector<std::pair<WPARAM, LPARAM>> Posted()
        {
            std::vector<std::pair<WPARAM, LPARAM>> out;
            MSG m;
            while (PeekMessageA(&m, Parent, kNotify, kNotify, PM_REMOVE))
                out.push_back({m.wParam, m.lParam});
            return out;
        }
        std::vector<int> Selected() const
        {
            std::vector<int> out;
            for (int i = 0; i < Bar->ItemCount; i++)
                if (Bar->Items[i].Selected)
                    out.push_back(Bar->Items[i].Value);
            return out;
        }
        void Click(int x, int y) { SendMessageA(Bar->Hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y)); }
        void Scroll(int code) { SendMessageA(Bar->Hwnd(), WM_VSCROLL, MAKEWPARAM(code, 0), 0); }
        SCROLLINFO Info() const
        {
            SCROLLINFO si = {};
            si.cbSize = sizeof si;
            si.fMask = SIF_ALL;
            GetScrollInfo(Bar->Hwnd(), SB_VERT, &si);
            return si;
        }
    };

    using POSTS = std::vector<std::pair<WPARAM, LPARAM>>;
}

TEST(Sidebar, SixItemsInThreeHundredPixelsScrollFromZeroTo84)
{
    BAR b(300);
    SCROLLINFO si = b.Info();
    EXPECT_EQ(si.nMin, 0);
    EXPECT_EQ(si.nMax, 6 * 64 - 1);
    EXPECT_EQ(si.nPage, 300u);
    EXPECT_EQ(si.nMax - (int)si.nPage + 1, 84) << "the largest position the bar allows";
    EXPECT_EQ(b.Bar->MaxScroll(), 84);

    // Each step from the position before it.
    struct { int code; int expected; } steps[] = {
        {SB_LINEDOWN, 16}, {SB_LINEDOWN, 32}, {SB_LINEUP, 16}, {SB_PAGEDOWN, 80},
        {SB_PAGEDOWN, 84}, {SB_LINEDOWN, 84}, {SB_PAGEUP, 20}, {SB_PAGEUP, 0},
        {SB_LINEUP, 0}, {SB_BOTTOM, 84}, {SB_TOP, 0},
    };
    for (const auto& s : steps) {
        b.Scroll(s.code);
        EXPECT_EQ(b.Bar->ScrollPos, s.expected) << "code " << s.code;
        EXPECT_EQ(b.Info().nPos, s.expected) << "code " << s.code;
    }

    // Grown taller than the content, the bar shows everything from position 0.
    b.Scroll(SB_BOTTOM);
    b.Fit(500);
    EXPECT_EQ(b.Bar->ScrollPos, 0);
    EXPECT_EQ(b.Info().nPos, 0);
    b.Scroll(SB_PAGEDOWN);
    EXPECT_EQ(b.Bar->ScrollPos, 0);
    EXPECT_TRUE(b.Posted().empty()) << "scrolling chooses nothing";
}

TEST(Sidebar, ClickChoosesExactlyTheRowUnderIt)
{
    BAR b(300);
    // y in client coordinates, the scroll position, the item chosen (0: none).
    struct { int scroll; int y; int value; } cases[] = {
        {0, 0, 2125},       // the top 8 pixels of the first row count too
        {0, 7, 2125},
        {0, 63, 2125},
        {0, 64, 2126},      // the line between two rows: the lower one only
        {0, 127, 2126},
        {0, 128, 2120},
        {0, 299, 2121},
        {84, 0, 2126},      // scrolled: row 1 begins at 64 - 84 = -20
        {84, 43, 2126},
        {84, 44, 2120},
        {84, 299, 2124},
    };
    for (const auto& c : cases) {
        b.Scroll(SB_TOP);
        for (int s = 0; s < c.scroll; s += 16)
            b.Scroll(SB_LINEDOWN);
        ASSERT_EQ(b.Bar->ScrollPos, c.scroll);
        b.Click(40, c.y);
        EXPECT_EQ(b.Posted(), (POSTS{{(WPARAM)c.value, 0}})) << "y " << c.y << " scroll " << c.scroll;
        EXPECT_EQ(b.Selected(), std::vector<int>{c.value}) << "y " << c.y << " scroll " << c.scroll;
    }
}

TEST(Sidebar, RepeatedClickPostsAgainAndAClickBelowTheRowsKeepsTheChoice)
{
    BAR b(500);
    b.Click(40, 70);
    b.Click(40, 100);
    EXPECT_EQ(b.Posted(), (POSTS{{2126, 0}, {2126, 0}}));
    // Below the sixth row (384 pixels) lies no item.
    b.Click(40, 400);
    EXPECT_TRUE(b.Posted().empty());
    EXPECT_EQ(b.Selected(), std::vector<int>{2126});
}

TEST(Sidebar, SelectItemChoosesByValueAndAnUnknownOneChoosesNothing)
{
    BAR b;
    EXPECT_EQ(b.Selected(), std::vector<int>{2125}) << "the first item starts chosen";
    b.Bar->SelectItem(2123);
    EXPECT_EQ(b.Posted(), (POSTS{{2123, 0}}));
    EXPECT_EQ(b.Selected(), std::vector<int>{2123});
    EXPECT_EQ(b.Bar->SelectedValue(), 2123);
    b.Bar->SelectItem(4711);
    EXPECT_TRUE(b.Posted().empty());
    EXPECT_TRUE(b.Selected().empty());
    EXPECT_EQ(b.Bar->SelectedValue(), 0);
}

TEST(Sidebar, PaintsGreyWithTheChosenRowBlueAndWhiteLabels)
{
    BAR b(300);
    b.Bar->SelectItem(2126);
    RECT c = b.Bar->GetClientRect();
    HDC screen = GetDC(NULL);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, c.right, c.bottom);
    ReleaseDC(NULL, screen);
    HGDIOBJ old = SelectObject(dc, bmp);
    SendMessageA(b.Bar->Hwnd(), WM_PRINTCLIENT, (WPARAM)dc, PRF_CLIENT);

    EXPECT_EQ(GetPixel(dc, 2, 10), SIDEBAR::BACKGROUND);
    EXPECT_EQ(GetPixel(dc, 2, 63), SIDEBAR::BACKGROUND) << "the last line of the row above";
    EXPECT_EQ(GetPixel(dc, 2, 64), SIDEBAR::SELECTED) << "the chosen row's first line";
    EXPECT_EQ(GetPixel(dc, 2, 127), SIDEBAR::SELECTED) << "the chosen row's last line";
    EXPECT_EQ(GetPixel(dc, 2, 128), SIDEBAR::BACKGROUND);
    EXPECT_EQ(RGB(0x80, 0x80, 0x80), SIDEBAR::BACKGROUND);
    EXPECT_EQ((COLORREF)0x966450, SIDEBAR::SELECTED);
    // The label of the chosen row is white on blue, 44 pixels below the row's top.
    int white = 0, whiteAbove = 0;
    for (int y = 64 + 44; y < 128; y++)
        for (int x = 0; x < c.right; x++)
            white += GetPixel(dc, x, y) == RGB(255, 255, 255);
    // Left of the icon, above the label, the row is plain.
    for (int y = 64; y < 64 + 44; y++)
        for (int x = 0; x < (c.right - SIDEBAR::ICONSIZE) / 2; x++)
            whiteAbove += GetPixel(dc, x, y) == RGB(255, 255, 255);
    EXPECT_GT(white, 5);
    EXPECT_EQ(whiteAbove, 0);

    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
}

// The program's labels fit the bar beside its scroll bar: none runs to the edges (cut), and a
// label on two lines stays inside its row.
TEST(Sidebar, LabelsFitTheBar)
{
    BAR b(300);     // 384 pixels of rows: the scroll bar shows
    STRING labels = OSYS::GetStringFromResource(IDS_SIDEBARITEMS, gLangModule);
    ASSERT_EQ(labels.NumTokens("|"), 6);
    for (int i = 0; i < 6; i++)
        b.Bar->Items[i].Label = labels.Token(i, "|");
    RECT c = b.Bar->GetClientRect();
    ASSERT_LT(c.right, SIDEBAR::WIDTH - 10) << "the scroll bar takes its part";
    HDC screen = GetDC(NULL);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, c.right, 6 * SIDEBAR::ROWHEIGHT);
    ReleaseDC(NULL, screen);
    HGDIOBJ old = SelectObject(dc, bmp);
    // Rows below the client area are painted into the bitmap all the same.
    SendMessageA(b.Bar->Hwnd(), WM_PRINTCLIENT, (WPARAM)dc, PRF_CLIENT);
    for (int i = 0; i < 6; i++) {
        int top = i * SIDEBAR::ROWHEIGHT, edge = 0, spill = 0, label = 0;
        for (int y = top; y < top + SIDEBAR::ROWHEIGHT; y++) {
            for (int x = 0; x < c.right; x++) {
                if (GetPixel(dc, x, y) != RGB(255, 255, 255))
                    continue;
                edge += x < 2 || x >= c.right - 2;
                spill += y < top + 6;       // from the row above
                label += y >= top + 40;
            }
        }
        EXPECT_EQ(edge, 0) << testutil::S(labels.Token(i, "|")) << " is cut at the edges";
        EXPECT_EQ(spill, 0) << "row " << i;
        EXPECT_GT(label, 5) << testutil::S(labels.Token(i, "|"));
    }
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
}

TEST(Sidebar, TableHolds128ItemsAndOnlyHelpShowsHelp)
{
    BAR b;
    for (int i = b.Bar->ItemCount; i < SIDEBAR::MAXITEMS; i++)
        EXPECT_EQ(b.Bar->AddItem(3000 + i, 2030, ""), 1);
    EXPECT_EQ(b.Bar->AddItem(4000, 2030, "one too many"), 0);
    EXPECT_EQ(b.Bar->ItemCount, SIDEBAR::MAXITEMS);
    EXPECT_EQ(b.Info().nMax, SIDEBAR::MAXITEMS * 64 - 1);

    static std::vector<ULONG_PTR> shown;
    shown.clear();
    auto before = WINHELP::pWinHelp;
    WINHELP::pWinHelp = [](HWND, LPCSTR, UINT cmd, ULONG_PTR id) WINAPI -> BOOL {
        if (cmd == HELP_CONTEXT)
            shown.push_back(id);
        return TRUE;
    };
    int helpIds = gHelp.NumHelpIds;
    gHelp.HelpIds[gHelp.NumHelpIds++] = IDH_SIDEBAR;
    HELPINFO info = {};
    info.cbSize = sizeof info;
    for (int code : {SB_LINEDOWN, SB_PAGEDOWN, SB_BOTTOM, SB_TOP, SB_ENDSCROLL})
        b.Scroll(code);
    EXPECT_TRUE(shown.empty()) << "scrolling never opens help";
    SendMessageA(b.Bar->Hwnd(), WM_HELP, 0, (LPARAM)&info);
    EXPECT_EQ(shown, std::vector<ULONG_PTR>{IDH_SIDEBAR});
    gHelp.NumHelpIds = helpIds;
    WINHELP::pWinHelp = before;
}
