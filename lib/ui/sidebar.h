// SIDEBAR: the vertical bar of large icon buttons at the left of a window, one 64-pixel row
// per item (32 x 32 icon of the language library, label below it). Choosing an item marks it
// and posts the notify message to the parent with wParam = the item's value, lParam 0; a
// click on the chosen item posts again. The content scrolls vertically.
#pragma once
#include <windows.h>
#include <commctrl.h>
#include "lib/core/strings.h"
#include "lib/ui/windows.h"

class SIDEBAR : public WINDOW
{
public:
    enum { MAXITEMS = 128, ROWHEIGHT = 64, ICONSIZE = 32, WIDTH = 80 };
    static constexpr COLORREF BACKGROUND = RGB(0x80, 0x80, 0x80);
    static constexpr COLORREF SELECTED = RGB(0x50, 0x64, 0x96);

    struct ITEM
    {
        int IconId;
        int Value;
        STRING Label;
        HICON Icon;
        RECT Hit;           // the painted row in client coordinates; bottom edge excluded
        int Selected;
    };

    // A child window 80 pixels wide with a vertical scroll bar.
    SIDEBAR(HWND parent, int id, UINT notifymessage);
    ~SIDEBAR() override;
    LRESULT WinProc(UINT msg, WPARAM wp, LPARAM lp) override;

    // Appends an item; the first one added starts selected. 0 when the table is full (the
    // item is dropped and logged).
    int AddItem(int value, int iconid, const char* label);
    // Selects the item with that value and tells the parent; a value no item has leaves no
    // item selected and tells nothing.
    void SelectItem(int value);
    // The value of the selected item, 0 when none is.
    int SelectedValue() const;
    // The item at a client point, -1 when none.
    int ItemAt(int x, int y) const;
    RECT RowRect(int index) const;
    // The largest scroll position: content height less client height, at least 0.
    int MaxScroll() const;

    HIMAGELIST ImageList;
    int ScrollPos;
    UINT NotifyMessage;
    ITEM Items[MAXITEMS];
    int ItemCount;

private:
    void UpdateScrollBar();
    void Paint(HDC dc);                 // WM_PAINT, and WM_PRINTCLIENT into a given DC
    void Choose(int index);
    void Scroll(int code, int track);
};
