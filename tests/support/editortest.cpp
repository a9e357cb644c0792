/*
 * Drives the application's list editors with real mouse clicks and reads back what their lists
 * show. Start must come before the methods that use App, and Choose then brings an editor into the
 * right area. The list and the toolbar are looked up anew at each call, so they are those of the
 * editor on show at that moment. Drive is for actions that need an answer from the user: the
 * action runs on the calling thread while the user's part runs on another.
 */
#include "tests/support/editortest.h"
#include <commctrl.h>
#include "ids/editors.h"
#include "lib/ui/newtoolbar.h"

namespace
{
    // A real click at screen point p (repeat 2: a double click).
    bool ClickAt(POINT p, int repeat)
    {
        // Two clicks within the double-click time would make one double click.
        static DWORD last = 0;
        // With a double-click time of 500 ms the gap is 600 ms, so a click 250 ms after the last
        // one first pumps messages for 350 ms. A last of 0 means that there was no click yet.
        DWORD gap = GetDoubleClickTime() + 100;
        DWORD since = GetTickCount() - last;
        if (last && since < gap)
            testutil::Pump((int)(gap - since));
        // The 80 ms between the two clicks keep them well within the usual double-click time.
        std::string click = repeat > 1 ? " && xdotool click --repeat 2 --delay 80 1" : " && xdotool click 1";
        bool ok = probe::RunUnix(probe::XPointerTo(p.x, p.y) + click) == 0;
        last = GetTickCount();
        return ok;
    }
}

namespace testutil
{
    void EDITORTEST::Start(const std::string& settings)
    {
        // Written before Folders.Start, which leaves an existing settings file alone. The caller's
        // settings come after the two fixed lines.
        WriteBytes(Folders.DataFile("vorlithane.ini"), "InboxVisible=0\r\nConnectionType=0\r\n" + settings);
        App = Folders.Start(0);
        ASSERT_TRUE(App);
        MoveWindow(App->Hwnd(), 40, 40, 640, 460, TRUE);
        Pump(100);
    }

    LISTEDITOR* EDITORTEST::Choose(int value)
    {
        PostMessageA(App->Hwnd(), APP::WM__SIDEBAR, (WPARAM)value, 0);
        PumpUntil([&] { return App->pRightArea && GetDlgCtrlID(App->pRightArea->Hwnd()) == value; },
                  5000);
        Pump(100);
        // The cast gives NULL when the right area shows something other than a list editor.
        return App->pRightArea ? dynamic_cast<LISTEDITOR*>(App->pRightArea) : NULL;
    }

    HWND EDITORTEST::List() const
    {
        return App->pRightArea ? GetDlgItem(App->pRightArea->Hwnd(), IDC_EDITORLIST) : NULL;
    }

    std::vector<std::vector<std::string>> EDITORTEST::Rows()
    {
        std::vector<std::vector<std::string>> rows;
        // Three columns are read from each row, so Column takes 0 to 2.
        for (auto& r : probe::ListRows(List(), 3))
            rows.push_back(r.Texts);
        return rows;
    }

    std::vector<std::string> EDITORTEST::Column(int column)
    {
        std::vector<std::string> texts;
        for (auto& r : Rows())
            texts.push_back(r[column]);
        return texts;
    }

    bool EDITORTEST::ClickTool(int command)
    {
        LISTEDITOR* e = dynamic_cast<LISTEDITOR*>(App->pRightArea);
        if (!e || !e->pToolbar)
            return false;
        int i = e->pToolbar->FindButton(command);
        if (i < 0)
            return false;
        const NEWTOOLBAR::BUTTON& b = e->pToolbar->Buttons[i];
        // A point 12 pixels in from the button's top left corner, in toolbar coordinates until
        // ClientToScreen converts it.
        POINT p = {b.X + 12, b.Y + 12};
        ClientToScreen(e->pToolbar->Hwnd(), &p);
        return ClickAt(p, 1);
    }

    bool EDITORTEST::DoubleClickRow(int row)
    {
        // LVM_GETITEMRECT reads from the left field which part of the row is wanted, then
        // overwrites the structure with the rectangle.
        RECT r = {LVIR_LABEL, 0, 0, 0};
        if (!SendMessageA(List(), LVM_GETITEMRECT, row, (LPARAM)&r))
            return false;
        POINT p = {r.left + 10, (r.top + r.bottom) / 2};
        ClientToScreen(List(), &p);
        return ClickAt(p, 2);
    }

    bool EDITORTEST::ClickColumnTitle(int column)
    {
        HWND header = (HWND)SendMessageA(List(), LVM_GETHEADER, 0, 0);
        RECT r;
        if (!header || !SendMessageA(header, HDM_GETITEMRECT, column, (LPARAM)&r))
            return false;
        POINT p = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(header, &p);
        DWORD gap = GetDoubleClickTime() + 100;
        // Waits out the double-click time since the last title click while messages are still
        // served; 0 means that no title was clicked yet.
        if (LastTitleClick)
            PumpUntil([&] { return GetTickCount() - LastTitleClick > gap; }, (int)gap + 100);
        bool ok = ClickAt(p, 1);
        LastTitleClick = GetTickCount();
        Pump(200);
        return ok;
    }

    void EDITORTEST::SelectRows(const std::vector<int>& rows)
    {
        LVITEMA item = {};
        item.stateMask = LVIS_SELECTED;
        item.state = 0;
        // Item -1 stands for all items, so the old selection is cleared before the given rows are
        // added one by one.
        SendMessageA(List(), LVM_SETITEMSTATE, (WPARAM)-1, (LPARAM)&item);
        for (int r : rows) {
            item.state = LVIS_SELECTED;
            SendMessageA(List(), LVM_SETITEMSTATE, r, (LPARAM)&item);
        }
        Pump(50);
    }

    bool EDITORTEST::Drive(std::function<void()> action, std::function<void()> user, int ms)
    {
        volatile LONG done = 0;
        {
            probe::DRIVER drive([&] {
                user();
                InterlockedExchange(&done, 1);
            });
            action();
            // The action may return before the user's part is through, so messages are served
            // until that part ends or ms have passed. The time the action itself takes does not
            // count.
            PumpUntil([&] { return done != 0; }, ms);
        }
        Pump(100);
        // Read after the block has destroyed the driver, so a user part that finished late still
        // counts as done.
        return done != 0;
    }

    std::string EDITORTEST::Title()
    {
        char text[256] = "";
        GetWindowTextA(App->Hwnd(), text, sizeof text);
        return text;
    }
}
