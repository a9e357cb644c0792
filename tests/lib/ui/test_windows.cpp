// WINDOW: own classes, the late creation step, attaching, centring, translucency, stored
// positions, button kinds, context help without a help file, and the UI-thread waits that keep
// dispatching messages and keep WM_QUIT.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include "lib/core/progstate.h"
#include "lib/core/sync.h"
#include "lib/ui/windows.h"

namespace
{
    // A derived window that counts the creation steps that reach it and a test message.
    class COUNTED : public WINDOW
    {
    public:
        int LateCreates = 0, Seen = 0, ConstructorDone = 0, CreatedAfterConstructor = 1;
        COUNTED(HWND parent = NULL, DWORD style = WS_OVERLAPPEDWINDOW, int id = 77)
            : WINDOW(style, "counted", 10, 10, 200, 100, parent, id)
        {
            ConstructorDone = 1;
        }
        LRESULT WinProc(UINT msg, WPARAM wp, LPARAM lp) override
        {
            if (msg == WM_CREATE && lp == 0) {
                LateCreates++;
                CreatedAfterConstructor &= ConstructorDone;
                return 0;
            }
            if (msg == WM_USER + 7) {
                Seen++;
                return 0;
            }
            return WINDOW::WinProc(msg, wp, lp);
        }
    };

    void Pump()
    {
        MSG msg;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
    }

    int QuitPending()
    {
        MSG msg;
        return PeekMessageA(&msg, NULL, WM_QUIT, WM_QUIT, PM_REMOVE) != 0;
    }
}

TEST(Window, OwnClassesAndLateCreation)
{
    WINDOW a(WS_OVERLAPPEDWINDOW, "a", 0, 0, 50, 50, NULL, 5);
    WINDOW b(WS_OVERLAPPEDWINDOW, "b", 0, 0, 50, 50, NULL, 6);
    COUNTED c;
    ASSERT_NE(c.Hwnd(), (HWND)NULL);
    EXPECT_STREQ(a.GetClassName(), "AppWindow0");
    EXPECT_STREQ(b.GetClassName(), "AppWindow1");
    EXPECT_STREQ(c.GetClassName(), "AppWindow2");
    EXPECT_STREQ(c.GetText(), "counted");
    EXPECT_EQ(c.LateCreates, 0) << "the late step is posted";
    Pump();
    EXPECT_EQ(c.LateCreates, 1);
    EXPECT_EQ(c.CreatedAfterConstructor, 1);
    Pump();
    EXPECT_EQ(c.LateCreates, 1);
    EXPECT_EQ(a.Id, 5);

    // A child gets its id as control id; the object is destroyed with its window.
    COUNTED child(c.Hwnd(), WS_CHILD | WS_VISIBLE, 1234);
    EXPECT_EQ(GetDlgCtrlID(child.Hwnd()), 1234);
    HWND h = a.Hwnd();
    {
        WINDOW copy(a);
        EXPECT_EQ(copy.Hwnd(), h);
        EXPECT_EQ(copy.AutoDestroy, 0);
    }
    EXPECT_TRUE(IsWindow(h)) << "a copy does not destroy";
    EXPECT_TRUE(a.Destroy());
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(a.Hwnd(), (HWND)NULL);
}

TEST(Window, AttachingAsksForTheId)
{
    WINDOW none((HWND)NULL);
    EXPECT_EQ(none.Id, -1);

    COUNTED top(NULL, WS_OVERLAPPEDWINDOW, 4321);   // top-level: no control id, answers 1091
    WINDOW attached(top.Hwnd());
    EXPECT_EQ(attached.Id, 4321);
    EXPECT_EQ(attached.AutoDestroy, 0);

    HWND plain = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 10, 10, NULL, NULL, NULL, NULL);
    WINDOW silent(plain);
    EXPECT_EQ(silent.Id, 0) << "a window that does not answer";
    DestroyWindow(plain);
}

TEST(Window, RoutingEndsWithTheWindow)
{
    COUNTED c;
    HWND h = c.Hwnd();
    DestroyWindow(h);                     // destroyed by the system, not by the object
    EXPECT_EQ(c.Hwnd(), (HWND)NULL);
    EXPECT_EQ(GetWindowLongPtrA(h, GWLP_USERDATA), 0);
}

TEST(Window, CenterAndClamp)
{
    RECT wa = WINDOW((HWND)NULL).GetRect();
    COUNTED w;
    w.Move(0, 0, 300, 200);
    w.Center(NULL);
    RECT r = w.GetRect();
    EXPECT_EQ(r.left, ((wa.right - wa.left) - 300) / 2 + wa.left);
    EXPECT_EQ(r.top, ((wa.bottom - wa.top) - 200) / 2 + wa.top);
    EXPECT_EQ(r.right - r.left, 300);

    // A visible reference near the right edge: the window ends at the work area's edge.
    COUNTED ref;
    ref.Move(wa.right - 100, 50, 100, 100);
    ref.Show(SW_SHOWNOACTIVATE);
    w.Center(ref.Hwnd());
    r = w.GetRect();
    EXPECT_EQ(r.right, wa.right);
    EXPECT_EQ(r.top, 50 + (100 - 200) / 2);

    // A reference larger than the screen to the left: never a negative position.
    ref.Move(-2000, -2000, 2100, 2100);
    w.Center(ref.Hwnd());
    r = w.GetRect();
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
}

TEST(Window, Translucency)
{
    COUNTED w;
    struct { int alpha; int layered; BYTE shown; } cases[] = {{128, 1, 128}, {-5, 1, 0}, {255, 0, 0}, {300, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(w.SetTranslucency(c.alpha, -1), 1) << c.alpha;
        LONG_PTR ex = GetWindowLongPtrA(w.Hwnd(), GWL_EXSTYLE);
        EXPECT_EQ((ex & WS_EX_LAYERED) != 0, c.layered != 0) << c.alpha;
        if (c.layered) {
            BYTE alpha = 99;
            DWORD flags = 0;
            if (GetLayeredWindowAttributes(w.Hwnd(), NULL, &alpha, &flags)) {
                EXPECT_EQ(alpha, c.shown) << c.alpha;
            }
        }
    }
    const char* before = WINDOW::LayeredLibrary;
    WINDOW::LayeredLibrary = "no_such_library_vl.dll";
    EXPECT_EQ(w.SetTranslucency(100, -1), 0);
    EXPECT_EQ(w.SetTranslucency(255, -1), 0);
    WINDOW::LayeredLibrary = before;
}

TEST(Window, StoredPositionComesBackWhereItWas)
{
    const char* key = "VlTestWindowsPos";
    COUNTED top;
    top.Move(40, 60, 400, 300);
    top.Show(SW_SHOWNOACTIVATE);
    COUNTED child(top.Hwnd(), WS_CHILD | WS_VISIBLE, 11);
    child.Move(15, 25, 100, 50);

    struct { WINDOW* w; const char* value; } cases[] = {{&top, "TopPos"}, {&child, "ChildPos"}};
    for (const auto& c : cases) {
        RECT before = c.w->GetRect();
        ASSERT_EQ(c.w->StoreWindowPos(key, c.value), 1) << c.value;
        c.w->Move(before.left + 33, before.top + 44, 10, 10);
        EXPECT_EQ(c.w->RestoreWindowPos(key, c.value), 1) << c.value;
        RECT after = c.w->GetRect();
        EXPECT_EQ(after.left, before.left) << c.value;
        EXPECT_EQ(after.top, before.top) << c.value;
        EXPECT_EQ(after.right, before.right) << c.value;
        EXPECT_EQ(after.bottom, before.bottom) << c.value;
    }

    // Values of another size are ignored; a hidden window stores nothing.
    HKEY k;
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Harvo\\VlTestWindowsPos", &k), ERROR_SUCCESS);
    BYTE bytes[20] = {1, 0, 0, 0, 2};
    RegSetValueExA(k, "Short", 0, REG_BINARY, bytes, 12);
    RegSetValueExA(k, "Long", 0, REG_BINARY, bytes, 20);
    RegCloseKey(k);
    EXPECT_EQ(top.RestoreWindowPos(key, "Short"), 0);
    EXPECT_EQ(top.RestoreWindowPos(key, "Long"), 0);
    EXPECT_EQ(top.RestoreWindowPos(key, "Missing"), 0);
    top.Hide();
    EXPECT_EQ(top.StoreWindowPos(key, "Hidden"), 0);
    EXPECT_EQ(top.RestoreWindowPos(key, "Hidden"), 0);
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Harvo\\VlTestWindowsPos");
}

TEST(Window, ButtonKindsAndHelpWithoutFile)
{
    COUNTED parent;
    struct { DWORD style; int push; int radio; } cases[] = {
        {BS_PUSHBUTTON, 1, 0}, {BS_DEFPUSHBUTTON, 1, 0}, {BS_USERBUTTON, 1, 0}, {BS_CHECKBOX, 0, 0},
        {BS_RADIOBUTTON, 0, 1}, {BS_AUTORADIOBUTTON, 0, 1}, {BS_GROUPBOX, 0, 0},
    };
    for (const auto& c : cases) {
        HWND b = CreateWindowA("Button", "", WS_CHILD | c.style, 0, 0, 10, 10, parent.Hwnd(), NULL, NULL, NULL);
        EXPECT_EQ(WINDOW::IsPushButton(b), c.push) << c.style;
        EXPECT_EQ(WINDOW::IsRadioButton(b), c.radio) << c.style;
        DestroyWindow(b);
    }
    HWND edit = CreateWindowA("Edit", "", WS_CHILD, 0, 0, 10, 10, parent.Hwnd(), NULL, NULL, NULL);
    EXPECT_EQ(WINDOW::IsPushButton(edit), 0);
    DestroyWindow(edit);
    HELPINFO hi = {sizeof hi};
    EXPECT_EQ(parent.WinProc(WM_HELP, 0, (LPARAM)&hi), 0);
}

TEST(Windows, WaitsKeepDispatchingAndKeepQuit)
{
    COUNTED w;
    Pump();
    HANDLE ev = CreateEventA(NULL, TRUE, FALSE, NULL);
    struct ARGS { HWND h; HANDLE ev; } args = {w.Hwnd(), ev};
    HANDLE t = CreateThread(NULL, 0, [](LPVOID p) WINAPI -> DWORD {
        ARGS* a = (ARGS*)p;
        for (int i = 0; i < 25; i++)
            PostMessageA(a->h, WM_USER + 7, 0, 0);
        Sleep(300);
        SetEvent(a->ev);
        return 0;
    }, &args, 0, NULL);
    PostQuitMessage(3);
    EXPECT_EQ(WINDOWS::WinWaitForSingleObject(ev), 1);
    EXPECT_EQ(w.Seen, 25) << "every message dispatched while waiting";
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, NULL, WM_QUIT, WM_QUIT, PM_REMOVE)) << "WM_QUIT kept";
    EXPECT_EQ(msg.wParam, 3u);
    WaitForSingleObject(t, 5000);
    CloseHandle(t);

    // An abandoned or closed handle is no success.
    EXPECT_EQ(WINDOWS::WinWaitForSingleObject(NULL), 0);
    CloseHandle(ev);

    // WinDispatchMessages stops after n and keeps a taken WM_QUIT too.
    w.Seen = 0;
    for (int i = 0; i < 5; i++)
        PostMessageA(w.Hwnd(), WM_USER + 7, 0, 0);
    EXPECT_EQ(WINDOWS::WinDispatchMessages(3), 1);
    EXPECT_EQ(w.Seen, 3);
    PostQuitMessage(4);
    WINDOWS::WinDispatchMessages(10);
    EXPECT_EQ(w.Seen, 5);
    EXPECT_TRUE(QuitPending());
}

TEST(Windows, WinRequestDispatchesUntilTheMutexIsFree)
{
    COUNTED w;
    Pump();
    MUTEXSEM mux;
    HANDLE ready = CreateEventA(NULL, TRUE, FALSE, NULL);
    struct ARGS { MUTEXSEM* m; HWND h; HANDLE ready; } args = {&mux, w.Hwnd(), ready};
    HANDLE t = CreateThread(NULL, 0, [](LPVOID p) WINAPI -> DWORD {
        ARGS* a = (ARGS*)p;
        a->m->Request(INFINITE);
        SetEvent(a->ready);
        PostMessageA(a->h, WM_USER + 7, 0, 0);
        Sleep(300);
        a->m->Release();
        return 0;
    }, &args, 0, NULL);
    WaitForSingleObject(ready, 5000);
    EXPECT_EQ(mux.WinRequest(), 1);
    EXPECT_EQ(w.Seen, 1);
    mux.Release();
    WaitForSingleObject(t, 5000);
    CloseHandle(t);

    // A mutex whose owner ended without releasing it is obtained all the same.
    MUTEXSEM orphan;
    t = CreateThread(NULL, 0, [](LPVOID p) WINAPI -> DWORD {
        ((MUTEXSEM*)p)->Request(INFINITE);
        return 0;
    }, &orphan, 0, NULL);
    WaitForSingleObject(t, 5000);
    CloseHandle(t);
    EXPECT_EQ(orphan.WinRequest(), 1);
    orphan.Release();
    CloseHandle(ready);
}
