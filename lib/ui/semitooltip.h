// SEMITOOLTIP: the notification pop-up. A topmost tool window with a thin border that sizes
// itself to its text and sits in a corner or the centre of the work area, optionally
// translucent. It never takes the focus. The text is markup: LF breaks lines, ESC starts a
// segment, and a segment "ESC[code]text" takes its font, colours and button from its code:
//   n normal size (the default), s small size (n wins), b bold,
//   F=<colour> text colour, B=<colour> background ("F"/"B" without "=" give -1),
//   * a button: "*=<command>" sends that number, "*" alone its own index.
// SO (14) stands for "ESC[n]" and SI (15) for "ESC[s]". A text without LF is drawn as it
// stands, centred. A click posts WM__POPUPCLICK to the owner: wParam 0 for the left button
// (lParam the command of the button hit, else the default click value; the pop-up hides),
// 1 for the right button (lParam the default click value; the pop-up stays).
#pragma once
#include <windows.h>
#include "lib/core/strings.h"
#include "lib/ui/windows.h"

class SEMITOOLTIP : public WINDOW
{
public:
    enum
    {
        WM__POPUPCLICK = WM_USER + 32,
        MAXREGIONS = 32,            // buttons past these get no click region
        BLINKTIMER = 1,
        BLINKMS = 333,
    };
    enum { FONT_NORMAL, FONT_BOLD, FONT_SMALL, FONT_SMALLBOLD, FONTCOUNT };
    struct REGION
    {
        RECT Rect;                  // inclusive on all four sides
        int Command;
    };

    // font NULL: the system's icon-title font. Position 1 top left, 2 top right, 3 bottom
    // left, 4 bottom right, 5 centre, anything else top right. Blink swaps the colours every
    // 333 ms. Transparency 0 is opaque, else the opacity is 255 - (transparency & 0xFF).
    SEMITOOLTIP(const char* text, COLORREF textcolour, COLORREF backcolour, const LOGFONTA* font,
                int position, int blink, HWND owner, LPARAM defaultclick, int transparency);
    ~SEMITOOLTIP() override;
    LRESULT WinProc(UINT msg, WPARAM wp, LPARAM lp) override;

    // The parts of one segment: 1 with a code ("ESC[" ... "]"), 0 when all of it is text.
    static int SplitCode(const STRING& segment, STRING& code, STRING& text);
    // FONT_* of a code; a code without "n" or "s" is normal.
    static int FontOf(const STRING& code);
    // The segment's colours: "F=", "B=" or the defaults given.
    static void GetColors(const STRING& code, COLORREF deftext, COLORREF defback, COLORREF& text,
                          COLORREF& back);
    // The command of a button code ("*=n": n, "*": index), -1 when the code is no button.
    static int ButtonCommand(const STRING& code, int index);

    STRING Text;
    int TextWidth, TextHeight;
    COLORREF TextColour, BackColour;
    int Position;
    int MarginX, MarginY;
    int Tick;
    int Transparency;
    int MouseX, MouseY;
    int Pressed;
    LPARAM DefaultClick;
    HFONT Fonts[FONTCOUNT];
    HWND Owner;
    REGION Regions[MAXREGIONS];
    int RegionCount;
    int Closing;

private:
    enum { PASS_MEASURE, PASS_FULL, PASS_HOVER };
    void SelectFont(HDC dc, int font);
    void Measure(HDC dc);
    void Paint(HDC dc, int pass);
    // Lays one line out at x, y (measuring only when pass is PASS_MEASURE); buttons counts the
    // buttons laid out so far in this pass.
    void DrawLine(HDC dc, const STRING& line, int x, int y, int pass, int registering,
                  int& buttons, int& width, int& height);
    void Repaint(int pass);
    int HitRegion(int x, int y) const;
};
