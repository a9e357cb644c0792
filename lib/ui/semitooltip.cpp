// SEMITOOLTIP: layout, paint, placement and clicks of the notification pop-up.
#include "lib/ui/semitooltip.h"
#include <stdlib.h>
#include <string.h>
#include <vector>
#include "lib/core/harvo.h"

namespace
{
    const char kEsc = 27;
    const char* kClass = "HarvoSemiTooltip";

    // The number after key in code (atoi), -1 when key is followed by no "=", absent: 0 with
    // found cleared.
    long NumberAfter(const STRING& code, char key, int& found)
    {
        // A key at the very end of the code is still followed by the closing NUL, so reading one
        // byte past it is in range. "F=255" gives 255, "F" alone gives -1, and a code without F
        // gives 0 with found cleared, which lets GetColors tell a missing colour from colour 0.
        int at = code.IndexOfByte(key);
        found = at >= 0;
        if (!found)
            return 0;
        const char* p = (const char*)code + at + 1;
        if (*p != '=')
            return -1;
        return atol(p + 1);
    }

    STRING Piece(const char* from, int len)
    {
        return len > 0 ? STRING(from, len) : STRING("");
    }

    int Inside(const RECT& r, int x, int y)
    {
        return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
    }

    // The lines of a text, split at LF (a final LF ends an empty last line).
    std::vector<STRING> Lines(const STRING& text)
    {
        std::vector<STRING> out;
        const char* p = text.NotNull() ? (const char*)text : "";
        int n = text.Length();
        // With a <= n the loop runs once even for an empty or null text, so the result has at
        // least one line. "a\nb" (n = 3) gives "a" at 0 and "b" at 2, then a is 4 and the loop
        // ends.
        for (int a = 0; a <= n;) {
            int b = a;
            while (b < n && p[b] != '\n')
                b++;
            out.push_back(Piece(p + a, b - a));
            a = b + 1;
        }
        return out;
    }

    // The text with SO and SI written out as their segment codes.
    STRING ExpandShortcuts(const char* text)
    {
        STRING out("");
        // After this pass the text holds only the ESC form, so SplitCode and DrawLine need to know
        // just one way of starting a segment. A null text becomes an empty one.
        for (const char* p = text ? text : ""; *p; p++) {
            if (*p == 14)
                out += "\x1b[n]";
            else if (*p == 15)
                out += "\x1b[s]";
            else
                out.AppendBytes(p, 1);
        }
        return out;
    }
}

// Prepares everything the first paint needs before the window is shown: fonts first, since the
// margins and text size are measured with them, then the size, the place on the screen, and last
// the blink timer. The window is created with size 0 and gets its real size only from
// SetWindowPos.
SEMITOOLTIP::SEMITOOLTIP(const char* text, COLORREF textcolour, COLORREF backcolour,
                         const LOGFONTA* font, int position, int blink, HWND owner,
                         LPARAM defaultclick, int transparency)
    : WINDOW(WS_POPUP | WS_BORDER, "", 0, 0, 0, 0, NULL, 0, kClass),
      TextWidth(0), TextHeight(0), TextColour(textcolour), BackColour(backcolour),
      Position(position), MarginX(0), MarginY(0), Tick(0), Transparency(transparency),
      MouseX(-1), MouseY(-1), Pressed(0), DefaultClick(defaultclick), Owner(owner),
      RegionCount(0), Closing(0)
{
    memset(Regions, 0, sizeof Regions);
    memset(Fonts, 0, sizeof Fonts);
    // Without a window there is nothing to measure or show. The fonts have just been zeroed, so
    // the destructor finds nothing to delete.
    if (!hWnd)
        return;
    if (transparency)
        SetTranslucency(255 - (transparency & 0xFF), -1);
    Text = ExpandShortcuts(text);
    AddExStyle(WS_EX_TOOLWINDOW);

    LOGFONTA lf;
    if (font)
        lf = *font;
    else if (!SystemParametersInfoA(SPI_GETICONTITLELOGFONT, sizeof lf, &lf, 0))
        GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
    Fonts[FONT_NORMAL] = CreateFontIndirectA(&lf);
    LOGFONTA bold = lf;
    bold.lfWeight = FW_BOLD;
    Fonts[FONT_BOLD] = CreateFontIndirectA(&bold);
    LOGFONTA small = lf;
    // The product is cut toward zero and keeps its sign, which matters because a negative height
    // means character height and a positive one cell height: -12 gives -108 / 10 = -10. Width 0
    // lets GDI pick the width that suits the new height.
    small.lfHeight = lf.lfHeight * 9 / 10;
    small.lfWidth = 0;
    Fonts[FONT_SMALL] = CreateFontIndirectA(&small);
    small.lfWeight = FW_BOLD;
    Fonts[FONT_SMALLBOLD] = CreateFontIndirectA(&small);

    HDC dc = GetDC(hWnd);
    if (!dc) {
        Assert(0, "FALSE", "semitooltip", 172, "", 0);
        return;
    }
    // The margins come from the normal font, so it must be selected before the "o" is measured:
    // one "o" at the left and right, a third of its height above and below.
    SelectFont(dc, FONT_NORMAL);
    SIZE o = {0, 0};
    int rc = GetTextExtentPoint32A(dc, "o", 1, &o);
    Assert(rc, "rc", "semitooltip", 121, "", 0);
    MarginX = o.cx;
    MarginY = o.cy / 3;
    Measure(dc);
    ReleaseDC(hWnd, dc);

    // With a text of 100 x 32 and an "o" of 7 x 15 the margins are 7 and 5, and the window becomes
    // 114 x 42.
    int width = TextWidth + 2 * MarginX, height = TextHeight + 2 * MarginY;
    // The whole screen stands in when the work area can't be read.
    RECT work = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    int r = work.right, b = work.bottom, x, y;
    switch (position) {
    case 1: x = 0; y = 0; break;
    case 3: x = 0; y = b - height; break;
    case 4: x = r - width; y = b - height; break;
    case 5: x = (r - width) / 2; y = (b - height) / 2; break;
    default: x = r - width; y = 0; break;
    }
    // SWP_NOACTIVATE here and SW_SHOWNOACTIVATE below are both needed: either call could otherwise
    // activate the pop-up and take the focus from the window in use.
    SetWindowPos(hWnd, HWND_TOPMOST, x, y, width, height, SWP_NOACTIVATE);
    ShowWindow(hWnd, SW_SHOWNOACTIVATE);
    if (blink)
        SetTimer(BLINKTIMER, BLINKMS);
}

SEMITOOLTIP::~SEMITOOLTIP()
{
    // Set before the window goes, so that a mouse move arriving during Destroy no longer starts a
    // repaint. The fonts are deleted only after that, when no paint can select them any more.
    Closing = 1;
    Destroy();
    for (HFONT& f : Fonts) {
        if (f)
            DeleteObject(f);
        f = NULL;
    }
    Text.Free();
}

int SEMITOOLTIP::SplitCode(const STRING& segment, STRING& code, STRING& text)
{
    const char* s = segment.NotNull() ? (const char*)segment : "";
    int len = segment.Length();
    // "ESC[b,F=255]Hi" gives the code "b,F=255" and the text "Hi". The search for "]" is bounded
    // by the segment, and when there is none the whole segment, ESC included, is returned as text
    // with an empty code.
    if (len >= 2 && s[0] == kEsc && s[1] == '[') {
        const char* close = (const char*)memchr(s + 2, ']', len - 2);
        if (close) {
            code = Piece(s + 2, (int)(close - s - 2));
            text = Piece(close + 1, (int)(s + len - close - 1));
            return 1;
        }
    }
    code = "";
    text = Piece(s, len);
    return 0;
}

int SEMITOOLTIP::FontOf(const STRING& code)
{
    // The letters are looked for anywhere in the code, so their order and separators don't matter:
    // "sb" and "b,s" both give the small bold font, while "snb" gives the normal bold one.
    int small = code.IndexOfByte('s') >= 0 && code.IndexOfByte('n') < 0;
    int bold = code.IndexOfByte('b') >= 0;
    if (small)
        return bold ? FONT_SMALLBOLD : FONT_SMALL;
    return bold ? FONT_BOLD : FONT_NORMAL;
}

void SEMITOOLTIP::GetColors(const STRING& code, COLORREF deftext, COLORREF defback,
                            COLORREF& text, COLORREF& back)
{
    int found = 0;
    // Colours are decimal COLORREF values with red in the lowest byte: F=255 is pure red, F=65280
    // pure green. Capital B is the background, small b the bold flag in FontOf.
    long value = NumberAfter(code, 'F', found);
    text = found ? (COLORREF)value : deftext;
    value = NumberAfter(code, 'B', found);
    back = found ? (COLORREF)value : defback;
}

int SEMITOOLTIP::ButtonCommand(const STRING& code, int index)
{
    // DrawLine takes a result of 0 or more as a button, so "*=7" gives 7, "*" as the third button
    // gives index 2, and a negative number after "*=" makes the segment plain text.
    int at = code.IndexOfByte('*');
    if (at < 0)
        return -1;
    const char* p = (const char*)code + at + 1;
    return *p == '=' ? atoi(p + 1) : index;
}

void SEMITOOLTIP::SelectFont(HDC dc, int font)
{
    // A font that could not be made keeps the one selected last.
    if (Fonts[font])
        SelectObject(dc, Fonts[font]);
}

// Measuring and painting share this one routine, so the window size and the painted layout come
// from the same arithmetic. It cuts the line into segments, works out font, colours and size for
// each, draws unless it only measures, and moves x on by the segment's width. The line's size goes
// back through width and height.
void SEMITOOLTIP::DrawLine(HDC dc, const STRING& line, int x, int y, int pass, int registering,
                           int& buttons, int& width, int& height)
{
    width = 0;
    height = 0;
    const char* s = line.NotNull() ? (const char*)line : "";
    int len = line.Length();
    for (int start = 0; start < len;) {
        // A segment runs up to the next ESC; each ESC stays at the start of its segment.
        int end = start + 1;
        // The search starts one byte after start, so the ESC that opens this segment doesn't end
        // it and each round uses up at least one byte.
        while (end < len && s[end] != kEsc)
            end++;
        STRING segment = Piece(s + start, end - start);
        start = end;

        STRING code, text;
        SplitCode(segment, code, text);
        SelectFont(dc, FontOf(code));
        SIZE size = {0, 0};
        // A segment with a code but no text takes the size of one blank, so an empty coloured
        // segment or button still has an area to show.
        if (text.Length() > 0)
            GetTextExtentPoint32A(dc, text, text.Length(), &size);
        else if (segment.Length() > 0)
            GetTextExtentPoint32A(dc, " ", 1, &size);
        int cx = size.cx, cy = size.cy;
        COLORREF fg, bg;
        GetColors(code, TextColour, BackColour, fg, bg);
        // Odd ticks swap the two colours per segment, after the code's own colours are known, so
        // coloured segments and buttons blink too.
        if (Tick & 1) {
            COLORREF t = fg;
            fg = bg;
            bg = t;
        }
        int command = ButtonCommand(code, buttons);
        int extraw = 0, extrah = 0;
        if (command >= 0) {
            // A button is wider than its label by the text height and taller by three quarters of
            // it. With text 40 x 16 it measures 56 x 28, and the label starts 8 to the right and 6
            // down, which centres it.
            extraw = cy;
            extrah = cy * 3 / 4;
            buttons++;
        }
        width += cx + extraw;
        // The tallest segment sets the line's height.
        if (cy + extrah > height)
            height = cy + extrah;

        // The size above is worked out in every pass; only drawing and registering are skipped
        // while measuring.
        if (pass != PASS_MEASURE && y != -1) {
            WINDOWDC wdc(hWnd, dc);
            COLORREF labelcolour = fg;
            if (command >= 0) {
                RECT r = {x, y, x + cx + cy, y + cy + cy * 3 / 4};
                wdc.DrawFrame(r, fg, bg);
                RECT hit = {r.left, r.top, r.right, r.bottom};
                // The second frame, one pixel inside the first, marks the button under the mouse,
                // and a press swaps its colours together with the label's.
                if (Inside(hit, MouseX, MouseY)) {
                    RECT in = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
                    if (Pressed) {
                        wdc.DrawFrame(in, bg, fg);
                        labelcolour = bg;
                    } else {
                        wdc.DrawFrame(in, fg, bg);
                    }
                }
                if (registering) {
                    // A button past the table's end is still drawn but can't be hit, so a left
                    // click on it sends the default value.
                    if (RegionCount < MAXREGIONS) {
                        Regions[RegionCount].Rect = hit;
                        Regions[RegionCount].Command = command;
                        RegionCount++;
                    } else {
                        logit("SEMITOOLTIP: button %d has no click region left\n", command);
                    }
                }
            } else if (pass != PASS_HOVER) {
                // Hover passes leave plain backgrounds alone and write the text over itself; only
                // the buttons change their look with the mouse.
                RECT r = {x, y, x + cx, y + cy};
                wdc.FillRect(r, bg);
            }
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, labelcolour);
            if (text.Length() > 0)
                TextOutA(dc, x + extraw / 2, y + extrah / 2, text, text.Length());
        }
        x += cx + extraw;
    }
    // One extra pixel separates the lines. An empty line never enters the loop and so comes out 1
    // high.
    height += 1;
}

void SEMITOOLTIP::Measure(HDC dc)
{
    TextWidth = 0;
    TextHeight = 0;
    // Without LF the markup isn't interpreted at all, so the raw text is measured in the normal
    // font, just as Paint draws it.
    if (Text.IndexOfByte('\n') < 0) {
        SelectFont(dc, FONT_NORMAL);
        SIZE size = {0, 0};
        if (Text.Length() > 0)
            GetTextExtentPoint32A(dc, Text, Text.Length(), &size);
        TextWidth = size.cx;
        TextHeight = size.cy;
        return;
    }
    // One counter runs through all lines, so the index sent by a bare "*" goes on from line to
    // line.
    int buttons = 0;
    for (const STRING& line : Lines(Text)) {
        int w = 0, h = 0;
        DrawLine(dc, line, 0, -1, PASS_MEASURE, 0, buttons, w, h);
        if (w > TextWidth)
            TextWidth = w;
        // The width is that of the widest line, the height the sum of all lines.
        TextHeight += h;
    }
}

void SEMITOOLTIP::Paint(HDC dc, int pass)
{
    SelectFont(dc, FONT_NORMAL);
    COLORREF fg = TextColour, bg = BackColour;
    if (Tick & 1) {
        fg = BackColour;
        bg = TextColour;
    }
    RECT client = GetClientRect();
    if (pass == PASS_FULL) {
        WINDOWDC wdc(hWnd, dc);
        wdc.FillRect(client, bg);
    }
    if (Text.IndexOfByte('\n') >= 0) {
        // Click regions are entered by the first full paint that meets buttons. Later paints find
        // RegionCount above 0 and add no duplicates.
        int registering = pass == PASS_FULL && RegionCount == 0;
        int buttons = 0, y = MarginY - 2;
        for (const STRING& line : Lines(Text)) {
            int w = 0, h = 0;
            DrawLine(dc, line, MarginX, y, pass, registering, buttons, w, h);
            y += h;
        }
        return;
    }
    Assert(Text.NotNull(), "this->Text.NotNull()", "semitooltip", 356, "", 0);
    if (Text.Length() == 0)
        return;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, fg);
    TextOutA(dc, (client.right - TextWidth) / 2, (client.bottom - TextHeight) / 2, Text,
             Text.Length());
}

void SEMITOOLTIP::Repaint(int pass)
{
    HDC dc = GetDC(hWnd);
    if (!dc)
        return;
    Paint(dc, pass);
    ReleaseDC(hWnd, dc);
}

int SEMITOOLTIP::HitRegion(int x, int y) const
{
    // Regions include their edges, so neighbouring buttons share one column of pixels; the one
    // registered first wins there.
    for (int i = 0; i < RegionCount; i++)
        if (Inside(Regions[i].Rect, x, y))
            return i;
    return -1;
}

LRESULT SEMITOOLTIP::WinProc(UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hWnd, &ps);
        if (dc)
            Paint(dc, PASS_FULL);
        // EndPaint is called whether or not there was a DC to paint on.
        EndPaint(hWnd, &ps);
        return 0;
    }
    case WM_TIMER:
        Tick++;
        // No erase is asked for, since the full paint fills the client area itself; erasing first
        // would flicker at every blink.
        InvalidateRect(hWnd, NULL, FALSE);
        return 0;
    case WM_MOUSEACTIVATE:
        // The click is still delivered, but the pop-up isn't activated by it.
        return MA_NOACTIVATE;
    case WM_MOUSEMOVE: {
        int x = (short)LOWORD(lp), y = (short)HIWORD(lp);
        // Windows also sends mouse moves when the pointer stands still, so unchanged coordinates
        // are ignored.
        if ((x != MouseX || y != MouseY) && !Closing) {
            MouseX = x;
            MouseY = y;
            Repaint(PASS_HOVER);
        }
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: {
        MouseX = (short)LOWORD(lp);
        MouseY = (short)HIWORD(lp);
        Pressed = 1;
        LPARAM value = DefaultClick;
        int left = msg == WM_LBUTTONDOWN;
        if (left) {
            int hit = HitRegion(MouseX, MouseY);
            if (hit >= 0) {
                value = Regions[hit].Command;
                // The pressed look is drawn at once and held for 100 ms, because the pop-up is
                // hidden right after and would otherwise never show it.
                Repaint(PASS_HOVER);
                Sleep(100);
            }
        }
        // Posted, so the pop-up doesn't wait for the owner to deal with the click.
        PostMessageA(Owner, WM__POPUPCLICK, left ? 0 : 1, value);
        if (left)
            Hide();
        return 0;
    }
    default:
        return WINDOW::WinProc(msg, wp, lp);
    }
}
