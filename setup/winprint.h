// WINPRINT: plain text on a printer, with margins, tabs every eight cells and page breaks at
// the bottom margin; a line longer than the printable width goes on at the next line (at a
// blank, or within a word that alone is longer). Every output call asserts a printer DC.
#pragma once
#include <windows.h>

class WINPRINT
{
public:
    int Left, Top, Right, Bottom;   // device units: line start, first line, right edge, page end
    HFONT hFont;                    // owned; replaced by every SetFont
    int CellWidth, CellHeight;      // extent of "X" in the font, taken at every new page
    int X, Y;                       // output position (the text's baseline)
    HDC hDC;                        // owned, from SelectPrinter to EndJob
    int NewDocument;                // the first NewPage ends no page
    int LineFeedMode;               // 0: "\n" also returns to the left margin

    WINPRINT();
    ~WINPRINT();                    // deletes a font or DC still held

    // The print dialog owned by owner (none with defaultprinter: the default printer). Given
    // both pages, they set the range; copies the copy count. 0 when no DC came back; else 1,
    // with the chosen range (the current page twice for a selection) and copies written back.
    int SelectPrinter(HWND owner, int* first, int* last, int current, int* copies, int defaultprinter);
    // Millimetres, converted by the printer's horizontal (left, right) and vertical (top,
    // bottom) resolution; right and bottom are measured from the printable area's far edges.
    void SetMargins(int left, int top, int right, int bottom);
    // A fixed-pitch font of the modern family, cell height points by the vertical resolution.
    void SetFont(const char* face, int points, int bold, int italic);
    void SelectFont(const LOGFONTA& font);
    void StartJob(const char* name, int linefeedmode);
    void NewPage();
    void Print(const char* text, int length = -1);  // -1: up to the NUL
    void EndJob();                  // ends the page and the job and lets the DC go

    // mm millimetres in device units at ppi pixels per inch (integer arithmetic).
    static int FromMillimetres(int mm, int ppi) { return mm * ppi * 10 / 254; }

    WINPRINT(const WINPRINT&) = delete;
    WINPRINT& operator=(const WINPRINT&) = delete;

private:
    void Step();                    // a new page once the position has reached the bottom
    void NewLine();                 // down a cell, back to the margin, then Step
    void Draw(const char* text, int length);   // printable characters, wrapped at Right
};
