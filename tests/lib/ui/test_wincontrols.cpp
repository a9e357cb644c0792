// Child controls, menus, the status bar and the tray icon. Controls live on a plain parent that
// records the notifications they send it; the tray icon goes to Wine's real notification area
// (the desktop process the test command holds), and a recorder in place of the shell call
// shows the requests themselves.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <string>
#include <vector>
#include "lib/core/progstate.h"
#include "lib/ui/wincontrols.h"
#include "tests/probe/probe.h"
#include "tests/support/expectassert.h"
#include "tests/support/testutil.h"

using testutil::InTray;

namespace
{
    // A parent that records the WM_COMMAND it gets (id, code) and answers registered messages.
    class PARENT : public WINDOW
    {
    public:
        std::vector<std::pair<int, int>> Commands;
        // The id is the same for every caller that registers this string, so a message posted with
        // it passes for the shell's own broadcast. It is set after the base class has made the
        // window.
        UINT TaskbarCreated = RegisterWindowMessageA("TaskbarCreated");
        // Not owned. While it is NULL the broadcast is ignored; a test that sets it must clear it
        // before the icon object goes.
        TASKBARICON* Icon = NULL;
        PARENT(DWORD style = WS_OVERLAPPEDWINDOW) : WINDOW(style, "parent", 0, 0, 400, 300, NULL, 0) {}
        LRESULT WinProc(UINT msg, WPARAM wp, LPARAM lp) override
        {
            if (msg == WM_COMMAND)
                Commands.push_back({LOWORD(wp), HIWORD(wp)});
            if (msg == TaskbarCreated && Icon)
                Icon->Recreate(1);
            // Recording does not consume the message: the base class still handles it.
            return WINDOW::WinProc(msg, wp, lp);
        }
    };

    // Copies the texts one by one through the control's own methods, so a list comparison covers
    // the count, the order and the empty entries at once.
    std::vector<std::string> Items(LISTCONTROL& l)
    {
        std::vector<std::string> out;
        for (int i = 0; i < l.NumItems(); i++)
            out.push_back((const char*)l.GetItemText(i));
        return out;
    }

    // Empties this thread's queue without blocking. Posted messages reach WinProc only through
    // such a loop; sent ones need none.
    void Pump()
    {
        MSG msg;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
    }
}

TEST(ListControl, InsertSelectAndRead)
{
    PARENT p;
    struct { const char* cls; DWORD style; int listbox; } kinds[] = {
        {"Listbox", LBS_NOTIFY, 1}, {"ComboBox", CBS_DROPDOWNLIST, 0}};
    for (const auto& k : kinds) {
        LISTCONTROL made(k.cls, k.style | WS_VISIBLE, 0, 0, 100, 100, p.Hwnd(), 50);
        // Attaches to the control made above by parent and id. That control goes at the end of the
        // pass, which frees id 50 for the next class.
        LISTCONTROL l(p.Hwnd(), 50);
        EXPECT_EQ(l.IsListBox, k.listbox) << k.cls;
        for (int i = 0; i < 5; i++)
            l.AddItem(("e" + std::to_string(i)).c_str());
        // The empty field between the two separators becomes an entry of its own: a, b, "", c land
        // at 5 to 8. Position -1 in the next call appends.
        l.InsertItems("a|b||c", "|", 5);
        l.InsertItems("x|y", "|", -1);
        std::vector<std::string> want = {"e0", "e1", "e2", "e3", "e4", "a", "b", "", "c", "x", "y"};
        EXPECT_EQ(Items(l), want) << k.cls;
        EXPECT_EQ(l.InsertItem("first", 0), 0);
        // "first" at position 0 has moved the others down by one, so e3 is now at 4.
        EXPECT_EQ(l.FindItem("E3"), 4) << "prefix, any case";
        EXPECT_EQ(l.FindItem("zz"), -1);
        EXPECT_STREQ(l.GetItemText(-1), "") << "nothing selected";
        EXPECT_EQ(l.GetSelected(0), -1);

        // Drops what the steps above may have sent, so the count below covers the two Select calls
        // alone.
        p.Commands.clear();
        l.Select(3, 1);
        EXPECT_EQ(l.GetSelected(0), 3);
        EXPECT_EQ(l.GetSelected(1), -1) << "single selection has only n = 0";
        EXPECT_STREQ(l.GetItemText(-1), "e2");
        l.Select(3, 0);
        EXPECT_EQ(l.GetSelected(0), -1) << "cleared";
        ASSERT_EQ(p.Commands.size(), 2u) << "each select tells the parent";
        // Code 1 is both LBN_SELCHANGE and CBN_SELCHANGE, so one pair serves both classes.
        EXPECT_EQ(p.Commands[1], std::make_pair(50, 1));
        l.DeleteItem(0);
        EXPECT_STREQ(l.GetItemText(0), "e0");
        l.Clear();
        EXPECT_EQ(l.NumItems(), 0);
    }

    // A multi-selection list box: the n-th selected entry.
    LISTCONTROL multi("Listbox", LBS_EXTENDEDSEL | WS_VISIBLE, 0, 0, 100, 100, p.Hwnd(), 51);
    multi.InsertItems("a|b|c|d", "|", -1);
    multi.Select(1, 1);
    multi.Select(3, 1);
    EXPECT_EQ(multi.GetSelected(0), 1);
    EXPECT_EQ(multi.GetSelected(1), 3);
    EXPECT_EQ(multi.GetSelected(2), -1);
    // Clears entry 1 only; entry 3 then moves up from n = 1 to n = 0.
    multi.Select(1, 0);
    EXPECT_EQ(multi.GetSelected(0), 3);
}

TEST(Control, ChecksTellTheParentAndCreatedControlsGo)
{
    PARENT p;
    // Kept outside the block so that the handle can still be tested after the objects are gone.
    HWND h;
    {
        CONTROL box("Button", BS_AUTOCHECKBOX | WS_VISIBLE, "box", 0, 0, 80, 20, p.Hwnd(), 60);
        h = box.Hwnd();
        EXPECT_EQ(box.AutoDestroy, 1);
        EXPECT_TRUE(GetWindowLongPtrA(h, GWL_STYLE) & WS_CHILD);
        // A second object on the same window. It does not own the window, so its end, which comes
        // before that of box, leaves the window alone.
        CHECKBOX check(p.Hwnd(), 60);
        EXPECT_EQ(check.AutoDestroy, 0);
        // Sets the state and also reports it: the parent gets one BN_CLICKED, as after a real
        // click.
        check.SetCheck(1);
        EXPECT_EQ(check.GetCheck(), 1);
        ASSERT_EQ(p.Commands.size(), 1u);
        EXPECT_EQ(p.Commands[0], std::make_pair(60, (int)BN_CLICKED));
        // With id -1 the handle is taken as the control itself, not as a parent to search.
        CONTROL self(h, -1);
        EXPECT_EQ(self.Hwnd(), h);
    }
    EXPECT_FALSE(IsWindow(h)) << "a created control goes with its object";

    EXPECTASSERT expect(1);
    CONTROL none("NoSuchClassVl", 0, "", 0, 0, 1, 1, p.Hwnd(), 61);
    EXPECT_EQ(none.Hwnd(), (HWND)NULL);
}

TEST(UpDown, RangeLimitsTheBuddyAndPositionsAreSigned)
{
    PARENT p;
    CONTROL edit("Edit", WS_VISIBLE, "", 0, 0, 60, 20, p.Hwnd(), 70);
    UPDOWN spin("msctls_updown32", WS_VISIBLE | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_NOTHOUSANDS, "", 0, 0, 0, 0, p.Hwnd(), 71);
    // The style has no UDS_AUTOBUDDY, so the edit field is tied on by hand. This comes before
    // SetRange, which sets the text limit on the buddy.
    SendMessageA(spin.Hwnd(), UDM_SETBUDDY, (WPARAM)edit.Hwnd(), 0);
    // The limit is the number of digits in the upper bound: 9 gives 1 although -50 is longer, and
    // 32767 gives 5.
    struct { int lower, upper; int limit; } cases[] = {{0, 100, 3}, {-50, 9, 1}, {-50, 50, 2}, {0, 32767, 5}};
    for (const auto& c : cases) {
        spin.SetRange(c.lower, c.upper);
        EXPECT_EQ((int)SendMessageA(edit.Hwnd(), EM_GETLIMITTEXT, 0, 0), c.limit) << c.upper;
    }
    spin.SetRange(-50, 50);
    spin.SetPos(-5);
    // Starts at a value that is neither 0 nor 1, so the check for 0 shows that GetPos wrote to it.
    int error = 7;
    EXPECT_EQ(spin.GetPos(&error), -5) << "signed, not 65531";
    EXPECT_EQ(error, 0);
    SetWindowTextA(edit.Hwnd(), "x");
    spin.GetPos(&error);
    EXPECT_EQ(error, 1) << "no valid position in the buddy";

    // Both bounds below lie outside the signed 16-bit range, -32768 to 32767.
    EXPECTASSERT expect(2);
    spin.SetRange(-40000, 40000);
}

TEST(Menu, LoadedMenusAndPopups)
{
    probe::INPUTLOCK lock;      // the pop-up closes when its owner loses the focus
    PARENT p;
    HMODULE self = GetModuleHandleA(NULL);
    {
        MENU m(200, self);
        ASSERT_NE(m.hMenu, (HMENU)NULL);
        EXPECT_EQ(m.Owned, 1);
        EXPECT_STREQ(m.GetString(201), "&Open");
        EXPECT_STREQ(m.GetString(203), "&Top");
        EXPECT_STREQ(m.GetString(999), "");
        // Both calls return the state before the change: enabled first, then the grey that Disable
        // had set.
        EXPECT_EQ(m.Disable(202), (UINT)MF_ENABLED);
        EXPECT_EQ(m.Enable(202, 1), (UINT)MF_GRAYED);
        m.Check(201, 1);
        EXPECT_TRUE(GetMenuState(m.hMenu, 201, MF_BYCOMMAND) & MF_CHECKED);
        m.Check(201, 0);
        EXPECT_FALSE(GetMenuState(m.hMenu, 201, MF_BYCOMMAND) & MF_CHECKED);
        EXPECT_TRUE(m.DeleteItem(202));
        EXPECT_STREQ(m.GetString(202), "");
    }

    // The window's menu bar: deleting redraws it; the menu is not owned.
    SetMenu(p.Hwnd(), LoadMenuA(self, MAKEINTRESOURCEA(200)));
    {
        MENU bar(p.Hwnd());
        EXPECT_EQ(bar.Owned, 0);
        EXPECT_TRUE(bar.DeleteItem(203));
    }
    EXPECT_TRUE(IsMenu(GetMenu(p.Hwnd())));

    // A pop-up: the keys choose the second item, Escape dismisses it; the menu survives.
    p.Show(SW_SHOWNORMAL);
    // Loaded afresh, as item 202 was deleted from the first copy. Submenu 0 is used because only a
    // pop-up can be tracked, not a menu bar.
    MENU pop(GetSubMenu(LoadMenuA(self, MAKEINTRESOURCEA(200)), 0));
    struct { std::vector<UINT> keys; int want; } cases[] = {
        {{VK_DOWN, VK_DOWN, VK_RETURN}, 202}, {{VK_ESCAPE}, 0}};
    for (const auto& c : cases) {
        // Equals neither expected result, so the loop runs at least once.
        int got = -1;
        // A pop-up closes when another test program takes the focus: then it is tried again.
        for (int tries = 0; tries < 3 && got != c.want; tries++) {
            // TrackPopup does not return while the menu is open, so the keys must come from the
            // driver, started before it. "#32768" is the system's window class for menus.
            probe::DRIVER drv([&] {
                HWND menu = probe::FindOwn(NULL, "#32768");
                for (UINT k : c.keys) {
                    probe::Key(menu, k);
                    Sleep(50);
                }
            });
            POINT at = {50, 50};
            got = pop.TrackPopup(p.Hwnd(), &at, 1);
        }
        EXPECT_EQ(got, c.want);
        EXPECT_TRUE(IsMenu(pop.hMenu));
    }
}

TEST(StatusBar, PartsFromWidths)
{
    // A pop-up style without a frame: the client width equals the window width, so the edges below
    // can be worked out from it.
    PARENT p(WS_POPUP);
    STATUSBAR bar(p.Hwnd(), 90);
    ASSERT_NE(bar.Hwnd(), (HWND)NULL);
    EXPECT_FALSE(IsWindowVisible(bar.Hwnd()));
    bar.Widths[0] = 100;
    // A negative width is a part that takes what the others leave, but at least that many pixels.
    // At 500: 500 - 100 - 80 = 320, so the edges are 100, 420, 500. At 200 only 20 are left, so 50
    // is used and the last edge, 230, lies past the window.
    bar.Widths[1] = -50;
    bar.Widths[2] = 80;
    struct { int width; std::vector<int> edges; } cases[] = {{500, {100, 420, 500}}, {200, {100, 150, 230}}};
    for (const auto& c : cases) {
        p.Move(0, 0, c.width, 100);
        bar.Parts = 3;
        bar.Resize();
        int edges[8] = {0};
        ASSERT_EQ((int)SendMessageA(bar.Hwnd(), SB_GETPARTS, 8, (LPARAM)edges), 3);
        EXPECT_EQ(std::vector<int>(edges, edges + 3), c.edges) << c.width;
        RECT r = bar.GetRect();
        EXPECT_EQ(r.right - r.left, c.width);
    }
    // A count below 2 sets no parts.
    bar.Parts = 1;
    bar.Widths[0] = 10;
    bar.Resize();
    // Still the 3 parts of the loop above: the new width of 10 was not applied.
    EXPECT_EQ((int)SendMessageA(bar.Hwnd(), SB_GETPARTS, 0, 0), 3);
    bar.SetText("hello", 1);
    char text[32] = "";
    SendMessageA(bar.Hwnd(), SB_GETTEXTA, 1, (LPARAM)text);
    EXPECT_STREQ(text, "hello");

    EXPECTASSERT expect(1);
    bar.Parts = 2;
    bar.Widths[0] = 10;
    // No width is negative here, so nothing fills the rest of the window: the last edge is 10 + 20
    // = 30.
    bar.Widths[1] = 20;
    bar.Resize();
    int edges[8] = {0};
    EXPECT_EQ((int)SendMessageA(bar.Hwnd(), SB_GETPARTS, 8, (LPARAM)edges), 2) << "set as they are";
    EXPECT_EQ(edges[1], 30);
}

namespace
{
    struct REQUEST
    {
        DWORD Message, Size;
        UINT Flags, Callback;
        int HasIcon;
        std::string Tip;
    };
    std::vector<REQUEST> gRequests;
    // How many NIM_MODIFY requests are still to be refused; adding and deleting succeed whatever
    // it holds.
    int gFailModify = 0;

    BOOL WINAPI Recorder(DWORD message, PNOTIFYICONDATAA d)
    {
        // Recorded before the refusal is decided, so refused requests count too. The tip is
        // copied, as the structure belongs to the caller.
        gRequests.push_back({message, d->cbSize, d->uFlags, d->uCallbackMessage, d->hIcon != NULL, d->szTip});
        if (message == NIM_MODIFY && gFailModify > 0) {
            gFailModify--;
            return FALSE;
        }
        return TRUE;
    }

    // Puts the recorder in place of the shell call and the language library in gLangModule for one
    // test, and restores both at its end. Declare it before the icon: objects go in reverse order,
    // so the icon's last request still reaches the recorder.
    struct RECORDING
    {
        HMODULE Lang;
        RECORDING()
        {
            gRequests.clear();
            gFailModify = 0;
            TASKBARICON::pShellNotifyIcon = Recorder;
            Lang = gLangModule;
            gLangModule = LoadLibraryA("vorlithaneenglish.dll");
        }
        ~RECORDING()
        {
            TASKBARICON::pShellNotifyIcon = Shell_NotifyIconA;
            // Must come before the next line, which overwrites the only handle to the loaded
            // library.
            FreeLibrary(gLangModule);
            gLangModule = Lang;
        }
    };
}

// The requests as the shell gets them: sizes, flags, the cut tip, and a failed change that
// re-creates the icon once.
TEST(TaskbarIcon, Requests)
{
    RECORDING rec;
    PARENT p;
    {
        TASKBARICON icon(p.Hwnd(), 0, NULL);
        ASSERT_EQ(gRequests.size(), 1u);
        EXPECT_EQ(gRequests[0].Message, (DWORD)NIM_ADD);
        EXPECT_EQ(gRequests[0].Size, TASKBARICON::AddSize);
        EXPECT_EQ(gRequests[0].Flags, (UINT)NIF_MESSAGE) << "id 0 and no tip: the message alone";
        EXPECT_EQ(gRequests[0].Callback, 1088u);
        EXPECT_EQ(icon.IsUpAndRunning(), 1);

        EXPECT_EQ(icon.SetIcon(2000), 1);
        EXPECT_EQ(gRequests[1].Message, (DWORD)NIM_MODIFY);
        EXPECT_EQ(gRequests[1].Size, TASKBARICON::ChangeSize);
        EXPECT_EQ(gRequests[1].Flags, (UINT)NIF_ICON);
        EXPECT_EQ(gRequests[1].HasIcon, 1);

        std::string tip(100, 't');
        EXPECT_EQ(icon.SetTooltip(tip.c_str()), 1);
        // 63 characters and the terminator fill the 64-byte tip of the short structure.
        EXPECT_EQ(gRequests[2].Tip, tip.substr(0, 63));
        EXPECT_EQ(icon.Tooltip.Length(), 63);

        // A refused change: delete, add with icon and tip, set the tip again.
        gRequests.clear();
        gFailModify = 1;
        // Four requests: the refused change, delete, add, and the tip once more. The result is 0
        // even though the re-created icon carries the new tip.
        EXPECT_EQ(icon.SetTooltip("after"), 0);
        ASSERT_EQ(gRequests.size(), 4u);
        EXPECT_EQ(gRequests[1].Message, (DWORD)NIM_DELETE);
        EXPECT_EQ(gRequests[2].Message, (DWORD)NIM_ADD);
        EXPECT_EQ(gRequests[2].Flags, (UINT)(NIF_MESSAGE | NIF_ICON | NIF_TIP));
        EXPECT_EQ(gRequests[2].Tip, "after");
        EXPECT_EQ(gRequests[3].Message, (DWORD)NIM_MODIFY);

        // A shell that refuses every change: the busy flag stops the recursion.
        gRequests.clear();
        // More refusals than the test can use up, so the repeated change fails as well.
        gFailModify = 1000;
        EXPECT_EQ(icon.SetTooltip("stuck"), 0);
        EXPECT_LT(gRequests.size(), 12u);
        gFailModify = 0;
        // Leaves only the request made by the icon's destructor for the check after the block.
        gRequests.clear();
    }
    ASSERT_EQ(gRequests.size(), 1u);
    EXPECT_EQ(gRequests[0].Message, (DWORD)NIM_DELETE);
#ifndef _WIN64
    // Six 4-byte fields make 24. With a 128-byte tip and 336 bytes of state and balloon fields
    // that is 488; with the 64-byte tip alone it is 88. Handles are wider in 64-bit builds, so the
    // numbers hold for 32-bit ones only.
    EXPECT_EQ(TASKBARICON::AddSize, 488u);
    EXPECT_EQ(TASKBARICON::ChangeSize, 88u);
#endif
}

// Wine's real notification area: added, changed, removed by the shell behind our back and
// brought back after a posted "TaskbarCreated", removed at the end.
TEST(TaskbarIcon, WineTray)
{
    HMODULE lang = gLangModule;
    gLangModule = LoadLibraryA("vorlithaneenglish.dll");
    PARENT p;
    {
        TASKBARICON icon(p.Hwnd(), 2000, "vorlithane test");
        // Lets the parent's WinProc call Recreate when the broadcast arrives.
        p.Icon = &icon;
        ASSERT_EQ(icon.IsUpAndRunning(), 1) << "Wine's tray took no icon: is its desktop process running?";
        EXPECT_TRUE(InTray(p.Hwnd(), 2000));
        EXPECT_EQ(icon.SetTooltip("changed"), 1);
        EXPECT_EQ(icon.SetIcon(2000), 1);

        // Goes to the shell directly, past the icon object, which therefore does not learn that
        // its icon is gone. Window and id are what the shell finds the icon by.
        NOTIFYICONDATAA d = {};
        d.cbSize = TASKBARICON::ChangeSize;
        d.hWnd = p.Hwnd();
        d.uID = 2000;
        ASSERT_TRUE(Shell_NotifyIconA(NIM_DELETE, &d));
        EXPECT_FALSE(InTray(p.Hwnd(), 2000));
        // Only queued here; the icon comes back when Pump dispatches it.
        PostMessageA(p.Hwnd(), p.TaskbarCreated, 0, 0);
        Pump();
        EXPECT_TRUE(InTray(p.Hwnd(), 2000)) << "re-created";
        // The tip comes from the object's own copy, since the shell's was lost with the icon.
        EXPECT_STREQ(icon.Tooltip, "changed");

        EXPECT_EQ(icon.DeleteIcon(1), 1);
        EXPECT_FALSE(InTray(p.Hwnd(), 2000));
        EXPECT_EQ(icon.AddIcon(), 1) << "the same icon back";
        EXPECT_TRUE(InTray(p.Hwnd(), 2000));
        // The icon object ends with this block while the parent lives on, so the pointer must not
        // outlast it.
        p.Icon = NULL;
    }
    EXPECT_FALSE(InTray(p.Hwnd(), 2000)) << "removed with the object";
    FreeLibrary(gLangModule);
    gLangModule = lang;
}
