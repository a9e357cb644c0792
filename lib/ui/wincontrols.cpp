// CONTROL and its thin classes, MENU, STATUSBAR and TASKBARICON.
#include "lib/ui/wincontrols.h"
#include <commctrl.h>
#include <stddef.h>
#include <string.h>
#include "lib/core/harvo.h"
#include "lib/core/progstate.h"
#include "lib/core/stringarray.h"

// ---------------------------------------------------------------------------------------------
// CONTROL

CONTROL::CONTROL(const char* classname, DWORD style, const char* title, int x, int y, int width,
                 int height, HWND parent, int id, DWORD exstyle)
    : WINDOW((HWND)NULL)
{
    logit("CONTROL::CONTROL %08x, %d, %s, %s, %x, %x\n", (unsigned)(UINT_PTR)parent, id,
          SafeStr(classname, "CONTROL"), SafeStr(title, "CONTROL"), (unsigned)style, (unsigned)exstyle);
    logit("CONTROL::CONTROL %d\n", IsWindow(parent) ? 1 : 0);
    // WS_CHILD is added whatever style the caller passes, so the menu argument is read as the
    // child id rather than as a menu handle. The base class starts with a NULL handle and hWnd is
    // filled in only here.
    hWnd = CreateWindowExA(exstyle, classname, title, style | WS_CHILD, x, y, width, height, parent,
                           (HMENU)(INT_PTR)id, NULL, NULL);
    Assert(hWnd != NULL, "this->hWnd", __FILE__, __LINE__, "", 0);
    Id = id;
    AutoDestroy = 1;
    Hook = NULL;
}

// An id of -1 wraps the given window itself; any other id looks up that child of it.
CONTROL::CONTROL(HWND parent, int id) : WINDOW(id == -1 ? parent : GetDlgItem(parent, id))
{
}

CONTROL::~CONTROL()
{
}

LRESULT CONTROL::SetCheck(int state)
{
    LRESULT rc = SendMessageA(hWnd, BM_SETCHECK, (WPARAM)state, 0);
    // BM_SETCHECK changes the mark without telling the parent, so the click notification is sent
    // by hand. The send is synchronous: the parent's handler has finished before SetCheck returns.
    SendMessageA(GetParent(hWnd), WM_COMMAND, MAKEWPARAM(Id & 0xFFFF, BN_CLICKED), (LPARAM)hWnd);
    return rc;
}

int CONTROL::GetCheck()
{
    return (int)SendMessageA(hWnd, BM_GETCHECK, 0, 0);
}

// ---------------------------------------------------------------------------------------------
// LISTCONTROL

namespace
{
    // Decides between the LB_ and CB_ message families for the life of the object. The comparison
    // ignores case, and any other class name, or a failed lookup that leaves name empty, counts as
    // a combo box.
    int ClassIsListBox(HWND h)
    {
        char name[32] = "";
        GetClassNameA(h, name, sizeof name);
        return lstrcmpiA(name, "Listbox") == 0;
    }
}

// The CONTROL base is constructed before IsListBox, so hWnd is already set when its class is read.
LISTCONTROL::LISTCONTROL(HWND parent, int id) : CONTROL(parent, id), IsListBox(ClassIsListBox(hWnd))
{
}

LISTCONTROL::LISTCONTROL(const char* classname, DWORD style, int x, int y, int width, int height,
                         HWND parent, int id, DWORD exstyle)
    : CONTROL(classname, style, "", x, y, width, height, parent, id, exstyle), IsListBox(ClassIsListBox(hWnd))
{
}

LRESULT LISTCONTROL::Clear()
{
    return SendMessageA(hWnd, IsListBox ? LB_RESETCONTENT : CB_RESETCONTENT, 0, 0);
}

LRESULT LISTCONTROL::DeleteItem(int index)
{
    return SendMessageA(hWnd, IsListBox ? LB_DELETESTRING : CB_DELETESTRING, (WPARAM)index, 0);
}

int LISTCONTROL::InsertItem(const char* text, int index)
{
    return (int)SendMessageA(hWnd, IsListBox ? LB_INSERTSTRING : CB_INSERTSTRING, (WPARAM)index, (LPARAM)text);
}

int LISTCONTROL::AddItem(const char* text)
{
    return (int)SendMessageA(hWnd, IsListBox ? LB_ADDSTRING : CB_ADDSTRING, 0, (LPARAM)text);
}

void LISTCONTROL::InsertItems(const char* text, const char* separators, int index)
{
    STRINGARRAY fields(STRING(text), separators);
    // An index of -1 appends every field. Otherwise the position moves on with n to keep the
    // text's order: three fields at index 2 land at 2, 3 and 4.
    for (int n = 0; n < fields.NumItems(); n++)
        InsertItem(*fields.Get(n), index == -1 ? -1 : index + n);
}

STRING LISTCONTROL::GetItemText(int index)
{
    // -1 asks for the first selected item. With nothing selected GetSelected gives -1 again, and
    // the result is the empty string.
    if (index == -1)
        index = GetSelected(0);
    if (index < 0)
        return STRING("");
    LRESULT len = SendMessageA(hWnd, IsListBox ? LB_GETTEXTLEN : CB_GETLBTEXTLEN, (WPARAM)index, 0);
    // The control answers a missing index with a negative length, which must not reach the
    // allocation below.
    if (len < 0)
        return STRING("");
    // The reported length leaves out the terminator, hence one byte more.
    char* buf = new char[len + 1];
    buf[0] = 0;
    SendMessageA(hWnd, IsListBox ? LB_GETTEXT : CB_GETLBTEXT, (WPARAM)index, (LPARAM)buf);
    buf[len] = 0;
    STRING s(buf);
    delete[] buf;
    return s;
}

int LISTCONTROL::NumItems()
{
    return (int)SendMessageA(hWnd, IsListBox ? LB_GETCOUNT : CB_GETCOUNT, 0, 0);
}

int LISTCONTROL::GetSelected(int n)
{
    // LB_GETSELITEMS works only on list boxes with multiple selection, so the style picks the
    // path. Here n counts through the selected items, of which at most 256 are fetched; an n
    // beyond those gives -1.
    if (IsListBox && (GetWindowLongPtrA(hWnd, GWL_STYLE) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL))) {
        int items[256];
        int got = (int)SendMessageA(hWnd, LB_GETSELITEMS, 256, (LPARAM)items);
        if (got == LB_ERR || n < 0 || n >= got)
            return -1;
        return items[n];
    }
    // A single-selection control has at most one selected item, so only n = 0 can have an answer.
    if (n != 0)
        return -1;
    int sel = (int)SendMessageA(hWnd, IsListBox ? LB_GETCURSEL : CB_GETCURSEL, 0, 0);
    return sel < 0 ? -1 : sel;
}

int LISTCONTROL::FindItem(const char* text)
{
    // Matches by prefix without regard to case. The start index -1 searches from the top, and a
    // negative result means no match.
    return (int)SendMessageA(hWnd, IsListBox ? LB_FINDSTRING : CB_FINDSTRING, (WPARAM)-1, (LPARAM)text);
}

void LISTCONTROL::Select(int index, int select)
{
    // LB_SETSEL takes the flag in wParam and the index in lParam, and touches just that item. The
    // single-selection message takes the index in wParam, where -1 clears the selection.
    if (IsListBox && (GetWindowLongPtrA(hWnd, GWL_STYLE) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)))
        SendMessageA(hWnd, LB_SETSEL, (WPARAM)select, (LPARAM)index);
    else
        SendMessageA(hWnd, IsListBox ? LB_SETCURSEL : CB_SETCURSEL, (WPARAM)(select ? index : -1), 0);
    // Selecting by message raises no notification, so the parent is told here. Code 1 is both
    // LBN_SELCHANGE and CBN_SELCHANGE, so one value serves both kinds of control.
    SendMessageA(GetParent(hWnd), WM_COMMAND, MAKEWPARAM(Id & 0xFFFF, 1), (LPARAM)hWnd);
}

// ---------------------------------------------------------------------------------------------
// UPDOWN

LRESULT UPDOWN::SetPos(int pos)
{
    return SendMessageA(hWnd, UDM_SETPOS, 0, MAKELPARAM(pos & 0xFFFF, 0));
}

int UPDOWN::GetPos(int* error)
{
    LRESULT raw = SendMessageA(hWnd, UDM_GETPOS, 0, 0);
    if (error)
        *error = HIWORD(raw) != 0;
    // The position is a signed 16-bit word; the cast restores the sign, so 0xFFFB comes back as
    // -5.
    return (short)LOWORD(raw);
}

LRESULT UPDOWN::SetRange(int lower, int upper)
{
    int digits = 1;
    // Counts the decimal digits of upper: 250 goes to 25 and then 2, giving 3. The buddy edit
    // field is then limited to that many characters.
    for (int v = upper < 0 ? -upper : upper; v >= 10; v /= 10)
        digits++;
    Assert(upper <= 32767, "upr<=32767", __FILE__, __LINE__, "", 0);
    Assert(lower >= -32767, "lwr>=-32767", __FILE__, __LINE__, "", 0);
    HWND buddy = (HWND)SendMessageA(hWnd, UDM_GETBUDDY, 0, 0);
    if (buddy)
        SendMessageA(buddy, EM_LIMITTEXT, (WPARAM)digits, 0);
    // The upper end goes in the low word and the lower end in the high word. Both travel as 16
    // bits, which is why the range is checked above.
    return SendMessageA(hWnd, UDM_SETRANGE, 0, MAKELPARAM(upper & 0xFFFF, lower & 0xFFFF));
}

// ---------------------------------------------------------------------------------------------
// MENU

MENU::MENU(HWND window) : Owned(0), hMenu(GetMenu(window)), Owner(window)
{
}

MENU::MENU(HMENU menu) : Owned(0), hMenu(menu), Owner(NULL)
{
}

// A menu loaded here belongs to the object and is destroyed with it; the other two constructors
// borrow a handle and leave it alive.
MENU::MENU(int id, HMODULE module) : Owned(1), hMenu(LoadMenuA(module, MAKEINTRESOURCEA(id & 0xFFFF))), Owner(NULL)
{
}

MENU::~MENU()
{
    if (Owned && hMenu)
        DestroyMenu(hMenu);
    hMenu = NULL;
}

UINT MENU::Enable(int command, int enable)
{
    return EnableMenuItem(hMenu, (UINT)command, MF_BYCOMMAND | (enable ? MF_ENABLED : MF_GRAYED));
}

UINT MENU::Disable(int command)
{
    return Enable(command, 0);
}

BOOL MENU::DeleteItem(int command)
{
    BOOL rc = DeleteMenu(hMenu, (UINT)command, MF_BYCOMMAND);
    // A changed menu bar is not repainted by itself. Owner is set only when the object was made
    // from a window.
    if (Owner)
        DrawMenuBar(Owner);
    return rc;
}

DWORD MENU::Check(int command, int check)
{
    return CheckMenuItem(hMenu, (UINT)command, MF_BYCOMMAND | (check ? MF_CHECKED : MF_UNCHECKED));
}

STRING MENU::GetString(int command)
{
    char buf[256] = "";
    if (GetMenuStringA(hMenu, (UINT)command, buf, sizeof buf, MF_BYCOMMAND) > 0)
        return STRING(buf);
    int n = GetMenuItemCount(hMenu);
    for (int i = 0; i < n; i++) {
        // Looks at this menu's direct items only. Items that open a submenu report the id
        // (UINT)-1, so an ordinary command passes over them.
        if (GetMenuItemID(hMenu, i) == (UINT)command) {
            buf[0] = 0;
            GetMenuStringA(hMenu, (UINT)i, buf, sizeof buf, MF_BYPOSITION);
            return STRING(buf);
        }
    }
    return STRING("");
}

int MENU::TrackPopup(HWND owner, const POINT* point, int returncommand)
{
    POINT pt;
    if (point)
        pt = *point;
    else
        GetCursorPos(&pt);
    HMENU hmenu = CreateMenu();
    Assert(hmenu != NULL, "hmenu", __FILE__, __LINE__, "", 0);
    // hMenu is hung into a temporary menu and fetched back as its submenu, so that a menu loaded
    // as a bar can be shown as a popup. hmenuShow is therefore the same handle as hMenu.
    AppendMenuA(hmenu, MF_POPUP, (UINT_PTR)hMenu, "BLUB");
    HMENU hmenuShow = GetSubMenu(hmenu, 0);
    Assert(hmenuShow != NULL, "hmenuShow", __FILE__, __LINE__, "", 0);
    // Without the owner in the foreground, a popup opened from a tray icon stays up when the user
    // clicks elsewhere. The WM_NULL posted afterwards belongs to the same remedy.
    if (owner)
        SetForegroundWindow(owner);
    RECT r = {0, 0, 10, 10};
    // With returncommand the result is the chosen command id, or 0 when the menu is dismissed.
    // Without it the choice reaches owner as WM_COMMAND and the result only tells success.
    int rc = (int)TrackPopupMenu(hmenuShow, returncommand ? TPM_RETURNCMD : TPM_LEFTBUTTON, pt.x, pt.y, 0, owner, &r);
    if (owner)
        PostMessageA(owner, WM_NULL, 0, 0);
    // DestroyMenu also destroys submenus, so hMenu must be detached first or it would be lost with
    // the temporary menu.
    RemoveMenu(hmenu, 0, MF_BYPOSITION);
    DestroyMenu(hmenu);
    return rc;
}

// ---------------------------------------------------------------------------------------------
// STATUSBAR

STATUSBAR::STATUSBAR(HWND parent, int id) : WINDOW((HWND)NULL), Parts(0)
{
    memset(Widths, 0, sizeof Widths);
    hWnd = CreateStatusWindowA(WS_CHILD, "", parent, (UINT)id);
    AutoDestroy = 1;
    Id = 0;
}

STATUSBAR::~STATUSBAR()
{
}

// Stretches the bar to the parent's client width and lays out the parts again, so it has to be
// called after the parent changes size. A negative entry in Widths marks the elastic part, and its
// magnitude is that part's minimum width.
void STATUSBAR::Resize()
{
    RECT pc = GetParentWindow().GetClientRect();
    int w = pc.right - pc.left;
    RECT own = GetRect();
    Move(own.left, own.top, w, own.bottom - own.top);
    if (Parts < 2)
        return;
    int n = Parts > 8 ? 8 : Parts;
    int fixed = 0, dyna = -1;
    for (int i = 0; i < n; i++) {
        if (Widths[i] >= 0)
            fixed += Widths[i];
        else
            dyna = i;
    }
    Assert(dyna != -1, "dyna!=-1", __FILE__, __LINE__, "", 0);
    int edges[8];
    int sum = 0;
    for (int i = 0; i < n; i++) {
        int width = Widths[i];
        if (i == dyna) {
            // The elastic part takes what the fixed ones leave. Widths 100, -50, 80 in a 600-pixel
            // parent give 420 and the edges 100, 520, 600; in a 200-pixel parent the remaining 20
            // is raised to 50 and the edges are 100, 150, 230.
            width = w - fixed;
            if (width < -Widths[i])
                width = -Widths[i];
        }
        sum += width;
        // SB_SETPARTS expects the right edge of each part, not its width, hence the running sum.
        edges[i] = sum;
    }
    SendMessageA(hWnd, SB_SETPARTS, (WPARAM)n, (LPARAM)edges);
}

LRESULT STATUSBAR::SetText(const char* text, int part)
{
    return SendMessageA(hWnd, SB_SETTEXTA, (WPARAM)part, (LPARAM)text);
}

// ---------------------------------------------------------------------------------------------
// TASKBARICON

#ifdef _WIN64
// The same two layouts in their 64-bit form.
const DWORD TASKBARICON::AddSize = NOTIFYICONDATAA_V2_SIZE;
const DWORD TASKBARICON::ChangeSize = NOTIFYICONDATAA_V1_SIZE;
#else
const DWORD TASKBARICON::AddSize = 488;
const DWORD TASKBARICON::ChangeSize = 88;
// cbSize tells the shell which layout a request has, so the literal sizes must agree with the SDK
// structure.
static_assert(NOTIFYICONDATAA_V2_SIZE == 488 && NOTIFYICONDATAA_V1_SIZE == 88, "tray request layouts");
#endif

// Every shell request of this class goes through this pointer, so replacing it redirects them all.
BOOL (WINAPI* TASKBARICON::pShellNotifyIcon)(DWORD, PNOTIFYICONDATAA) = Shell_NotifyIconA;

namespace
{
    // The smaller layout used for changes has a 64-byte tip field: 63 characters and the
    // terminator.
    enum { TIPMAX = 63 };

    // Owner window and id together identify the icon to the shell, so changes and deletion must
    // carry the same pair as the add. The zero fill also leaves hIcon NULL for requests without an
    // icon.
    void FillRequest(NOTIFYICONDATAA& nof, DWORD size, HWND owner, UINT id)
    {
        memset(&nof, 0, sizeof nof);
        nof.cbSize = size;
        nof.hWnd = owner;
        nof.uID = id;
    }

    // The icon is loaded unshared, so the caller must destroy it, and must allow for NULL.
    HICON LoadTrayIcon(int iconid, const char* info)
    {
        HICON icon = (HICON)LoadImageA(gLangModule, MAKEINTRESOURCEA(iconid & 0xFFFF), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR);
        Assert(icon != NULL, "nof.hIcon", __FILE__, __LINE__, info, 0);
        return icon;
    }
}

// The id serves both as the shell's identifier and as the first icon resource. SetIcon later
// changes only IconId, so Id keeps naming the same tray entry.
TASKBARICON::TASKBARICON(HWND owner, int id, const char* tooltip)
    : UpAndRunning(0), Owner(owner), Id((UINT)id), IconId(id), Tooltip(tooltip), Busy(0)
{
    AddIcon();
}

TASKBARICON::~TASKBARICON()
{
    DeleteIcon(0);
    Tooltip.Free();
}

int TASKBARICON::AddIcon()
{
    NOTIFYICONDATAA nof;
    FillRequest(nof, AddSize, Owner, Id);
    nof.uFlags = NIF_MESSAGE;
    nof.uCallbackMessage = WM__NOTIFYICON;
    if (IconId) {
        nof.hIcon = LoadTrayIcon(IconId, "");
        if (nof.hIcon)
            nof.uFlags |= NIF_ICON;
    }
    if (Tooltip.NotNull()) {
        lstrcpynA(nof.szTip, Tooltip, TIPMAX + 1);
        nof.uFlags |= NIF_TIP;
    }
    logit("TASKBARICON::TASKBARICON about to Shell_NotifyIcon(NIM_ADD, &nof)\n");
    logit("TASKBARICON::TASKBARICON                (%08x, %d, %s)\n", (unsigned)(UINT_PTR)Owner, IconId,
          SafeStr(Tooltip, "TASKBARICON"));
    UpAndRunning = pShellNotifyIcon(NIM_ADD, &nof) ? 1 : 0;
    if (!UpAndRunning) {
        // A failed add is tried once more at once; UpAndRunning holds the outcome of the last try.
        UpAndRunning = pShellNotifyIcon(NIM_ADD, &nof) ? 1 : 0;
        if (!UpAndRunning)
            logit("TASKBARICON::TASKBARICON UpAndRunning= %d %dL\n", UpAndRunning, (int)GetLastError());
    }
    // The shell keeps its own copy of the image, so the handle can go once the request has been
    // made.
    if (nof.hIcon)
        DestroyIcon(nof.hIcon);
    return UpAndRunning;
}

int TASKBARICON::SetIcon(int iconid)
{
    // Stored before the request, because Recreate adds the icon from IconId if the change fails.
    // The return value still reports the change request itself, so it is 0 even when the
    // recreation succeeds.
    IconId = iconid;
    char info[32];
    wsprintfA(info, "idicon=%d", iconid);
    NOTIFYICONDATAA nof;
    FillRequest(nof, ChangeSize, Owner, Id);
    nof.hIcon = LoadTrayIcon(iconid, info);
    nof.uFlags = NIF_ICON;
    logit_level(5, "TASKBARICON::SetIcon about to Shell_NotifyIcon(NIM_MODIFY, &nof)\n");
    int ok = pShellNotifyIcon(NIM_MODIFY, &nof) ? 1 : 0;
    if (ok)
        logit_level(5, "TASKBARICON::SetIcon returned ok= %d\n", ok);
    else
        logit("TASKBARICON::SetIcon returned ok= %d\n", ok);
    if (nof.hIcon)
        DestroyIcon(nof.hIcon);
    if (!ok)
        Recreate(1);
    return ok;
}

int TASKBARICON::SetTooltip(const char* text)
{
    STRING tip(text ? text : "");
    if (tip.Length() > TIPMAX)
        tip.Truncate(TIPMAX);
    // Kept before the request so that a recreated icon carries the new text; a null text has
    // become an empty one.
    Tooltip = tip;
    NOTIFYICONDATAA nof;
    FillRequest(nof, ChangeSize, Owner, Id);
    nof.uFlags = NIF_TIP;
    lstrcpynA(nof.szTip, Tooltip, TIPMAX + 1);
    logit_level(5, "TASKBARICON::SetTooltip about to Shell_NotifyIcon(NIM_MODIFY, &nof)\n");
    int ok = pShellNotifyIcon(NIM_MODIFY, &nof) ? 1 : 0;
    if (ok) {
        logit_level(5, "TASKBARICON::SetTooltip returned ok= %d\n", ok);
        return ok;
    }
    logit("TASKBARICON::SetTooltip returned ok= %d\n", ok);
    // Recreate ends by calling SetTooltip again. Busy makes that inner call give up on failure, so
    // a tray that refuses requests costs one recreation instead of endless recursion.
    if (Busy)
        return 0;
    Busy = 1;
    Recreate(1);
    Busy = 0;
    return 0;
}

int TASKBARICON::Recreate(int force)
{
    // A copy is needed because SetTooltip assigns to Tooltip while reading its argument.
    STRING tip(Tooltip);
    // Without force, setting the tip doubles as a test whether the icon still exists, and success
    // skips the delete and add.
    if (force || !SetTooltip(tip)) {
        DeleteIcon(1);
        AddIcon();
    }
    return SetTooltip(tip);
}

int TASKBARICON::DeleteIcon(int keep)
{
    NOTIFYICONDATAA nof;
    FillRequest(nof, ChangeSize, Owner, Id);
    int rc = pShellNotifyIcon(NIM_DELETE, &nof) ? 1 : 0;
    // A nonzero keep preserves the owner, ids and tip that AddIcon needs to put the icon back.
    // Clearing them comes after the request, which needs them to name the icon.
    if (!keep) {
        Owner = NULL;
        Id = 0;
        IconId = 0;
        Tooltip = "";
    }
    return rc;
}
