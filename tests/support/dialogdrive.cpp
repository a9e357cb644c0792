// Real input, screenshots and read-backs of the dialog tests.
#include "tests/support/dialogdrive.h"
#include <commctrl.h>
#include <vector>
#include "tests/support/testutil.h"

namespace testutil
{
    namespace
    {
        // Quotes s for the Unix shell, which takes everything between single quotes literally
        // except the quote itself. That one is written by closing the quotes, adding an escaped
        // quote and opening them again: it's becomes 'it'\''s'.
        std::string SingleQuoted(const std::string& s)
        {
            std::string out = "'";
            for (char c : s) {
                if (c == '\'')
                    out += "'\\''";
                else
                    out += c;
            }
            return out + "'";
        }

        // The start of an xdotool command line; callers append what is to happen once the window
        // has the focus. xdotool reads the name as a regular expression, and the anchors keep
        // "Options" from also matching "Options 2".
        std::string Focus(const char* caption)
        {
            return "xdotool search --sync --onlyvisible --name " + SingleQuoted(std::string("^") + caption + "$") +
                   " windowfocus --sync";
        }

        std::string ShotDir()
        {
            // Chosen on the first call and kept for the life of the process, so all shots of a run
            // land in one folder.
            static std::string dir;
            if (dir.empty()) {
                std::string unix = Env("VL_SHOTDIR");
                if (!unix.empty()) {
                    dir = WinePath(unix);
                    CreateDirectoryA(dir.c_str(), NULL);
                } else {
                    char tmp[MAX_PATH];
                    GetTempPathA(sizeof tmp, tmp);
                    // GetTempPathA ends its path with a backslash, so none is added. The process
                    // id keeps test programs that run side by side apart.
                    dir = std::string(tmp) + "vlshots" + std::to_string(GetCurrentProcessId());
                    CreateDirectoryA(dir.c_str(), NULL);
                }
            }
            return dir;
        }
    }

    bool XClickControl(HWND dialog, int id)
    {
        HWND h = id == -1 ? dialog : GetDlgItem(dialog, id);
        RECT r;
        if (!h || !GetWindowRect(h, &r))
            return false;
        // Check boxes and radio buttons are clicked on their box, which takes the click
        // whatever the width of the text.
        char cls[32] = "";
        GetClassNameA(h, cls, sizeof cls);
        // The low four bits of a button's style hold its type. Every type but the two push buttons
        // takes the branch for boxes below.
        LONG style = GetWindowLongA(h, GWL_STYLE) & 0xF;
        int box = lstrcmpiA(cls, "Button") == 0 && style != BS_PUSHBUTTON && style != BS_DEFPUSHBUTTON;
        // A check box from x 100 to 300 is clicked at 106, a push button of that size at 200.
        int x = box ? r.left + 6 : (r.left + r.right) / 2;
        return probe::XClick(x, (r.top + r.bottom) / 2, 1);
    }

    bool XChooseComboItem(HWND dialog, int id, int index)
    {
        HWND combo = GetDlgItem(dialog, id);
        // The list must be open before the item click, since the click on the closed box only
        // drops it.
        if (!XClickControl(dialog, id) ||
            !probe::WaitFor([&] { return SendMessageA(combo, CB_GETDROPPEDSTATE, 0, 0) != 0; }, 3000))
            return false;
        RECT list;
        SendMessageA(combo, CB_GETDROPPEDCONTROLRECT, 0, (LPARAM)&list);
        RECT box;
        GetWindowRect(combo, &box);
        int height = (int)SendMessageA(combo, CB_GETITEMHEIGHT, 0, 0);
        // The list drops below the closed box.
        int y = box.bottom + 1 + height * index + height / 2;
        if (!probe::XClick((list.left + list.right) / 2, y, 1))
            return false;
        // Success means that the combo box reports the entry as selected, not merely that the
        // click was sent.
        return probe::WaitFor([&] { return SendMessageA(combo, CB_GETCURSEL, 0, 0) == index; }, 3000);
    }

    bool XType(const char* caption, const std::string& text)
    {
        return probe::RunUnix(Focus(caption) + " type --delay 40 " + SingleQuoted(text)) == 0;
    }

    bool XKeysFocused(const char* keys)
    {
        return probe::RunUnix(std::string("xdotool key --clearmodifiers ") + keys) == 0;
    }

    bool XMenuCommand(HWND main, int bar, int command)
    {
        HMENU menu = GetMenu(main);
        RECT r;
        // For a menu bar the rectangle comes in screen coordinates, which the click below uses as
        // they are.
        if (!menu || !GetMenuItemRect(main, menu, bar, &r))
            return false;
        // Above the windows of other test programs, which the click must not hit.
        SetWindowPos(main, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        SetForegroundWindow(main);
        if (!probe::XClick((r.left + r.right) / 2, (r.top + r.bottom) / 2, 1))
            return false;
        // GetMenuItemRect wants a position, so the command id is first turned into one. The index
        // stays -1 when this menu has no such item, and the method then returns false.
        HMENU sub = GetSubMenu(menu, bar);
        int index = -1;
        for (int i = 0; i < GetMenuItemCount(sub); i++)
            if ((int)GetMenuItemID(sub, i) == command)
                index = i;
        RECT item = {};
        // The popup appears some time after the click. Its item is measured only once a visible
        // window of the menu class exists, and the rectangle must have a height before it counts.
        // NULL as the window makes GetMenuItemRect look for the popup itself.
        bool shown = probe::WaitFor([&] {
            HWND popup = FindWindowA("#32768", NULL);
            return popup && IsWindowVisible(popup) && GetMenuItemRect(NULL, sub, index, &item) &&
                   item.bottom > item.top;
        }, 5000);
        if (!shown || index < 0)
            return false;
        return probe::XClick((item.left + item.right) / 2, (item.top + item.bottom) / 2, 1);
    }

    bool XClickTab(HWND dialog, int id, int tab)
    {
        HWND tabs = GetDlgItem(dialog, id);
        RECT r;
        if (!tabs || !SendMessageA(tabs, TCM_GETITEMRECT, tab, (LPARAM)&r))
            return false;
        POINT p = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        // The tab control gives the rectangle in its own client coordinates, while the click needs
        // a screen point.
        ClientToScreen(tabs, &p);
        // A click may come to nothing, so the selected tab decides and not the result of XClick.
        // Each of the three attempts gets 2 seconds to take effect.
        for (int attempt = 0; attempt < 3; attempt++) {
            probe::XClick(p.x, p.y, 1);
            if (probe::WaitFor([&] { return SendMessageA(tabs, TCM_GETCURSEL, 0, 0) == tab; }, 2000))
                return true;
        }
        return false;
    }

    std::string BoxText(HWND box, int ms)
    {
        std::string text;
        probe::WaitFor([&] {
            // An icon in the box is a Static control too but has no text, so controls with empty
            // text are passed over. If several have text, the last one in the window order wins.
            for (HWND h = GetWindow(box, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT))
                if (probe::ClassOf(h) == "Static" && !probe::Text(h).empty())
                    text = probe::Text(h);
            return !text.empty();
        }, ms);
        return text;
    }

    // Ctrl+End followed by Ctrl+Shift+Home selects from the last character back to the first,
    // which also covers an edit control of several lines.
    bool XReplaceText(HWND dialog, const char* caption, int id, const std::string& text)
    {
        HWND edit = GetDlgItem(dialog, id);
        RECT r;
        if (!edit || !GetWindowRect(edit, &r))
            return false;
        // One command: the click, all selected and deleted, the new text typed.
        std::string c = Focus(caption) + " && " + probe::XPointerTo((r.left + r.right) / 2, (r.top + r.bottom) / 2) +
                        " && xdotool click 1 key --clearmodifiers ctrl+End ctrl+shift+Home Delete";
        // With an empty text the command ends after Delete, which leaves the control empty.
        if (!text.empty())
            c += " type --delay 40 " + SingleQuoted(text);
        return probe::RunUnix(c) == 0;
    }

    std::string Shot(const char* caption, const std::string& name)
    {
        std::string path = ShotDir() + "\\" + name + ".png";
        // Removes the picture of an earlier run, so that it can't pass for a new one when the
        // screenshot fails.
        DeleteFileA(path.c_str());
        return probe::XShot(caption, path) ? path : "";
    }

    std::string RegQuery(const std::string& path, const std::string& name)
    {
        // Wine's reg.exe, its output read through a pipe.
        SECURITY_ATTRIBUTES sa = {sizeof sa, NULL, TRUE};
        HANDLE readEnd = NULL, writeEnd = NULL;
        if (!CreatePipe(&readEnd, &writeEnd, &sa, 0))
            return "";
        // The pipe's handles were created inheritable for the child's sake. The child needs only
        // the write end, so the read end is taken out of the inheritance.
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        std::string cmd = "reg.exe query \"HKCU\\" + path + "\" /v \"" + name + "\"";
        std::vector<char> line(cmd.begin(), cmd.end());
        line.push_back(0);
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = writeEnd;
        si.hStdError = writeEnd;
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        PROCESS_INFORMATION pi = {};
        BOOL started = CreateProcessA(NULL, line.data(), NULL, NULL, TRUE, CREATE_NO_WINDOW, NULL, NULL, &si, &pi);
        // The child has its own copy by now. While this one stayed open, ReadFile below would
        // never see the end of the pipe, even after the child had ended.
        CloseHandle(writeEnd);
        std::string out;
        if (started) {
            char buf[1024];
            DWORD got = 0;
            // The output is drained before the wait for the process: a child that filled the pipe
            // would block on writing and not end.
            while (ReadFile(readEnd, buf, sizeof buf, &got, NULL) && got > 0)
                out.append(buf, got);
            WaitForSingleObject(pi.hProcess, 20000);
            CloseHandle(pi.hProcess);
            CloseHandle(pi.hThread);
        }
        CloseHandle(readEnd);
        // "    <name>    REG_SZ    <data>"
        for (std::string l : SplitLines(out)) {
            // Six characters, the length of "REG_SZ", are skipped, then the blanks around the
            // data: "    Dir    REG_SZ    C:\Data" gives "C:\Data". A value of another type, such
            // as REG_DWORD, has no matching line and gives "" like a missing one.
            size_t at = l.find("REG_SZ");
            if (at == std::string::npos || l.find(name) == std::string::npos)
                continue;
            std::string data = l.substr(at + 6);
            while (!data.empty() && (data[0] == ' ' || data[0] == '\t'))
                data.erase(0, 1);
            while (!data.empty() && (data.back() == '\r' || data.back() == ' '))
                data.pop_back();
            return data;
        }
        return "";
    }

    namespace
    {
        // The edit control an up-down control belongs to, and NULL for a window of any other
        // class. NULL never equals a real control, so LayoutFaults can ask in both directions
        // without checking classes first.
        HWND Buddy(HWND h)
        {
            char cls[32] = "";
            GetClassNameA(h, cls, sizeof cls);
            return lstrcmpiA(cls, UPDOWN_CLASSA) == 0 ? (HWND)SendMessageA(h, UDM_GETBUDDY, 0, 0) : NULL;
        }

        // The text of a one-line label, check box or radio button is wider than its control.
        bool TextCut(HWND c, int box)
        {
            char text[512] = "";
            GetWindowTextA(c, text, sizeof text);
            if (!text[0])
                return false;
            std::string t;
            // A single & marks the access key and is not drawn, so it must not count towards the
            // width.
            for (const char* p = text; *p; p++)
                if (*p != '&')
                    t += *p;
            HDC dc = GetDC(c);
            // A fresh device context does not carry the control's font, and measuring with another
            // font would give a wrong width.
            HGDIOBJ old = SelectObject(dc, (HFONT)SendMessageA(c, WM_GETFONT, 0, 0));
            SIZE size = {};
            GetTextExtentPoint32A(dc, t.c_str(), (int)t.size(), &size);
            SelectObject(dc, old);
            ReleaseDC(c, dc);
            RECT r;
            GetClientRect(c, &r);
            // A check box or radio button loses the width of its box and a gap of 4 pixels to the
            // text.
            int room = r.right - (box ? GetSystemMetrics(SM_CXMENUCHECK) + 4 : 0);
            // The 2 extra pixels let a control slightly too low for its last line still count it:
            // 24 pixels with 13-pixel text give 26 / 13 = 2 lines. With 100 pixels of room, text
            // up to 200 pixels wide then passes.
            int lines = (r.bottom + 2) / (size.cy > 0 ? size.cy : 1);
            return size.cx > room * (lines > 1 ? lines : 1);
        }
    }

    // Works in two passes. The first walks the visible children, notes cut texts and collects the
    // controls whose place matters; the second checks each of these against the page's edges and
    // against those after it. Controls are named by their ids in the result.
    std::string LayoutFaults(HWND page)
    {
        RECT area;
        GetClientRect(page, &area);
        struct CTL { HWND h; RECT r; };
        std::vector<CTL> ctls;
        std::string cutfaults;
        for (HWND c = GetWindow(page, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            if (!IsWindowVisible(c))
                continue;
            char cls[32] = "";
            GetClassNameA(c, cls, sizeof cls);
            LONG style = GetWindowLongA(c, GWL_STYLE) & 0xF;
            int button = lstrcmpiA(cls, "Button") == 0;
            int check = button && style != BS_PUSHBUTTON && style != BS_DEFPUSHBUTTON && style != BS_GROUPBOX;
            if ((lstrcmpiA(cls, "Static") == 0 || check) && TextCut(c, check))
                cutfaults += std::to_string(GetDlgCtrlID(c)) + " text cut; ";
            // Group boxes surround other controls on purpose and would be reported as lying over
            // them. Labels are left out of the position checks as well; only their text is
            // checked.
            if (lstrcmpiA(cls, "Static") == 0 || (button && style == BS_GROUPBOX))
                continue;
            RECT r;
            GetWindowRect(c, &r);
            // Turns the two corners of the rectangle from screen into page coordinates, the ones
            // area is in.
            MapWindowPoints(NULL, page, (POINT*)&r, 2);
            ctls.push_back({c, r});
        }
        std::string faults = cutfaults;
        auto name = [](HWND h) { return std::to_string(GetDlgCtrlID(h)); };
        for (size_t i = 0; i < ctls.size(); i++) {
            const RECT& r = ctls[i].r;
            if (r.left < area.left || r.top < area.top || r.right > area.right || r.bottom > area.bottom)
                faults += name(ctls[i].h) + " outside; ";
            // Starting after i reports a pair once and never compares a control with itself.
            for (size_t k = i + 1; k < ctls.size(); k++) {
                RECT both;
                // An up-down control sits on its own edit's right edge.
                HWND a = ctls[i].h, b = ctls[k].h;
                if (Buddy(a) == b || Buddy(b) == a)
                    continue;
                // Controls that merely touch are no fault: the ranges 10 to 50 and 50 to 90 have
                // no pixel in common, and IntersectRect returns false.
                if (IntersectRect(&both, &ctls[i].r, &ctls[k].r))
                    faults += name(a) + " over " + name(b) + "; ";
            }
        }
        return faults;
    }

    HWND ShownPage(HWND sheet)
    {
        for (HWND c = GetWindow(sheet, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            char cls[16] = "";
            GetClassNameA(c, cls, sizeof cls);
            // "#32770" is the window class of dialogs, which tells a page from the sheet's buttons
            // and tab control. Being visible tells the current page from hidden ones.
            if (lstrcmpA(cls, "#32770") == 0 && IsWindowVisible(c))
                return c;
        }
        return NULL;
    }

    // Each entry ends with a blank, the last one too: 101 enabled and 102 disabled give "101+ 102-
    // ", and an expected text must have that final blank.
    std::string States(HWND page, std::initializer_list<int> ids)
    {
        std::string s;
        for (int id : ids)
            s += std::to_string(id) + (probe::Enabled(page, id) ? "+ " : "- ");
        return s;
    }

    std::vector<std::string> TabTitles(HWND sheet, int id)
    {
        std::vector<std::string> titles;
        HWND tabs = GetDlgItem(sheet, id);
        for (int i = 0; i < (int)SendMessageA(tabs, TCM_GETITEMCOUNT, 0, 0); i++) {
            // Holds 63 characters and the terminating zero; a longer title is cut.
            char t[64] = "";
            TCITEMA item = {};
            item.mask = TCIF_TEXT;
            item.pszText = t;
            item.cchTextMax = sizeof t;
            SendMessageA(tabs, TCM_GETITEMA, i, (LPARAM)&item);
            titles.push_back(t);
        }
        return titles;
    }

    std::string IniValue(const std::string& ini, const char* key)
    {
        // The "=" belongs to the search text, so key "Sound" does not find a line "SoundFile=x".
        // Case counts, section headers are not looked at and the first match wins. A key with
        // nothing after the "=" gives "", which differs from "<missing>".
        std::string k = std::string(key) + "=";
        for (std::string line : SplitLines(ini)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.compare(0, k.size(), k) == 0)
                return line.substr(k.size());
        }
        return "<missing>";
    }

    // A NULL result has already been noted in Seen, so the caller need only skip the rest of its
    // steps for this dialog.
    HWND DIALOGRUN::Open(HWND main, int bar, int command, const char* caption)
    {
        if (!XMenuCommand(main, bar, command)) {
            Seen.push_back(std::string(caption) + ": menu item not clicked");
            return NULL;
        }
        HWND sheet = probe::FindOwn(caption, "#32770");
        if (!sheet)
            Seen.push_back(std::string(caption) + ": no dialog");
        return sheet;
    }

    // Findings are collected and do not end the loop, so one run reports on every page. With
    // prefix "opt" and 3 pages the shots are opt-0 to opt-2. The sheet's tab control must have the
    // id 901.
    void DIALOGRUN::ShootPages(HWND sheet, const char* caption, const char* prefix, int pages)
    {
        for (int i = 0; i < pages; i++) {
            std::string what = std::string(prefix) + "-" + std::to_string(i);
            if (!XClickTab(sheet, 901, i)) {
                Seen.push_back(what + ": tab not shown");
                continue;
            }
            HWND page = ShownPage(sheet);
            std::string faults = page ? LayoutFaults(page) : "no page";
            if (!faults.empty())
                Seen.push_back(what + ": " + faults);
            // The picture is taken even when the layout has faults, since it helps to judge them.
            if (Shot(caption, what).empty())
                Seen.push_back(what + ": no screenshot");
        }
    }
}
