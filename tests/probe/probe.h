// The probe: drives windows from outside as a user would. It finds top-level windows by
// caption or class, reads control texts and states, and posts clicks, keys and commands; for
// real keys and screenshots it runs Debian's xdotool and imagemagick (Linux programs, which
// Wine starts like its own). Used in-process from a test's driver thread, and as probe.exe.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

namespace probe
{
    // The first visible top-level window whose caption (caption not NULL) and class (classname
    // not NULL) match exactly, of process pid (0: any), waiting up to ms; NULL when none
    // appeared.
    HWND FindTop(const char* caption, const char* classname = NULL, int ms = 10000, DWORD pid = 0);
    // The same among the windows of this process.
    HWND FindOwn(const char* caption, const char* classname = NULL, int ms = 10000);
    // Waits up to ms until window is gone or hidden; true when it went.
    bool WaitGone(HWND window, int ms = 10000);
    // Waits up to ms until pred() holds.
    template <class PRED>
    bool WaitFor(PRED pred, int ms = 10000)
    {
        for (int waited = 0; waited <= ms; waited += 20) {
            if (pred())
                return true;
            Sleep(20);
        }
        return false;
    }

    std::string Text(HWND window);                      // window text (WM_GETTEXT)
    std::string ItemText(HWND dialog, int id);
    int Checked(HWND dialog, int id);                   // BM_GETCHECK
    bool Enabled(HWND dialog, int id);
    bool Visible(HWND dialog, int id);
    std::string ClassOf(HWND window);
    // The rows of a report list view in display order, read through the list's own process
    // (which may be another one): column texts, image, record id (item data), selection.
    struct LISTROW
    {
        std::vector<std::string> Texts;
        int Image = -1;
        LPARAM Data = 0;
        bool Selected = false;
    };
    std::vector<LISTROW> ListRows(HWND list, int columns);
    // The items of tree view id in display order, each as two blanks per level, "[+] " when it
    // has children and is collapsed, and its text. Reads through pointers: same process only.
    std::vector<std::string> TreeLines(HWND dialog, int id);

    // Posts the push button's click as the dialog manager would (WM_COMMAND, BN_CLICKED).
    void Click(HWND dialog, int id);
    // Clicks a check box or radio button through BM_CLICK (its state changes, the parent is
    // told); sent, so it has happened on return.
    void Toggle(HWND dialog, int id);
    void SetItemText(HWND dialog, int id, const char* text);   // sent WM_SETTEXT
    void Command(HWND window, int id);                  // WM_COMMAND without a sender
    void CloseBox(HWND window);                         // WM_SYSCOMMAND SC_CLOSE
    void Key(HWND window, UINT vk);                     // posted WM_KEYDOWN and WM_KEYUP

    // Runs drive on a thread of its own while the caller runs a modal loop; the destructor
    // waits for it. When drive has returned and window (when given) is still shown 10 s later,
    // window gets message 1089 with -99, so a dialog that drive failed to end ends anyway.
    class DRIVER
    {
    public:
        template <class FN>
        explicit DRIVER(FN fn, HWND* window = NULL) : Window(window)
        {
            struct BOX
            {
                FN F;
                HWND* W;
                static DWORD WINAPI Run(LPVOID p)
                {
                    BOX* b = (BOX*)p;
                    b->F();
                    if (b->W && *b->W && !WaitGone(*b->W, 10000))
                        PostMessageA(*b->W, WM_USER + 65, (WPARAM)-99, 0);
                    delete b;
                    return 0;
                }
            };
            Thread = CreateThread(NULL, 0, BOX::Run, new BOX{fn, window}, 0, NULL);
        }
        ~DRIVER();
        DRIVER(const DRIVER&) = delete;
        DRIVER& operator=(const DRIVER&) = delete;

    private:
        HWND* Window;
        HANDLE Thread;
    };

    // Held by tests that send real input (xdotool): one at a time across test programs, also
    // those of other Wine prefixes on the same display. A thread may take it again inside.
    class INPUTLOCK
    {
    public:
        INPUTLOCK();
        ~INPUTLOCK();
        INPUTLOCK(const INPUTLOCK&) = delete;
        INPUTLOCK& operator=(const INPUTLOCK&) = delete;

    private:
        HANDLE File;
    };

    // Runs a Linux program with arguments (one command line) and waits for it; its exit code,
    // -1 when it could not be started.
    int RunUnix(const std::string& commandline, int ms = 20000);
    // RunUnix with the command's standard output in out.
    int RunUnixOutput(const std::string& commandline, std::string& out, int ms = 20000);
    // The Linux form of a Windows path, through Wine's own conversion; quoting for sh.
    std::string UnixPath(const std::string& win);
    std::string ShellQuoted(const std::string& s);
    // xdotool: activates the X window with the caption, then sends the keys ("Escape",
    // "ctrl+Tab"); true on success.
    bool XKeys(const char* caption, const char* keys);
    // A PNG screenshot of the X window with the caption (imagemagick's import) to a Windows path.
    bool XShot(const char* caption, const std::string& pngpath);
    // A PNG screenshot of the whole X screen (the root window).
    bool XShotScreen(const std::string& pngpath);
    // xdotool: raises the X windows with the caption above all others (also those of other
    // Wine prefixes); true on success.
    bool XRaise(const char* caption);
    // xdotool: moves the pointer to screen position x, y and clicks button (1 left, 3 right).
    bool XClick(int x, int y, int button);
    // Shell commands that move the pointer to screen position x, y and return once it is
    // there: xdotool's synced move waits 15 s for a move when the pointer is there already.
    std::string XPointerTo(int x, int y);
    // The colour "r,g,b" of pixel x, y of a PNG (imagemagick); "" when it cannot be read.
    std::string XPixel(const std::string& pngpath, int x, int y);
    // The colours "r,g,b" of the width x height pixels at x, y of a PNG, row by row; empty
    // when they cannot be read.
    std::vector<std::string> XPixels(const std::string& pngpath, int x, int y, int width, int height);
}
