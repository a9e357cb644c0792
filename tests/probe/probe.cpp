// The probe's window finding, reading and posting, and its runs of xdotool and import.
#include "tests/probe/probe.h"
#include <commctrl.h>
#include <ctype.h>
#include <stdlib.h>
#include <vector>

namespace
{
    // Finds windows by polling EnumWindows with Match, which fills a SEARCH, and then reads or
    // drives them with window messages: sent where a result is needed, posted where the receiver
    // may stay busy. The X functions build shell commands for xdotool and imagemagick and hand
    // them to RunUnix, which starts sh through drive Z: and learns the exit code from a file in
    // /tmp. Output takes the same road: the command writes a file, and TakeWhole reads and deletes
    // it. The state kept between calls is the counters that tell those files apart and each
    // thread's INPUTLOCK depth.
    struct SEARCH
    {
        const char* Caption;
        const char* Class;
        DWORD Pid;
        HWND Found;
    };

    // EnumWindows goes on while this returns TRUE and stops at FALSE, so the first window that
    // passes every test is the one kept.
    BOOL CALLBACK Match(HWND h, LPARAM lp)
    {
        SEARCH* s = (SEARCH*)lp;
        if (!IsWindowVisible(h))
            return TRUE;
        DWORD pid = 0;
        GetWindowThreadProcessId(h, &pid);
        // Tested before the caption, because reading a caption sends a message that a busy window
        // of another process may hold up for seconds.
        if (s->Pid && pid != s->Pid)
            return TRUE;
        if (s->Caption && probe::Text(h) != s->Caption)
            return TRUE;
        if (s->Class && probe::ClassOf(h) != s->Class)
            return TRUE;
        s->Found = h;
        return FALSE;
    }

    // Nothing is special to sh between single quotes but the quote itself, so each one closes the
    // string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    std::string Quoted(const char* s)
    {
        std::string out = "'";
        for (const char* p = s; *p; p++) {
            if (*p == '\'')
                out += "'\\''";
            else
                out += *p;
        }
        return out + "'";
    }

    // The whole of a file, which is then deleted; false when it cannot be opened.
    bool TakeWhole(const std::string& path, std::string& text)
    {
        text.clear();
        HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
        if (f == INVALID_HANDLE_VALUE)
            return false;
        char buf[4096];
        DWORD got = 0;
        // At the end of the file ReadFile succeeds with 0 bytes, which ends the loop. Appending by
        // count keeps zero bytes in the text.
        while (ReadFile(f, buf, sizeof buf, &got, NULL) && got > 0)
            text.append(buf, got);
        CloseHandle(f);
        // Deleted after the handle is closed, as it was opened without delete sharing and would
        // block the deletion.
        DeleteFileA(path.c_str());
        return true;
    }

    // One argument of a Windows command line, as the C runtime splits it.
    std::string WinArg(const std::string& s)
    {
        std::string out = "\"";
        // Backslashes are counted and held back, because their number in the output depends on the
        // character that follows them.
        int slashes = 0;
        for (char c : s) {
            if (c == '\\') {
                slashes++;
                continue;
            }
            // Before a quote n backslashes become 2n+1, before anything else they stay n. One
            // backslash and a quote thus give three backslashes and the quote, which is read back
            // as the original pair.
            out.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
            slashes = 0;
            out += c;
        }
        out.append(slashes * 2, '\\');
        return out + "\"";
    }
}

namespace probe
{
    std::string UnixPath(const std::string& win)
    {
        typedef char* (CDECL * TOUNIX)(LPCWSTR);
        // The function exists only in Wine's kernel32; elsewhere the lookup gives NULL and the
        // path is returned unchanged.
        TOUNIX tounix = (TOUNIX)(void (*)())GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name");
        WCHAR wide[MAX_PATH * 2];
        if (!tounix || !MultiByteToWideChar(CP_ACP, 0, win.c_str(), -1, wide, MAX_PATH * 2))
            return win;
        char* unix = tounix(wide);
        if (!unix)
            return win;
        std::string out = unix;
        // Wine allocates the result on the process heap and leaves it to the caller, so it is
        // copied and freed here.
        HeapFree(GetProcessHeap(), 0, unix);
        return out;
    }

    std::string ShellQuoted(const std::string& s) { return Quoted(s.c_str()); }

    int RunUnixOutput(const std::string& commandline, std::string& out, int ms)
    {
        static LONG counter = 0;
        std::string file = "/tmp/vlprobeout." + std::to_string(GetCurrentProcessId()) + "." +
                           std::to_string(InterlockedIncrement(&counter));
        // The parentheses make one group of the command, so the redirection covers each part of
        // "a; b" and not just the last.
        int code = RunUnix("(" + commandline + ") > " + file, ms);
        std::string win = "Z:" + file;
        for (char& c : win)
            if (c == '/')
                c = '\\';
        // When the file cannot be opened, out is left empty and the exit code alone tells what
        // happened.
        TakeWhole(win, out);
        return code;
    }

    HWND FindOwn(const char* caption, const char* classname, int ms)
    {
        return FindTop(caption, classname, ms, GetCurrentProcessId());
    }

    DRIVER::~DRIVER()
    {
        if (Thread) {
            // The thread may still be using variables of the scope that is being left, so the
            // destructor waits before it gives up the handle. Closing the handle does not end the
            // thread.
            WaitForSingleObject(Thread, 60000);
            CloseHandle(Thread);
        }
    }

    // A lock on a file of the machine's /tmp, one per X display: Wine takes it as a Linux file
    // lock, so test programs in other Wine prefixes (other wineservers) on the same display
    // wait for it too. Polled, as a wineserver is not told when another one's lock goes.
    static std::string InputLockPath()
    {
        // Only letters and digits of the display name go into the file name: ":1" adds "1". With
        // no DISPLAY set the name simply goes without.
        char display[64] = "";
        GetEnvironmentVariableA("DISPLAY", display, sizeof display);
        std::string name = "Z:\\tmp\\vorlithane-realinput";
        for (const char* c = display; *c; c++)
            if (isalnum((unsigned char)*c))
                name += *c;
        return name + ".lock";
    }

    // How many INPUTLOCKs this thread holds: only the outermost one takes the file.
    static thread_local int InputLockDepth = 0;

    INPUTLOCK::INPUTLOCK() : File(INVALID_HANDLE_VALUE)
    {
        // An inner lock leaves File invalid, and by that the destructor knows that it has nothing
        // to release.
        if (InputLockDepth++ > 0)
            return;
        // Everyone opens the file with full read and write sharing; the byte lock taken below does
        // the excluding, not the open.
        File = CreateFileA(InputLockPath().c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS, 0, NULL);
        OVERLAPPED at = {};
        WaitFor([&] {
            // A file that could not be opened ends the wait at once. Otherwise the first byte is
            // locked, which works on an empty file too, and each try returns immediately so that
            // WaitFor can poll.
            return File == INVALID_HANDLE_VALUE ||
                   LockFileEx(File, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
        }, 120000);
    }

    INPUTLOCK::~INPUTLOCK()
    {
        // Counted down for inner locks as well, to match the constructor; the file is released
        // only by the object that opened it.
        InputLockDepth--;
        if (File != INVALID_HANDLE_VALUE) {
            OVERLAPPED at = {};
            UnlockFileEx(File, 0, 1, 0, &at);
            CloseHandle(File);
        }
    }

    HWND FindTop(const char* caption, const char* classname, int ms, DWORD pid)
    {
        SEARCH s = {caption, classname, pid, NULL};
        WaitFor([&] {
            // Each round looks at all windows anew, so a window that opens or becomes visible
            // during the wait is found.
            EnumWindows(Match, (LPARAM)&s);
            return s.Found != NULL;
        }, ms);
        return s.Found;
    }

    bool WaitGone(HWND window, int ms)
    {
        return WaitFor([&] { return !IsWindow(window) || !IsWindowVisible(window); }, ms);
    }

    std::string Text(HWND window)
    {
        char buf[4096] = "";
        // WM_GETTEXT is carried across processes, and the time limit keeps a hung window from
        // blocking the caller. The buffer starts empty, so a failed read gives "", and longer
        // texts are cut at 4095 characters.
        SendMessageTimeoutA(window, WM_GETTEXT, sizeof buf, (LPARAM)buf, SMTO_ABORTIFHUNG, 5000, NULL);
        return buf;
    }

    std::string ItemText(HWND dialog, int id) { return Text(GetDlgItem(dialog, id)); }
    // 0 is unchecked, 1 checked and 2 the third state of a three-state box.
    int Checked(HWND dialog, int id) { return (int)SendMessageA(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0); }
    bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != 0; }
    // IsWindowVisible also looks at the parents: a control on a hidden page counts as not visible,
    // whatever its own style says.
    bool Visible(HWND dialog, int id) { return IsWindowVisible(GetDlgItem(dialog, id)) != 0; }

    std::vector<std::string> TreeLines(HWND dialog, int id)
    {
        HWND tree = GetDlgItem(dialog, id);
        std::vector<std::string> lines;
        struct WALK
        {
            HWND Tree;
            std::vector<std::string>& Lines;
            void Items(HTREEITEM h, int depth)
            {
                // Walks the siblings of one level; the call at the end of the body goes down to
                // the children before the next sibling, which gives display order.
                for (; h; h = (HTREEITEM)SendMessageA(Tree, TVM_GETNEXTITEM, TVGN_NEXT, (LPARAM)h)) {
                    char text[1024] = "";
                    TVITEMA item = {};
                    item.mask = TVIF_TEXT | TVIF_STATE | TVIF_CHILDREN | TVIF_HANDLE;
                    item.hItem = h;
                    item.stateMask = TVIS_EXPANDED;
                    item.pszText = text;
                    item.cchTextMax = sizeof text;
                    SendMessageA(Tree, TVM_GETITEMA, 0, (LPARAM)&item);
                    HTREEITEM child = (HTREEITEM)SendMessageA(Tree, TVM_GETNEXTITEM, TVGN_CHILD, (LPARAM)h);
                    // Children of a collapsed item are listed all the same; the mark tells that
                    // they are not on show. A collapsed item at depth 1 reads as two blanks, "[+]
                    // " and its text.
                    std::string mark = child && !(item.state & TVIS_EXPANDED) ? "[+] " : "";
                    Lines.push_back(std::string(2 * depth, ' ') + mark + text);
                    Items(child, depth + 1);
                }
            }
        } walk{tree, lines};
        walk.Items((HTREEITEM)SendMessageA(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0), 0);
        return lines;
    }

    std::vector<LISTROW> ListRows(HWND list, int columns)
    {
        std::vector<LISTROW> rows;
        DWORD pid = 0;
        GetWindowThreadProcessId(list, &pid);
        // Item messages carry a pointer that the list follows in its own address space, so the
        // request has to lie in memory of that process, written and read from here.
        HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
        if (!process)
            return rows;
        const SIZE_T textMax = 1024;
        // One block holds the request and, right behind it, the room for the text, so a single
        // release frees both.
        char* remote = (char*)VirtualAllocEx(process, NULL, sizeof(LVITEMA) + textMax, MEM_COMMIT, PAGE_READWRITE);
        if (!remote) {
            CloseHandle(process);
            return rows;
        }
        char* remoteText = remote + sizeof(LVITEMA);
        // One request of the list's own process: the item written there, sent, read back.
        auto ask = [&](UINT msg, int row, LVITEMA item, std::string* text) -> LVITEMA {
            // item is a copy of the caller's, so the reply can overwrite it and be returned.
            WriteProcessMemory(process, remote, &item, sizeof item, NULL);
            DWORD_PTR rc = 0;
            SendMessageTimeoutA(list, msg, row, (LPARAM)remote, SMTO_ABORTIFHUNG, 5000, &rc);
            ReadProcessMemory(process, remote, &item, sizeof item, NULL);
            if (text) {
                // The buffer is zeroed and read one byte short, so the text is terminated whatever
                // the other process left there.
                std::vector<char> buf(textMax, 0);
                ReadProcessMemory(process, remoteText, buf.data(), textMax - 1, NULL);
                *text = buf.data();
            }
            return item;
        };
        int count = (int)SendMessageA(list, LVM_GETITEMCOUNT, 0, 0);
        for (int r = 0; r < count; r++) {
            LISTROW row;
            for (int c = 0; c < columns; c++) {
                LVITEMA item = {};
                item.iSubItem = c;
                item.pszText = remoteText;
                item.cchTextMax = (int)textMax;
                std::string text;
                // This message takes the row in wParam and the column in the item, while
                // LVM_GETITEMA below wants 0 in wParam and the row in iItem.
                ask(LVM_GETITEMTEXTA, r, item, &text);
                row.Texts.push_back(text);
            }
            LVITEMA item = {};
            item.mask = LVIF_IMAGE | LVIF_PARAM | LVIF_STATE;
            item.iItem = r;
            // The list reports only the state bits named in the mask.
            item.stateMask = LVIS_SELECTED;
            item = ask(LVM_GETITEMA, 0, item, NULL);
            row.Image = item.iImage;
            row.Data = item.lParam;
            row.Selected = (item.state & LVIS_SELECTED) != 0;
            rows.push_back(row);
        }
        // MEM_RELEASE frees the whole allocation and demands a size of 0.
        VirtualFreeEx(process, remote, 0, MEM_RELEASE);
        CloseHandle(process);
        return rows;
    }

    std::string ClassOf(HWND window)
    {
        char name[256] = "";
        GetClassNameA(window, name, sizeof name);
        return name;
    }

    void Click(HWND dialog, int id)
    {
        // Posted, because a button may open a modal box: a sent click would not return until that
        // box closed, and the caller could not drive it.
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dialog, id));
    }

    void Toggle(HWND dialog, int id) { SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }
    // Sent, not posted: text has to stay valid until the control has copied it.
    void SetItemText(HWND dialog, int id, const char* text) { SendMessageA(GetDlgItem(dialog, id), WM_SETTEXT, 0, (LPARAM)text); }
    void Command(HWND window, int id) { PostMessageA(window, WM_COMMAND, MAKEWPARAM(id, 0), 0); }
    void CloseBox(HWND window) { PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0); }

    void Key(HWND window, UINT vk)
    {
        PostMessageA(window, WM_KEYDOWN, vk, 1);
        // Bits 30 and 31 mark a key that was down and is now released; the low 1 is the repeat
        // count, as for the key press.
        PostMessageA(window, WM_KEYUP, vk, 0xC0000001);
    }

    int RunUnix(const std::string& commandline, int ms)
    {
        // Wine starts a Linux program named by its path on drive Z:, but gives no handle to
        // wait on: the shell writes the exit code into a file, and the probe waits for that.
        static LONG counter = 0;
        // The process id and the counter give each run its own file, and the counter is raised
        // atomically because several threads may run commands at once.
        std::string done = "/tmp/vlprobe." + std::to_string(GetCurrentProcessId()) + "." +
                           std::to_string(InterlockedIncrement(&counter));
        std::string windone = "Z:" + done;
        for (char& c : windone)
            if (c == '/')
                c = '\\';
        // A file left by an earlier process with the same id would be taken for this command's
        // result.
        DeleteFileA(windone.c_str());
        // The command ends when the wait does: an X tool left running (import waiting for a
        // click, say) could hold the display and stall every other window test.
        std::string secs = std::to_string((ms + 999) / 1000);
        // The limit is rounded up to whole seconds, so 1500 ms gives 2. The code is written to a
        // .part file and then renamed, so the polling loop cannot open a file that is still empty.
        std::string script = "timeout -k 2 " + secs + " sh -c " + Quoted(commandline.c_str()) +
                             " >/dev/null 2>&1; echo $? > " + done + ".part; mv " + done + ".part " + done;
        std::string cmd = "Z:\\bin\\sh -c " + WinArg(script);
        // CreateProcessA takes a writable command line, so it gets a copy with its own terminating
        // zero.
        std::vector<char> line(cmd.begin(), cmd.end());
        line.push_back(0);
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        if (!CreateProcessA(NULL, line.data(), NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi))
            return -1;
        // For a Linux program Wine makes no process object, yet the structure may come back
        // with a process id and a thread handle that are not ours (seen: the value of a live
        // event of the program under test): nothing in it is closed.
        int code = -1;
        // code stays -1 unless the file turns up within ms, so a caller sees a lost command as a
        // failure too.
        WaitFor([&] {
            HANDLE f = CreateFileA(windone.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
            if (f == INVALID_HANDLE_VALUE)
                return false;
            // The zeroed buffer is read one byte short to stay terminated; atoi then stops at the
            // newline that echo wrote.
            char buf[16] = "";
            DWORD got = 0;
            ReadFile(f, buf, sizeof buf - 1, &got, NULL);
            CloseHandle(f);
            code = atoi(buf);
            return true;
        }, ms);
        DeleteFileA(windone.c_str());
        return code;
    }

    bool XKeys(const char* caption, const char* keys)
    {
        HWND h = FindTop(caption, NULL, 5000);
        // The anchors make xdotool match the whole caption; without them a window that merely
        // contains it would match too.
        std::string focus = "xdotool search --sync --onlyvisible --name " +
                            Quoted((std::string("^") + caption + "$").c_str()) + " windowfocus --sync";
        // Windows of other test programs come and go: the keys go out only once Wine, too,
        // has this window in front.
        for (int tries = 0; h && tries < 5; tries++) {
            SetForegroundWindow(h);
            if (RunUnix(focus) == 0 && WaitFor([&] { return GetForegroundWindow() == h; }, 1000))
                break;
        }
        // The focus is set again in the same xdotool run, so the keys follow it directly. keys
        // stays unquoted: "Tab Return" is two keys.
        return RunUnix(focus + " key --clearmodifiers " + keys) == 0;
    }

    bool XShot(const char* caption, const std::string& pngpath)
    {
        // Without a window id import would wait for a click on a window of the user's choice.
        std::string c = "id=$(xdotool search --sync --onlyvisible --name " +
                        Quoted((std::string("^") + caption + "$").c_str()) +
                        " | head -n1) && [ -n \"$id\" ] && import -window \"$id\" " +
                        Quoted(UnixPath(pngpath).c_str());
        // a window found while Wine still maps it can be gone again by the time of the shot
        for (int tries = 0; tries < 3; tries++)
            if (RunUnix(c) == 0)
                return true;
        return false;
    }

    bool XShotScreen(const std::string& pngpath)
    {
        // The root window needs no search and no caption, so a single try is made.
        return RunUnix("import -window root " + Quoted(UnixPath(pngpath).c_str())) == 0;
    }

    bool XRaise(const char* caption)
    {
        // "%@" stands for all windows that the search found; without it only the first would be
        // raised.
        return RunUnix("xdotool search --sync --onlyvisible --name " + Quoted((std::string("^") + caption + "$").c_str()) +
                       " windowraise %@") == 0;
    }

    std::string XPointerTo(int x, int y)
    {
        std::string at = std::to_string(x) + " " + std::to_string(y);
        // getmouselocation prints assignments, which eval turns into X and Y. With the pointer at
        // 100 200 and the same target the test holds and the move is skipped.
        return "eval \"$(xdotool getmouselocation --shell)\"; [ \"$X $Y\" = \"" + at + "\" ] || xdotool mousemove --sync " + at;
    }

    bool XClick(int x, int y, int button)
    {
        // sh reads || and && from left to right with equal rank, so the click follows either a
        // pointer already in place or a move that succeeded.
        return RunUnix(XPointerTo(x, y) + " && xdotool click " + std::to_string(button)) == 0;
    }
}

namespace probe
{
    std::string XPixel(const std::string& pngpath, int x, int y)
    {
        std::string out = pngpath + ".pixel";
        // fx gives each channel as 0 to 1; times 255 and cut to a whole number, full red becomes
        // "255,0,0" and a half becomes 127. The command redirects into its own file, as RunUnix
        // throws standard output away.
        std::string c = "convert " + Quoted(UnixPath(pngpath).c_str()) + " -format '%[fx:int(255*p{" +
                        std::to_string(x) + "," + std::to_string(y) + "}.r)],%[fx:int(255*p{" + std::to_string(x) + "," +
                        std::to_string(y) + "}.g)],%[fx:int(255*p{" + std::to_string(x) + "," + std::to_string(y) +
                        "}.b)]' info: > " + Quoted(UnixPath(out).c_str());
        if (RunUnix(c) != 0)
            return "";
        std::string s;
        if (!TakeWhole(out, s))
            return "";
        // Only line ends are stripped, so the result compares directly with a text such as
        // "255,0,0".
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        return s;
    }
}

namespace probe
{
    std::vector<std::string> XPixels(const std::string& pngpath, int x, int y, int width, int height)
    {
        std::string out = pngpath + ".pixels";
        // imagemagick's text form: "x,y: (r,g,b)  #RRGGBB  srgb(...)", one line per pixel in row order.
        std::string c = "convert " + Quoted(UnixPath(pngpath).c_str()) + " -crop " + std::to_string(width) + "x" +
                        std::to_string(height) + "+" + std::to_string(x) + "+" + std::to_string(y) +
                        " +repage -depth 8 -alpha off txt:- > " + Quoted(UnixPath(out).c_str());
        std::vector<std::string> pixels;
        if (RunUnix(c) != 0)
            return pixels;
        std::string text;
        if (!TakeWhole(out, text))
            return pixels;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            std::string line = text.substr(start, end - start);
            size_t open = line.find('('), close = line.find(')');
            // Skips the header, which starts with "#", and lines without a pair of parentheses.
            // The first pair holds the channel numbers.
            if (!line.empty() && line[0] != '#' && open != std::string::npos && close != std::string::npos &&
                close > open) {
                std::string rgb;
                // Blanks used as padding are dropped, so "( 12,  0,255)" becomes "12,0,255", the
                // form XPixel returns.
                for (char ch : line.substr(open + 1, close - open - 1))
                    if (ch != ' ')
                        rgb += ch;
                pixels.push_back(rgb);
            }
            start = end + 1;
        }
        // An area that reaches past the picture's edge yields fewer pixels. All or nothing is
        // returned, so a caller with a filled result can take the pixel at column c, row r from
        // index r * width + c.
        if ((int)pixels.size() != width * height)
            pixels.clear();
        return pixels;
    }
}
