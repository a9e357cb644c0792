// WINDOW: the object form of one Win32 window. A window made by the object is routed to its
// virtual WinProc through WINDOW::StaticWinProc (the object address in GWLP_USERDATA) and is
// destroyed with the object; an attached object never destroys its window. Derived classes do
// their creation work when WM_CREATE arrives a second time, with lParam 0, after construction.
// WINDOWS holds the waits the UI thread uses: they keep dispatching its window messages.
#pragma once
#include <windows.h>
#include "lib/core/strings.h"

// Window messages of the library.
enum
{
    WM__NOTIFYICON = WM_USER + 64,  // 1088: callback of the notification-area icon
    WM__ENDDIALOG = WM_USER + 65,   // 1089: ends a dialog's modal loop; wParam the result
    WM__LATECREATE = WM_USER + 66,  // 1090: run the late creation step
    WM__GETID = WM_USER + 67,       // 1091: wParam points to an int that receives the Id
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
    explicit WINDOW(HWND hwnd);     // attaches; Id from GWL_ID, else message 1091, -1 for none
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
}
