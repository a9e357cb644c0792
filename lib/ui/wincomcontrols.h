// Common-control wrappers addressed by record id, and the splitter bars.
// LISTVIEW (report view) and TREEVIEW keep the caller's record id in each row's or item's item
// data and find the row or item by it for every operation; an id with no row is reported and
// changes nothing. TABCONTROL keeps each tab's page window in its item data and selects tabs as
// a click does. VSPLITTER and HSPLITTER are 5-pixel bars between two panes; a drag shows an
// inverted outline, and the release moves the bar, places the panes and sends the parent the
// notify message.
#pragma once
#include <windows.h>
#include <commctrl.h>
#include <vector>
#include "lib/core/strings.h"
#include "lib/ui/wincontrols.h"

class LISTVIEW : public CONTROL
{
public:
    int SortOrder;
    int SortColumn;
    int HasFixedImages;

    LISTVIEW(DWORD style, int x, int y, int width, int height, HWND parent, int id, DWORD exstyle = 0);
    LISTVIEW(HWND parent, int id);

    // Report view with a small image list of the screen's depth; count ids (low 16 bits) are
    // loaded from the language library as icons or as bitmaps masked with 0xC0C080.
    void MakeImageList(int width, int height, const int* ids, int count, int icons);
    void AddExtendedStyle(DWORD bits);
    int InsertColumn(int column, const char* title, int width, int format);

    // Appends a row; the text holds the column texts separated by tabs, each cut to 255.
    void InsertRecord(int record, int image, const char* text);
    int FindRecord(int record, int mustfind);           // row index, -1 when none
    void SetText(int record, int column, const char* text);
    void SetImage(int record, int image);
    void SetRowImage(int row, int image);
    STRING GetText(int record, int column);             // "" for a missing row
    void DeleteRecord(int record);
    void DeleteAll();
    void EnsureVisible(int record, int partialok);

    // mode 0 clears selection and focus mark, 1 selects and clears the focus mark, 3 gives the
    // focus mark and deselects, any other selects and keeps the focus mark.
    void Select(int record, int mode);
    void SelectRow(int row, int mode);                  // as Select, by the row's index
    int NumRows();
    int RecordAt(int row);                              // the record id of a row
    static int RecordAt(HWND list, int row);            // the same for any list view's row
    int GetSelected(int n);                             // record id of the n-th selected row
    int NumSelected();
    // The record ids of the selected rows, top to bottom, in one walk of the selection.
    std::vector<int> SelectedRecords();
    int NextSelectedRow(int after);                     // -1 after the last; after -1: the first
    void SelectAll();                                   // every row, the focus mark kept

    // Sorts with compare (given the record ids and parameter, or this object when parameter is
    // 0); on the NT 5 family the header arrow moves to column (down for order 1).
    LRESULT Sort(int order, int column, PFNLVCOMPARE compare, LPARAM parameter = 0);
    void GetSortState(int* column, int* order) const;
    void AutoSizeColumns(int column);                   // -1: every column
    int GetColumnWidth(int column);
    BOOL SetColumnWidth(int column, int width);
};

// An image list of the screen's depth with a mask, 10 images growing by 10, background colour
// background, filled from the language library (shared by the list and the tree view).
HIMAGELIST MakeControlImageList(int width, int height, const int* ids, int count, int icons,
                                COLORREF background);

class TREEVIEW : public CONTROL
{
public:
    int Sorted;

    TREEVIEW(DWORD style, int x, int y, int width, int height, HWND parent, int id,
             DWORD exstyle = 0);
    TREEVIEW(HWND parent, int id);

    void MakeImageList(int width, int height, const int* ids, int count, int icons, int sorted);
    // Pre-order search from start (NULL: the first root item) and its following siblings.
    // Only the thread of the window calls it, so it takes no lock.
    HTREEITEM FindItem(int record, HTREEITEM start = NULL);
    HTREEITEM InsertRootItem(int record, int image, const char* text);
    // Expands the parent's item; a missing parent is reported and the item goes to the top.
    HTREEITEM InsertChildItem(int record, int parentrecord, int image, const char* text);
    HTREEITEM InsertItem(int record, HTREEITEM parent, int image, const char* text);
    // Sets or clears the expanded state without expand notifications.
    void Expand(int record, int flag);
};

class TABCONTROL : public CONTROL
{
public:
    using CONTROL::CONTROL;

    // Appends a tab (title cut to 255) for page, which becomes a hidden control parent with a
    // tab stop; the tab's index.
    int InsertTab(const char* title, HWND page);
    WINDOW GetTabWindow(int tab);
    int GetCurSel();
    // As a click: TCN_SELCHANGING to the parent, the selection, TCN_SELCHANGE.
    void Select(int tab);
    void HidePage(int tab);
    // Fits the page into the display area, shows it on top and, unless the tab control has the
    // focus, focuses the page's first child that takes it.
    void ShowPage(int tab);
};

class VSPLITTER : public WINDOW
{
public:
    WINDOW* Left;
    WINDOW* Right;
    int LastX;
    int Width;
    int NotifyMessage;
    int Dragging;
    int PressX;
    RECT Outline;

    VSPLITTER(WINDOW* left, WINDOW* right, HWND parent);
    LRESULT WinProc(UINT msg, WPARAM wp, LPARAM lp) override;
    void SetPosition(int x);                    // no limit
    void SetNotifyMessage(int message) { NotifyMessage = message; }
    void Resize();
    // At least 32 pixels from both sides of the parent's client area.
    int Limit(int x);

private:
    void PlacePanes();
};

class HSPLITTER : public WINDOW
{
public:
    WINDOW* Upper;
    WINDOW* Lower;
    int LastY;
    int Height;
    int LeftMargin, RightMargin;
    int MinTop;
    int NotifyMessage;
    int Dragging;
    int PressY;
    RECT Outline;

    HSPLITTER(WINDOW* upper, WINDOW* lower, HWND parent);
    LRESULT WinProc(UINT msg, WPARAM wp, LPARAM lp) override;
    void SetPosition(int y);
    void SetMargins(int left, int right) { LeftMargin = left; RightMargin = right; }
    void SetNotifyMessage(int message) { NotifyMessage = message; }
    void Resize();
    // MinTop up to the parent's client height while the parent is on screen, else unchanged.
    int Limit(int y);

private:
    void PlacePanes();
};
