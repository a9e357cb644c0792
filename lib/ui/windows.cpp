// WINDOW: creation and routing, geometry, stored positions, translucency; the UI-thread waits.
#include "lib/ui/windows.h"
#include <string.h>
#include <algorithm>
#include "lib/core/dllinterface.h"
#include "lib/core/harvo.h"
#include "lib/core/progstate.h"
#include "lib/core/registry.h"
#include "lib/core/sync.h"
#include "lib/ui/winhelp.h"

// Wraps Win32 windows, dialogs and device contexts in objects, and keeps the UI thread answering
// messages while it waits. The window and dialog procedures find their object through
// GWLP_USERDATA, set on the creation message, offer each message to Hook and then pass it to
// WinProc or DlgProc. Set-up by derived classes runs from the posted WM__LATECREATE, because their
// overrides cannot be reached while the base constructor runs. The shared state is hWnd: it is
// cleared on destruction, and the modal loop in Process watches it. Waits that dispatch messages
// hold back WM_QUIT and post it again on leaving, as Process does for its own loop.
const char* WINDOW::LayeredLibrary = "user32.dll";

namespace
{
    // Incremented with InterlockedIncrement, so windows created on different threads still get
    // different class names.
    LONG gClassCounter = 0;     // next "AppWindow%d" number

    // Gives the primary monitor's desktop area without the taskbar, in screen coordinates. The
    // rectangle stays all zero if the system call fails.
    RECT WorkArea()
    {
        RECT r = {0, 0, 0, 0};
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &r, 0);
        return r;
    }

    // A taken WM_QUIT is kept back and posted again when the wait ends, so the loop that
    // ends the program still sees it.
    struct QUITKEEPER
    {
        int Pending = 0;
        WPARAM Code = 0;
        ~QUITKEEPER()
        {
            if (Pending)
                PostQuitMessage((int)Code);
        }
    };

    // Dispatches up to n queued messages; returns how many were dispatched.
    int DispatchSome(int n, QUITKEEPER& quit)
    {
        int done = 0;
        MSG msg;
        // The count is tested before the peek, so reaching n never removes a message that would
        // then go undispatched.
        while (done < n && PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                quit.Pending = 1;
                quit.Code = msg.wParam;
                // A quit message is not counted. It must not be posted again here: it would keep
                // waking the caller's wait and be taken out again on each pass.
                continue;
            }
            logit("WINDOWS::WinWaitForSingleObject dispatch msg= %04x\n", msg.message);
            DispatchMessageA(&msg);
            done++;
        }
        return done;
    }
}

WINDOW::WINDOW(DWORD style, const char* title, int x, int y, int width, int height, HWND parent,
               int id, const char* classname, HCURSOR cursor)
    : hWnd(NULL), Id(id), AutoDestroy(1), Hook(NULL)
{
    char ownclass[32];
    if (!classname) {
        // The increment returns the new value, so subtracting 1 makes the first class
        // "AppWindow0".
        wsprintfA(ownclass, "AppWindow%d", (int)InterlockedIncrement(&gClassCounter) - 1);
        classname = ownclass;
    }
    // The result is ignored on purpose of reuse: when the caller's classname is already
    // registered, this call fails and CreateWindowExA uses the earlier class, with the icon and
    // cursor it was registered with.
    RegisterWindowClass(classname, StaticWinProc, CS_OWNDC, Id, NULL, cursor);
    // A child window's menu parameter is its control id; only other windows get the menu.
    HMENU menu = NULL;
    if (style & WS_CHILD)
        menu = (HMENU)(INT_PTR)Id;
    else
        menu = LoadMenuA(gLangModule, MAKEINTRESOURCEA(Id & 0xFFFF));
    HWND h = CreateWindowExA(0, classname, title, style, x, y, width, height, parent, menu,
                             gLangModule, this);
    // A created window destroys its own menu. After a failed creation the loaded menu still
    // belongs to this constructor. For a child the value is only an id and must not be passed to
    // DestroyMenu.
    if (!h && menu && !(style & WS_CHILD))
        DestroyMenu(menu);
    hWnd = h;
}

// Attaches to an existing window without owning it: AutoDestroy is 0, so the destructor leaves the
// window alone. Id stays -1 for a NULL handle and 0 for a window that gave no id.
WINDOW::WINDOW(HWND hwnd) : hWnd(hwnd), Id(-1), AutoDestroy(0), Hook(NULL)
{
    if (!hwnd)
        return;
    // GWLP_ID is a control id only for child windows; for others it holds the menu handle.
    Id = (GetWindowLongPtrA(hwnd, GWL_STYLE) & WS_CHILD) ? (int)GetWindowLongPtrA(hwnd, GWLP_ID) : 0;
    // Only our own windows know the private id query (and its pointer); another thread may
    // be busy, so the wait is bounded. Other programs' windows never get it.
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    // The answer comes as the result, not through a pointer that a late answer would write
    // after the wait has given up.
    if (Id == 0 && pid == GetCurrentProcessId()) {
        DWORD_PTR answer = 0;
        if (SendMessageTimeoutA(hwnd, WM__GETID, 0, 0, SMTO_ABORTIFHUNG, 2000, &answer))
            Id = (int)answer;
    }
}

// A copy is a plain reference to the same window. It never destroys the window and does not take
// over the hook, so returning or passing a WINDOW by value cannot close anything.
WINDOW::WINDOW(const WINDOW& other) : hWnd(other.hWnd), Id(other.Id), AutoDestroy(0), Hook(NULL)
{
}

// By now the derived part of the object is gone, so messages sent during this destruction reach
// only the base WinProc. A derived class that needs its own WM_DESTROY handling has to call
// Destroy in its own destructor.
WINDOW::~WINDOW()
{
    if (AutoDestroy) {
        logit("WINDOW::~WINDOW auto-destroying %s %d\n", (const char*)SafeStr(GetText(), "WINDOW"), Id);
        Destroy();
    }
    hWnd = NULL;
}

// Registers a class whose icon is looked up in four steps: the low word of iconid in the language
// library, icon 1 of the program, icon 1 of the language library, then the system's application
// icon. An iconid with a low word of 0 skips the first step.
ATOM WINDOW::RegisterWindowClass(const char* classname, WNDPROC proc, UINT style, int iconid,
                                 HINSTANCE instance, HCURSOR cursor)
{
    WNDCLASSA wc;
    memset(&wc, 0, sizeof wc);
    wc.style = style;
    wc.lpfnWndProc = proc;
    wc.cbWndExtra = 4;
    wc.hInstance = instance ? instance : gLangModule;
    wc.hbrBackground = (HBRUSH)GetStockObject(LTGRAY_BRUSH);
    wc.lpszClassName = classname;
    HICON icon = NULL;
    if (iconid & 0xFFFF)
        icon = LoadIconA(gLangModule, MAKEINTRESOURCEA(iconid & 0xFFFF));
    if (!icon)
        icon = LoadIconA(gInstance, MAKEINTRESOURCEA(1));
    if (!icon)
        icon = LoadIconA(gLangModule, MAKEINTRESOURCEA(1));
    if (!icon)
        icon = LoadIconA(NULL, (LPCSTR)IDI_APPLICATION);
    wc.hIcon = icon;
    wc.hCursor = cursor ? cursor : LoadCursorA(NULL, (LPCSTR)IDC_ARROW);
    return RegisterClassA(&wc);
}

// Routes a message to the object stored in the window's user data. Messages that arrive before
// WM_CREATE, such as WM_NCCREATE, find no object there and get default handling.
LRESULT CALLBACK WINDOW::StaticWinProc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_CREATE) {
        CREATESTRUCTA* cs = (CREATESTRUCTA*)lp;
        if (cs && cs->lpCreateParams) {
            // Storing hWnd here, before CreateWindowExA has returned, lets handlers that run
            // during creation already use it.
            SetWindowLongPtrA(h, GWLP_USERDATA, (LONG_PTR)cs->lpCreateParams);
            ((WINDOW*)cs->lpCreateParams)->hWnd = h;
        }
    }
    WINDOW* w = (WINDOW*)GetWindowLongPtrA(h, GWLP_USERDATA);
    if (!w)
        return DefWindowProcA(h, msg, wp, lp);
    // The hook only watches: its result is dropped and WinProc still gets the message. In
    // StaticDlgProc a nonzero hook result ends the handling instead.
    if (w->Hook)
        w->Hook(h, msg, wp, lp);
    if (msg == WM_NOTIFY)
        LogHotKeys(msg, wp, (NMHDR*)lp);
    // The base handler runs first so that Hook is cleared even when an override of WinProc does
    // not pass WM_DESTROY on.
    if (msg == WM_DESTROY)
        w->WINDOW::WinProc(msg, wp, lp);
    LRESULT rc = w->WinProc(msg, wp, lp);
    if (msg == WM_NCDESTROY) {
        // The window is gone: the object no longer reaches it, nor it the object.
        SetWindowLongPtrA(h, GWLP_USERDATA, 0);
        // Destroy has already cleared hWnd, and the object may hold another handle by now, so only
        // a matching one is reset.
        if (w->hWnd == h)
            w->hWnd = NULL;
    }
    return rc;
}

LRESULT WINDOW::WinProc(UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_CREATE:
        // The real WM_CREATE carries a nonzero lp and only posts WM__LATECREATE. That message
        // calls WinProc again with WM_CREATE and lp 0, which posts nothing, so the sequence ends
        // there. An override therefore must not read lp as a CREATESTRUCT without testing it.
        if (lp)
            PostMessageA(hWnd, WM__LATECREATE, 0, 0);
        return 0;
    case WM_DESTROY:
        Hook = NULL;
        return 1;
    case WM_QUERYENDSESSION:
        return 1;
    case WM_ENDSESSION:
        PostMessageA(hWnd, WM_CLOSE, 0, 0);
        return 0;
    // Looks for help from the specific to the general: the focused window, this window's Id,
    // ShowContextUpwards on this window, and last the default id, where -1 means there is none.
    // The result is 1 even if nothing was found; 0 is returned only when help is unavailable.
    case WM_HELP: {
        if (!gHelp.IsAvailable())
            return 0;
        WINDOW focus(GetFocus());
        if (focus.Hwnd() && gHelp.ShowContextUpwards(focus))
            return 1;
        if (gHelp.ShowContext(Id))
            return 1;
        if (!gHelp.ShowContextUpwards(*this) && gHelp.GetDefaultHelpId() != -1)
            gHelp.ShowContext(gHelp.GetDefaultHelpId());
        return 1;
    }
    case WM__LATECREATE:
        WinProc(WM_CREATE, 0, 0);
        return 0;
    case WM__GETID:
        // The answer is always the result; the pointer in wp is filled in only for senders that
        // pass one. The attaching constructor passes 0.
        if (wp)
            *(int*)wp = Id;
        return Id;
    }
    return DefWindowProcA(hWnd, msg, wp, lp);
}

BOOL WINDOW::Show(int cmd) { return ShowWindow(hWnd, cmd); }
BOOL WINDOW::Hide() { return ShowWindow(hWnd, SW_HIDE); }

void WINDOW::AddStyle(LONG_PTR bits)
{
    SetWindowLongPtrA(hWnd, GWL_STYLE, GetWindowLongPtrA(hWnd, GWL_STYLE) | bits);
}

void WINDOW::AddExStyle(LONG_PTR bits)
{
    SetWindowLongPtrA(hWnd, GWL_EXSTYLE, GetWindowLongPtrA(hWnd, GWL_EXSTYLE) | bits);
}

HWND WINDOW::SetFocus() { return ::SetFocus(hWnd); }
UINT_PTR WINDOW::SetTimer(UINT_PTR id, UINT ms) { return ::SetTimer(hWnd, id, ms, NULL); }

// Clears hWnd before destroying, so a second call, or one made from a handler during the
// destruction, returns 0 instead of destroying the window twice. Windows requires the call to come
// from the thread that created the window.
BOOL WINDOW::Destroy()
{
    if (!hWnd)
        return 0;
    HWND h = hWnd;
    hWnd = NULL;
    return DestroyWindow(h);
}

STRING WINDOW::GetText() const
{
    int len = GetWindowTextLengthA(hWnd);
    char* txt = new char[len + 1];
    Assert(txt != NULL, "txt", __FILE__, __LINE__, "", 0);
    // Terminating the buffer first makes the result an empty string when there is no text or the
    // copy fails.
    txt[0] = 0;
    GetWindowTextA(hWnd, txt, len + 1);
    STRING s(txt);
    delete[] txt;
    return s;
}

STRING WINDOW::GetClassName() const
{
    char name[128] = "";
    ::GetClassNameA(hWnd, name, sizeof name);
    return STRING(name);
}

// A width or height of -1 keeps the current one. With a window of 300 by 200, Move(10, 20, -1, 50)
// gives 300 by 50 at (10, 20). A child's position is relative to its parent's client area.
BOOL WINDOW::Move(int x, int y, int width, int height)
{
    if (width == -1 || height == -1) {
        RECT r = GetRect();
        if (width == -1)
            width = r.right - r.left;
        if (height == -1)
            height = r.bottom - r.top;
    }
    return MoveWindow(hWnd, x, y, width, height, TRUE);
}

BOOL WINDOW::SetRect(const RECT& r)
{
    return MoveWindow(hWnd, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
}

RECT WINDOW::GetClientRect() const
{
    Assert(hWnd != HWND_DESKTOP, "this->hWnd!=HWND_DESKTOP", __FILE__, __LINE__, "", 0);
    RECT r = {0, 0, 0, 0};
    ::GetClientRect(hWnd, &r);
    return r;
}

// Returns the rectangle in the coordinates MoveWindow expects, so it can be passed back to
// SetRect: relative to the parent's client area for a child, screen coordinates otherwise. An
// object without a window yields the work area, which Center relies on.
RECT WINDOW::GetRect() const
{
    if (!hWnd)
        return WorkArea();
    RECT r = {0, 0, 0, 0};
    GetWindowRect(hWnd, &r);
    HWND parent = GetParent(hWnd);
    // GetParent returns the owner for an owned top-level window, and such a window is positioned
    // in screen coordinates. Only a real parent calls for the conversion.
    if (parent && parent != GetWindow(hWnd, GW_OWNER))
        MapWindowPoints(NULL, parent, (POINT*)&r, 2);
    return r;
}

WINDOW WINDOW::GetParentWindow() const { return WINDOW(GetParent(hWnd)); }
WINDOW WINDOW::GetOwnerWindow() const { return WINDOW(GetWindow(hWnd, GW_OWNER)); }

// Nonzero when the window is visible and overlaps the work area by at least one pixel. It uses
// GetWindowRect directly because GetRect would give a child's position relative to its parent.
int WINDOW::IsOnScreen() const
{
    int visible = IsWindowVisible(hWnd);
    if (!visible)
        return 0;
    RECT r = {0, 0, 0, 0}, wa = WorkArea();
    GetWindowRect(hWnd, &r);
    if (std::max(r.left, wa.left) < std::min(r.right, wa.right) && std::max(r.top, wa.top) < std::min(r.bottom, wa.bottom))
        return visible;
    return 0;
}

// Centres the window over reference, or over the work area when reference is NULL or hidden, then
// pushes it back inside. With a work area 1024 wide, a reference from 900 to 1000 and a window 300
// wide, x becomes (100 - 300) / 2 + 900 = 800; the right edge at 1100 is too far, so x ends as
// 724.
void WINDOW::Center(HWND reference)
{
    RECT wa = WINDOW((HWND)NULL).GetRect();
    RECT ref = wa;
    if (reference && IsWindowVisible(reference))
        ref = WINDOW(reference).GetRect();
    int is_child = reference && hWnd && IsChild(hWnd, reference);
    Assert(!is_child, "!is_child", __FILE__, __LINE__, "", 0);
    RECT own = GetRect();
    int w = own.right - own.left, h = own.bottom - own.top;
    int x = ((ref.right - ref.left) - w) / 2 + ref.left;
    int y = ((ref.bottom - ref.top) - h) / 2 + ref.top;
    if (x + w > wa.right)
        x = wa.right - w;
    // This test comes after the one for the right edge, so a window wider than the screen keeps
    // its left edge visible. The vertical tests follow the same order.
    if (x < 0)
        x = 0;
    if (y + h > wa.bottom)
        y = wa.bottom - h;
    if (y < 0)
        y = 0;
    RECT r = {x, y, x + w, y + h};
    SetRect(r);
}

// Stores the four edges as 32-bit values, 16 bytes in all, for RestoreWindowPos. A hidden window
// or one outside the work area is not stored and gives 0, which leaves the last usable position in
// place; this includes a minimized window, which Windows parks far off screen.
int WINDOW::StoreWindowPos(const char* key, const char* value)
{
    if (!IsOnScreen())
        return 0;
    RECT r = GetRect();
    logit("WINDOW::StoreWindowPos(%d, %d, %d, %d)\n", (int)r.left, (int)r.top, (int)r.right, (int)r.bottom);
    INT32 data[4] = {(INT32)r.left, (INT32)r.top, (INT32)r.right, (INT32)r.bottom};
    REGISTRY reg(key, "Software\\Harvo\\", 1);
    return reg.Write(value, data, (int)sizeof data);
}

int WINDOW::RestoreWindowPos(const char* key, const char* value)
{
    REGISTRY reg(key, "Software\\Harvo\\", 1);
    // The buffer is twice the size needed, so a longer value can be read and then refused by the
    // test for exactly 16 bytes.
    INT32 data[8] = {0};
    int size = (int)sizeof data;
    if (!reg.Read(value, data, &size) || size != 16)
        return 0;
    // The stored values are edges, while Move takes a size: 100, 50, 500, 350 becomes 400 by 300
    // at (100, 50).
    int rc = Move(data[0], data[1], data[2] - data[0], data[3] - data[1]);
    logit("WINDOW::RestoreWindowPos(%d, %d, %d, %d) returned %d\n", (int)data[0], (int)data[1],
          (int)data[2], (int)data[3], rc);
    return rc;
}

// The function is looked up at run time, and 0 is returned where the system lacks it. An alpha of
// 255 or more removes the layered style, and colorkey then plays no part; lower values are raised
// to 0 at least. With a colour key only that colour becomes transparent, since LWA_COLORKEY alone
// ignores alpha.
int WINDOW::SetTranslucency(int alpha, int colorkey)
{
    typedef BOOL (WINAPI* SETLAYERED)(HWND, COLORREF, BYTE, DWORD);
    DLLINTERFACE user32(LayeredLibrary, "SetLayeredWindowAttributes");
    SETLAYERED set = (SETLAYERED)user32.GetFunction(NULL);
    if (!set)
        return 0;
    if (alpha >= 255) {
        SetWindowLongPtrA(hWnd, GWL_EXSTYLE, GetWindowLongPtrA(hWnd, GWL_EXSTYLE) & ~(LONG_PTR)WS_EX_LAYERED);
        return 1;
    }
    if (alpha < 0)
        alpha = 0;
    AddExStyle(WS_EX_LAYERED);
    if (colorkey == -1)
        set(hWnd, 0, (BYTE)alpha, LWA_ALPHA);
    else
        set(hWnd, (COLORREF)colorkey, (BYTE)alpha, LWA_COLORKEY);
    return 1;
}

// Returns the button type from the low four style bits, or -1 for a window of another class or a
// NULL handle. The class test is needed because other classes give the same bits other meanings.
static int ButtonKind(HWND h)
{
    char name[16] = "";
    ::GetClassNameA(h, name, sizeof name);
    if (lstrcmpiA(name, "Button") != 0)
        return -1;
    return (int)(GetWindowLongPtrA(h, GWL_STYLE) & 0xF);
}

int WINDOW::IsPushButton(HWND h)
{
    int k = ButtonKind(h);
    // Plain, default and user buttons. Owner-drawn buttons have a different type and do not count.
    return k == 0 || k == 1 || k == 8;
}

int WINDOW::IsRadioButton(HWND h)
{
    int k = ButtonKind(h);
    // Radio buttons of the manual and the automatic kind.
    return k == 4 || k == 9;
}

int WINDOWS::WinDispatchMessages(int n)
{
    QUITKEEPER quit;
    int done = DispatchSome(n, quit);
    logit("WINDOWS::WinWaitForSingleObject n=%d\n", n - 1 - done);
    return 1;
}

namespace
{
    // What remains of a bound of ms (INFINITE: none) begun at start.
    DWORD TimeLeft(DWORD start, DWORD ms)
    {
        if (ms == INFINITE)
            return INFINITE;
        // The unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to
        // 0x10 is 32 ms, so a bound of 100 leaves 68.
        DWORD spent = GetTickCount() - start;
        return spent >= ms ? 0 : ms - spent;
    }
}

// Waits for handle while dispatching this thread's messages, so any handler may run before it
// returns and callers must allow for re-entry. Returns the raw wait code: signalled, abandoned,
// timed out or failed.
DWORD WINDOWS::WinWait(HANDLE handle, DWORD ms)
{
    QUITKEEPER quit;
    DWORD start = GetTickCount();
    for (;;) {
        DWORD left = TimeLeft(start, ms);
        // MWMO_INPUTAVAILABLE makes the wait return for messages that are already in the queue but
        // were seen by an earlier peek. Without it the thread could sleep with work pending.
        DWORD rc = MsgWaitForMultipleObjectsEx(1, &handle, left, 0xFF, MWMO_INPUTAVAILABLE);
        if (rc != WAIT_OBJECT_0 + 1)
            return rc;
        // Small batches let the handle be tested again between them, so a busy queue cannot hide a
        // signal.
        DispatchSome(10, quit);
        if (left == 0)      // messages that keep coming do not stretch the bound
            return WaitForSingleObject(handle, 0);
    }
}

DWORD WINDOWS::WinWait(HANDLE handle)
{
    return WinWait(handle, INFINITE);
}

// Returns 1 only for a plain signal; an abandoned mutex and a failed wait both give 0.
// MUTEXSEM::WinRequest uses the raw code for that reason.
int WINDOWS::WinWaitForSingleObject(HANDLE handle)
{
    return WinWait(handle) == WAIT_OBJECT_0;
}

// Sleeps for ms while still answering messages sent by other threads, which would otherwise block
// until the sleep ends. Posted messages stay in the queue, so no input or timer handlers run.
void WINDOWS::SleepServingSent(DWORD ms)
{
    DWORD until = GetTickCount() + ms;
    // The difference is tested as a signed number so that a tick counter that wraps during the
    // sleep does not end it early or prolong it. This holds for ms below 2^31.
    for (DWORD now = GetTickCount(); (LONG)(until - now) > 0; now = GetTickCount()) {
        MsgWaitForMultipleObjects(0, NULL, FALSE, until - now, QS_SENDMESSAGE);
        MSG m;
        // The peek removes nothing; Windows delivers pending sent messages to their window
        // procedures inside the call.
        PeekMessageA(&m, NULL, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

// The counterpart of WinWait for places where posted messages must not be dispatched: only
// messages sent from other threads are served during the wait. The returned codes are the same.
DWORD WINDOWS::WaitServingSent(HANDLE handle, DWORD ms)
{
    DWORD start = GetTickCount();
    for (;;) {
        DWORD left = TimeLeft(start, ms);
        DWORD rc = MsgWaitForMultipleObjectsEx(1, &handle, left, QS_SENDMESSAGE, 0);
        if (rc != WAIT_OBJECT_0 + 1)
            return rc;
        MSG m;
        PeekMessageA(&m, NULL, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        if (left == 0)
            return WaitForSingleObject(handle, 0);
    }
}

int QUICKLOCK::WinRequest()
{
    return Take(WINDOWS::WinWait);
}

int MUTEXSEM::WinRequest()
{
    DWORD raw = WINDOWS::WinWait(hmux);
    // An abandoned mutex is owned all the same; reporting it as not obtained would leave it
    // held for ever.
    int rc = raw == WAIT_OBJECT_0 || raw == WAIT_ABANDONED_0;
    if (raw == WAIT_ABANDONED_0)
        logit("MUTEXSEM::WinRequest %08x was abandoned\n", (unsigned)(UINT_PTR)hmux);
    logit_level(12, "MUTEXSEM::MUTEXSEM win-obtained %08x rc= %d\n", (unsigned)(UINT_PTR)hmux, rc);
    return rc;
}

// The caller owns the returned font and has to delete it. The height is negative to ask for
// character height rather than cell height: 10 points at 96 dpi give -13. Without a screen DC 96
// dpi is assumed.
HFONT WINDOW::MakeFont(const char* face, int points, int bold, int italic)
{
    HDC hdc = CreateDCA("DISPLAY", NULL, NULL, NULL);
    Assert(hdc != NULL, "hdc", __FILE__, __LINE__, "", 0);
    int dpi = hdc ? GetDeviceCaps(hdc, LOGPIXELSY) : 96;
    if (hdc)
        DeleteDC(hdc);
    LOGFONTA lf;
    memset(&lf, 0, sizeof lf);
    lf.lfHeight = -MulDiv(points, dpi, 72);
    lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = italic ? 1 : 0;
    lstrcpynA(lf.lfFaceName, face ? face : "", 32);
    return CreateFontIndirectA(&lf);
}

// ---------------------------------------------------------------------------------------------
// DIALOG

DIALOG::DIALOG(int id, HWND parent, HMODULE module) : WINDOW((HWND)NULL), EndedByQuit(0)
{
    Id = id;
    AutoDestroy = 0;
    Hook = NULL;
    // WM_INITDIALOG arrives inside this call, when an override of DlgProc in a derived class
    // cannot run yet. The base handler therefore posts WM__LATECREATE, which brings WM_INITDIALOG
    // again with lp 0 once messages are next dispatched.
    HWND h = CreateDialogParamA(module ? module : gLangModule, MAKEINTRESOURCEA(id & 0xFFFF), parent,
                                StaticDlgProc, (LPARAM)this);
    hWnd = h;
    if (hWnd)
        Center(parent);
    char info[16];
    wsprintfA(info, "%d", id);
    Assert(hWnd != NULL, "this->hWnd", __FILE__, __LINE__, info, 0);
}

// AutoDestroy is 0 for dialogs, so the base destructor does not destroy the window; it has to
// happen here.
DIALOG::~DIALOG()
{
    if (hWnd) {
        HWND h = hWnd;
        hWnd = NULL;
        DestroyWindow(h);
    }
}

// Finds the DIALOG through the user data set at WM_INITDIALOG; earlier messages return 0, the sign
// for default handling. A nonzero hook result replaces the call to DlgProc.
INT_PTR CALLBACK DIALOG::StaticDlgProc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_INITDIALOG && lp) {
        SetWindowLongPtrA(h, GWLP_USERDATA, lp);
        ((DIALOG*)lp)->hWnd = h;
    }
    DIALOG* d = (DIALOG*)GetWindowLongPtrA(h, GWLP_USERDATA);
    if (!d)
        return 0;
    LRESULT hooked = d->Hook ? d->Hook(h, msg, wp, lp) : 0;
    if (msg == WM_NOTIFY)
        LogHotKeys(msg, wp, (NMHDR*)lp);
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrA(h, GWLP_USERDATA, 0);
        if (d->hWnd == h)
            d->hWnd = NULL;
        return hooked;
    }
    // Runs before the hook's result is considered, so a hook cannot prevent the clean-up. The base
    // handler clears hWnd, so an override that handles WM_DESTROY finds it NULL.
    if (msg == WM_DESTROY)
        d->DIALOG::DlgProc(msg, wp, lp);
    if (hooked)
        return hooked;
    return d->DlgProc(msg, wp, lp);
}

INT_PTR DIALOG::DlgProc(UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_INITDIALOG:
        if (lp) {
            PostMessageA(hWnd, WM__LATECREATE, 0, 0);
            return 1;
        }
        return 0;
    case WM_CLOSE:
        End(2);
        return 1;
    case WM_COMMAND:
        // A notification code of 0 is a click. Check boxes and radio buttons also send it, and
        // menu commands come with no control handle, so only real push buttons end the dialog.
        if (HIWORD(wp) == 0 && IsPushButton((HWND)lp)) {
            int id = LOWORD(wp);
            if (id == 9)
                return WINDOW::WinProc(WM_HELP, 0, 0);
            // Cancel ends with 0, other push buttons with their own id: OK gives 1. Closing the
            // window gives 2, so a caller can tell it from Cancel.
            End(id == IDCANCEL ? 0 : id);
            return 1;
        }
        return 0;
    case WM_DESTROY:
        hWnd = NULL;
        Hook = NULL;
        return 0;
    case WM__LATECREATE:
        DlgProc(WM_INITDIALOG, 0, 0);
        return 0;
    case WM__GETID:
        // A dialog procedure's result reaches the sender through DWLP_MSGRESULT.
        SetWindowLongPtrA(hWnd, DWLP_MSGRESULT, WINDOW::WinProc(msg, wp, lp));
        return 1;
    case WM_HELP:
        return WINDOW::WinProc(msg, wp, lp);
    }
    return 0;
}

// Runs the dialog modally and returns the value given to End, or 0 when the dialog is destroyed or
// the loop is cut short. EndedByQuit tells the latter case from Cancel. The window is only hidden
// afterwards, so its controls can still be read until the object is destroyed. With noshow it is
// neither shown nor hidden.
INT_PTR DIALOG::Process(int noshow)
{
    EndedByQuit = 0;
    HWND owner = hWnd ? GetWindow(hWnd, GW_OWNER) : NULL;
    // An owner that an outer modal loop disabled already stays disabled when this one ends.
    if (owner && EnableWindow(owner, FALSE))
        owner = NULL;
    if (!noshow && hWnd) {
        ShowWindow(hWnd, SW_SHOWNORMAL);
        SetForegroundWindow(hWnd);
    }
    INT_PTR result = 0;
    int quit = 0;
    WPARAM quitcode = 0;
    MSG msg;
    // A dialog that is gone can no longer receive its end message: the loop ends with 0.
    while (hWnd) {
        BOOL got = GetMessageA(&msg, NULL, 0, 0);
        if (got == 0 || got == -1) {
            quit = got == 0;
            quitcode = msg.wParam;
            EndedByQuit = 1;
            break;
        }
        int direct = 0;
        if (msg.message == WM_KEYDOWN && msg.wParam == VK_TAB && (GetKeyState(VK_CONTROL) & 0x8000)) {
            msg.hwnd = hWnd;        // Ctrl+Tab and Ctrl+Shift+Tab reach the dialog procedure
            direct = 1;
        } else if (msg.message == WM__ENDDIALOG) {
            direct = 1;
        }
        // IsDialogMessageA dispatches what it accepts, and the loop would continue without looking
        // at the message. The end message must bypass it, or its result would be missed.
        if (!direct && IsDialogMessageA(hWnd, &msg))
            continue;
        MSG copy = msg;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        // Checked after dispatching, so the dialog's handlers see the message first. A handler may
        // also have destroyed the dialog, hence the test of hWnd; the handle comparison ignores
        // end messages meant for another dialog.
        if (copy.message == WM__ENDDIALOG && copy.hwnd == hWnd && hWnd) {
            result = (INT_PTR)copy.wParam;
            break;
        }
    }
    // The owner is enabled before the dialog is hidden. In the reverse order Windows finds no
    // enabled owner to activate and may bring another program to the front.
    if (owner)
        EnableWindow(owner, TRUE);
    if (!noshow && hWnd)
        ShowWindow(hWnd, SW_HIDE);
    // Posted only after the loop, so that the outer loop receives the quit with its original code.
    // A GetMessageA error ends this loop too but posts nothing.
    if (quit)
        PostQuitMessage((int)quitcode);
    return result;
}

// Posts rather than ends at once, so the calling handler finishes first; Process picks the result
// up from the queue. It does not destroy the window.
BOOL DIALOG::End(INT_PTR result)
{
    return PostMessageA(hWnd, WM__ENDDIALOG, (WPARAM)result, 0);
}

// ---------------------------------------------------------------------------------------------
// Drawing helpers

WINDOWDC::WINDOWDC(HWND window, HDC dc) : hdc(dc), hwnd(window), Owned(0)
{
    if (!hdc) {
        hdc = GetDC(window);
        Owned = 1;
    }
}

WINDOWDC::~WINDOWDC()
{
    if (Owned && hdc)
        ReleaseDC(hwnd, hdc);
    hdc = NULL;
    hwnd = NULL;
}

int WINDOWDC::FillRect(const RECT& r, COLORREF colour)
{
    HBRUSH brush = CreateSolidBrush(colour);
    if (!brush)
        return 0;
    int rc = ::FillRect(hdc, &r, brush);
    DeleteObject(brush);
    return rc;
}

// Draws a one-pixel frame inside r, whose right and bottom edges are exclusive as in FillRect. For
// {0, 0, 10, 5} the lines run along x 0 and 9 and y 0 and 4, and the fill covers {1, 1, 9, 4}. A
// fill of -1 leaves the inside untouched.
BOOL WINDOWDC::DrawFrame(const RECT& r, COLORREF colour, COLORREF fill)
{
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ old = SelectObject(hdc, pen);
    POINT pts[5] = {{r.left, r.bottom - 1}, {r.left, r.top}, {r.right - 1, r.top},
                    {r.right - 1, r.bottom - 1}, {r.left, r.bottom - 1}};
    BOOL rc = Polyline(hdc, pts, 5);
    SelectObject(hdc, old);
    DeleteObject(pen);
    if (fill != (COLORREF)-1) {
        RECT in = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
        FillRect(in, fill);
    }
    return rc;
}

// Mode 1 looks raised (light at the top and left), -1 sunken, and 0 draws the frame in the face
// colour. Polyline omits its last pixel, so each of the two lines begins at the corner where the
// other stops.
void WINDOWDC::Draw3dFrame(const RECT& r, int mode, int fill)
{
    Assert(mode == 1 || mode == 0 || mode == -1, "mode==1 || mode==0 || mode==-1", __FILE__, __LINE__, "", 0);
    COLORREF first = GetSysColor(COLOR_BTNFACE), second = first;
    if (mode == 1) {
        first = GetSysColor(COLOR_BTNHIGHLIGHT);
        second = GetSysColor(COLOR_BTNSHADOW);
    } else if (mode == -1) {
        first = GetSysColor(COLOR_BTNSHADOW);
        second = GetSysColor(COLOR_BTNHIGHLIGHT);
    }
    POINT a[3] = {{r.left, r.bottom}, {r.left, r.top}, {r.right, r.top}};
    POINT b[3] = {{r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}};
    HPEN pen = CreatePen(PS_SOLID, 1, first);
    HGDIOBJ old = SelectObject(hdc, pen);
    Polyline(hdc, a, 3);
    // The pen must be deselected before it is deleted; GDI does not delete a pen that is selected
    // into a DC.
    SelectObject(hdc, old);
    DeleteObject(pen);
    pen = CreatePen(PS_SOLID, 1, second);
    old = SelectObject(hdc, pen);
    Polyline(hdc, b, 3);
    SelectObject(hdc, old);
    DeleteObject(pen);
    if (fill) {
        RECT in = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
        FillRect(in, GetSysColor(COLOR_BTNFACE));
    }
}

// Draws from the DC's current position and moves it to (x, y); the end pixel itself is not drawn.
BOOL WINDOWDC::LineTo(int x, int y, COLORREF colour)
{
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ old = SelectObject(hdc, pen);
    BOOL rc = ::LineTo(hdc, x, y);
    SelectObject(hdc, old);
    DeleteObject(pen);
    return rc;
}

// Uses the pen already selected in the DC when colour is -1. The current position is put back
// afterwards, so a sequence of LineTo calls is not disturbed.
BOOL WINDOWDC::DrawLine(int x1, int y1, int x2, int y2, COLORREF colour)
{
    POINT was;
    MoveToEx(hdc, x1, y1, &was);
    BOOL rc;
    if (colour == (COLORREF)-1)
        rc = ::LineTo(hdc, x2, y2);
    else
        rc = LineTo(x2, y2, colour);
    MoveToEx(hdc, was.x, was.y, NULL);
    return rc;
}

MEMORYDC::MEMORYDC(HWND window, int width, int height)
    : hdcMem(NULL), hbmMem(NULL), hbmOld(NULL), hwnd(window), Width(width), Height(height)
{
    HDC hdc = GetDC(window);
    Assert(hdc != NULL, "hdc", __FILE__, __LINE__, "", 0);
    hdcMem = CreateCompatibleDC(hdc);
    Assert(hdcMem != NULL, "this->hdcMem", __FILE__, __LINE__, "", 0);
    // A height of 0 or less takes both dimensions from the client area; the width passed in is
    // then ignored.
    if (height <= 0) {
        RECT r = {0, 0, 0, 0};
        ::GetClientRect(window, &r);
        Width = r.right - r.left;
        Height = r.bottom - r.top;
    }
    // The bitmap is made for the window's DC: a new memory DC holds a monochrome bitmap, and one
    // compatible with it would be monochrome too.
    hbmMem = CreateCompatibleBitmap(hdc, Width, Height);
    hbmOld = (HBITMAP)SelectObject(hdcMem, hbmMem);
    ReleaseDC(window, hdc);
}

MEMORYDC::~MEMORYDC()
{
    if (hdcMem) {
        // The original bitmap goes back in first, so that hbmMem is free to be deleted below.
        SelectObject(hdcMem, hbmOld);
        DeleteDC(hdcMem);
    }
    if (hbmMem)
        DeleteObject(hbmMem);
}

// Replaces the bitmap, so the earlier drawing is lost and must be redone. The new one is selected
// before the old one is deleted, and hbmOld keeps the DC's original bitmap for the destructor.
void MEMORYDC::Resize(int width, int height)
{
    HDC hdc = GetDC(hwnd);
    HBITMAP bm = CreateCompatibleBitmap(hdc, width, height);
    ReleaseDC(hwnd, hdc);
    HBITMAP hbmold = (HBITMAP)SelectObject(hdcMem, bm);
    Assert(hbmold == hbmMem, "hbmold==this->hbmMem", __FILE__, __LINE__, "", 0);
    DeleteObject(hbmold);
    hbmMem = bm;
    Width = width;
    Height = height;
}

void MEMORYDC::FitToWindow(HWND window)
{
    RECT r = {0, 0, 0, 0};
    ::GetClientRect(window ? window : hwnd, &r);
    Resize(r.right - r.left, r.bottom - r.top);
}

BOOL MEMORYDC::CopyToWindow(int x, int y, HWND window)
{
    HWND w = window ? window : hwnd;
    HDC hdc = GetDC(w);
    BOOL rc = CopyTo(x, y, hdc);
    ReleaseDC(w, hdc);
    return rc;
}

BOOL MEMORYDC::CopyTo(int x, int y, HDC dc)
{
    return BitBlt(dc, x, y, Width, Height, hdcMem, 0, 0, SRCCOPY);
}

// Depths other than 16, 24 and 32 are reported as 8, so a 15-bit or 4-bit screen also gives 8. The
// result is 0 when no screen DC is available.
int GetScreenColorDepth()
{
    HDC hdc = GetDC(NULL);
    if (!hdc)
        return 0;
    int bits = GetDeviceCaps(hdc, BITSPIXEL);
    ReleaseDC(NULL, hdc);
    return bits == 16 || bits == 24 || bits == 32 ? bits : 8;
}
