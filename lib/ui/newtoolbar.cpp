// NEWTOOLBAR: buttons, layout, painting, mouse handling and tooltips.
#include "lib/ui/newtoolbar.h"
#include <string.h>
#include <math.h>
#include "lib/core/harvo.h"
#include "lib/core/osys.h"
#include "lib/core/progstate.h"
#include "lib/core/registry.h"
#include "ids/core.h"
#include "ids/toolbar.h"

namespace
{
    const char* const kSource = "newtoolbar";
    const int kDropDownTimer = 2;

    int HasArrow(DWORD style)
    {
        return (style & (NEWTOOLBAR::STYLE_DROPDOWN | NEWTOOLBAR::STYLE_SPLIT)) != 0;
    }

    // Moves each channel two fifths of the way to 256: 192 becomes 192 + 128 / 5 = 217, and 0
    // becomes 102. The division rounds down, so 255 stays 255 and no channel overflows.
    COLORREF Lighter(COLORREF c)
    {
        int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
        return RGB(r + (512 - 2 * r) / 5, g + (512 - 2 * g) / 5, b + (512 - 2 * b) / 5);
    }
}

// The window comes first, as the back buffer, tooltip and font context need its handle. The image
// list must exist before the first button is added, because AppendButton puts an icon into it at
// once.
NEWTOOLBAR::NEWTOOLBAR(HWND parent, int id, int smallsize, int largesize, int startsmall)
    : WINDOW(WS_CHILD, "", 0, 0, 40, smallsize + 18, parent, id),
      ImageList(NULL), Tooltip(NULL), LabelFont(NULL), LabelMenu(NULL), BackBuffer(NULL),
      ButtonCount(0), Size(smallsize), SmallSize(smallsize), LargeSize(largesize),
      DropDownBusy(0), Painted(0)
{
    logit("NEWTOOLBAR::NEWTOOLBAR\n");
    BackBuffer = new MEMORYDC(hWnd, 0, 0);
    for (int i = 0; i < MAXBUTTONS; i++) {
        BUTTON& b = Buttons[i];
        b.Command = b.State = 0;
        b.X = b.Y = b.Width = 0;
        b.Style = b.LabelFlags = 0;
        b.IconId = 0;
    }
    // The toolbar id is part of the key, so toolbars with different ids remember their symbol size
    // separately.
    RegKey = OSYS::GetStringFromResource(IDS_APPKEY, gLangModule);
    RegKey.AppendFormat("\\Toolbar%d", Id);
    // With equal sizes there is nothing to choose: the registry is not touched, and WinProc offers
    // no size menu either.
    if (SmallSize != LargeSize) {
        REGISTRY key(RegKey, "Software\\Harvo", 1);
        STRING value = key.Read("SmallSymbols");
        if (value.Length() > 0) {
            Size = value.AsInt() ? SmallSize : LargeSize;
        } else {
            // The first run writes the default down. From then on the stored value decides and
            // startsmall has no effect.
            Size = startsmall ? SmallSize : LargeSize;
            key.Write("SmallSymbols", startsmall ? "1" : "0");
        }
    }
    MakeImageLists(Size);
    // The bar classes include the tooltip class, which has to be registered before the tooltip
    // window is created.
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_BAR_CLASSES};
    InitCommonControlsEx(&icc);
    Tooltip = CreateWindowExA(0, TOOLTIPS_CLASSA, NULL, TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, hWnd, NULL, gLangModule, NULL);
    LOGFONTA lf;
    memset(&lf, 0, sizeof lf);
    SystemParametersInfoA(SPI_GETICONTITLELOGFONT, sizeof lf, &lf, 0);
    LabelFont = CreateFontIndirectA(&lf);
    HDC hdc = GetDC(hWnd);
    if (ASSERTION(hdc != NULL, "hdc", kSource, "") && hdc) {
        SelectObject(hdc, LabelFont);
        ReleaseDC(hWnd, hdc);   // the class's own device context keeps the font
    }
    logit("NEWTOOLBAR::NEWTOOLBAR done\n");
}

NEWTOOLBAR::~NEWTOOLBAR()
{
    logit("NEWTOOLBAR::~NEWTOOLBAR\n");
    if (ImageList)
        ImageList_Destroy(ImageList);
    ImageList = NULL;
    if (LabelFont) {
        HDC hdc = GetDC(hWnd);
        if (hdc) {
            // A font must not be deleted while it is selected into a device context. The
            // constructor left LabelFont in the class's own context, so a stock font takes its
            // place first.
            SelectObject(hdc, GetStockObject(SYSTEM_FONT));
            ReleaseDC(hWnd, hdc);
        }
        DeleteObject(LabelFont);
    }
    LabelFont = NULL;
    if (Tooltip)
        DestroyWindow(Tooltip);
    Tooltip = NULL;
    logit("NEWTOOLBAR::~NEWTOOLBAR done\n");
    for (int i = 0; i < MAXBUTTONS; i++)
        Buttons[i].Label.Free();
    delete BackBuffer;
    BackBuffer = NULL;
    RegKey.Free();
}

// ---------------------------------------------------------------------------------------------
// Buttons

void NEWTOOLBAR::SetMenu(MENU* menu, int mode)
{
    // The pointer is kept, not the menu, so the menu must outlive its use here. Buttons with
    // STYLE_LABEL but without a menu or text of their own take their label from it. Modes 0 and -1
    // leave the menu without images.
    LabelMenu = menu;
    if (menu && mode != 0 && mode != -1)
        MenuImages(menu->hMenu, mode);
}

void NEWTOOLBAR::AddButton(int command, DWORD style, int iconid, MENU* menu)
{
    AppendButton(command, style, iconid, menu, NULL);
}

void NEWTOOLBAR::AddTextButton(int command, DWORD style, int iconid, const char* text)
{
    AppendButton(command, style | STYLE_LABEL, iconid, NULL, text);
}

// Fills the next slot, registers a tooltip tool, sets the label, loads the icon and lays the bar
// out again. Buttons past MAXBUTTONS are dropped without a message. A button's index is also the
// index of its image, so there must be one LoadIcon call per button, in button order.
void NEWTOOLBAR::AppendButton(int command, DWORD style, int iconid, MENU* menu, const char* text)
{
    if (ButtonCount >= MAXBUTTONS)
        return;
    int index = ButtonCount;
    BUTTON& b = Buttons[index];
    b.Command = (WORD)command;
    // The first button counts as having a separator, which gives the bar its left margin of 8
    // pixels and a line in it.
    b.Style = style | (index == 0 ? STYLE_SEPARATOR : 0);
    // A button that starts hidden is enabled all the same, so HideButton alone can bring it into
    // use.
    b.State = (style & (STYLE_HIDDEN | STYLE_HIDDEN2)) ? STATE_ENABLED | STATE_HIDDEN : STATE_ENABLED;
    b.IconId = (WORD)iconid;
    b.LabelFlags = 0;
    b.Label.Free();
    if (Tooltip) {
        TOOLINFOA ti;
        memset(&ti, 0, sizeof ti);
        ti.cbSize = TTTOOLINFOA_V1_SIZE;    // the size every system version knows
        ti.uFlags = TTF_SUBCLASS;
        ti.hwnd = hWnd;
        // Cut to 16 bits like BUTTON::Command, because ArrangeButtons looks the tool up by that
        // value.
        ti.uId = (UINT_PTR)(WORD)command;
        // The tooltip asks for the text when it is about to show, by a TTN_NEEDTEXT that WinProc
        // hands to ToolTipText. The rectangle is a placeholder until ArrangeButtons sets the real
        // one.
        ti.lpszText = LPSTR_TEXTCALLBACKA;
        ::SetRect(&ti.rect, 0, 0, 1, 1);
        SendMessageA(Tooltip, TTM_ADDTOOLA, 0, (LPARAM)&ti);
    }
    // Counted before the label is set, since the label methods find the button through FindButton,
    // which looks at counted buttons only.
    ButtonCount++;
    ASSERTION(menu == NULL || text == NULL, "pmenu==NULL || text==NULL", kSource, "");
    if (style & STYLE_LABEL) {
        if (!menu && !text)
            menu = LabelMenu;
        if (ASSERTION(menu != NULL || text != NULL, "pmenu!=NULL || text!=NULL", kSource, "")) {
            if (menu)
                SetButtonTextFromMenu(command, menu);
            else if (text)
                SetButtonText(command, text);
        }
    }
    LoadIcon(index);
    Relayout();
}

// Turns a menu text into a label: "&Open...\tCtrl+O" loses the ampersand, the dots and everything
// from the tab on, and becomes "Open " with one space at the end. NULL or an empty text removes
// the label. Returns 0 when no button has the command.
int NEWTOOLBAR::SetButtonText(int command, const char* text)
{
    int i = FindButton(command);
    if (i < 0)
        return 0;
    STRING label;
    if (text && *text) {
        label = text;
        label.Replace("&", "");
        label.Replace("...", "");
        int tab = label.IndexOfByte('\t');
        if (tab >= 0)
            label.Truncate(tab);
        label.Strip('R', " \t");
        if (label.Length() > 0)
            label += " ";
        else
            label.Free();
    }
    Buttons[i].Label = label;
    Relayout();
    return 1;
}

// Without a menu the one from SetMenu is used; without that one too, the label is removed.
int NEWTOOLBAR::SetButtonTextFromMenu(int command, MENU* menu)
{
    if (!menu)
        menu = LabelMenu;
    if (!menu)
        return SetButtonText(command, NULL);
    return SetButtonText(command, menu->GetString(command));
}

int NEWTOOLBAR::SetLabelPriority(int command, int value)
{
    int i = FindButton(command);
    if (i < 0)
        return 0;
    // Replaces all label flags. Relayout works out LABEL_SHOWN and LABEL_DROPPED afresh, so of the
    // value only the other bits, such as LABEL_FIRST and LABEL_SECOND, last.
    Buttons[i].LabelFlags = (DWORD)value;
    Relayout();
    return 1;
}

void NEWTOOLBAR::EnableButton(int command, int enable)
{
    int i = FindButton(command);
    if (i < 0)
        return;
    BUTTON& b = Buttons[i];
    WORD before = b.State;
    if (enable) {
        b.State |= STATE_ENABLED;
    } else {
        b.State &= (WORD)~STATE_ENABLED;
        // A checked button keeps its hot state when disabled. Enabling does not alter any width,
        // so a repaint is enough and no new layout is needed.
        if (!(b.State & STATE_CHECKED))
            b.State &= (WORD)~STATE_HOT;
    }
    if (b.State != before)
        InvalidateRect(hWnd, NULL, FALSE);
}

void NEWTOOLBAR::HideButton(int command, int hide)
{
    int i = FindButton(command);
    if (i < 0)
        return;
    if (hide)
        Buttons[i].State |= STATE_HIDDEN;
    else
        Buttons[i].State &= (WORD)~STATE_HIDDEN;
    Relayout();
}

// Checking a grouped button clears its neighbours; unchecking one is ignored, so a group changes
// only by checking another member. Hidden buttons keep their state.
void NEWTOOLBAR::CheckButton(int command, int check)
{
    int i = FindButton(command);
    if (i < 0)
        return;
    BUTTON& b = Buttons[i];
    if (b.State & STATE_HIDDEN)
        return;
    ASSERTION(b.Style & STYLE_CHECK, "button.Style & TBSTYLE_CHECK", kSource, "");
    const DWORD group = STYLE_CHECK | STYLE_GROUP;
    if (check) {
        b.State |= STATE_CHECKED;
        if (b.Style & STYLE_GROUP) {
            // A group is an unbroken run of buttons with both styles: if 3 to 5 have them,
            // checking 4 clears 3 and 5. A separator does not end the run, so two groups need
            // another kind of button between them.
            int first = i, last = i;
            while (first > 0 && (Buttons[first - 1].Style & group) == group)
                first--;
            while (last + 1 < ButtonCount && (Buttons[last + 1].Style & group) == group)
                last++;
            for (int j = first; j <= last; j++)
                if (j != i)
                    Buttons[j].State &= (WORD)~(STATE_CHECKED | STATE_HOT);
        }
    } else if (!(b.Style & STYLE_GROUP)) {
        b.State &= (WORD)~(STATE_CHECKED | STATE_HOT);
    }
    Relayout();
}

int NEWTOOLBAR::IsChecked(int command)
{
    int i = FindButton(command);
    return i < 0 ? 0 : (Buttons[i].State & STATE_CHECKED) != 0;
}

// Compares the low 16 bits. If two buttons share a command the first one is found, so the methods
// that take a command act on that one.
int NEWTOOLBAR::FindButton(int command)
{
    for (int i = 0; i < ButtonCount; i++)
        if (Buttons[i].Command == (WORD)command)
            return i;
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Layout

void NEWTOOLBAR::Resize()
{
    logit("NEWTOOLBAR::Resize\n");
    RECT pc = {0, 0, 0, 0};
    ::GetClientRect(GetParent(hWnd), &pc);
    // The move comes before the layout because ArrangeButtons measures against the new client
    // width.
    MoveWindow(hWnd, 0, 0, pc.right - pc.left, Size + 18, TRUE);
    Relayout();
    logit("NEWTOOLBAR::Resize done\n");
}

// Begins with all labels shown and drops them one at a time, from right to left, until the bar
// fits. Labels marked LABEL_FIRST go first, then LABEL_SECOND, then the rest. With four labelled
// buttons of which only 1 has LABEL_FIRST, the order is 1, 3, 2, 0. The closing repaint is what
// other methods rely on to show their changes.
void NEWTOOLBAR::Relayout()
{
    for (int i = 0; i < ButtonCount; i++) {
        BUTTON& b = Buttons[i];
        if (b.Label.Length() > 0)
            b.LabelFlags |= LABEL_SHOWN;
        else
            b.LabelFlags &= ~(DWORD)LABEL_SHOWN;
        b.LabelFlags &= ~(DWORD)LABEL_DROPPED;
    }
    // Each mask contains the one before it, and the last takes in any button with a label.
    static const DWORD passes[3] = {LABEL_FIRST, LABEL_FIRST | LABEL_SECOND,
                                     LABEL_FIRST | LABEL_SECOND | LABEL_SHOWN};
    int toowide = ArrangeButtons();
    for (int pass = 0; pass < 3 && toowide; pass++) {
        while (toowide) {
            int found = -1;
            for (int i = ButtonCount - 1; i >= 0 && found < 0; i--)
                if ((Buttons[i].LabelFlags & passes[pass]) && !(Buttons[i].LabelFlags & LABEL_DROPPED))
                    found = i;
            if (found < 0)
                break;
            // One more button is marked in each round, so the loop ends even if the icons alone
            // are too wide; buttons then run past the right edge.
            Buttons[found].LabelFlags |= LABEL_DROPPED;
            toowide = ArrangeButtons();
        }
    }
    InvalidateRect(hWnd, NULL, FALSE);
}

// Sets position, width and tooltip rectangle of each button from left to right, and returns 1 if a
// visible one does not fit. At Size 16 a first button without label or arrow gets X 8 and width
// 17, and the next one starts at 8 + 17 + 8 = 33.
int NEWTOOLBAR::ArrangeButtons()
{
    logit_level(7, "NEWTOOLBAR::ArrangeButtons\n");
    RECT client = GetClientRect();
    int X = 0, toowide = 0;
    HDC hdc = GetDC(hWnd);
    ASSERTION(hdc != NULL, "hdc", kSource, "");
    HGDIOBJ oldfont = hdc ? SelectObject(hdc, LabelFont) : NULL;
    for (int i = 0; i < ButtonCount; i++) {
        BUTTON& b = Buttons[i];
        int hidden = (b.State & STATE_HIDDEN) != 0;
        int arrow = HasArrow(b.Style);
        if ((b.Style & STYLE_SEPARATOR) && !hidden)
            X += 8;
        b.X = (short)X;
        // A hidden button lies above the window and takes up no width. At Size 16 its hit area
        // ends at -82, where neither the mouse nor the tooltip reaches it.
        b.Y = (short)(hidden ? -100 : 8);
        int width;
        if ((b.LabelFlags & LABEL_SHOWN) && !(b.LabelFlags & LABEL_DROPPED)) {
            SIZE ext = {0, 0};
            if (hdc)
                GetTextExtentPoint32A(hdc, b.Label, b.Label.Length(), &ext);
            width = Size + ext.cx + (arrow ? 10 : 6);
        } else {
            width = Size + (arrow ? 9 : 1);
        }
        b.Width = (short)width;
        if (Tooltip) {
            TOOLINFOA ti;
            memset(&ti, 0, sizeof ti);
            ti.cbSize = TTTOOLINFOA_V1_SIZE;
            ti.hwnd = hWnd;
            ti.uId = (UINT_PTR)b.Command;
            // TTM_SETTOOLINFO writes the whole record, so the present one is read first to keep
            // its flags.
            if (SendMessageA(Tooltip, TTM_GETTOOLINFOA, 0, (LPARAM)&ti)) {
                // The read gives no text without a buffer; the tool keeps asking the parent.
                ti.lpszText = LPSTR_TEXTCALLBACKA;
                ::SetRect(&ti.rect, b.X - 2, b.Y - 2, b.X + width + 2, b.Y + Size + 2);
                SendMessageA(Tooltip, TTM_SETTOOLINFOA, 0, (LPARAM)&ti);
            }
        }
        if (!hidden) {
            // The gap after the button is part of the test, so the last button needs its 8 pixels
            // of space as well.
            X += width + 8 + (arrow ? 1 : 0);
            if (X > client.right)
                toowide = 1;
        }
    }
    if (hdc) {
        SelectObject(hdc, oldfont);
        ReleaseDC(hWnd, hdc);
    }
    logit_level(7, "NEWTOOLBAR::ArrangeButtons done\n");
    return toowide;
}

// ---------------------------------------------------------------------------------------------
// Images and painting

void NEWTOOLBAR::MakeImageLists(int size)
{
    // An image list has one fixed image size, so a new size means a new list and loading all icons
    // again, in button order. LoadIcon works with the member Size, so callers must set it first
    // and pass the same number.
    if (ImageList)
        ImageList_Destroy(ImageList);
    ImageList = ImageList_Create(size, size, ILC_MASK | (UINT)GetScreenColorDepth(), 10, 10);
    ImageList_SetBkColor(ImageList, GetSysColor(COLOR_BTNFACE));
    for (int i = 0; i < ButtonCount; i++)
        LoadIcon(i);
}

void NEWTOOLBAR::LoadIcon(int index)
{
    HICON icon = (HICON)LoadImageA(gLangModule, MAKEINTRESOURCEA(Buttons[index].IconId), IMAGE_ICON,
                                   Size, Size, LR_DEFAULTCOLOR);
    ASSERTION(icon != NULL, "hicon", kSource, "");
    if (icon) {
        // Index -1 appends. The list takes a copy, so the icon can be destroyed straight away.
        ImageList_ReplaceIcon(ImageList, -1, icon);
        DestroyIcon(icon);
        return;
    }
    // An empty image keeps the images of the later buttons at their index.
    HDC screen = GetDC(NULL);
    // Made from the screen's context; a fresh memory context would give a monochrome bitmap.
    HBITMAP colour = CreateCompatibleBitmap(screen, Size, Size);
    ReleaseDC(NULL, screen);
    HBITMAP mask = CreateBitmap(Size, Size, 1, 1, NULL);
    HDC mdc = CreateCompatibleDC(NULL);
    HGDIOBJ old = SelectObject(mdc, mask);
    // A white mask makes the whole image transparent, so the undefined content of the colour
    // bitmap does not show.
    PatBlt(mdc, 0, 0, Size, Size, WHITENESS);
    // ImageList_Add needs the bitmap free of any device context.
    SelectObject(mdc, old);
    DeleteDC(mdc);
    ImageList_Add(ImageList, colour, mask);
    DeleteObject(colour);
    DeleteObject(mask);
}

// Mode 1 gives a pale grey in eight steps from 100 to 210; any other mode darkens the middle tones
// and keeps black and white.
COLORREF NEWTOOLBAR::GreyPixel(COLORREF colour, int mode)
{
    int r = GetRValue(colour), g = GetGValue(colour), b = GetBValue(colour);
    if (mode == 1) {
        int gray = r * 76 / 255 + g * 150 / 255 + b * 28 / 255;
        ASSERTION(gray >= 0 && gray <= 255, "gray>=0 && gray<=255", kSource, "");
        // For 128, 128, 128 the weighted sum is 38 + 75 + 14 = 127, step 3, and 100 + 10560 / 223
        // gives 147. The largest sum, 254, is step 7 and gives 210.
        int v = 100 + ((gray / 32) * 3520) / 223;
        return RGB(v, v, v);
    }
    int c[3] = {r, g, b};
    for (int& v : c)
        v = (int)(255.0 * pow(v / 255.0, 4.0 / 3.0));
    return RGB(c[0], c[1], c[2]);
}

// Mode 0 draws straight onto the target. The other modes draw into a buffer filled with the
// background, recolour the pixels that differ from it and copy the whole rectangle. So background
// must be the colour already around the image, or a box would show; an image pixel of exactly that
// colour is left as it is.
void NEWTOOLBAR::DrawImage(HIMAGELIST list, int index, HDC hdc, int x, int y, int width, int height,
                           int mode, COLORREF background)
{
    if (mode == 0) {
        ImageList_Draw(list, index, hdc, x, y, ILD_TRANSPARENT);
        return;
    }
    MEMORYDC buffer(hWnd, width, height);
    HDC mdc = buffer.hdcMem;
    int bits = GetDeviceCaps(mdc, BITSPIXEL) * GetDeviceCaps(mdc, PLANES);
    if (bits < 24) {
        // What the display makes of the background colour.
        COLORREF was = GetPixel(mdc, 0, 0);
        SetPixel(mdc, 0, 0, background);
        background = GetPixel(mdc, 0, 0);
        SetPixel(mdc, 0, 0, was);
    }
    WINDOWDC(hWnd, mdc).FillRect(RECT{0, 0, width, height}, background);
    ImageList_Draw(list, index, mdc, 0, 0, ILD_TRANSPARENT);
    if (bits >= 24) {
        BITMAPINFO bi;
        memset(&bi, 0, sizeof bi);
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = width;
        // A negative height puts the top row first. At 32 bits a row needs no padding, so width *
        // height values hold the whole image.
        bi.bmiHeader.biHeight = -height;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        int size = width * height;
        DWORD* pdata = new DWORD[size > 0 ? size : 1];
        SelectObject(mdc, buffer.hbmOld);   // a bitmap is read and written while no DC holds it
        if (GetDIBits(mdc, buffer.hbmMem, 0, height, pdata, &bi, DIB_RGB_COLORS) == height) {
            // A DIB pixel has red in the high byte and blue in the low one, a COLORREF the
            // reverse: pure red is 0xFF0000 here and 0x0000FF there. Without the swap the
            // comparison below would miss the background.
            DWORD bk = (DWORD)(GetBValue(background) | (GetGValue(background) << 8) | (GetRValue(background) << 16));
            DWORD* ppixels = pdata;
            for (int i = 0; i < size; i++, ppixels++) {
                ASSERTION(ppixels <= pdata + size, "ppixels <= pdata+size", kSource, "");
                // The top byte of a 32-bit BI_RGB pixel carries no colour and would spoil the
                // comparison.
                DWORD p = *ppixels & 0xFFFFFF;
                if (p == bk)
                    continue;
                COLORREF n = GreyPixel(RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF), mode);
                *ppixels = (DWORD)(GetBValue(n) | (GetGValue(n) << 8) | (GetRValue(n) << 16));
            }
            SetDIBits(mdc, buffer.hbmMem, 0, height, pdata, &bi, DIB_RGB_COLORS);
        }
        // CopyTo needs the bitmap back in the context, also when reading the pixels failed.
        SelectObject(mdc, buffer.hbmMem);
        delete[] pdata;
    } else {
        for (int py = 0; py < height; py++)
            for (int px = 0; px < width; px++) {
                COLORREF p = GetPixel(mdc, px, py);
                if (p != background)
                    SetPixel(mdc, px, py, GreyPixel(p, mode));
            }
    }
    buffer.CopyTo(x, y, hdc);
}

void NEWTOOLBAR::Paint(HDC hdc)
{
    RECT client = GetClientRect();
    WINDOWDC dc(hWnd, hdc);
    dc.FillRect(client, GetSysColor(COLOR_BTNFACE));
    COLORREF shadow = GetSysColor(COLOR_BTNSHADOW), light = GetSysColor(COLOR_BTNHIGHLIGHT);
    // Pairs of a y position and a colour choice (0 shadow, 1 highlight). At Size 16 the shadow
    // lines lie at 1 and 29, each with a highlight right below it, which looks like a groove.
    int lines[4][2] = {{1, 0}, {2, 1}, {Size + 13, 0}, {Size + 14, 1}};
    for (auto& l : lines)
        dc.DrawLine(0, l[0], client.right, l[0], l[1] ? light : shadow);
    for (int i = 0; i < ButtonCount; i++) {
        const BUTTON& b = Buttons[i];
        if ((b.Style & STYLE_SEPARATOR) && !(b.State & STATE_HIDDEN)) {
            // Both lines lie in the 8 pixels that ArrangeButtons leaves before X. The button's own
            // background starts at X - 4 and does not cover them.
            dc.DrawLine(b.X - 8, 6, b.X - 8, Size + 12, shadow);
            dc.DrawLine(b.X - 7, 6, b.X - 7, Size + 12, light);
        }
    }
    for (int i = 0; i < ButtonCount; i++)
        DrawButton(hdc, i);
}

// Fills its own background first, so it can redraw a single button over its former state. The
// mouse methods use it this way on the back buffer and then have to copy that to the window
// themselves.
void NEWTOOLBAR::DrawButton(HDC hdc, int index)
{
    const BUTTON& b = Buttons[index];
    if (b.State & STATE_HIDDEN)
        return;
    int checked = (b.State & STATE_CHECKED) != 0;
    int hot = checked || (b.State & STATE_HOT);
    int pressed = checked || (b.State & STATE_PRESSED);
    int enabled = (b.State & STATE_ENABLED) != 0;
    // -1 for a checked button or a hot one held down, 1 for one that is only hot, otherwise 0.
    // Pressed without hot counts as 0.
    int mode = hot ? (pressed ? -1 : 1) : 0;
    COLORREF text = GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    COLORREF face = GetSysColor(COLOR_BTNFACE);
    if (checked)
        face = Lighter(face);
    int x = b.X, y = b.Y, w = b.Width;
    WINDOWDC dc(hWnd, hdc);
    dc.FillRect(RECT{x - 4, y - 3, x + w + 2, y + Size + 2}, face);
    dc.Draw3dFrame(RECT{x - 4, y - 3, x + w + 3, y + Size + 2}, mode, 0);
    if (HasArrow(b.Style)) {
        // The arrow is three lines, each one pixel shorter at both ends than the line above, so it
        // points down.
        int e = x + w, m = y + (Size + 5) / 2 - 2;
        dc.DrawLine(e - 3, m - 1, e + 2, m - 1, text);
        dc.DrawLine(e - 2, m, e + 1, m, text);
        dc.DrawLine(e - 1, m + 1, e, m + 1, text);
        if (b.Style & STYLE_SPLIT) {
            int split = pressed ? 1 : (hot ? -1 : 0);
            dc.Draw3dFrame(RECT{e - 6, y - 3, e - 5, y + Size + 2}, split, 0);
        }
    }
    // Disabled goes before hot. Mode 4 is the darkening branch of GreyPixel. For a checked button
    // face is the lighter colour filled in above, which DrawImage needs to tell image from
    // background.
    DrawImage(ImageList, index, hdc, x, y, Size, Size, !enabled ? 1 : (hot ? 4 : 0), face);
    // Must be the same condition as in ArrangeButtons, which reserves room for the text only then.
    if ((b.LabelFlags & LABEL_SHOWN) && !(b.LabelFlags & LABEL_DROPPED)) {
        HGDIOBJ oldfont = SelectObject(hdc, LabelFont);
        COLORREF oldtext = SetTextColor(hdc, text);
        int oldmode = SetBkMode(hdc, TRANSPARENT);
        UINT oldalign = SetTextAlign(hdc, TA_BOTTOM | TA_LEFT);
        SIZE xs = {0, 0};
        GetTextExtentPoint32A(hdc, "X", 1, &xs);
        // With TA_BOTTOM the y value is the lower edge of the text, so half a text height below
        // the middle centres it on the icon. At Size 16 and a text height of 13 that is y + 6 + 8.
        TextOutA(hdc, x + Size + Size / 4 - 1, y + xs.cy / 2 + Size / 2, b.Label, b.Label.Length());
        SetTextAlign(hdc, oldalign);
        SetBkMode(hdc, oldmode);
        SetTextColor(hdc, oldtext);
        SelectObject(hdc, oldfont);
    }
}

// ---------------------------------------------------------------------------------------------
// Messages

int NEWTOOLBAR::Contains(int index, int x, int y) const
{
    // The strict comparisons add one pixel on each side: X 8 and width 17 take x from 7 to 26. A
    // neighbour at 33 starts at 32, so the areas do not overlap.
    const BUTTON& b = Buttons[index];
    return x > b.X - 2 && x < b.X + b.Width + 2 && y > b.Y - 2 && y < b.Y + Size + 2;
}

// Keeps the hot state in step with the mouse. While a button is hot the window holds the mouse
// capture, because only then does it learn that the mouse has left; the first move outside clears
// the state and releases the capture.
void NEWTOOLBAR::MouseMove(WPARAM wp, LPARAM lp)
{
    // Under capture the coordinates can be negative, so they are read as signed numbers.
    int x = (short)LOWORD(lp), y = (short)HIWORD(lp);
    RECT client = GetClientRect();
    int inside = x >= 0 && y >= 0 && x < client.right && y < client.bottom;
    if (GetActiveWindow() != GetAncestor(hWnd, GA_ROOT))
        inside = 0;
    if (!inside && GetCapture() == hWnd)
        ReleaseCapture();
    int anyhot = 0, changed = 0;
    for (int i = 0; i < ButtonCount; i++) {
        BUTTON& b = Buttons[i];
        WORD before = b.State;
        if (inside && (b.State & STATE_ENABLED) && Contains(i, x, y)) {
            // With the left button held no button becomes hot, so dragging onto one does not light
            // it up. Leaving a pressed button clears both states, and a release elsewhere then
            // triggers nothing.
            if (!(wp & MK_LBUTTON))
                b.State |= STATE_HOT;
        } else {
            b.State &= (WORD)~(STATE_HOT | STATE_PRESSED);
        }
        if (b.State & STATE_HOT)
            anyhot = 1;
        if ((b.State ^ before) & STATE_HOT) {
            DrawButton(BackBuffer->hdcMem, i);
            changed = 1;
        }
    }
    // Before the first WM_PAINT the back buffer does not hold a complete picture that could be
    // shown.
    if (changed && Painted)
        BackBuffer->CopyToWindow(0, 0);
    if (anyhot && GetCapture() != hWnd)
        SetCapture(hWnd);
}

// Pressing only marks the button; releasing over a hot button triggers it. A plain button posts
// WM_COMMAND to the parent, an arrow sends TBN_DROPDOWN.
void NEWTOOLBAR::MouseButton(UINT msg, LPARAM lp)
{
    logit("NEWTOOLBAR::WM_LBUTTON %d\n", (int)msg);
    int x = (short)LOWORD(lp), y = (short)HIWORD(lp);
    int i = 0;
    for (; i < ButtonCount; i++) {
        const BUTTON& b = Buttons[i];
        if ((b.State & STATE_ENABLED) && !(b.State & STATE_HIDDEN) && Contains(i, x, y))
            break;
    }
    if (i < ButtonCount) {
        BUTTON& b = Buttons[i];
        if (msg == WM_LBUTTONDOWN) {
            b.State |= STATE_HOT | STATE_PRESSED;
        } else if (b.State & STATE_HOT) {
            b.State &= (WORD)~STATE_PRESSED;
            int command = b.Command;
            // On a split button only the right end opens the menu: with X 8 and width 25, x from
            // 25 on does, while 24 gives the command itself.
            int dropdown = (b.Style & STYLE_DROPDOWN) || ((b.Style & STYLE_SPLIT) && x > b.X + b.Width - 9);
            if (!dropdown) {
                // Posted, not sent: the parent handles it after this method is done, when a check
                // button has already changed its state below.
                PostMessageA(GetParent(hWnd), WM_COMMAND, (WPARAM)command, 0);
                logit("NEWTOOLBAR::WM_LBUTTON %d posted message WM_COMMAND, %d, 0\n", (int)msg, command);
            } else if (!DropDownBusy) {
                // Set before the notification, because the parent may run a menu loop inside it.
                // The timer starts only when that call returns, so clicks on an arrow are also
                // ignored for a short time after the menu has closed.
                DropDownBusy = 1;
                DrawButton(BackBuffer->hdcMem, i);
                BackBuffer->CopyToWindow(0, 0);
                NMTOOLBARA nm;
                memset(&nm, 0, sizeof nm);
                nm.hdr.hwndFrom = hWnd;
                nm.hdr.idFrom = (UINT_PTR)Id;
                nm.hdr.code = TBN_DROPDOWN;
                nm.iItem = command;
                nm.tbButton.idCommand = command;
                ::SetRect(&nm.rcButton, b.X - 4, b.Y - 3, b.X + b.Width + 3, b.Y + Size + 2);
                SendMessageA(GetParent(hWnd), WM_NOTIFY, (WPARAM)Id, (LPARAM)&nm);
                Buttons[i].State &= (WORD)~(STATE_HOT | STATE_PRESSED);
                SetTimer(kDropDownTimer, 250);
            }
            if (Buttons[i].Style & STYLE_CHECK)
                CheckButton(command, !(Buttons[i].State & STATE_CHECKED));
        }
        DrawButton(BackBuffer->hdcMem, i);
        BackBuffer->CopyToWindow(0, 0);
    }
    logit("NEWTOOLBAR::WM_LBUTTON %d done\n", (int)msg);
}

void NEWTOOLBAR::SizeMenu()
{
    // The choice comes back to this window as WM_COMMAND and goes on to SizeCommand.
    MENU menu(IDM_TOOLBARSIZE, gLangModule);
    if (!menu.hMenu)
        return;
    menu.Check(IDM_SMALLSYMBOLS, Size == SmallSize);
    menu.Check(IDM_LARGESYMBOLS, Size != SmallSize);
    menu.TrackPopup(hWnd, NULL, 0);
}

// Applies a symbol size and remembers it under the value the constructor reads, "1" for small. Any
// other command rebuilds the bar at its present size and writes nothing. Size must be set before
// the image list is made.
void NEWTOOLBAR::SizeCommand(int command)
{
    const char* value = NULL;
    if (command == IDM_SMALLSYMBOLS) {
        Size = SmallSize;
        value = "1";
    } else if (command == IDM_LARGESYMBOLS) {
        Size = LargeSize;
        value = "0";
    }
    MakeImageLists(Size);
    RECT r = GetRect();
    MoveWindow(hWnd, r.left, r.top, r.right - r.left, Size + 18, TRUE);
    Relayout();
    // Lets the parent arrange its other children around the new height. The message carries 0 for
    // width and height, so the parent has to ask for its client size itself.
    PostMessageA(GetParent(hWnd), WM_SIZE, SIZE_RESTORED, 0);
    if (value) {
        REGISTRY key(RegKey, "Software\\Harvo", 1);
        key.Write("SmallSymbols", value);
    }
}

// The parent supplies the text, then a shortcut after a tab is put in brackets: "Open\tCtrl+O"
// becomes "Open  (Ctrl+O)". If the parent returns 0, the default handling answers instead.
LRESULT NEWTOOLBAR::ToolTipText(WPARAM wp, LPARAM lp)
{
    NMTTDISPINFOA* info = (NMTTDISPINFOA*)lp;
    LRESULT rc = SendMessageA(GetParent(hWnd), WM_NOTIFY, wp, lp);
    if (!rc)
        return WINDOW::WinProc(WM_NOTIFY, wp, lp);
    // Only a text in the notification's own buffer is rewritten, and only within it.
    const int room = (int)sizeof info->szText;
    if (info->lpszText != info->szText)
        return rc;
    char* text = info->szText;
    int len = 0;
    // Stops one short of the buffer's end even if there is no terminator, so the zero written next
    // stays inside.
    while (len < room - 1 && text[len])
        len++;
    text[len] = 0;
    char* tab = (char*)memchr(text, '\t', (size_t)len);
    if (!tab)
        return rc;
    STRING out(text, (int)(tab - text));
    out += "  (";
    out += tab + 1;
    out += ")";
    // The brackets and spaces make the text three characters longer than it was, so a long one is
    // cut to fit the buffer.
    int n = out.Length() < room - 1 ? out.Length() : room - 1;
    memcpy(text, (const char*)out, (size_t)n);
    text[n] = 0;
    return rc;
}

LRESULT NEWTOOLBAR::WinProc(UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_SIZE:
        if (BackBuffer)
            BackBuffer->FitToWindow();
        InvalidateRect(hWnd, NULL, FALSE);
        return WINDOW::WinProc(msg, wp, lp);
    case WM_ERASEBKGND:
        // After the first paint the back buffer covers the whole client area, and erasing before
        // it would only flicker.
        if (Painted)
            return 1;
        break;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC hdc = BeginPaint(hWnd, &ps);
        if (BackBuffer) {
            Paint(BackBuffer->hdcMem);
            BackBuffer->CopyTo(0, 0, hdc);
        }
        EndPaint(hWnd, &ps);
        // From now on erasing is skipped and MouseMove may copy the back buffer to the window.
        Painted = 1;
        return 0;
    }
    case WM_MOUSEMOVE:
        MouseMove(wp, lp);
        return 1;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
        MouseButton(msg, lp);
        return 1;
    case WM_TIMER:
        if (wp == kDropDownTimer) {
            // The timer would repeat, so it is stopped at its first tick; after that the arrows
            // react again.
            KillTimer(hWnd, kDropDownTimer);
            DropDownBusy = 0;
            return 0;
        }
        break;
    case WM_RBUTTONDOWN:
        if (SmallSize == LargeSize)
            break;
        SizeMenu();
        return 1;
    case WM_COMMAND:
        // 0 is a menu command and 1 an accelerator. The toolbar's own buttons do not arrive here,
        // since MouseButton posts their commands to the parent.
        if (HIWORD(wp) == 0 || HIWORD(wp) == 1) {
            SizeCommand(LOWORD(wp));
            return 1;
        }
        break;
    case WM_NOTIFY:
        if (lp && ((NMHDR*)lp)->code == TTN_NEEDTEXTA)
            return ToolTipText(wp, lp);
        break;
    }
    return WINDOW::WinProc(msg, wp, lp);
}
