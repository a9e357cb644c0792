// WINDOW: own classes, the late creation step, attaching, centring, translucency, stored
// positions, button kinds, context help without a help file, and the UI-thread waits that keep
// dispatching messages and keep WM_QUIT. DIALOG run for real and driven from another thread
// (templates in test_windows.rc), the drawing helpers, fonts and the screen depth.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <string>
#include "lib/core/progstate.h"
#include "lib/core/sync.h"
#include "lib/ui/windows.h"
#include "tests/probe/probe.h"
#include "tests/support/expectassert.h"
#include "tests/support/selfprobe.h"
#include "tests/support/testutil.h"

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

// A window of a thread that takes no messages: of another program (a probe process) or of
// another thread of ours. Attaching never waits on it without a bound.
TEST(Window, DISABLED_HungWindowProbe)
{
    HWND h = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 10, 10, NULL, NULL, NULL, NULL);
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, SelfProbeArg().c_str());
    ASSERT_NE(ready, (HANDLE)NULL);
    SetWindowTextA(h, ("VlHung " + SelfProbeArg()).c_str());
    SetEvent(ready);
    Sleep(60000);       // never looks at its queue; ended by the test
    CloseHandle(ready);
}

namespace
{
    struct ATTACH { HWND H; int Id; };
    DWORD WINAPI AttachThread(LPVOID p)
    {
        ATTACH* a = (ATTACH*)p;
        a->Id = WINDOW(a->H).Id;
        return 0;
    }
    // Attaches on a thread of its own: the Id it got, or -2 when it did not return in 10 s
    // (the thread is left hanging and the test fails).
    int AttachedId(HWND h)
    {
        static ATTACH arg;
        arg = {h, -2};
        HANDLE t = CreateThread(NULL, 0, AttachThread, &arg, 0, NULL);
        if (WaitForSingleObject(t, 10000) != WAIT_OBJECT_0)
            return -2;
        CloseHandle(t);
        return arg.Id;
    }

    struct BUSY { HWND H; HANDLE Made, Release; };
    DWORD WINAPI BusyWindowThread(LPVOID p)
    {
        BUSY* b = (BUSY*)p;
        COUNTED w(NULL, WS_OVERLAPPEDWINDOW, 4321);
        b->H = w.Hwnd();
        SetEvent(b->Made);
        WaitForSingleObject(b->Release, 30000);
        MSG msg;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        return 0;
    }
}

TEST(Window, AttachingNeverWaitsOnAHungWindow)
{
    std::string name = "VlHungReady" + std::to_string(GetCurrentProcessId());
    HANDLE ready = CreateEventA(NULL, TRUE, FALSE, name.c_str());
    HANDLE other = StartSelfProbe("Window.DISABLED_HungWindowProbe", NULL, name);
    ASSERT_NE(other, (HANDLE)NULL);
    ASSERT_EQ(WaitForSingleObject(ready, 30000), WAIT_OBJECT_0);
    HWND foreign = FindWindowA("STATIC", ("VlHung " + name).c_str());
    ASSERT_NE(foreign, (HWND)NULL);
    EXPECT_EQ(AttachedId(foreign), 0) << "another program's window gets no private message";
    TerminateProcess(other, 0);
    WaitForSingleObject(other, 10000);
    CloseHandle(other);
    CloseHandle(ready);

    // Our own window on a thread that is busy: the wait gives up, the Id stays 0.
    BUSY busy = {NULL, CreateEventA(NULL, TRUE, FALSE, NULL), CreateEventA(NULL, TRUE, FALSE, NULL)};
    HANDLE thread = CreateThread(NULL, 0, BusyWindowThread, &busy, 0, NULL);
    ASSERT_EQ(WaitForSingleObject(busy.Made, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(AttachedId(busy.H), 0);
    SetEvent(busy.Release);
    WaitForSingleObject(thread, 10000);
    CloseHandle(thread);
    CloseHandle(busy.Made);
    CloseHandle(busy.Release);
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

namespace
{
    HMODULE Self() { return GetModuleHandleA(NULL); }

    // A caption no other test program shows.
    std::string Caption(const char* what)
    {
        return std::string("VlDlg ") + what + " " + std::to_string(GetCurrentProcessId());
    }

    // A dialog that counts its late initialisation and the commands that reach it.
    class TESTDIALOG : public DIALOG
    {
    public:
        int Inits = 0, Commands = 0;
        TESTDIALOG(int id, HWND parent = NULL) : DIALOG(id, parent, Self()) {}
        INT_PTR DlgProc(UINT msg, WPARAM wp, LPARAM lp) override
        {
            if (msg == WM_INITDIALOG && lp == 0)
                Inits++;
            if (msg == WM_COMMAND)
                Commands++;
            return DIALOG::DlgProc(msg, wp, lp);
        }
    };
}

// Every way a user ends the dialog, driven from another thread as a user would.
TEST(Dialog, ModalResults)
{
    struct CASE { const char* name; int result; void (*drive)(HWND); } cases[] = {
        {"OK", 1, [](HWND h) { probe::Click(h, IDOK); }},
        {"Cancel", 0, [](HWND h) { probe::Click(h, IDCANCEL); }},
        {"close box", 2, [](HWND h) { probe::CloseBox(h); }},
        {"other button", 1234, [](HWND h) { probe::Click(h, 1234); }},
        {"help then OK", 1, [](HWND h) { probe::Click(h, 9); Sleep(200); probe::Click(h, IDOK); }},
        {"a check box and a list do not end it", 1, [](HWND h) {
             probe::Toggle(h, 300);
             PostMessageA(h, WM_COMMAND, MAKEWPARAM(302, LBN_SELCHANGE), (LPARAM)GetDlgItem(h, 302));
             PostMessageA(h, WM_COMMAND, MAKEWPARAM(1234, 1), (LPARAM)GetDlgItem(h, 1234));
             Sleep(200);
             probe::Click(h, IDOK); }},
    };
    for (const CASE& c : cases) {
        TESTDIALOG d(100);
        ASSERT_NE(d.Hwnd(), (HWND)NULL);
        std::string cap = Caption(c.name);
        SetWindowTextA(d.Hwnd(), cap.c_str());
        EXPECT_FALSE(IsWindowVisible(d.Hwnd())) << "made hidden";
        INT_PTR rc;
        {
            probe::DRIVER drv([&] {
                HWND h = probe::FindOwn(cap.c_str());
                if (h)
                    c.drive(h);
            }, &d.hWnd);
            rc = d.Process(0);
        }
        EXPECT_EQ(rc, c.result) << c.name;
        EXPECT_EQ(d.Inits, 1) << c.name;
        EXPECT_FALSE(IsWindowVisible(d.Hwnd())) << "hidden after the run: " << c.name;
        EXPECT_TRUE(IsWindow(d.Hwnd())) << "the window stays until the object goes";
    }
}

// The probe program from outside the process: it finds the dialog, reads a control's text and
// clicks its OK button.
TEST(Dialog, ProbeProgramDrivesIt)
{
    TESTDIALOG d(100);
    std::string cap = Caption("probe program");
    SetWindowTextA(d.Hwnd(), cap.c_str());
    SetDlgItemTextA(d.Hwnd(), 301, "typed");
    char exe[MAX_PATH];
    GetModuleFileNameA(NULL, exe, MAX_PATH);
    std::string dir = exe;
    dir.resize(dir.rfind('\\'));
    int codes[2] = {-1, -1};
    std::string read;
    INT_PTR rc;
    {
        probe::DRIVER drv([&] {
            probe::FindOwn(cap.c_str());
            const char* verbs[2] = {"text", "click"};
            for (int i = 0; i < 2; i++) {
                std::string line = "\"" + dir + "\\probe.exe\" " + verbs[i] + " \"" + cap + "\" " + (i ? "1" : "301");
                std::string out = dir + "\\probe_" + std::to_string(GetCurrentProcessId()) + ".out";
                SECURITY_ATTRIBUTES sa = {sizeof sa, NULL, TRUE};
                HANDLE f = CreateFileA(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, NULL);
                STARTUPINFOA si = {};
                si.cb = sizeof si;
                si.dwFlags = STARTF_USESTDHANDLES;
                si.hStdOutput = f;
                si.hStdError = f;
                PROCESS_INFORMATION pi = {};
                if (CreateProcessA(NULL, &line[0], NULL, NULL, TRUE, 0, NULL, NULL, &si, &pi)) {
                    WaitForSingleObject(pi.hProcess, 30000);
                    DWORD code = 99;
                    GetExitCodeProcess(pi.hProcess, &code);
                    codes[i] = (int)code;
                    CloseHandle(pi.hProcess);
                    CloseHandle(pi.hThread);
                }
                CloseHandle(f);
                if (i == 0)
                    read = testutil::ReadBytes(out);
                DeleteFileA(out.c_str());
            }
        }, &d.hWnd);
        rc = d.Process(0);
    }
    EXPECT_EQ(codes[0], 0);
    EXPECT_EQ(codes[1], 0);
    EXPECT_EQ(read.substr(0, 5), "typed");
    EXPECT_EQ(rc, 1);
}

// Escape is a real key here: it ends the dialog through its Cancel button, and does nothing in
// a dialog without one.
TEST(Dialog, EscapeKey)
{
    probe::INPUTLOCK lock;
    TESTDIALOG plain(101);
    std::string cap = Caption("plain");
    SetWindowTextA(plain.Hwnd(), cap.c_str());
    INT_PTR rc;
    {
        probe::DRIVER drv([&] {
            HWND h = probe::FindOwn(cap.c_str());
            EXPECT_TRUE(probe::XKeys(cap.c_str(), "Escape"));
            Sleep(500);
            EXPECT_TRUE(IsWindowVisible(h)) << "no Cancel button: Escape does nothing";
            probe::Click(h, IDOK);
        }, &plain.hWnd);
        rc = plain.Process(0);
    }
    EXPECT_EQ(rc, 1);

    TESTDIALOG d(100);
    cap = Caption("escape");
    SetWindowTextA(d.Hwnd(), cap.c_str());
    {
        probe::DRIVER drv([&] {
            // Sent again when another test program had the focus.
            HWND h = probe::FindOwn(cap.c_str());
            // (xdotool may report an error when the window goes while it still works on it.)
            for (int tries = 0; tries < 6 && IsWindowVisible(h); tries++) {
                probe::XKeys(cap.c_str(), "Escape");
                probe::WaitGone(h, 1000);
            }
        }, &d.hWnd);
        rc = d.Process(0);
    }
    EXPECT_EQ(rc, 0);
}

// The owner is disabled while the loop runs; an end message for another dialog does not end
// this one; with the no-show flag the dialog's visibility is left alone.
TEST(Dialog, OwnerOtherDialogsAndNoShow)
{
    COUNTED owner;
    owner.Show(SW_SHOWNOACTIVATE);
    TESTDIALOG d(100, owner.Hwnd());
    TESTDIALOG other(101);
    std::string cap = Caption("owned");
    SetWindowTextA(d.Hwnd(), cap.c_str());
    int ownerDisabled = 0;
    INT_PTR rc;
    {
        probe::DRIVER drv([&] {
            HWND h = probe::FindOwn(cap.c_str());
            ownerDisabled = !IsWindowEnabled(owner.Hwnd());
            other.End(77);
            Sleep(300);
            if (IsWindowVisible(h))
                probe::Click(h, IDOK);
        }, &d.hWnd);
        rc = d.Process(0);
    }
    EXPECT_EQ(rc, 1) << "ended by its own OK, not by the other dialog's end";
    EXPECT_EQ(ownerDisabled, 1);
    EXPECT_TRUE(IsWindowEnabled(owner.Hwnd()));

    // No-show: a visible dialog stays visible, a hidden one hidden.
    d.Show(SW_SHOWNOACTIVATE);
    d.End(5);
    EXPECT_EQ(d.Process(1), 5);
    EXPECT_TRUE(IsWindowVisible(d.Hwnd()));
    d.Hide();
    d.End(6);
    EXPECT_EQ(d.Process(1), 6);
    EXPECT_FALSE(IsWindowVisible(d.Hwnd()));
}

// A dialog run inside another modal loop with the same owner leaves that owner disabled; the
// outer loop re-enables it when it ends. A dialog answers the id query too.
TEST(Dialog, NestedLoopLeavesTheOwnerDisabled)
{
    COUNTED owner;
    owner.Show(SW_SHOWNOACTIVATE);
    TESTDIALOG outer(100, owner.Hwnd()), inner(101, owner.Hwnd());
    EXPECT_EQ(WINDOW(outer.Hwnd()).Id, 100);
    int disabledAfterInner = 0;
    class RUNNER : public COUNTED
    {
    public:
        TESTDIALOG *Inner = NULL, *Outer = NULL;
        HWND Owner = NULL;
        int* Result = NULL;
        LRESULT WinProc(UINT msg, WPARAM wp, LPARAM lp) override
        {
            if (msg == WM_USER + 8) {
                Inner->End(3);
                Inner->Process(1);
                *Result = !IsWindowEnabled(Owner);
                Outer->End(9);
                return 0;
            }
            return COUNTED::WinProc(msg, wp, lp);
        }
    } runner;
    runner.Inner = &inner;
    runner.Outer = &outer;
    runner.Owner = owner.Hwnd();
    runner.Result = &disabledAfterInner;
    PostMessageA(runner.Hwnd(), WM_USER + 8, 0, 0);     // runs inside the outer loop
    EXPECT_EQ(outer.Process(1), 9);
    EXPECT_EQ(disabledAfterInner, 1) << "the inner loop gave the outer loop's owner back";
    EXPECT_TRUE(IsWindowEnabled(owner.Hwnd()));
}

// A WM_QUIT inside the loop ends it with 0 and is posted again for the loop that ends the
// program; a dialog that is destroyed while it runs ends its loop too.
TEST(Dialog, QuitEndsTheLoopAndIsKept)
{
    TESTDIALOG d(100);
    PostQuitMessage(9);
    EXPECT_EQ(d.Process(1), 0);
    EXPECT_EQ(d.EndedByQuit, 1);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, NULL, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 9u);

    d.End(3);
    EXPECT_EQ(d.Process(1), 3);
    EXPECT_EQ(d.EndedByQuit, 0);

    TESTDIALOG gone(100);
    PostMessageA(gone.Hwnd(), WM_CLOSE, 0, 0);
    DestroyWindow(gone.Hwnd());
    EXPECT_EQ(gone.Hwnd(), (HWND)NULL);
    EXPECT_EQ(gone.Process(0), 0);
}

// The object and the window: the Id answers 1091, the hook sees messages first, the
// destructor destroys the dialog, a missing template fails "this->hWnd".
TEST(Dialog, ObjectAndWindow)
{
    HWND h;
    {
        TESTDIALOG d(100);
        h = d.Hwnd();
        WINDOW attached(h);
        EXPECT_EQ(attached.Id, 100);
        static int hooked = 0;
        hooked = 0;
        d.SetHook([](HWND, UINT msg, WPARAM wp, LPARAM) -> LRESULT {
            if (msg == WM_COMMAND && LOWORD(wp) == 1234) {
                hooked++;
                return 1;   // handled: the dialog does not end
            }
            return 0;
        });
        probe::Click(h, 1234);
        d.End(8);
        EXPECT_EQ(d.Process(1), 8);
        EXPECT_EQ(hooked, 1);
    }
    EXPECT_FALSE(IsWindow(h));

    EXPECTASSERT expect(1);
    TESTDIALOG missing(4242);
    EXPECT_EQ(missing.Hwnd(), (HWND)NULL);
    EXPECT_EQ(missing.Process(0), 0);
}

// Ctrl+Tab in an edit field reaches the dialog procedure; plain Tab moves the focus.
TEST(Dialog, CtrlTabReachesTheDialog)
{
    probe::INPUTLOCK lock;
    class TABS : public TESTDIALOG
    {
    public:
        int CtrlTabs = 0;
        TABS() : TESTDIALOG(100) {}
        INT_PTR DlgProc(UINT msg, WPARAM wp, LPARAM lp) override
        {
            if (msg == WM_KEYDOWN && wp == VK_TAB)
                CtrlTabs++;
            return TESTDIALOG::DlgProc(msg, wp, lp);
        }
    } d;
    std::string cap = Caption("tabs");
    SetWindowTextA(d.Hwnd(), cap.c_str());
    HWND focusAfterTab = NULL, focusAfterCtrlTab = NULL;
    {
        probe::DRIVER drv([&] {
            HWND h = probe::FindOwn(cap.c_str());
            // Another test program may take the focus meanwhile: then the key is sent again.
            auto press = [&](const char* keys, HWND& focus) {
                for (int tries = 0; tries < 6; tries++) {
                    SetForegroundWindow(h);
                    PostMessageA(h, WM_NEXTDLGCTL, (WPARAM)GetDlgItem(h, 301), 1);
                    Sleep(200);
                    EXPECT_TRUE(probe::XKeys(cap.c_str(), keys));
                    Sleep(300);
                    GUITHREADINFO gi = {sizeof gi};
                    GetGUIThreadInfo(GetWindowThreadProcessId(h, NULL), &gi);
                    focus = gi.hwndFocus;
                    if (focus)
                        return;
                }
            };
            press("Tab", focusAfterTab);
            press("ctrl+Tab", focusAfterCtrlTab);
            probe::Click(h, IDOK);
        }, &d.hWnd);
        d.Process(0);
    }
    EXPECT_EQ(focusAfterTab, GetDlgItem(d.Hwnd(), 300)) << "Tab moved to the check box";
    EXPECT_GE(d.CtrlTabs, 1) << "Ctrl+Tab reached the dialog procedure";
    EXPECT_EQ(focusAfterCtrlTab, GetDlgItem(d.Hwnd(), 301)) << "and did not move the focus";
}

TEST(Drawing, FramesLinesAndFills)
{
    COUNTED w;
    w.Move(0, 0, 200, 120);
    w.Show(SW_SHOWNOACTIVATE);
    MEMORYDC mem(w.Hwnd(), 40, 30);
    EXPECT_EQ(mem.Width, 40);
    WINDOWDC dc(w.Hwnd(), mem.hdcMem);
    RECT all = {0, 0, 40, 30};
    EXPECT_NE(dc.FillRect(all, RGB(0, 0, 255)), 0);
    RECT r = {0, 0, 10, 10};
    dc.Draw3dFrame(r, 1, 1);
    EXPECT_EQ(GetPixel(mem.hdcMem, 0, 0), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(GetPixel(mem.hdcMem, 10, 10), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(GetPixel(mem.hdcMem, 5, 5), GetSysColor(COLOR_BTNFACE));
    dc.Draw3dFrame(r, -1, 0);
    EXPECT_EQ(GetPixel(mem.hdcMem, 0, 0), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(GetPixel(mem.hdcMem, 10, 10), GetSysColor(COLOR_BTNHIGHLIGHT));

    RECT f = {20, 0, 30, 10};
    dc.DrawFrame(f, RGB(255, 0, 0), RGB(0, 255, 0));
    EXPECT_EQ(GetPixel(mem.hdcMem, 20, 9), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(mem.hdcMem, 29, 0), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(mem.hdcMem, 25, 5), RGB(0, 255, 0));
    EXPECT_EQ(GetPixel(mem.hdcMem, 30, 5), RGB(0, 0, 255)) << "right edge is right - 1";

    // DrawLine keeps the current position and leaves out the end point.
    MoveToEx(mem.hdcMem, 3, 25, NULL);
    dc.DrawLine(0, 20, 10, 20, RGB(255, 255, 0));
    POINT pos;
    GetCurrentPositionEx(mem.hdcMem, &pos);
    EXPECT_EQ(pos.x, 3);
    EXPECT_EQ(pos.y, 25);
    EXPECT_EQ(GetPixel(mem.hdcMem, 9, 20), RGB(255, 255, 0));
    EXPECT_EQ(GetPixel(mem.hdcMem, 10, 20), RGB(0, 0, 255));

    // A given device context is never released by the helper.
    HDC own = GetDC(w.Hwnd());
    {
        WINDOWDC given(w.Hwnd(), own);
        EXPECT_EQ(given.Owned, 0);
    }
    EXPECT_NE(GetDeviceCaps(own, BITSPIXEL), 0);
    ReleaseDC(w.Hwnd(), own);
}

TEST(Drawing, MemoryBitmapSizes)
{
    COUNTED w;
    w.Move(0, 0, 300, 200);
    RECT cr = w.GetClientRect();
    MEMORYDC mem(w.Hwnd(), 0, 0);
    BITMAP bm;
    ASSERT_NE(GetObjectA(mem.hbmMem, sizeof bm, &bm), 0);
    EXPECT_EQ(bm.bmWidth, cr.right);
    EXPECT_EQ(bm.bmHeight, cr.bottom);
    mem.Resize(50, 20);
    GetObjectA(mem.hbmMem, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 50);
    EXPECT_EQ(mem.Height, 20);
    mem.FitToWindow();
    EXPECT_EQ(mem.Width, cr.right);
    EXPECT_NE(mem.CopyToWindow(0, 0), 0);
}

TEST(Drawing, FontsAndScreenDepth)
{
    struct { const char* face; int points; int bold; int italic; } cases[] = {
        {"MS Sans Serif", 10, 0, 0}, {"Arial", 8, 1, 0}, {"Courier New", 12, 1, 1},
        {"A face name longer than thirty-one characters", 9, 0, 0}};
    HDC screen = GetDC(NULL);
    int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    int bits = GetDeviceCaps(screen, BITSPIXEL);
    ReleaseDC(NULL, screen);
    for (const auto& c : cases) {
        HFONT f = WINDOW::MakeFont(c.face, c.points, c.bold, c.italic);
        ASSERT_NE(f, (HFONT)NULL) << c.face;
        LOGFONTA lf;
        ASSERT_EQ(GetObjectA(f, sizeof lf, &lf), 60) << "LOGFONT is 60 bytes";
        EXPECT_EQ(lf.lfHeight, -MulDiv(c.points, dpi, 72)) << c.face;
        EXPECT_EQ(lf.lfWeight, c.bold ? 700 : 400) << c.face;
        EXPECT_EQ(lf.lfItalic, c.italic) << c.face;
        EXPECT_EQ(lf.lfCharSet, ANSI_CHARSET);
        EXPECT_EQ(std::string(lf.lfFaceName), std::string(c.face).substr(0, 31));
        DeleteObject(f);
    }
    int depth = GetScreenColorDepth();
    EXPECT_EQ(depth, bits == 16 || bits == 24 || bits == 32 ? bits : 8);
    EXPECT_TRUE(depth == ILC_COLOR8 || depth == ILC_COLOR16 || depth == ILC_COLOR24 || depth == ILC_COLOR32);
}
