// WINPRINT on device contexts the test hands in: the run's cups-pdf printer (600 by 300 dpi)
// for the margins and the font, a memory DC for the walk through the text (tabs, backspace,
// returns and line feeds in both modes, dropped control characters, page breaks).
#include <gtest/gtest.h>
#include <windows.h>
#include <winspool.h>
#include <string>
#include <vector>
#include "setup/winprint.h"
#include "tests/support/testutil.h"

namespace
{
    // A printer DC of the run's queue at x by y dpi, NULL when there is none.
    HDC PrinterDC(const std::string& printer, int x, int y)
    {
        HANDLE h = NULL;
        if (!OpenPrinterA((LPSTR)printer.c_str(), &h, NULL))
            return NULL;
        LONG size = DocumentPropertiesA(NULL, h, (LPSTR)printer.c_str(), NULL, NULL, 0);
        std::vector<char> buffer(size > 0 ? size : sizeof(DEVMODEA));
        DEVMODEA* dm = (DEVMODEA*)buffer.data();
        HDC dc = NULL;
        if (size > 0 && DocumentPropertiesA(NULL, h, (LPSTR)printer.c_str(), dm, NULL, DM_OUT_BUFFER) == IDOK) {
            dm->dmFields |= DM_PRINTQUALITY | DM_YRESOLUTION;
            dm->dmPrintQuality = (short)x;
            dm->dmYResolution = (short)y;
            dc = CreateDCA(NULL, printer.c_str(), NULL, dm);
        }
        ClosePrinter(h);
        return dc;
    }

    std::string Shown(const char* text)
    {
        std::string out;
        for (const char* p = text; *p; p++) {
            char hex[8];
            wsprintfA(hex, "\\x%02x", (unsigned char)*p);
            out += (unsigned char)*p < ' ' ? hex : std::string(1, *p);
        }
        return out;
    }

    // A WINPRINT on a memory DC with its first page begun at (100, 200).
    struct MEMPRINT
    {
        WINPRINT P;
        explicit MEMPRINT(int bottom = 5000, int mode = 0)
        {
            P.hDC = CreateCompatibleDC(NULL);
            P.Left = 100;
            P.Top = 200;
            P.Right = 4000;
            P.Bottom = bottom;
            P.SetFont("Courier New", 12, 0, 0);
            P.NewDocument = 1;
            P.LineFeedMode = mode;
            P.NewPage();
        }
        // The position in cells from the top left margin.
        std::string Cells() const
        {
            return std::to_string((P.X - P.Left) / P.CellWidth) + "," + std::to_string((P.Y - P.Top) / P.CellHeight);
        }
    };
}

TEST(WinPrint, MarginsAndFontFollowEachDirectionsResolution)
{
    NEED_PEER("VL_PRINTER");
    WINPRINT p;
    p.hDC = PrinterDC(testutil::Env("VL_PRINTER"), 600, 300);
    ASSERT_TRUE(p.hDC != NULL);
    ASSERT_EQ(GetDeviceCaps(p.hDC, LOGPIXELSX), 600);
    ASSERT_EQ(GetDeviceCaps(p.hDC, LOGPIXELSY), 300);
    p.SetMargins(25, 25, 15, 20);
    EXPECT_EQ(p.Left, 590);         // 25 mm at 600 dpi
    EXPECT_EQ(p.Top, 295);          // 25 mm at 300 dpi
    EXPECT_EQ(p.Right, GetDeviceCaps(p.hDC, HORZRES) - 354);
    EXPECT_EQ(p.Bottom, GetDeviceCaps(p.hDC, VERTRES) - 236);
    p.SetFont("Courier New", 12, 0, 0);
    LOGFONTA lf;
    ASSERT_EQ(GetObjectA(p.hFont, sizeof lf, &lf), (int)sizeof lf);
    EXPECT_EQ(lf.lfHeight, 50);     // 12 points at 300 dpi
    EXPECT_EQ(lf.lfWeight, FW_NORMAL);
    EXPECT_EQ(lf.lfPitchAndFamily, FIXED_PITCH | FF_MODERN);
    HFONT first = p.hFont;
    p.SetFont("Courier New", 10, 1, 1);
    EXPECT_NE(p.hFont, first);
    ASSERT_EQ(GetObjectA(p.hFont, sizeof lf, &lf), (int)sizeof lf);
    EXPECT_EQ(lf.lfWeight, FW_BOLD);
    EXPECT_EQ(lf.lfItalic, 1);
}

TEST(WinPrint, TabsReturnsAndLineFeeds)
{
    struct { const char* text; int mode; const char* cells; } cases[] = {
        { "\t", 0, "8,0" },             // from the margin: eight cells
        { "a\t", 0, "8,0" },
        { "\t\t", 0, "16,0" },
        { "12345678\t", 0, "16,0" },    // on a stop: the next one
        { "\ta\t", 0, "16,0" },         // one cell past a stop: the next one
        { "ab\b", 0, "1,0" },
        { "\b", 0, "0,0" },             // never left of the margin
        { "abc\r", 0, "0,0" },
        { "abc\r\n", 0, "0,1" },        // one return and one line feed
        { "abc\n", 0, "0,1" },
        { "abc\n", 1, "3,1" },          // mode 1: a line feed only moves down
        { "abc\r\n", 1, "0,1" },
        { "a\x01\x1b" "b", 0, "2,0" },  // other control characters are dropped
    };
    for (auto& c : cases) {
        MEMPRINT m(5000, c.mode);
        ASSERT_GT(m.P.CellWidth, 0);
        ASSERT_GT(m.P.CellHeight, 0);
        m.P.Print(c.text);
        EXPECT_EQ(m.Cells(), c.cells) << Shown(c.text) << " mode " << c.mode;
    }
    MEMPRINT m;
    m.P.Print("abc\tdef", 3);        // a length stops the text
    EXPECT_EQ(m.Cells(), "3,0");
}

TEST(WinPrint, PageBreaksAtTheBottomAndOnFormFeed)
{
    MEMPRINT probe;
    int ch = probe.P.CellHeight;
    ASSERT_GT(ch, 0);
    // Three lines fit: the third line feed reaches the bottom and a new page begins at the top.
    MEMPRINT m(200 + 3 * ch);
    m.P.Print("one\r\ntwo\r\nthree\r\n");
    EXPECT_EQ(m.Cells(), "0,0");
    m.P.Print("four\r\nfi");
    EXPECT_EQ(m.Cells(), "2,1");
    m.P.Print("\f");
    EXPECT_EQ(m.Cells(), "0,0");
}

// A line longer than the printable width (here ten cells) goes on at the next line: at the
// last blank that fits, the blanks at the break left out; a word alone longer than a line is
// broken at the edge; a word that does not fit after a tab starts the next line.
TEST(WinPrint, LongLinesWrapAtThePrintableWidth)
{
    struct { const char* text; const char* cells; } cases[] = {
        { "0123456789", "10,0" },               // exactly the width: no break
        { "aaaa bbbb cccc", "4,1" },
        { "aaaa      bbbb", "4,1" },
        { "aaaa bbbbbb c", "8,1" },             // the word that does not fit goes on
        { "0123456789abc", "3,1" },
        { "0123456789012345678901", "2,2" },
        { "\tabcdefgh", "8,1" },
        { "aaaa bbbb cccc\r\ndd", "2,2" },
    };
    for (auto& c : cases) {
        MEMPRINT m;
        ASSERT_GT(m.P.CellWidth, 0);
        m.P.Right = m.P.Left + 10 * m.P.CellWidth;
        m.P.Print(c.text);
        EXPECT_EQ(m.Cells(), c.cells) << Shown(c.text);
    }
}
