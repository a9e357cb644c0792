// NEWTOOLBAR: a toolbar that draws itself. One row of icon buttons with optional labels right
// of the icons, separators, check and group buttons, drop-down and split buttons, hot tracking,
// tooltips and greyed or darkened icons computed from the icons' own pixels. When the row is
// too narrow, labels are dropped by priority (1 first, then 2, then every label), from the
// right. Buttons are only appended (at most 128) and hidden instead of removed; an unknown
// command changes nothing (and gives 0). The parent gets WM_COMMAND (command, 0) posted for a
// click, WM_NOTIFY TBN_DROPDOWN sent for a drop-down, and the tooltips' TTN_NEEDTEXT, which it
// answers by filling the notification's text buffer; a tab in that answer shows as
// "  (" accelerator ")".
// It also turns the items of a menu into owner-drawn items that show the image of the button
// with the same command; the owner passes WM_MEASUREITEM and WM_DRAWITEM to MenuItemMessage.
// UI thread only.
#pragma once
#include <windows.h>
#include <commctrl.h>
#include "lib/core/strings.h"
#include "lib/ui/windows.h"
#include "lib/ui/wincontrols.h"

class NEWTOOLBAR : public WINDOW
{
public:
    enum { MAXBUTTONS = 128 };

    // Button state bits.
    enum
    {
        STATE_CHECKED = 1,
        STATE_ENABLED = 4,
        STATE_HIDDEN = 8,
        STATE_HOT = 0x40,
        STATE_PRESSED = 0x80,
    };
    // Button style bits.
    enum
    {
        STYLE_SEPARATOR = 1,        // a separator before the button
        STYLE_CHECK = 2,            // TBSTYLE_CHECK
        STYLE_GROUP = 4,            // with STYLE_CHECK: one checked of adjacent group buttons
        STYLE_DROPDOWN = 8,         // the whole button opens a drop-down
        STYLE_SPLIT = 0x800,        // the right 9 pixels open a drop-down
        STYLE_HIDDEN = 0x2000,      // created hidden (so is 0x10000)
        STYLE_HIDDEN2 = 0x10000,
        STYLE_LABEL = 0x8000,
    };
    // Label flags: the priority (1 dropped first, 2 next), and what the layout keeps.
    enum
    {
        LABEL_FIRST = 1,
        LABEL_SECOND = 2,
        LABEL_SHOWN = 4,            // the label is not empty
        LABEL_DROPPED = 0x100,
    };

    struct BUTTON
    {
        WORD Command;
        WORD State;
        short X, Y;                 // of the icon; Y is -100 while hidden
        short Width;
        DWORD Style;
        DWORD LabelFlags;
        WORD IconId;                // icon of the language library
        STRING Label;               // NULL or "" for none
    };

    HIMAGELIST ImageList;           // one image per button, in button order
    HWND Tooltip;
    HFONT LabelFont;
    STRING RegKey;                  // "<text 10002>\Toolbar<Id>" under HKCU\Software\Harvo
    MENU* LabelMenu;                // not owned
    MEMORYDC* BackBuffer;
    BUTTON Buttons[MAXBUTTONS];
    int ButtonCount;
    int Size, SmallSize, LargeSize; // the toolbar is Size + 18 high
    int DropDownBusy;               // for 250 ms after a drop-down
    int Painted;

    // A hidden child of parent. With different sizes the value "SmallSymbols" of the key
    // chooses the size (and is written from startsmall when missing); with equal sizes the
    // registry is never touched and the right mouse button offers no size menu.
    NEWTOOLBAR(HWND parent, int id, int smallsize, int largesize, int startsmall);
    ~NEWTOOLBAR() override;
    LRESULT WinProc(UINT msg, WPARAM wp, LPARAM lp) override;

    // The menu whose item texts label buttons; a mode other than 0 and -1 also gives its
    // items the buttons' images (MenuImages).
    void SetMenu(MENU* menu, int mode);
    // A button labelled (style STYLE_LABEL) by the item of its command in menu, else in the
    // label menu.
    void AddButton(int command, DWORD style, int iconid, MENU* menu = NULL);
    void AddTextButton(int command, DWORD style, int iconid, const char* text);
    // The label loses "&" and "...", the accelerator after a tab and trailing blanks, and
    // ends in one blank; NULL or an empty result leaves no label.
    int SetButtonText(int command, const char* text);
    int SetButtonTextFromMenu(int command, MENU* menu = NULL);
    int SetLabelPriority(int command, int value);
    void EnableButton(int command, int enable);
    void HideButton(int command, int hide);
    // A group button stays checked until another of its group is checked.
    void CheckButton(int command, int check);
    int IsChecked(int command);
    int FindButton(int command);                            // index, -1 when none
    // Left top of the parent, the parent's client width; the owner calls it on WM_SIZE.
    void Resize();
    // Shows every label that fits, dropping as few as needed, and repaints.
    void Relayout();
    // 1 when the row is wider than the toolbar.
    int ArrangeButtons();

    // Owner-drawn menu items with the buttons' images; 1 when every item was converted, 0
    // when an item's text could not be read back (it stays a text item and the rest of the
    // menu is left as it is).
    int MenuImages(HMENU menu, int mode);
    // WM_MEASUREITEM and WM_DRAWITEM of menu items; 1 when handled.
    int MenuItemMessage(HWND window, UINT msg, WPARAM wp, LPARAM lp);
    void MenuItemDrawing(HWND window, HDC hdc, const RECT& item, int command, ULONG_PTR data,
                         UINT state);

    // Draws image index of list: mode 0 as it is, 1 greyed (eight light greys), 4 darkened;
    // every pixel that is not the background colour is changed.
    void DrawImage(HIMAGELIST list, int index, HDC hdc, int x, int y, int width, int height,
                   int mode, COLORREF background);
    // The new colour of one pixel in mode 1 or 4.
    static COLORREF GreyPixel(COLORREF colour, int mode);

    NEWTOOLBAR(const NEWTOOLBAR&) = delete;
    NEWTOOLBAR& operator=(const NEWTOOLBAR&) = delete;

private:
    void AppendButton(int command, DWORD style, int iconid, MENU* menu, const char* text);
    void MakeImageLists(int size);
    void LoadIcon(int index);
    void Paint(HDC hdc);
    void DrawButton(HDC hdc, int index);
    int Contains(int index, int x, int y) const;
    void MouseMove(WPARAM wp, LPARAM lp);
    void MouseButton(UINT msg, LPARAM lp);
    void SizeMenu();
    void SizeCommand(int command);
    LRESULT ToolTipText(WPARAM wp, LPARAM lp);
    STRING MenuText(ULONG_PTR data);
};
