// The notification pop-up in this process: its markup codes, its click regions and what a
// click sends to the owner, its place on the work area, translucency, and the colours it paints.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include <vector>
#include "lib/ui/semitooltip.h"
#include "tests/support/testutil.h"

namespace
{
    const COLORREF kText = RGB(0, 0, 0);
    const COLORREF kBack = RGB(255, 192, 0);

    // An owner window that keeps the clicks the pop-up posts to it.
    struct OWNER
    {
        HWND hWnd;
        OWNER()
        {
            hWnd = CreateWindowExA(0, "STATIC", "owner", WS_POPUP, 0, 0, 10, 10, NULL, NULL, NULL, NULL);
        }
        ~OWNER() { DestroyWindow(hWnd); }
        // The clicks posted so far: wParam, lParam.
        std::vector<std::pair<WPARAM, LPARAM>> Clicks()
        {
            std::vector<std::pair<WPARAM, LPARAM>> out;
            MSG m;
            while (PeekMessageA(&m, hWnd, SEMITOOLTIP::WM__POPUPCLICK, SEMITOOLTIP::WM__POPUPCLICK, PM_REMOVE))
                out.push_back({m.wParam, m.lParam});
            return out;
        }
    };

    // A pop-up painted once (its regions are registered in the first paint).
    SEMITOOLTIP* Popup(const char* text, HWND owner, int position = 2, int transparency = 0,
                       LPARAM defaultclick = 4711)
    {
        SEMITOOLTIP* p = new SEMITOOLTIP(text, kText, kBack, NULL, position, 0, owner, defaultclick, transparency);
        UpdateWindow(p->Hwnd());
        return p;
    }

    LPARAM At(int x, int y)
    {
        return MAKELPARAM(x, y);
    }

    LPARAM Centre(const RECT& r)
    {
        return At((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }

    const char* kButtons = "New mail\n\x1b[sb;*=2110]Open\x1b[s]  \x1b[sb;*]A\x1b[s] \x1b[sb;*]B";
}

TEST(SemiTooltip, CodesGiveFontColoursAndButtons)
{
    struct
    {
        const char* segment;
        int hascode;
        const char* code;
        const char* text;
        int font;
        COLORREF fg, bg;
        int command;        // with index 7
    } cases[] = {
        {"plain", 0, "", "plain", SEMITOOLTIP::FONT_NORMAL, kText, kBack, -1},
        {"\x1b[s]small", 1, "s", "small", SEMITOOLTIP::FONT_SMALL, kText, kBack, -1},
        {"\x1b[sb;F=255]red", 1, "sb;F=255", "red", SEMITOOLTIP::FONT_SMALLBOLD, 255, kBack, -1},
        {"\x1b[ns]both", 1, "ns", "both", SEMITOOLTIP::FONT_NORMAL, kText, kBack, -1},
        {"\x1b[b]bold", 1, "b", "bold", SEMITOOLTIP::FONT_BOLD, kText, kBack, -1},
        {"\x1b[F;B=65280]x", 1, "F;B=65280", "x", SEMITOOLTIP::FONT_NORMAL, (COLORREF)-1, 65280, -1},
        {"\x1b[F=12x3]x", 1, "F=12x3", "x", SEMITOOLTIP::FONT_NORMAL, 12, kBack, -1},
        {"\x1b[sb;*=2141]Delete", 1, "sb;*=2141", "Delete", SEMITOOLTIP::FONT_SMALLBOLD, kText, kBack, 2141},
        {"\x1b[*]Next", 1, "*", "Next", SEMITOOLTIP::FONT_NORMAL, kText, kBack, 7},
        {"\x1b[s no close", 0, "", "\x1b[s no close", SEMITOOLTIP::FONT_NORMAL, kText, kBack, -1},
        {"\x1b[]", 1, "", "", SEMITOOLTIP::FONT_NORMAL, kText, kBack, -1},
    };
    for (const auto& c : cases) {
        STRING code, text;
        EXPECT_EQ(SEMITOOLTIP::SplitCode(STRING(c.segment), code, text), c.hascode) << c.segment;
        EXPECT_STREQ(code, c.code) << c.segment;
        EXPECT_STREQ(text, c.text) << c.segment;
        EXPECT_EQ(SEMITOOLTIP::FontOf(code), c.font) << c.segment;
        COLORREF fg, bg;
        SEMITOOLTIP::GetColors(code, kText, kBack, fg, bg);
        EXPECT_EQ(fg, c.fg) << c.segment;
        EXPECT_EQ(bg, c.bg) << c.segment;
        EXPECT_EQ(SEMITOOLTIP::ButtonCommand(code, 7), c.command) << c.segment;
    }
}

TEST(SemiTooltip, ClicksSendTheButtonsCommandOrTheDefault)
{
    OWNER owner;
    SEMITOOLTIP* p = Popup(kButtons, owner.hWnd);
    ASSERT_EQ(p->RegionCount, 3);
    // A bare "*" answers the number of regions registered before it.
    EXPECT_EQ(p->Regions[0].Command, 2110);
    EXPECT_EQ(p->Regions[1].Command, 1);
    EXPECT_EQ(p->Regions[2].Command, 2);
    EXPECT_LT(p->Regions[0].Rect.right, p->Regions[1].Rect.left);

    // A right click anywhere: the default value, and the pop-up stays.
    SendMessageA(p->Hwnd(), WM_RBUTTONDOWN, 0, Centre(p->Regions[0].Rect));
    EXPECT_TRUE(IsWindowVisible(p->Hwnd()));
    // A left click beside the buttons: the default value.
    SendMessageA(p->Hwnd(), WM_LBUTTONDOWN, 0, At(1, 1));
    auto clicks = owner.Clicks();
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[0], std::make_pair((WPARAM)1, (LPARAM)4711));
    EXPECT_EQ(clicks[1], std::make_pair((WPARAM)0, (LPARAM)4711));
    EXPECT_FALSE(IsWindowVisible(p->Hwnd())) << "a left click hides it";
    delete p;

    // Left clicks on each button, corners included (regions are inclusive).
    for (int i = 0; i < 3; i++) {
        p = Popup(kButtons, owner.hWnd);
        ASSERT_EQ(p->RegionCount, 3);
        RECT r = p->Regions[i].Rect;
        LPARAM where = i == 0 ? At(r.left, r.top) : i == 1 ? At(r.right, r.bottom) : Centre(r);
        SendMessageA(p->Hwnd(), WM_LBUTTONDOWN, 0, where);
        clicks = owner.Clicks();
        ASSERT_EQ(clicks.size(), 1u) << i;
        EXPECT_EQ(clicks[0].first, 0u);
        EXPECT_EQ(clicks[0].second, (LPARAM)p->Regions[i].Command) << i;
        EXPECT_FALSE(IsWindowVisible(p->Hwnd()));
        delete p;
    }
}

TEST(SemiTooltip, RegistersAtMost32RegionsOnce)
{
    OWNER owner;
    std::string text = "Many";
    for (int line = 0; line < 8; line++) {
        text += "\n";
        for (int b = 0; b < 5; b++)
            text += "\x1b[s;*]b";
    }
    SEMITOOLTIP* p = Popup(text.c_str(), owner.hWnd);
    EXPECT_EQ(p->RegionCount, SEMITOOLTIP::MAXREGIONS);
    EXPECT_EQ(p->Regions[31].Command, 31);
    // Later paints register nothing more.
    InvalidateRect(p->Hwnd(), NULL, TRUE);
    UpdateWindow(p->Hwnd());
    EXPECT_EQ(p->RegionCount, SEMITOOLTIP::MAXREGIONS);
    // A click on the 33rd button, which has no region, gives the default value.
    SendMessageA(p->Hwnd(), WM_LBUTTONDOWN, 0, At(p->Regions[31].Rect.left, p->Regions[31].Rect.bottom + 4));
    auto clicks = owner.Clicks();
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].second, 4711);
    delete p;
}

TEST(SemiTooltip, PlacedByPositionOnTheWorkArea)
{
    OWNER owner;
    RECT work;
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
    for (int position : {1, 2, 3, 4, 5, 0, 7}) {
        SEMITOOLTIP* p = Popup("Two\nlines", owner.hWnd, position);
        RECT r;
        GetWindowRect(p->Hwnd(), &r);
        int w = r.right - r.left, h = r.bottom - r.top;
        EXPECT_EQ(w, p->TextWidth + 2 * p->MarginX);
        EXPECT_EQ(h, p->TextHeight + 2 * p->MarginY);
        POINT expected;
        switch (position) {
        case 1: expected = {0, 0}; break;
        case 3: expected = {0, work.bottom - h}; break;
        case 4: expected = {work.right - w, work.bottom - h}; break;
        case 5: expected = {(work.right - w) / 2, (work.bottom - h) / 2}; break;
        default: expected = {work.right - w, 0}; break;
        }
        EXPECT_EQ(r.left, expected.x) << position;
        EXPECT_EQ(r.top, expected.y) << position;
        EXPECT_TRUE(IsWindowVisible(p->Hwnd()));
        EXPECT_TRUE(GetWindowLongA(p->Hwnd(), GWL_EXSTYLE) & WS_EX_TOPMOST);
        EXPECT_TRUE(GetWindowLongA(p->Hwnd(), GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
        EXPECT_NE(GetForegroundWindow(), p->Hwnd()) << "it never takes the focus";
        delete p;
    }
}

TEST(SemiTooltip, TranslucencyByTheLowByte)
{
    OWNER owner;
    struct { int transparency; int layered; BYTE alpha; } cases[] = {{0, 0, 0}, {64, 1, 191}, {0x140, 1, 191}, {255, 1, 0}};
    for (const auto& c : cases) {
        SEMITOOLTIP* p = Popup("x", owner.hWnd, 2, c.transparency);
        int layered = (GetWindowLongA(p->Hwnd(), GWL_EXSTYLE) & WS_EX_LAYERED) != 0;
        EXPECT_EQ(layered, c.layered) << c.transparency;
        if (layered) {
            BYTE alpha = 0;
            DWORD flags = 0;
            ASSERT_TRUE(GetLayeredWindowAttributes(p->Hwnd(), NULL, &alpha, &flags));
            EXPECT_EQ(alpha, c.alpha) << c.transparency;
            EXPECT_EQ(flags, (DWORD)LWA_ALPHA);
        }
        delete p;
    }
}

TEST(SemiTooltip, PaintsSegmentColoursAndButtonFrames)
{
    OWNER owner;
    // A green segment, then one back on the default background, and a button.
    SEMITOOLTIP* p = Popup("Head\n\x1b[B=65280]WWWWWW\x1b[]WWWWWW\n\x1b[*=5]Button", owner.hWnd);
    ASSERT_EQ(p->RegionCount, 1);
    HDC dc = GetDC(p->Hwnd());
    RECT button = p->Regions[0].Rect;
    // The button's frame is drawn in the text colour, its inside in the background colour.
    EXPECT_EQ(GetPixel(dc, button.left, (button.top + button.bottom) / 2), kText);
    EXPECT_EQ(GetPixel(dc, button.left + 2, button.top + 2), kBack);
    // Scan the second line for the green fill and for the default background after it.
    int y = (button.top - 2) - 3, green = 0, backAfterGreen = 0;
    for (int x = 0; x < p->TextWidth + 2 * p->MarginX; x++) {
        COLORREF c = GetPixel(dc, x, y);
        if (c == RGB(0, 255, 0))
            green++;
        else if (green && c == kBack)
            backAfterGreen++;
    }
    ReleaseDC(p->Hwnd(), dc);
    EXPECT_GT(green, 5);
    EXPECT_GT(backAfterGreen, 5);

    // Hovering the button draws a second frame inside it.
    SendMessageA(p->Hwnd(), WM_MOUSEMOVE, 0, Centre(button));
    dc = GetDC(p->Hwnd());
    EXPECT_EQ(GetPixel(dc, button.left + 1, (button.top + button.bottom) / 2), kText);
    ReleaseDC(p->Hwnd(), dc);
    delete p;
}

TEST(SemiTooltip, OneLineIsDrawnAsItStandsAndCentred)
{
    OWNER owner;
    // Without LF there is no markup: the codes are text, and no button is registered.
    SEMITOOLTIP* p = Popup("\x1b[*=9]plain", owner.hWnd);
    EXPECT_EQ(p->RegionCount, 0);
    RECT client;
    GetClientRect(p->Hwnd(), &client);
    SendMessageA(p->Hwnd(), WM_LBUTTONDOWN, 0, Centre(client));
    auto clicks = owner.Clicks();
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].second, 4711);
    delete p;

    // SO and SI stand for the normal and the small code; a blink swaps the colours.
    SEMITOOLTIP* b = new SEMITOOLTIP("a\n\x0e" "big\x0fsmall", kText, kBack, NULL, 2, 1, owner.hWnd, 0, 0);
    EXPECT_STREQ(b->Text, "a\n\x1b[n]big\x1b[s]small");
    UpdateWindow(b->Hwnd());
    HDC dc = GetDC(b->Hwnd());
    EXPECT_EQ(GetPixel(dc, 1, 1), kBack);
    ReleaseDC(b->Hwnd(), dc);
    SendMessageA(b->Hwnd(), WM_TIMER, SEMITOOLTIP::BLINKTIMER, 0);
    UpdateWindow(b->Hwnd());
    dc = GetDC(b->Hwnd());
    EXPECT_EQ(GetPixel(dc, 1, 1), kText) << "odd ticks swap the colours";
    ReleaseDC(b->Hwnd(), dc);
    delete b;
}
