// LISTVIEW, TREEVIEW, TABCONTROL and the splitter bars.
#include <windows.h>
#include <commctrl.h>
#include <string.h>
#include "lib/core/harvo.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include "lib/ui/wincomcontrols.h"

namespace
{
    // A text cut to 255 characters, for the controls' item texts.
    STRING Cut255(const char* text)
    {
        // A text of 300 characters keeps its first 255, which with the closing NUL fills the 256
        // bytes GetText reads back. NULL becomes an empty text.
        STRING s(text ? text : "");
        if (s.Length() > 255)
            s = s.Left(255);
        return s;
    }
}

// Builds the image list shared by list and tree views from icons or bitmaps of the language
// library. The order of ids gives the image numbers that are later passed with records. With count
// 0 the list is empty but usable.
HIMAGELIST MakeControlImageList(int width, int height, const int* ids, int count, int icons,
                                COLORREF background)
{
    HIMAGELIST list = ImageList_Create(width, height, (UINT)GetScreenColorDepth() | ILC_MASK, 10, 10);
    ImageList_SetBkColor(list, background);
    if (count == 0)
        return list;
    // NULL is tested a second time, so the loop below is never reached with it, whatever Assert
    // returns.
    if (!Assert(ids != NULL, "imgids", __FILE__, __LINE__, "", 0) || !ids)
        return list;
    for (int i = 0; i < count; i++) {
        LPCSTR name = MAKEINTRESOURCEA(ids[i] & 0xFFFF);
        if (icons) {
            HICON icon = (HICON)LoadImageA(gLangModule, name, IMAGE_ICON, width, height, LR_DEFAULTCOLOR);
            ImageList_AddIcon(list, icon);
            // The list keeps a copy, so the loaded icon is released at once; the same goes for the
            // bitmap below.
            if (icon)
                DestroyIcon(icon);
        } else {
            // Size 0, 0 loads the bitmap in its own size. ImageList_AddMasked cuts it into pieces
            // of the list's width, so one wide bitmap can supply several images. Pixels of the
            // given colour become transparent.
            HBITMAP bmp = (HBITMAP)LoadImageA(gLangModule, name, IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR);
            int idx = ImageList_AddMasked(list, bmp, RGB(0x80, 0xC0, 0xC0));
            Assert(idx != -1, "idx!=-1", __FILE__, __LINE__, "", 0);
            if (bmp)
                DeleteObject(bmp);
        }
    }
    return list;
}

// ---------------------------------------------------------------------------------------------
// LISTVIEW

LISTVIEW::LISTVIEW(DWORD style, int x, int y, int width, int height, HWND parent, int id, DWORD exstyle)
    : CONTROL(WC_LISTVIEWA, style, "LISTVIEW", x, y, width, height, parent, id, exstyle),
      SortOrder(0), SortColumn(0), HasFixedImages(0)
{
}

LISTVIEW::LISTVIEW(HWND parent, int id) : CONTROL(parent, id), SortOrder(0), SortColumn(0), HasFixedImages(0)
{
}

void LISTVIEW::MakeImageList(int width, int height, const int* ids, int count, int icons)
{
    LONG_PTR style = GetWindowLongPtrA(hWnd, GWL_STYLE);
    // The type is a two-bit number and not a set of flags, so it must be cleared first: LVS_REPORT
    // (1) added to LVS_SMALLICON (2) would give LVS_LIST (3).
    style = (style & ~(LONG_PTR)(LVS_TYPEMASK)) | LVS_REPORT | LVS_SHOWSELALWAYS;
    SetWindowLongPtrA(hWnd, GWL_STYLE, style);
    COLORREF bk = (COLORREF)SendMessageA(hWnd, LVM_GETBKCOLOR, 0, 0);
    HIMAGELIST list = MakeControlImageList(width, height, ids, count, icons, bk);
    SendMessageA(hWnd, LVM_SETIMAGELIST, LVSIL_SMALL, (LPARAM)list);
    // Marks the images as belonging to the control for good: DeleteAll then keeps them, and
    // SetImage expects the mark.
    if (count)
        HasFixedImages = 1;
}

void LISTVIEW::AddExtendedStyle(DWORD bits)
{
    // The first bits value is the mask, so styles not named in it stay as they are.
    SendMessageA(hWnd, LVM_SETEXTENDEDLISTVIEWSTYLE, bits, bits);
}

int LISTVIEW::InsertColumn(int column, const char* title, int width, int format)
{
    logit("LISTVIEW::InsertColumn %d %s\n", column, SafeStr(title, "InsertColumn"));
    LVCOLUMNA col;
    memset(&col, 0, sizeof col);
    col.mask = LVCF_FMT | LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    col.fmt = format;
    col.cx = width;
    col.pszText = (LPSTR)(title ? title : "");
    col.iSubItem = column;
    // Despite its name ok holds the new column's index, so 0 is a success and -1 the failure.
    int ok = (int)SendMessageA(hWnd, LVM_INSERTCOLUMNA, column, (LPARAM)&col);
    logit("LISTVIEW::InsertColumn done, ok= %d\n", ok);
    return ok;
}

// Appends one row from a text whose fields are separated by tabs. "Anna\tBerlin" puts "Anna" in
// column 0 and "Berlin" in column 1. The record number is stored as the row's lParam, and that is
// how all methods taking a record find the row again, even after sorting.
void LISTVIEW::InsertRecord(int record, int image, const char* text)
{
    logit_level(7, "LISTVIEW::InsertRecord %d %d %s\n", record, image, SafeStr(text, "InsertRecord"));
    STRING all(text);
    if (all.Length() == 0)
        return;
    int row = (int)SendMessageA(hWnd, LVM_GETITEMCOUNT, 0, 0);
    for (int i = 0;; i++) {
        STRING field = all.TabField(i);
        if (field.IsNull())
            break;
        field = Cut255(field);
        if (i == 0) {
            LVITEMA item;
            memset(&item, 0, sizeof item);
            // Image -1 means none; the mask then leaves out iImage, so the -1 isn't taken for an
            // image number.
            item.mask = LVIF_TEXT | LVIF_PARAM | (image != -1 ? LVIF_IMAGE : 0);
            item.iItem = row;
            item.pszText = (LPSTR)(const char*)field;
            item.lParam = record;
            item.iImage = image;
            int rc = (int)SendMessageA(hWnd, LVM_INSERTITEMA, 0, (LPARAM)&item);
            logit_level(7, "LISTVIEW::InsertRecord LVM_INSERT %d %d %d %s returns %d\n", 0, record, image,
                        (const char*)field, rc);
            // Without a row the remaining fields have nowhere to go, so a failed insert ends the
            // record.
            if (!Assert(rc != -1, "rc!=-1", __FILE__, __LINE__, "", 0) || rc == -1)
                return;
            // The control may place the item elsewhere than asked, for example when it sorts by
            // itself, so the other columns use the row it returned.
            row = rc;
        } else {
            LVITEMA item;
            memset(&item, 0, sizeof item);
            item.iSubItem = i;
            item.pszText = (LPSTR)(const char*)field;
            int rc = (int)SendMessageA(hWnd, LVM_SETITEMTEXTA, row, (LPARAM)&item);
            logit_level(7, "LISTVIEW::InsertRecord LVM_SETITEM  %d %d %s returns %d\n", i, record,
                        (const char*)field, rc);
            // A column that can't be set is reported with both row numbers, and the loop goes on
            // with the next field.
            if (!rc) {
                int last = (int)SendMessageA(hWnd, LVM_GETITEMCOUNT, 0, 0) - 1;
                STRING info;
                info.Format("insert failed for column %d, num value old=%d, new=%d", i, row, last);
                Assert(0, "rc", __FILE__, __LINE__, info, 0);
                info.Format("%s i=%d", SafeStr(text, "InsertRecord"), i);
                Assert(0, "rc", __FILE__, __LINE__, info, 0);
            }
        }
    }
}

// Turns a record number into its present row by searching the lParam values; start -1 searches
// from the first row. The result holds only until rows are inserted, deleted or sorted. With
// mustfind a missing record is also asserted, but -1 is returned either way, so callers still have
// to test it.
int LISTVIEW::FindRecord(int record, int mustfind)
{
    LVFINDINFOA find;
    memset(&find, 0, sizeof find);
    find.flags = LVFI_PARAM;
    find.lParam = record;
    int rc = (int)SendMessageA(hWnd, LVM_FINDITEMA, (WPARAM)-1, (LPARAM)&find);
    Assert(!mustfind || rc != -1, "!mustfind || rc!=-1", __FILE__, __LINE__, "", 0);
    return rc;
}

void LISTVIEW::SetText(int record, int column, const char* text)
{
    int n = FindRecord(record, 1);
    if (n == -1)
        return;     // row -1 would mean every row
    STRING t = Cut255(text);
    LVITEMA item;
    memset(&item, 0, sizeof item);
    item.iSubItem = column;
    item.pszText = (LPSTR)(const char*)t;
    SendMessageA(hWnd, LVM_SETITEMTEXTA, n, (LPARAM)&item);
}

void LISTVIEW::SetImage(int record, int image)
{
    Assert(HasFixedImages, "this->HasFixedImages", __FILE__, __LINE__, "", 0);
    int n = FindRecord(record, 1);
    // The row is tested here because SetRowImage takes its number as given.
    if (n != -1)
        SetRowImage(n, image);
}

void LISTVIEW::SetRowImage(int n, int image)
{
    LVITEMA item;
    memset(&item, 0, sizeof item);
    item.mask = LVIF_IMAGE;
    item.iItem = n;
    item.iImage = image;
    SendMessageA(hWnd, LVM_SETITEMA, 0, (LPARAM)&item);
}

STRING LISTVIEW::GetText(int record, int column)
{
    int n = FindRecord(record, 1);
    if (n == -1)
        return STRING("");
    // Starts out empty, so if the message fails the result is an empty text. Longer texts are cut
    // at 255 characters.
    char buffer[256] = "";
    LVITEMA item;
    memset(&item, 0, sizeof item);
    item.iSubItem = column;
    item.pszText = buffer;
    item.cchTextMax = sizeof buffer;
    SendMessageA(hWnd, LVM_GETITEMTEXTA, n, (LPARAM)&item);
    return STRING(buffer);
}

void LISTVIEW::DeleteRecord(int record)
{
    int n = FindRecord(record, 1);
    if (n != -1)
        SendMessageA(hWnd, LVM_DELETEITEM, n, 0);
}

void LISTVIEW::DeleteAll()
{
    SendMessageA(hWnd, LVM_DELETEALLITEMS, 0, 0);
    // Images that came with the rows go too, so the next ones are numbered from 0 again; -1
    // removes them all. Fixed images stay, because later records refer to them by number.
    if (!HasFixedImages) {
        HIMAGELIST list = (HIMAGELIST)SendMessageA(hWnd, LVM_GETIMAGELIST, LVSIL_SMALL, 0);
        if (list)
            ImageList_Remove(list, -1);
    }
}

void LISTVIEW::EnsureVisible(int record, int partialok)
{
    int n = FindRecord(record, 1);
    // With partialok set, a row that is partly visible already counts as visible and nothing
    // scrolls.
    if (n != -1)
        SendMessageA(hWnd, LVM_ENSUREVISIBLE, n, partialok);
}

void LISTVIEW::Select(int record, int mode)
{
    int n = FindRecord(record, 1);
    if (n != -1)    // row -1 would select or clear every row
        SelectRow(n, mode);
}

// The mask says which bits change, the state what they become. Mode 0 clears selection and focus,
// 1 selects and takes the focus mark away, 3 gives the focus mark and deselects, and any other
// mode selects without touching the focus mark. Other rows keep their selection in a
// multiple-selection list.
void LISTVIEW::SelectRow(int n, int mode)
{
    // Row -1 would address every row of the list.
    if (n < 0)
        return;
    LVITEMA item;
    memset(&item, 0, sizeof item);
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    switch (mode) {
    case 0: item.state = 0; break;
    case 1: item.state = LVIS_SELECTED; break;
    case 3: item.state = LVIS_FOCUSED; break;
    default:
        item.state = LVIS_SELECTED;
        item.stateMask = LVIS_SELECTED;
        break;
    }
    SendMessageA(hWnd, LVM_SETITEMSTATE, n, (LPARAM)&item);
}

// The rows are walked with LVM_GETNEXTITEM: only the selected ones are visited.
int LISTVIEW::NextSelectedRow(int after)
{
    // The search starts behind the row given, so -1 begins at the first row and passing the last
    // result moves on to the next one.
    return (int)SendMessageA(hWnd, LVM_GETNEXTITEM, (WPARAM)after, MAKELPARAM(LVNI_SELECTED, 0));
}

int LISTVIEW::RecordAt(HWND list, int row)
{
    LVITEMA item;
    memset(&item, 0, sizeof item);
    item.mask = LVIF_PARAM;
    item.iItem = row;
    SendMessageA(list, LVM_GETITEMA, 0, (LPARAM)&item);
    // The structure was zeroed, so if the row doesn't exist the result is 0, the same as for
    // record 0.
    return (int)item.lParam;
}

int LISTVIEW::GetSelected(int n)
{
    // n counts selected rows from 0: with rows 2, 5 and 7 selected, n = 1 gives the record of row
    // 5. A number past the last selected row gives -1.
    for (int row = NextSelectedRow(-1); row >= 0; row = NextSelectedRow(row))
        if (n-- == 0)
            return RecordAt(hWnd, row);
    return -1;
}

int LISTVIEW::NumRows()
{
    return (int)SendMessageA(hWnd, LVM_GETITEMCOUNT, 0, 0);
}

int LISTVIEW::RecordAt(int row)
{
    return RecordAt(hWnd, row);
}

int LISTVIEW::NumSelected()
{
    return (int)SendMessageA(hWnd, LVM_GETSELECTEDCOUNT, 0, 0);
}

std::vector<int> LISTVIEW::SelectedRecords()
{
    // Returns a copy of the record numbers in row order. A caller may delete or change rows while
    // going through it, which would upset a walk by row or by GetSelected.
    std::vector<int> records;
    records.reserve(NumSelected());
    for (int row = NextSelectedRow(-1); row >= 0; row = NextSelectedRow(row))
        records.push_back(RecordAt(hWnd, row));
    return records;
}

void LISTVIEW::SelectAll()
{
    LVITEMA item;
    memset(&item, 0, sizeof item);
    item.state = LVIS_SELECTED;
    item.stateMask = LVIS_SELECTED;
    // Row -1 stands for all rows, and the mask leaves the focus mark where it is.
    SendMessageA(hWnd, LVM_SETITEMSTATE, (WPARAM)-1, (LPARAM)&item);
}

LRESULT LISTVIEW::Sort(int order, int column, PFNLVCOMPARE compare, LPARAM parameter)
{
    HWND header = (HWND)SendMessageA(hWnd, LVM_GETHEADER, 0, 0);
    if (header && OSYS::GetOsVersion() == 2) {
        HDITEMA item;
        memset(&item, 0, sizeof item);
        item.mask = HDI_FORMAT;
        // The arrow is taken off the old column before the new one is marked. When both are the
        // same column, the second part reads the format already cleared, so the two arrow flags
        // are never set together.
        if (SendMessageA(header, HDM_GETITEMA, SortColumn, (LPARAM)&item)) {
            item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
            SendMessageA(header, HDM_SETITEMA, SortColumn, (LPARAM)&item);
        }
        memset(&item, 0, sizeof item);
        item.mask = HDI_FORMAT;
        if (SendMessageA(header, HDM_GETITEMA, column, (LPARAM)&item)) {
            // Order 1 shows the down arrow, any other value the up arrow.
            item.fmt |= order == 1 ? HDF_SORTDOWN : HDF_SORTUP;
            SendMessageA(header, HDM_SETITEMA, column, (LPARAM)&item);
        }
    }
    // Stored before sorting starts: compare gets this object when no parameter is given and can
    // then ask GetSortState for the new column and order. Its first two arguments are the lParam
    // values of two rows, that is, record numbers and not row numbers.
    SortOrder = order;
    SortColumn = column;
    return SendMessageA(hWnd, LVM_SORTITEMS, parameter ? parameter : (LPARAM)this, (LPARAM)compare);
}

void LISTVIEW::GetSortState(int* column, int* order) const
{
    if (column)
        *column = SortColumn;
    if (order)
        *order = SortOrder;
}

void LISTVIEW::AutoSizeColumns(int column)
{
    if (column != -1) {
        SendMessageA(hWnd, LVM_SETCOLUMNWIDTH, column, LVSCW_AUTOSIZE);
        return;
    }
    // The number of columns isn't asked for; the loop ends at the first index for which the
    // control has no column.
    for (int i = 0;; i++) {
        LVCOLUMNA col;
        memset(&col, 0, sizeof col);
        col.mask = LVCF_WIDTH;
        if (!SendMessageA(hWnd, LVM_GETCOLUMNA, i, (LPARAM)&col))
            break;
        // LVSCW_AUTOSIZE fits the width to the items' texts and not to the column title.
        SendMessageA(hWnd, LVM_SETCOLUMNWIDTH, i, LVSCW_AUTOSIZE);
    }
}

int LISTVIEW::GetColumnWidth(int column)
{
    return (int)SendMessageA(hWnd, LVM_GETCOLUMNWIDTH, column, 0);
}

BOOL LISTVIEW::SetColumnWidth(int column, int width)
{
    return (BOOL)SendMessageA(hWnd, LVM_SETCOLUMNWIDTH, column, width);
}

// ---------------------------------------------------------------------------------------------
// TREEVIEW

TREEVIEW::TREEVIEW(DWORD style, int x, int y, int width, int height, HWND parent, int id,
                   DWORD exstyle)
    : CONTROL(WC_TREEVIEWA, style, "TREEVIEW", x, y, width, height, parent, id, exstyle), Sorted(0)
{
}

TREEVIEW::TREEVIEW(HWND parent, int id) : CONTROL(parent, id), Sorted(0)
{
}

void TREEVIEW::MakeImageList(int width, int height, const int* ids, int count, int icons, int sorted)
{
    // InsertItem reads this for each new item, so it must be set before the first insert; items
    // already in the tree aren't sorted by it.
    Sorted = sorted;
    AddStyle(TVS_HASBUTTONS | TVS_HASLINES | TVS_DISABLEDRAGDROP | TVS_SHOWSELALWAYS);
    // Width or height 0 asks for a tree without images: order and styles are set, but no image
    // list is made.
    if (!width || !height)
        return;
    COLORREF bk = (COLORREF)SendMessageA(hWnd, TVM_GETBKCOLOR, 0, 0);
    // The tree answers -1 when it uses the system's window colour, which is no usable background
    // for the image list.
    if (bk == (COLORREF)-1)
        bk = GetSysColor(COLOR_WINDOW);
    HIMAGELIST list = MakeControlImageList(width, height, ids, count, icons, bk);
    SendMessageA(hWnd, TVM_SETIMAGELIST, TVSIL_NORMAL, (LPARAM)list);
}

// Searches depth first: an item, then everything below it, then its next sibling. From a start
// item it covers that item and the siblings after it with all their children, but nothing above.
// With a record number used twice the first in this order is found, and NULL means none.
HTREEITEM TREEVIEW::FindItem(int record, HTREEITEM start)
{
    HTREEITEM h = start ? start : (HTREEITEM)SendMessageA(hWnd, TVM_GETNEXTITEM, TVGN_ROOT, 0);
    for (; h; h = (HTREEITEM)SendMessageA(hWnd, TVM_GETNEXTITEM, TVGN_NEXT, (LPARAM)h)) {
        TVITEMA item;
        memset(&item, 0, sizeof item);
        item.mask = TVIF_PARAM | TVIF_CHILDREN | TVIF_HANDLE;
        item.hItem = h;
        SendMessageA(hWnd, TVM_GETITEMA, 0, (LPARAM)&item);
        if ((int)item.lParam == record)
            return h;
        if (item.cChildren) {
            HTREEITEM child = (HTREEITEM)SendMessageA(hWnd, TVM_GETNEXTITEM, TVGN_CHILD, (LPARAM)h);
            if (child) {
                // The call covers all children of h, since the loop inside it walks the siblings
                // of the first child.
                HTREEITEM hit = FindItem(record, child);
                if (hit)
                    return hit;
            }
        }
    }
    return NULL;
}

HTREEITEM TREEVIEW::InsertRootItem(int record, int image, const char* text)
{
    return InsertItem(record, TVI_ROOT, image, text);
}

// The parent is given by record number and opened, so the new child is visible at once. If no item
// has that number, Expand asserts and the item goes to the root level.
HTREEITEM TREEVIEW::InsertChildItem(int record, int parentrecord, int image, const char* text)
{
    HTREEITEM parent = FindItem(parentrecord);
    Expand(parentrecord, 1);
    return InsertItem(record, parent ? parent : TVI_ROOT, image, text);
}

HTREEITEM TREEVIEW::InsertItem(int record, HTREEITEM parent, int image, const char* text)
{
    TVINSERTSTRUCTA ins;
    memset(&ins, 0, sizeof ins);
    ins.hParent = parent;
    // TVI_SORT places the item by its text among its siblings, TVI_LAST behind them.
    ins.hInsertAfter = Sorted ? TVI_SORT : TVI_LAST;
    ins.item.mask = TVIF_TEXT | TVIF_PARAM | (image != -1 ? TVIF_IMAGE | TVIF_SELECTEDIMAGE : 0);
    ins.item.pszText = (LPSTR)(text ? text : "");
    ins.item.lParam = record;
    ins.item.iImage = image;
    // The selected state has an image of its own; without this the item would change to image 0
    // when selected.
    ins.item.iSelectedImage = image;
    HTREEITEM h = (HTREEITEM)SendMessageA(hWnd, TVM_INSERTITEMA, 0, (LPARAM)&ins);
    Assert(h != NULL, "h", __FILE__, __LINE__, "", 0);
    return h;
}

void TREEVIEW::Expand(int record, int flag)
{
    HTREEITEM h = FindItem(record);
    if (!Assert(h != NULL, "hitem", __FILE__, __LINE__, "", 0) || !h)
        return;
    UINT state = (UINT)SendMessageA(hWnd, TVM_GETITEMSTATE, (WPARAM)h, TVIS_EXPANDED);
    // Both sides are reduced to 0 or 1 before they are compared, so any flag other than 0 counts
    // as open. Nothing is sent when the item is already in the state wanted.
    if (((state & TVIS_EXPANDED) != 0) == (flag != 0))
        return;
    TVITEMA item;
    memset(&item, 0, sizeof item);
    item.mask = TVIF_STATE | TVIF_HANDLE;
    item.hItem = h;
    item.stateMask = TVIS_EXPANDED;
    // The mask limits the change to the expanded bit, so selection and other states stay.
    item.state = flag ? TVIS_EXPANDED : 0;
    SendMessageA(hWnd, TVM_SETITEMA, 0, (LPARAM)&item);
}

// ---------------------------------------------------------------------------------------------
// TABCONTROL

int TABCONTROL::InsertTab(const char* title, HWND page)
{
    STRING t = Cut255(title);
    TCITEMA item;
    memset(&item, 0, sizeof item);
    item.mask = TCIF_TEXT | TCIF_IMAGE | TCIF_PARAM;
    item.pszText = (LPSTR)(const char*)t;
    item.iImage = -1;
    // The tab itself carries the handle of its page, and GetTabWindow reads it back from there. No
    // separate table has to be kept in step with the tabs.
    item.lParam = (LPARAM)page;
    int count = (int)SendMessageA(hWnd, TCM_GETITEMCOUNT, 0, 0);
    int tab = (int)SendMessageA(hWnd, TCM_INSERTITEMA, count, (LPARAM)&item);
    if (page && IsWindow(page)) {
        WINDOW w(page);
        w.AddStyle(WS_TABSTOP);
        // Lets the Tab key move into the controls on the page. The page then stays hidden until
        // ShowPage is called for its tab.
        w.AddExStyle(WS_EX_CONTROLPARENT);
        w.Hide();
    }
    return tab;
}

WINDOW TABCONTROL::GetTabWindow(int tab)
{
    TCITEMA item;
    memset(&item, 0, sizeof item);
    item.mask = TCIF_PARAM;
    // A tab that doesn't exist gives a WINDOW without a handle, which is what HidePage and
    // ShowPage test for.
    if (!SendMessageA(hWnd, TCM_GETITEMA, tab, (LPARAM)&item))
        item.lParam = 0;
    return WINDOW((HWND)item.lParam);
}

int TABCONTROL::GetCurSel()
{
    return (int)SendMessageA(hWnd, TCM_GETCURSEL, 0, 0);
}

// TCM_SETCURSEL sends no notifications, so the two a click would cause are sent by hand. The order
// matters: during TCN_SELCHANGING GetCurSel still gives the old tab, during TCN_SELCHANGE the new
// one. The parent's answer to the first isn't looked at, so it can't refuse the change here.
void TABCONTROL::Select(int tab)
{
    HWND parent = GetParent(hWnd);
    int id = GetDlgCtrlID(hWnd);
    NMHDR hdr;
    hdr.hwndFrom = hWnd;
    hdr.idFrom = (UINT_PTR)id;
    hdr.code = (UINT)TCN_SELCHANGING;
    SendMessageA(parent, WM_NOTIFY, id, (LPARAM)&hdr);
    SendMessageA(hWnd, TCM_SETCURSEL, tab, 0);
    hdr.code = (UINT)TCN_SELCHANGE;
    SendMessageA(parent, WM_NOTIFY, id, (LPARAM)&hdr);
}

void TABCONTROL::HidePage(int tab)
{
    WINDOW page = GetTabWindow(tab);
    if (page.Hwnd())
        page.Hide();
}

void TABCONTROL::ShowPage(int tab)
{
    WINDOW page = GetTabWindow(tab);
    if (!page.Hwnd())
        return;
    RECT r = GetRect();
    // Turns the control's rectangle into the area below the tabs. The result is in the coordinates
    // of the control's parent, so the page is expected to have the same parent.
    SendMessageA(hWnd, TCM_ADJUSTRECT, FALSE, (LPARAM)&r);
    r.top += 2;
    // HWND_TOP puts the page above the tab control, which covers the same area and would otherwise
    // hide it.
    SetWindowPos(page.Hwnd(), HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOACTIVATE);
    page.Show(SW_SHOW);
    // Someone moving through the tabs with the keyboard keeps the focus there; otherwise each new
    // page would take it away.
    if (GetFocus() == hWnd)
        return;
    // Gives the focus to the first suitable child in z-order. If none fits, the focus stays where
    // it is.
    for (HWND c = GetWindow(page.Hwnd(), GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        LONG style = GetWindowLongA(c, GWL_STYLE);
        char cls[32] = "";
        ::GetClassNameA(c, cls, sizeof cls);
        // Automatic radio buttons are left out because getting the focus can check them and so
        // change the setting. The test below lets in a button that is already checked, so a group
        // gets the focus on its current choice.
        int takes = (style & WS_TABSTOP) && lstrcmpiA(cls, "STATIC") != 0 && IsWindowEnabled(c)
                    && !(lstrcmpiA(cls, "BUTTON") == 0 && (style & 0xF) == BS_AUTORADIOBUTTON);
        if (takes || (lstrcmpiA(cls, "BUTTON") == 0 && SendMessageA(c, BM_GETCHECK, 0, 0))) {
            ::SetFocus(c);
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Splitters

namespace
{
    // Inverts r (parent-client coordinates of parent) on the screen after inverting outline
    // (screen coordinates, empty: nothing drawn) again; outline becomes the new rectangle.
    void MoveOutline(RECT& outline, HWND parent, const RECT* r)
    {
        HDC dc = GetDC(NULL);
        if (!dc)
            return;
        // Inverting the same pixels twice restores them, so the old outline is removed by drawing
        // it again. This works only while the screen beneath hasn't been repainted in between.
        // DSTINVERT needs no source, hence the NULL DC.
        if (!IsRectEmpty(&outline))
            BitBlt(dc, outline.left, outline.top, outline.right - outline.left,
                   outline.bottom - outline.top, NULL, 0, 0, DSTINVERT);
        SetRectEmpty(&outline);
        if (r) {
            outline = *r;
            // Two points are mapped, the top left and bottom right corner of the rectangle.
            MapWindowPoints(parent, NULL, (POINT*)&outline, 2);
            BitBlt(dc, outline.left, outline.top, outline.right - outline.left,
                   outline.bottom - outline.top, NULL, 0, 0, DSTINVERT);
        }
        ReleaseDC(NULL, dc);
    }

    // The drag of a bar along one axis (vertical bar: x); the same for both splitters.
    template <class BAR, class PLACE, class LIMIT>
    int DragMessage(BAR& bar, int vertical, int& press, UINT msg, LPARAM lp, PLACE place, LIMIT limit)
    {
        HWND parent = GetParent(bar.hWnd);
        switch (msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(bar.hWnd, &ps);
            RECT c = bar.GetClientRect();
            FillRect(dc, &c, GetSysColorBrush(COLOR_BTNFACE));
            EndPaint(bar.hWnd, &ps);
            return 1;
        }
        case WM_LBUTTONDOWN: {
            bar.Dragging = 1;
            // Remembers where inside the bar the button went down, so that the bar keeps that
            // distance to the pointer and doesn't jump.
            press = vertical ? (int)LOWORD(lp) : (int)HIWORD(lp);
            // The bar is only a few pixels wide; without the capture it would lose the mouse at
            // the first quick move.
            SetCapture(bar.hWnd);
            RECT r = bar.GetRect();
            MoveOutline(bar.Outline, parent, &r);
            return 1;
        }
        case WM_MOUSEMOVE:
        case WM_LBUTTONUP: {
            // Moves without a drag are reported as handled too, so the window procedure returns 0
            // for them.
            if (!bar.Dragging)
                return 1;
            if (msg == WM_LBUTTONUP) {
                ReleaseCapture();
                bar.Dragging = 0;
                // The outline must go before the bar and the panes are moved, while the pixels it
                // inverted are still there.
                MoveOutline(bar.Outline, parent, NULL);
            }
            RECT r = bar.GetRect();
            // Read as signed, because with the capture the pointer can be left of or above the
            // bar, where the coordinates are negative.
            int mouse = vertical ? (short)LOWORD(lp) : (short)HIWORD(lp);
            int edge = vertical ? r.left : r.top;
            // The bar itself stays put during the drag, so edge doesn't change. With the bar at
            // 200, pressed at 3 and the mouse now at 53, the new place is 200 + 53 - 3 = 250,
            // before the limit is applied.
            int pos = limit(edge + mouse - press);
            OffsetRect(&r, vertical ? pos - edge : 0, vertical ? 0 : pos - edge);
            if (msg == WM_MOUSEMOVE) {
                MoveOutline(bar.Outline, parent, &r);
                return 1;
            }
            // Only letting go moves the bar. The panes follow, and the parent is told last, when
            // everything is in its new place.
            bar.SetRect(r);
            place();
            if (bar.NotifyMessage)
                SendMessageA(parent, (UINT)bar.NotifyMessage, 0, 0);
            return 1;
        }
        }
        return 0;
    }
}

VSPLITTER::VSPLITTER(WINDOW* left, WINDOW* right, HWND parent)
    : WINDOW(WS_CHILD | WS_VISIBLE, NULL, 0, 0, 10, 10, parent, -1, NULL, LoadCursor(NULL, IDC_SIZEWE)),
      Left(left), Right(right), LastX(0), Width(5), NotifyMessage(0), Dragging(0), PressX(0)
{
    SetRectEmpty(&Outline);
}

void VSPLITTER::SetPosition(int x)
{
    RECT r = GetRect();
    Move(x, r.top, -1, -1);
}

// Keeps 32 pixels free at either side: in a parent 400 wide, 10 becomes 32 and 390 becomes 368. If
// the parent is narrower than 64 the two limits would cross, and 32 is used.
int VSPLITTER::Limit(int x)
{
    RECT c = GetParentWindow().GetClientRect();
    int width = c.right - c.left;
    if (x < 32 || width - 32 < 32)
        return 32;
    return x < width - 32 ? x : width - 32;
}

// Fits the panes to the bar: only the edge next to the bar moves, the other three stay. A pane
// that is NULL or has no window is skipped. The bar is hidden while they move and shown again at
// the end.
void VSPLITTER::PlacePanes()
{
    Hide();
    RECT bar = GetRect();
    LastX = bar.left;
    if (Left && Left->Hwnd()) {
        RECT r = Left->GetRect();
        r.right = bar.left;
        Left->SetRect(r);
    }
    if (Right && Right->Hwnd()) {
        RECT r = Right->GetRect();
        r.left = bar.right;
        Right->SetRect(r);
    }
    Show(SW_SHOW);
}

// Called for a new parent size. The bar keeps its x and gets the full height; the panes are moved
// only if the bar is no longer where they were last fitted to it. SetPosition doesn't move them
// itself, so a new position reaches them here. Their heights aren't changed.
void VSPLITTER::Resize()
{
    RECT c = GetParentWindow().GetClientRect();
    RECT r = GetRect();
    Move(r.left, 0, Width, c.bottom - c.top);
    if (r.left != LastX) {
        PlacePanes();
        LastX = r.left;
    }
}

LRESULT VSPLITTER::WinProc(UINT msg, WPARAM wp, LPARAM lp)
{
    // DragMessage returns 1 for the messages it has dealt with; all others go on to the base
    // class.
    if (DragMessage(*this, 1, PressX, msg, lp, [this] { PlacePanes(); }, [this](int x) { return Limit(x); }))
        return 0;
    return WINDOW::WinProc(msg, wp, lp);
}

HSPLITTER::HSPLITTER(WINDOW* upper, WINDOW* lower, HWND parent)
    : WINDOW(WS_CHILD | WS_VISIBLE, NULL, 0, 0, 10, 10, parent, -1, NULL, LoadCursor(NULL, IDC_SIZENS)),
      Upper(upper), Lower(lower), LastY(0), Height(5), LeftMargin(0), RightMargin(0), MinTop(32),
      NotifyMessage(0), Dragging(0), PressY(0)
{
    SetRectEmpty(&Outline);
}

int HSPLITTER::Limit(int y)
{
    WINDOW parent = GetParentWindow();
    // While the parent isn't shown its height isn't used as a limit, so a position set beforehand
    // is kept as it is.
    if (!parent.IsOnScreen())
        return y;
    RECT c = parent.GetClientRect();
    int height = c.bottom - c.top;
    y = y < height ? y : height;
    // The lower limit is applied last and therefore wins: in a parent 20 high with MinTop 32 the
    // result is 32.
    return y > MinTop ? y : MinTop;
}

void HSPLITTER::SetPosition(int y)
{
    RECT r = GetRect();
    // The position is limited here as well as during a drag, so a value from elsewhere can't put
    // the bar above MinTop once the parent is on screen.
    y = Limit(y);
    Move(r.left, y, r.right - r.left, Height);
}

void HSPLITTER::PlacePanes()
{
    Hide();
    RECT bar = GetRect();
    // Resize compares with this to see whether the panes still fit the bar.
    LastY = bar.top;
    if (Upper && Upper->Hwnd()) {
        RECT r = Upper->GetRect();
        r.bottom = bar.top;
        Upper->SetRect(r);
    }
    if (Lower && Lower->Hwnd()) {
        RECT r = Lower->GetRect();
        r.top = bar.bottom;
        Lower->SetRect(r);
    }
    Show(SW_SHOW);
}

void HSPLITTER::Resize()
{
    RECT c = GetParentWindow().GetClientRect();
    RECT r = GetRect();
    // The margins stay free at both ends: in a parent 500 wide with margins 10 and 20 the bar
    // starts at 10 and is 470 long. The y position is kept, even if the parent has become lower.
    Move(LeftMargin, r.top, (c.right - c.left) - LeftMargin - RightMargin, Height);
    if (r.top != LastY) {
        PlacePanes();
        LastY = r.top;
    }
}

LRESULT HSPLITTER::WinProc(UINT msg, WPARAM wp, LPARAM lp)
{
    // The 0 selects the vertical axis, so the shared drag code uses y, the top edge and this
    // class's own Limit.
    if (DragMessage(*this, 0, PressY, msg, lp, [this] { PlacePanes(); }, [this](int y) { return Limit(y); }))
        return 0;
    return WINDOW::WinProc(msg, wp, lp);
}
