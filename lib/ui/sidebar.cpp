// SIDEBAR: rows of 64 pixels, icon 8 pixels below the row's top, label 44 pixels below it (two
// lines at the row's bottom when it is too wide for the bar).
#include "lib/ui/sidebar.h"
#include "ids/layout.h"
#include "lib/core/harvo.h"
#include "lib/core/progstate.h"
#include "lib/ui/winhelp.h"

namespace
{
    const int kIconTop = 8;
    const int kLabelTop = 44;
    const int kLineStep = 16;
}

// Sets up an empty bar: every slot of the table is cleared, the image list is created and the
// scroll bar gets its range for no items. Rows come later through AddItem.
SIDEBAR::SIDEBAR(HWND parent, int id, UINT notifymessage)
    : WINDOW(WS_CHILD | WS_BORDER | WS_VSCROLL, "", 0, 0, WIDTH, 100, parent, id),
      ImageList(NULL), ScrollPos(0), NotifyMessage(notifymessage), ItemCount(0)
{
    logit("SIDEBAR::SIDEBAR\n");
    for (ITEM& item : Items) {
        item.IconId = 0;
        item.Value = 0;
        item.Icon = NULL;
        SetRectEmpty(&item.Hit);
        item.Selected = 0;
    }
    AddExStyle(WS_EX_CLIENTEDGE);
    // The ILC_COLOR flags have the bit depth itself as their value (32 is ILC_COLOR32), so the
    // screen's depth can be passed as a flag.
    ImageList = ImageList_Create(ICONSIZE, ICONSIZE, ILC_MASK | (UINT)GetScreenColorDepth(), 10, 10);
    UpdateScrollBar();
    logit("SIDEBAR::SIDEBAR done\n");
}

SIDEBAR::~SIDEBAR()
{
    logit("SIDEBAR::~SIDEBAR\n");
    // Each item owns its icon. The image list holds copies of its own, so both must be released.
    for (int i = 0; i < ItemCount; i++)
        if (Items[i].Icon)
            DestroyIcon(Items[i].Icon);
    if (ImageList)
        ImageList_Destroy(ImageList);
    logit("SIDEBAR::~SIDEBAR done\n");
}

int SIDEBAR::AddItem(int value, int iconid, const char* label)
{
    if (ItemCount >= MAXITEMS) {
        logit("SIDEBAR::AddItem table full, item %d dropped\n", value);
        return 0;
    }
    ITEM& item = Items[ItemCount];
    item.IconId = iconid;
    // Values aren't checked for duplicates; SelectItem later finds the first item with a value.
    item.Value = value;
    item.Label = label ? label : "";
    item.Icon = (HICON)LoadImageA(gLangModule, MAKEINTRESOURCEA(iconid), IMAGE_ICON, ICONSIZE,
                                  ICONSIZE, LR_DEFAULTCOLOR);
    // The image list index must stay the item index, so a missing icon takes an empty place.
    if (ImageList) {
        if (item.Icon) {
            ImageList_AddIcon(ImageList, item.Icon);
        } else {
            HICON blank = CreateIcon(NULL, ICONSIZE, ICONSIZE, 1, 1, NULL, NULL);
            if (blank) {
                ImageList_AddIcon(ImageList, blank);
                DestroyIcon(blank);
            }
        }
    }
    item.Selected = ItemCount == 0;
    // Taken before ItemCount grows, so the index is the new item's own: the third item at scroll
    // position 0 gets top 128 and bottom 192.
    item.Hit = RowRect(ItemCount);
    ItemCount++;
    // The content is one row taller now, so the scroll range has to follow.
    UpdateScrollBar();
    InvalidateRect(hWnd, NULL, FALSE);
    return 1;
}

void SIDEBAR::SelectItem(int value)
{
    int found = -1;
    // The loop doesn't stop at the match, because it also has to clear the marks of all other
    // items.
    for (int i = 0; i < ItemCount; i++) {
        Items[i].Selected = 0;
        if (found < 0 && Items[i].Value == value)
            found = i;
    }
    InvalidateRect(hWnd, NULL, FALSE);
    if (found >= 0)
        Choose(found);
}

int SIDEBAR::SelectedValue() const
{
    // An item whose value is 0 can't be told from no selection by this result.
    for (int i = 0; i < ItemCount; i++)
        if (Items[i].Selected)
            return Items[i].Value;
    return 0;
}

// The common end of SelectItem and a mouse click. It only sets the new mark, so callers clear the
// old ones first, or two rows would show as selected. The parent gets its message by post and acts
// on it later from its queue.
void SIDEBAR::Choose(int index)
{
    Items[index].Selected = 1;
    InvalidateRect(hWnd, NULL, FALSE);
    PostMessageA(GetParent(hWnd), NotifyMessage, (WPARAM)Items[index].Value, 0);
}

RECT SIDEBAR::RowRect(int index) const
{
    RECT c = GetClientRect();
    RECT r;
    r.left = 0;
    // Client coordinates move against the scroll position: row 3 at position 100 has top 192 - 100
    // = 92 and bottom 156. Rows scrolled out above get negative tops.
    r.top = index * ROWHEIGHT - ScrollPos;
    r.right = c.right - c.left;
    r.bottom = r.top + ROWHEIGHT;
    return r;
}

int SIDEBAR::ItemAt(int x, int y) const
{
    // Rows meet without a gap: a point on the line between two rows belongs to the lower one.
    for (int i = 0; i < ItemCount; i++) {
        // Tests the stored rectangles and not fresh ones from RowRect, so a point is matched
        // against the rows as they were last laid out.
        const RECT& r = Items[i].Hit;
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            return i;
    }
    return -1;
}

int SIDEBAR::MaxScroll() const
{
    RECT c = GetClientRect();
    // Ten items make 640 pixels; in a client area 400 high the position can go up to 240.
    int most = ItemCount * ROWHEIGHT - (c.bottom - c.top);
    return most > 0 ? most : 0;
}

// Brings position, scroll bar and hit rectangles into line. It must run after each change of item
// count, client size or position.
void SIDEBAR::UpdateScrollBar()
{
    if (!hWnd)
        return;
    // When the window grows, the largest position shrinks, and the old one may lie past it.
    if (ScrollPos > MaxScroll())
        ScrollPos = MaxScroll();
    if (ScrollPos < 0)
        ScrollPos = 0;
    RECT c = GetClientRect();
    int content = ItemCount * ROWHEIGHT;
    SCROLLINFO si;
    memset(&si, 0, sizeof si);
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    // The range is inclusive, hence content - 1. Windows lets the thumb go up to nMax - nPage + 1:
    // for 640 pixels in 400 that is 639 - 400 + 1 = 240, the same as MaxScroll.
    si.nMax = content > 0 ? content - 1 : 0;
    si.nPage = (UINT)(c.bottom - c.top);
    si.nPos = ScrollPos;
    // The bar can appear or vanish here and change the client width, so the rectangles are worked
    // out after this call.
    SetScrollInfo(hWnd, SB_VERT, &si, TRUE);
    // The hit rectangles follow the rows at once, not only at the next paint.
    for (int i = 0; i < ItemCount; i++)
        Items[i].Hit = RowRect(i);
}

void SIDEBAR::Scroll(int code, int track)
{
    int pos = ScrollPos;
    switch (code) {
    case SB_LINEUP: pos -= kLineStep; break;
    case SB_LINEDOWN: pos += kLineStep; break;
    // A page is one row, whatever the height of the window.
    case SB_PAGEUP: pos -= ROWHEIGHT; break;
    case SB_PAGEDOWN: pos += ROWHEIGHT; break;
    case SB_TOP: pos = 0; break;
    case SB_BOTTOM: pos = MaxScroll(); break;
    case SB_THUMBTRACK: pos = track; break;
    default: break;     // SB_THUMBPOSITION and SB_ENDSCROLL keep the tracked position
    }
    // Clamped for all codes alike, so the steps above may overshoot freely.
    if (pos < 0)
        pos = 0;
    if (pos > MaxScroll())
        pos = MaxScroll();
    ScrollPos = pos;
    // While the thumb is dragged only the position is stored. The scroll bar and the rows follow
    // with the next code, such as the one sent when the thumb is let go.
    if (code == SB_THUMBTRACK)
        return;
    UpdateScrollBar();
    InvalidateRect(hWnd, NULL, FALSE);
}

namespace
{
    int TextWidth(HDC dc, const char* text, int length)
    {
        SIZE size = {0, 0};
        GetTextExtentPoint32A(dc, text, length, &size);
        return size.cx;
    }

    // A label wider than the bar goes on two lines, split at the last blank that lets the
    // first line fit, both lines ending at the row's bottom; one that fits stays on one line.
    void DrawLabel(HDC dc, const STRING& label, int width, int rowtop)
    {
        const char* text = label;
        int length = label.Length();
        int room = width - 4;
        int split = -1;
        if (TextWidth(dc, text, length) > room) {
            // Runs from the end to the front and moves the split only while the part before it is
            // still too wide. For "Sent mail items" the blank at 9 is taken first; if "Sent mail"
            // is too wide, the split moves to 4. With no blank at all the label stays on one line.
            for (int i = length - 1; i > 0; i--) {
                if (text[i] == ' ' && (split < 0 || TextWidth(dc, text, split) > room))
                    split = i;
            }
        }
        if (split < 0) {
            TextOutA(dc, width / 2, rowtop + kLabelTop, text, length);
            return;
        }
        TEXTMETRICA tm;
        GetTextMetricsA(dc, &tm);
        // With a font 14 high the first line starts 64 - 28 = 36 below the row's top.
        int top = rowtop + SIDEBAR::ROWHEIGHT - 2 * tm.tmHeight;
        TextOutA(dc, width / 2, top, text, split);
        // The blank at the split is left out, hence split + 1 and one character less.
        TextOutA(dc, width / 2, top + tm.tmHeight, text + split + 1, length - split - 1);
    }
}

void SIDEBAR::Paint(HDC dc)
{
    RECT c = GetClientRect();
    int width = c.right - c.left;
    HBRUSH back = CreateSolidBrush(BACKGROUND);
    FillRect(dc, &c, back);
    DeleteObject(back);
    LOGFONTA lf;
    HFONT font = NULL;
    if (SystemParametersInfoA(SPI_GETICONTITLELOGFONT, sizeof lf, &lf, 0))
        font = CreateFontIndirectA(&lf);
    HGDIOBJ oldfont = font ? SelectObject(dc, font) : NULL;
    // With TA_CENTER the x given to TextOut is the middle of the text, which is why DrawLabel
    // passes width / 2.
    SetTextAlign(dc, TA_CENTER | TA_TOP);
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkMode(dc, OPAQUE);
    for (int i = 0; i < ItemCount; i++) {
        ITEM& item = Items[i];
        RECT row = RowRect(i);
        COLORREF rowcolour = BACKGROUND;
        if (item.Selected) {
            rowcolour = SELECTED;
            HBRUSH b = CreateSolidBrush(SELECTED);
            FillRect(dc, &row, b);
            DeleteObject(b);
        }
        if (ImageList)
            ImageList_Draw(ImageList, i, dc, (width - ICONSIZE) / 2, row.top + kIconTop, ILD_TRANSPARENT);
        // The text is drawn opaque, so its background must match the row, selected or not.
        SetBkColor(dc, rowcolour);
        if (item.Label.Length() > 0)
            DrawLabel(dc, item.Label, width, row.top);
        item.Hit = row;
    }
    if (font) {
        // A font can't be deleted while it is selected into a DC, so the old one goes back first.
        SelectObject(dc, oldfont);
        DeleteObject(font);
    }
}

LRESULT SIDEBAR::WinProc(UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hWnd, &ps);
        Paint(dc);
        EndPaint(hWnd, &ps);
        return 0;
    }
    case WM_PRINTCLIENT:
        Paint((HDC)wp);
        return 0;
    case WM_ERASEBKGND:
        // Reported as done, since Paint fills the whole client area itself.
        return 1;
    case WM_SIZE:
        // Runs before the repaint, so the rows are drawn at a position already clamped to the new
        // height.
        UpdateScrollBar();
        InvalidateRect(hWnd, NULL, FALSE);
        break;
    case WM_VSCROLL: {
        int track = ScrollPos;
        if (LOWORD(wp) == SB_THUMBTRACK) {
            SCROLLINFO si;
            memset(&si, 0, sizeof si);
            si.cbSize = sizeof si;
            // The scroll bar is asked for the thumb position, because the message itself carries
            // only 16 bits of it.
            si.fMask = SIF_TRACKPOS;
            GetScrollInfo(hWnd, SB_VERT, &si);
            track = si.nTrackPos;
        }
        Scroll(LOWORD(wp), track);
        break;
    }
    case WM_LBUTTONDOWN: {
        if (ItemCount == 0)
            break;
        // A click beside every row keeps the chosen item: the right area still shows it.
        int hit = ItemAt((short)LOWORD(lp), (short)HIWORD(lp));
        if (hit < 0)
            return 1;
        // Choose sets a mark but clears none, so the old one is removed here.
        for (int i = 0; i < ItemCount; i++)
            Items[i].Selected = 0;
        Choose(hit);
        return 1;
    }
    case WM_HELP:
        if (gHelp.ShowContext(IDH_SIDEBAR))
            return 1;
        break;
    default:
        break;
    }
    return WINDOW::WinProc(msg, wp, lp);
}
