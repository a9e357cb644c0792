// NEWTOOLBAR: menu items drawn with the images of the toolbar's buttons.
#define OEMRESOURCE     // the system bitmaps (the check mark)
#include "lib/ui/newtoolbar.h"
#include <string.h>
#include "lib/core/harvo.h"
#include "lib/core/hash.h"
#include "lib/core/progstate.h"

namespace
{
    const char* const kSource = "newtoolbar";

    // Texts of the owner-drawn menu items, by the decimal text of their item data.
    HASH gMenuItemTexts;

    // Each channel is averaged on its own. The byte values are summed as int, so 255 + 255 does
    // not wrap, and the halving rounds down.
    COLORREF Average(COLORREF a, COLORREF b)
    {
        return RGB((GetRValue(a) + GetRValue(b)) / 2, (GetGValue(a) + GetGValue(b)) / 2,
                   (GetBValue(a) + GetBValue(b)) / 2);
    }

    // The key is the item data in decimal. MenuImages stores and MenuText looks up through this
    // function, so a change of format has to apply to both.
    STRING DataKey(ULONG_PTR data)
    {
        STRING key;
        key.Format("%lu", (unsigned long)data);
        return key;
    }

    // The menu font of the non-client metrics, in the size that the 2000/XP systems know.
    HFONT MakeMenuFont()
    {
        NONCLIENTMETRICSA ncm;
        memset(&ncm, 0, sizeof ncm);
        ncm.cbSize = CCSIZEOF_STRUCT(NONCLIENTMETRICSA, lfMessageFont);
        // NULL makes the callers keep whatever font the device context already has. Otherwise the
        // font belongs to the caller, which must select it out again before deleting it.
        if (!SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, ncm.cbSize, &ncm, 0))
            return NULL;
        return CreateFontIndirectA(&ncm.lfMenuFont);
    }
}

// Walks the menu by position and goes into submenus recursively. The first failure ends the loop
// at every level through rc, but items converted before it stay owner-drawn.
int NEWTOOLBAR::MenuImages(HMENU menu, int mode)
{
    logit("NEWTOOLBAR::MenuImages(%08x, %d)\n", (unsigned)(UINT_PTR)menu, mode);
    int rc = 1;
    int count = GetMenuItemCount(menu);
    for (int pos = 0; pos < count && rc == 1; pos++) {
        char text[256] = "";
        MENUITEMINFOA mi;
        memset(&mi, 0, sizeof mi);
        mi.cbSize = sizeof mi;
        mi.fMask = MIIM_ID | MIIM_TYPE | MIIM_DATA | MIIM_SUBMENU;
        mi.dwTypeData = text;
        mi.cch = sizeof text;
        BOOL ok = GetMenuItemInfoA(menu, (UINT)pos, TRUE, &mi);
        ASSERTION(ok, "ok", kSource, "");
        if (!ok)
            continue;
        // An item that opens a submenu stays a text item itself; the items below it are converted.
        if (mi.hSubMenu) {
            rc = MenuImages(mi.hSubMenu, mode);
            continue;
        }
        // Skipping items that are already owner-drawn lets the function run again over the same
        // menu without converting anything twice.
        if (mi.fType & (MFT_SEPARATOR | MFT_OWNERDRAW | MFT_BITMAP))
            continue;
        // Mode in the upper part, command in the low 16 bits: mode 2 and command 1000 give 131072
        // + 1000 = 132072. Items with the same mode and command therefore share one stored text.
        ULONG_PTR data = ((ULONG_PTR)(unsigned)mode << 16) | (mi.wID & 0xFFFF);
        MENUITEMINFOA set;
        memset(&set, 0, sizeof set);
        set.cbSize = sizeof set;
        // MIIM_FTYPE changes the type without passing a text, so the item's string can still be
        // asked for below.
        set.fMask = MIIM_FTYPE | MIIM_DATA;
        set.fType = mi.fType | MFT_OWNERDRAW;
        set.dwItemData = data;
        ok = SetMenuItemInfoA(menu, (UINT)pos, TRUE, &set);
        ASSERTION(ok, "ok", kSource, "");
        logit("NEWTOOLBAR::MenuImages convert item %d %s\n", (int)mi.wID, text);
        char back[256] = "";
        GetMenuStringA(menu, mi.wID, back, sizeof back, MF_BYCOMMAND);
        // Both buffers hold 256 bytes, so a longer text is cut at the same place in each and still
        // compares equal. The text is stored here because measuring and drawing take it from the
        // table, not from the menu.
        if (strcmp(back, text) == 0) {
            gMenuItemTexts[DataKey(data)] = text;
        } else {
            MENUITEMINFOA undo;
            memset(&undo, 0, sizeof undo);
            undo.cbSize = sizeof undo;
            // MIIM_TYPE puts type and text back together, using the type read before MFT_OWNERDRAW
            // was added.
            undo.fMask = MIIM_TYPE | MIIM_DATA;
            undo.fType = mi.fType;
            undo.dwTypeData = text;
            undo.dwItemData = 0;
            ok = SetMenuItemInfoA(menu, (UINT)pos, TRUE, &undo);
            ASSERTION(ok, "ok", kSource, "");
            rc = 0;
        }
    }
    // The open bracket is the text the log has always carried.
    logit("NEWTOOLBAR::MenuImages(%08x, %d) returns %d (textstore \n", (unsigned)(UINT_PTR)menu, mode, rc);
    return rc;
}

STRING NEWTOOLBAR::MenuText(ULONG_PTR data)
{
    STRING key = DataKey(data);
    STRING text;
    if (gMenuItemTexts.Exists(key)) {
        text = gMenuItemTexts.Value(key);
    } else {
        // The placeholder has no tab, so it is measured and drawn as a label without accelerator,
        // and the item stays visible.
        text = "** menuitem not found **";
        ASSERTION_QUIET(FALSE, "FALSE", kSource, STRING("GetMenuString failed for ") + key);
    }
    // Written for every lookup, found or not: the wording is the log's established one.
    logit("NEWTOOLBAR::MenuItemMessage: GetMenuString failed for %s, returning %s\n", (const char*)key,
          (const char*)text);
    return text;
}

// Returns 0 for other messages and for owner-drawn controls that are not menus, so the owner can
// handle those itself. The size given for WM_MEASUREITEM has to fit the layout in MenuItemDrawing.
int NEWTOOLBAR::MenuItemMessage(HWND window, UINT msg, WPARAM wp, LPARAM lp)
{
    (void)wp;
    if (msg == WM_MEASUREITEM) {
        MEASUREITEMSTRUCT* mis = (MEASUREITEMSTRUCT*)lp;
        if (!mis || mis->CtlType != ODT_MENU)
            return 0;
        STRING text = MenuText(mis->itemData);
        // DrawTextA turns "&" into an underline that takes no width, whereas GetTextExtentPoint32A
        // would count it as a character.
        text.Replace("&", "");
        STRING label = text.TabField(0, STRFIELD_EMPTY), accel = text.TabField(1, STRFIELD_EMPTY);
        HDC hdc = GetDC(window);
        HFONT font = MakeMenuFont();
        HGDIOBJ old = font ? SelectObject(hdc, font) : NULL;
        SIZE ls = {0, 0}, as = {0, 0};
        GetTextExtentPoint32A(hdc, label, label.Length(), &ls);
        int width = ls.cx;
        if (accel.Length() > 0) {
            GetTextExtentPoint32A(hdc, accel, accel.Length(), &as);
            width += as.cx + 16;
        }
        if (font) {
            SelectObject(hdc, old);
            DeleteObject(font);
        }
        ReleaseDC(window, hdc);
        // 39 is the 23 pixels left of the text plus the 16 right of it in MenuItemDrawing. A label
        // of 60 and an accelerator of 40 give 60 + 40 + 16 + 39 = 155, which keeps a gap of 16
        // between the two.
        mis->itemWidth = (UINT)(width + 39);
        // 19 is the height of the image box, so a small font cannot make the row too low for it. A
        // text height of 20 gives 23.
        mis->itemHeight = ls.cy < 16 ? 19 : (UINT)(ls.cy + 3);
        return 1;
    }
    if (msg == WM_DRAWITEM) {
        DRAWITEMSTRUCT* dis = (DRAWITEMSTRUCT*)lp;
        if (!dis || dis->CtlType != ODT_MENU)
            return 0;
        MenuItemDrawing(window, dis->hDC, dis->rcItem, (int)dis->itemID, dis->itemData, dis->itemState);
        return 1;
    }
    return 0;
}

// Paints background, selection bar, text and then image, and puts the text settings of the device
// context back at the end. The image comes from the icon of the button with the same command;
// without such a button iconid is 0, and a checked item gets the check mark instead.
void NEWTOOLBAR::MenuItemDrawing(HWND window, HDC hdc, const RECT& item, int command, ULONG_PTR data,
                                 UINT state)
{
    (void)window;
    logit("NEWTOOLBAR::MenuItemDrawing id= %d , state= %d\n", command, (int)state);
    int selected = (state & ODS_SELECTED) != 0;
    int disabled = (state & (ODS_GRAYED | ODS_DISABLED)) != 0;
    int checked = (state & ODS_CHECKED) != 0;
    int button = FindButton(command);
    int iconid = button >= 0 ? Buttons[button].IconId : 0;
    COLORREF menu = GetSysColor(COLOR_MENU), face = GetSysColor(COLOR_BTNFACE);
    COLORREF textcolour, background;
    if (!selected) {
        textcolour = GetSysColor(disabled ? COLOR_BTNHIGHLIGHT : COLOR_MENUTEXT);
        background = menu;
    } else {
        textcolour = GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_HIGHLIGHTTEXT);
        background = GetSysColor(COLOR_HIGHLIGHT);
    }
    COLORREF selectedimage = Average(GetSysColor(COLOR_HIGHLIGHT), GetSysColor(COLOR_HIGHLIGHTTEXT));
    COLORREF imagebg;
    if (selected) {
        imagebg = selectedimage;
    } else if (!checked) {
        imagebg = menu;
    } else if (menu == face || !iconid) {
        COLORREF hl = GetSysColor(COLOR_BTNHIGHLIGHT);
        // One part background to two parts highlight: channels of 240 and 255 give (240 + 510) / 3
        // = 250.
        imagebg = RGB((GetRValue(background) + 2 * GetRValue(hl)) / 3, (GetGValue(background) + 2 * GetGValue(hl)) / 3,
                      (GetBValue(background) + 2 * GetBValue(hl)) / 3);
    } else {
        imagebg = selectedimage;
    }

    COLORREF oldtext = GetTextColor(hdc), oldbk = GetBkColor(hdc);
    int oldmode = GetBkMode(hdc);
    UINT oldalign = GetTextAlign(hdc);
    WINDOWDC dc(hWnd, hdc);
    // The whole item is cleared first because the selection bar below may leave out the image
    // column.
    dc.FillRect(item, menu);
    RECT tr = {item.left + 23, item.top + 2, item.right - 16, item.bottom + 1};
    int boxed = iconid || checked;
    if (selected) {
        RECT sel = item;
        // This is item.left + 19, the right edge of the image box, so bar and box meet without a
        // gap.
        if (boxed)
            sel.left = tr.left - 4;
        dc.FillRect(sel, background);
    }
    STRING text = MenuText(data);
    STRING label = text.TabField(0, STRFIELD_EMPTY), accel = text.TabField(1, STRFIELD_EMPTY);
    HFONT font = MakeMenuFont();
    HGDIOBJ oldfont = font ? SelectObject(hdc, font) : NULL;
    SetBkMode(hdc, TRANSPARENT);
    SetTextAlign(hdc, TA_LEFT | TA_TOP);
    const UINT fmt = DT_SINGLELINE | DT_VCENTER;
    // Embossed look: the text is drawn in the highlight colour, then again in grey one pixel up
    // and left, leaving a light edge. The order matters, as the grey must lie on top.
    if (disabled && !selected) {
        SetTextColor(hdc, GetSysColor(COLOR_BTNHIGHLIGHT));
        DrawTextA(hdc, label, -1, &tr, fmt | DT_LEFT);
        DrawTextA(hdc, accel, -1, &tr, fmt | DT_RIGHT);
        OffsetRect(&tr, -1, -1);
        SetTextColor(hdc, GetSysColor(COLOR_GRAYTEXT));
    } else {
        SetTextColor(hdc, textcolour);
    }
    DrawTextA(hdc, label, -1, &tr, fmt | DT_LEFT);
    DrawTextA(hdc, accel, -1, &tr, fmt | DT_RIGHT);
    if (font) {
        SelectObject(hdc, oldfont);
        DeleteObject(font);
    }

    if (boxed) {
        HIMAGELIST list = ImageList_Create(16, 16, ILC_MASK | (UINT)GetScreenColorDepth(), 1, 1);
        // DrawImage recolours every pixel that differs from the background it is given, so the
        // list must use the same colour that is passed there.
        ImageList_SetBkColor(list, imagebg);
        int shift = 0;
        if (iconid) {
            HICON icon = (HICON)LoadImageA(gLangModule, MAKEINTRESOURCEA(iconid), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR);
            if (icon) {
                // The image list keeps its own copy, so the icon can be destroyed at once. If
                // loading fails, the list stays empty and the count test below skips the drawing.
                ImageList_ReplaceIcon(list, -1, icon);
                DestroyIcon(icon);
            }
        } else {
            // The system's check mark, at the menu check-mark size, on the image background.
            int cx = GetSystemMetrics(SM_CXMENUCHECK), cy = GetSystemMetrics(SM_CYMENUCHECK);
            HBITMAP check = LoadBitmapA(NULL, MAKEINTRESOURCEA(OBM_CHECK));
            HBITMAP bmp = CreateCompatibleBitmap(hdc, 16, 16);
            HDC src = CreateCompatibleDC(hdc), dst = CreateCompatibleDC(hdc);
            HGDIOBJ os = SelectObject(src, check), od = SelectObject(dst, bmp);
            // A new bitmap has undefined contents and the check mark may not cover all of it;
            // pixels left in imagebg become transparent in ImageList_AddMasked.
            WINDOWDC(hWnd, dst).FillRect(RECT{0, 0, 16, 16}, imagebg);
            BITMAP bm = {};
            GetObject(check, sizeof bm, &bm);
            // Blitting a monochrome bitmap to a colour one takes its two colours from the
            // destination, so both must be set on dst before StretchBlt.
            SetTextColor(dst, GetSysColor(COLOR_MENUTEXT));
            SetBkColor(dst, imagebg);
            StretchBlt(dst, (16 - cx) / 2, (16 - cy) / 2, cx, cy, src, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
            // Both bitmaps must be out of their device contexts before bmp goes to the image list
            // and before either is deleted.
            SelectObject(src, os);
            SelectObject(dst, od);
            DeleteDC(src);
            DeleteDC(dst);
            ImageList_AddMasked(list, bmp, imagebg);
            DeleteObject(bmp);
            DeleteObject(check);
            shift = 1;
        }
        // Centres the image vertically. In a row 19 high, c is item.top + 1 and the box runs from
        // item.top to item.top + 19, filling the row exactly.
        int c = item.top + (item.bottom - item.top - 16) / 2;
        RECT box = {item.left + 1, c - 1, item.left + 19, c + 18};
        if (menu == face && checked) {
            dc.Draw3dFrame(box, -1, 0);
            // Shrinking the box keeps the fill from painting over the frame.
            InflateRect(&box, -1, -1);
        }
        dc.FillRect(box, imagebg);
        if (ImageList_GetImageCount(list) > 0)
            DrawImage(list, 0, hdc, item.left + 2 + shift, c, 16, 16, disabled ? 1 : (selected ? 4 : 0), imagebg);
        ImageList_Destroy(list);
    }
    SetTextColor(hdc, oldtext);
    SetBkColor(hdc, oldbk);
    SetBkMode(hdc, oldmode);
    SetTextAlign(hdc, oldalign);
    logit("NEWTOOLBAR::MenuItemDrawing done\n");
}
