/*
 * Lays out text on a printer DC by tracking one output position, X and Y, in device units. The
 * calls build on each other: SelectPrinter supplies the DC, margins and font are converted by its
 * resolution, StartJob opens the document, and NewPage measures the cell and puts the position at
 * the margins. Print then splits text into printable runs for Draw and control characters it
 * handles itself, with Step turning the page. The position survives between Print calls, so a
 * later call continues the same line.
 */
#include "setup/winprint.h"
#include <commdlg.h>
#include <string.h>
#include "lib/core/harvo.h"

WINPRINT::WINPRINT()
    : Left(0), Top(0), Right(0), Bottom(0), hFont(NULL), CellWidth(0), CellHeight(0), X(0), Y(0),
      hDC(NULL), NewDocument(0), LineFeedMode(0)
{
}

WINPRINT::~WINPRINT()
{
    // The DC goes first, because a font should not be deleted while a DC still has it selected.
    if (hDC)
        DeleteDC(hDC);
    if (hFont)
        DeleteObject(hFont);
}

int WINPRINT::SelectPrinter(HWND owner, int* first, int* last, int current, int* copies, int defaultprinter)
{
    ASSERTION(!hDC, "!this->hDC", "winprint", "");
    ASSERTION(!hFont, "!this->hFont", "winprint", "");
    PRINTDLGA pd;
    memset(&pd, 0, sizeof pd);
    pd.lStructSize = sizeof pd;
    pd.hwndOwner = owner;
    // Without a caller that counts copies itself, the printer makes them.
    pd.Flags = PD_RETURNDC | (copies ? 0 : PD_USEDEVMODECOPIESANDCOLLATE);
    // Returning the default printer requires hDevMode and hDevNames to be NULL, which the memset
    // ensures.
    if (defaultprinter)
        pd.Flags |= PD_RETURNDEFAULT;
    if (first && last) {
        pd.nFromPage = pd.nMinPage = (WORD)*first;
        pd.nToPage = pd.nMaxPage = (WORD)*last;
    } else
        pd.Flags |= PD_NOPAGENUMS;
    if (current == -1)
        pd.Flags |= PD_NOSELECTION;
    // A count of zero or less is offered as 1.
    pd.nCopies = (WORD)(copies && *copies > 0 ? *copies : 1);
    BOOL ok = PrintDlgA(&pd);
    // The dialog allocates these two blocks and leaves them to the caller, so they are freed
    // before the result is examined.
    if (pd.hDevMode)
        GlobalFree(pd.hDevMode);
    if (pd.hDevNames)
        GlobalFree(pd.hDevNames);
    if (!ok || !pd.hDC)
        return 0;
    // A DC held from before (the assertion above said so) would leak.
    if (hDC)
        DeleteDC(hDC);
    hDC = pd.hDC;
    NewDocument = 1;
    if (first && last) {
        if (pd.Flags & PD_SELECTION) {
            ASSERTION(current != -1, "current != -1", "winprint", "");
            *first = *last = current;
        } else {
            *first = pd.nFromPage;
            *last = pd.nToPage;
        }
    }
    if (copies)
        *copies = pd.nCopies;
    return 1;
}

void WINPRINT::SetMargins(int left, int top, int right, int bottom)
{
    if (!ASSERTION(hDC != NULL, "this->hDC", "winprint", ""))
        return;
    // At 600 pixels per inch a 20 mm margin is 20 * 600 * 10 / 254 = 472 units; with 4800 units
    // across, Right becomes 4328.
    int px = GetDeviceCaps(hDC, LOGPIXELSX), py = GetDeviceCaps(hDC, LOGPIXELSY);
    Left = FromMillimetres(left, px);
    Top = FromMillimetres(top, py);
    Right = GetDeviceCaps(hDC, HORZRES) - FromMillimetres(right, px);
    Bottom = GetDeviceCaps(hDC, VERTRES) - FromMillimetres(bottom, py);
}

void WINPRINT::SetFont(const char* face, int points, int bold, int italic)
{
    LOGFONTA lf;
    memset(&lf, 0, sizeof lf);
    // 10 points at 600 pixels per inch give 10 * 600 / 72 = 83 units.
    lf.lfHeight = hDC ? points * GetDeviceCaps(hDC, LOGPIXELSY) / 72 : points;
    lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = italic ? 1 : 0;
    lf.lfCharSet = ANSI_CHARSET;
    lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
    lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    lf.lfQuality = DEFAULT_QUALITY;
    lf.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    lstrcpynA(lf.lfFaceName, face ? face : "", LF_FACESIZE);
    SelectFont(lf);
}

void WINPRINT::SelectFont(const LOGFONTA& font)
{
    if (!ASSERTION(hDC != NULL, "this->hDC", "winprint", ""))
        return;
    HFONT old = hFont;
    hFont = CreateFontIndirectA(&font);
    ASSERTION(hFont != NULL, "this->hFont", "winprint", "");
    if (hFont)
        SelectObject(hDC, hFont);
    // Deleted only once the DC holds the new one.
    if (old)
        DeleteObject(old);
}

void WINPRINT::StartJob(const char* name, int linefeedmode)
{
    if (!ASSERTION(hDC != NULL, "this->hDC", "winprint", ""))
        return;
    DOCINFOA di;
    memset(&di, 0, sizeof di);
    di.cbSize = sizeof di;
    di.lpszDocName = name;
    StartDocA(hDC, &di);
    LineFeedMode = linefeedmode;
}

void WINPRINT::NewPage()
{
    if (!ASSERTION(hDC != NULL, "this->hDC", "winprint", ""))
        return;
    if (!NewDocument)
        EndPage(hDC);
    StartPage(hDC);
    // Set for each page, since some Windows versions reset the DC's attributes in StartPage.
    // TA_UPDATECP makes TextOutA draw at the current position and advance it, which Draw relies
    // on.
    SetMapMode(hDC, MM_TEXT);
    SetTextColor(hDC, RGB(0, 0, 0));
    SetBkMode(hDC, TRANSPARENT);
    SetTextAlign(hDC, TA_BASELINE | TA_LEFT | TA_UPDATECP);
    if (hFont)
        SelectObject(hDC, hFont);
    // Measured after the font is selected, or the cell would belong to another font.
    SIZE cell = { 0, 0 };
    GetTextExtentPoint32A(hDC, "X", 1, &cell);
    CellWidth = cell.cx;
    CellHeight = cell.cy;
    X = Left;
    Y = Top;
    NewDocument = 0;
}

void WINPRINT::Step()
{
    // A cell of no height would never reach the bottom: no endless pages either way.
    if (Y >= Bottom && CellHeight > 0)
        NewPage();
}

void WINPRINT::NewLine()
{
    Y += CellHeight;
    X = Left;
    Step();
}

void WINPRINT::Draw(const char* s, int n)
{
    while (n > 0) {
        int fit = n;
        SIZE size;
        // Text wraps only if the line is wider than one cell; otherwise the run is printed whole.
        // With X already at or past Right, as after a tab, fit stays 0.
        if (Right > Left + CellWidth) {
            fit = 0;
            if (Right > X)
                GetTextExtentExPointA(hDC, s, n, Right - X, &fit, NULL, &size);
        }
        int whole = fit >= n, cut = whole ? n : fit;
        if (!whole) {
            // The break goes at the last blank that fits; a word alone longer than the line
            // is broken where it reaches the edge.
            while (cut > 0 && s[cut] != ' ')
                cut--;
            // No blank to break at: a word begun mid-line is retried from the margin. There at
            // least one character is taken, so the loop always advances.
            if (cut == 0 && s[0] != ' ') {
                if (X > Left) {
                    NewLine();
                    continue;
                }
                cut = fit > 0 ? fit : 1;
            }
        }
        MoveToEx(hDC, X, Y, NULL);
        TextOutA(hDC, 0, 0, s, cut);
        POINT at;
        if (GetCurrentPositionEx(hDC, &at))
            X = at.x;
        if (whole)
            return;
        // With room for 8 characters, "hello world" is cut back from 8 to the blank at 5: "hello"
        // is printed, the blank dropped, and "world" starts the next line.
        s += cut;
        n -= cut;
        while (n > 0 && *s == ' ')      // the blanks at a break are not printed
            s++, n--;
        NewLine();
    }
}

void WINPRINT::Print(const char* text, int length)
{
    if (!ASSERTION(hDC != NULL, "this->hDC", "winprint", "") || !text)
        return;
    if (length < 0)
        length = (int)strlen(text);
    int tab = 8 * CellWidth;
    for (int i = 0; i < length;) {
        // Unsigned, so that bytes above 127 count as printable and not as negative control codes.
        unsigned char c = (unsigned char)text[i];
        if (c >= ' ') {
            int start = i;
            while (i < length && (unsigned char)text[i] >= ' ')
                i++;
            Draw(text + start, i - start);
        } else {
            i++;
            switch (c) {
            case '\b':
                if (X - CellWidth >= Left)
                    X -= CellWidth;
                break;
            case '\t':
                // Goes to the next stop even when already on one: with a tab of 400, offsets 399
                // and 400 become 400 and 800.
                if (tab > 0)
                    X = Left + ((X - Left) / tab + 1) * tab;
                break;
            case '\n':
                Y += CellHeight;
                if (LineFeedMode == 0)
                    X = Left;
                break;
            case '\r':
                X = Left;
                break;
            case '\f':
                NewPage();
                break;
            }
        }
        Step();
    }
}

void WINPRINT::EndJob()
{
    if (!ASSERTION(hDC != NULL, "this->hDC", "winprint", ""))
        return;
    // NewPage closes only the page before it, so the last one is still open here.
    EndPage(hDC);
    EndDoc(hDC);
    DeleteDC(hDC);
    hDC = NULL;
}
