// WINDOW: the object form of one Win32 window. A window made by the object is routed to its
// virtual WinProc through WINDOW::StaticWinProc (the object address in GWLP_USERDATA) and is
// destroyed with the object; an attached object never destroys its window. Derived classes do
// their creation work when WM_CREATE arrives a second time, with lParam 0, after construction.
// WINDOWS holds the waits the UI thread uses: they keep dispatching its window messages.
// DIALOG is a dialog made modeless from a template and run modally by its own loop; WINDOWDC
// and MEMORYDC are the drawing helpers (a window's device context, an off-screen bitmap).
#pragma once
#include <windows.h>
#include "lib/core/strings.h"

// Window messages of the library.
enum
{
    WM__NOTIFYICON = WM_USER + 64,  // 1088: callback of the notification-area icon
    WM__ENDDIALOG = WM_USER + 65,   // 1089: ends a dialog's modal loop; wParam the result
    WM__LATECREATE = WM_USER + 66,  // 1090: run the late creation step
    WM__GETID = WM_USER + 67,       // 1091: the Id, also into the int wParam points to (if any)
};

// Called before the window procedure for every message; its result is not used by windows.
typedef LRESULT (*WINDOWHOOK)(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

class WINDOW
{
public:
    HWND hWnd;
    int Id;
    int AutoDestroy;
    WINDOWHOOK Hook;

    // Creates a window of class classname (NULL: a new class "AppWindow<n>") with the menu and
    // class icon of id from the language library; a child window gets id as its control id.
    // A failed creation leaves hWnd NULL.
    WINDOW(DWORD style, const char* title, int x, int y, int width, int height, HWND parent,
           int id, const char* classname = NULL, HCURSOR cursor = NULL);
    // Attaches; Id from GWL_ID, else message 1091 (our own windows only, bounded wait; 0 when
    // unanswered), -1 for none.
    explicit WINDOW(HWND hwnd);
    WINDOW(const WINDOW& other);    // attached copy
    WINDOW& operator=(const WINDOW&) = delete;
    virtual ~WINDOW();
    virtual LRESULT WinProc(UINT msg, WPARAM wp, LPARAM lp);

    HWND Hwnd() const { return hWnd; }
    void SetHook(WINDOWHOOK hook) { Hook = hook; }
    BOOL Show(int cmd);
    BOOL Hide();
    void AddStyle(LONG_PTR bits);
    void AddExStyle(LONG_PTR bits);
    HWND SetFocus();
    UINT_PTR SetTimer(UINT_PTR id, UINT ms);
    BOOL Destroy();
    STRING GetText() const;
    STRING GetClassName() const;
    BOOL Move(int x, int y, int width, int height);    // -1 keeps the width or height
    BOOL SetRect(const RECT& r);                        // in GetRect coordinates
    RECT GetClientRect() const;
    // Screen coordinates for a top-level or owned window, parent-client coordinates for a
    // child; the desktop work area for an object attached to no window.
    RECT GetRect() const;
    WINDOW GetParentWindow() const;
    WINDOW GetOwnerWindow() const;
    int IsOnScreen() const;
    void Center(HWND reference);
    // The rectangle of GetRect as 16 bytes under HKCU "Software\Harvo\<key>"; only while the
    // window is on screen. Restore moves the window there and returns 0 when no 16-byte value
    // is stored.
    int StoreWindowPos(const char* key, const char* value);
    int RestoreWindowPos(const char* key, const char* value);
    // Alpha 255 or more removes the layered style; 0 when the system has no layered windows.
    int SetTranslucency(int alpha, int colorkey);

    // A font by face name (at most 31 characters) and point size; the caller deletes it.
    static HFONT MakeFont(const char* face, int points, int bold, int italic);

    static int IsPushButton(HWND h);
    static int IsRadioButton(HWND h);
    static ATOM RegisterWindowClass(const char* classname, WNDPROC proc, UINT style, int iconid,
                                    HINSTANCE instance, HCURSOR cursor);
    static LRESULT CALLBACK StaticWinProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);

    // Library that SetTranslucency looks the layered-window function up in (a seam for tests).
    static const char* LayeredLibrary;
};

namespace WINDOWS
{
    // Dispatches at most n queued messages, stopping when the queue is empty. Returns 1.
    int WinDispatchMessages(int n);
    // Waits without limit for handle while dispatching messages; 1 when it was signalled,
    // 0 for any other end (abandoned, failed).
    int WinWaitForSingleObject(HANDLE handle);
    // The same, returning the raw wait result (WAIT_OBJECT_0, WAIT_ABANDONED, WAIT_FAILED).
    DWORD WinWait(HANDLE handle);
    // As WinWait, giving up with WAIT_TIMEOUT once ms milliseconds have passed.
    DWORD WinWait(HANDLE handle, DWORD ms);
    // Sleeps ms milliseconds serving the messages other threads send meanwhile (posted ones
    // wait in the queue).
    void SleepServingSent(DWORD ms);
    // Waits at most ms (INFINITE: no limit) for handle serving only the messages other
    // threads send meanwhile: posted and input messages wait in the queue, so nothing of this
    // thread runs nested in the wait. The raw wait result.
    DWORD WaitServingSent(HANDLE handle, DWORD ms);
}

// A dialog from template id of module (NULL: the language library), made hidden and centred on
// parent (on the work area when the parent is none or hidden). The base procedure ends the
// modal loop on every push button with its id (Cancel with 0, the help button 9 shows help
// instead) and on the close box with 2. Derived classes initialise on WM_INITDIALOG with
// lParam 0, which arrives after construction, and pass what they do not handle to the base.
class DIALOG : public WINDOW
{
public:
    DIALOG(int id, HWND parent, HMODULE module = NULL);
    ~DIALOG() override;
    virtual INT_PTR DlgProc(UINT msg, WPARAM wp, LPARAM lp);
    // Runs the modal loop until End; with noshow 0 the dialog is shown first and hidden after.
    // The owner is disabled meanwhile. A WM_QUIT (or a failed GetMessage) ends the loop with 0;
    // the WM_QUIT is posted again for the loop that ends the program.
    virtual INT_PTR Process(int noshow = 0);
    virtual BOOL End(INT_PTR result);

    // 1 when the last run of Process ended through WM_QUIT rather than End.
    int EndedByQuit;

    static INT_PTR CALLBACK StaticDlgProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
};

// A window's device context for one drawing pass: given, or taken with GetDC and released by
// the destructor. Pens are solid, one pixel wide, and deleted after use.
class WINDOWDC
{
public:
    HDC hdc;
    HWND hwnd;
    int Owned;

    WINDOWDC(HWND window, HDC dc = NULL);
    ~WINDOWDC();
    int FillRect(const RECT& r, COLORREF colour);       // 0 when no brush could be made
    // Outline through the rectangle's inner edge; the inside filled unless fill is -1.
    BOOL DrawFrame(const RECT& r, COLORREF colour, COLORREF fill);
    // mode 1 raised, -1 sunken, 0 flat; the edges lie on left/top and right/bottom.
    void Draw3dFrame(const RECT& r, int mode, int fill);
    BOOL LineTo(int x, int y, COLORREF colour);
    // colour -1: the pen already selected; the current position is kept.
    BOOL DrawLine(int x1, int y1, int x2, int y2, COLORREF colour);

    WINDOWDC(const WINDOWDC&) = delete;
    WINDOWDC& operator=(const WINDOWDC&) = delete;
};

// An off-screen bitmap compatible with a window, for painting without flicker.
class MEMORYDC
{
public:
    HDC hdcMem;
    HBITMAP hbmMem;
    HBITMAP hbmOld;
    HWND hwnd;
    int Width, Height;

    // A height of 0 or less takes the window's client size.
    MEMORYDC(HWND window, int width, int height);
    ~MEMORYDC();
    void Resize(int width, int height);
    void FitToWindow(HWND window = NULL);
    BOOL CopyToWindow(int x, int y, HWND window = NULL);
    BOOL CopyTo(int x, int y, HDC dc);                  // the whole bitmap

    MEMORYDC(const MEMORYDC&) = delete;
    MEMORYDC& operator=(const MEMORYDC&) = delete;
};

// Colour depth of the screen for image lists: 16, 24 or 32, every other depth as 8; 0 when
// the screen has no device context. The value is also the ILC_COLOR flag of that depth.
int GetScreenColorDepth();
