// Child controls, menus, the status bar and the notification-area icon.
// CONTROL is the WINDOW of a child control: created by the object (and destroyed with it) or
// attached to a dialog item. The thin classes add the operations of one kind of control; the
// check and select operations tell the parent as a click would (sent, so the parent's handlers
// have run when they return). MENU wraps a window's menu bar, a given menu or one loaded from
// the language library (then owned).
#pragma once
#include <windows.h>
#include <shellapi.h>
#include "lib/core/strings.h"
#include "lib/ui/windows.h"

class CONTROL : public WINDOW
{
public:
    // Creates a child of classname with WS_CHILD added to style; id is its control id.
    CONTROL(const char* classname, DWORD style, const char* title, int x, int y, int width,
            int height, HWND parent, int id, DWORD exstyle = 0);
    // Attaches to item id of parent; id -1 attaches parent itself.
    CONTROL(HWND parent, int id);
    ~CONTROL() override;

    // Check boxes and radio buttons: sets the state and sends the parent BN_CLICKED.
    LRESULT SetCheck(int state);
    int GetCheck();
};

class EDITCONTROL : public CONTROL
{
public:
    using CONTROL::CONTROL;
};

class CHECKBOX : public CONTROL
{
public:
    using CONTROL::CONTROL;
};

class RADIOBUTTON : public CONTROL
{
public:
    using CONTROL::CONTROL;
};

// A list box or a combo box; the messages are chosen by the list-box flag, which attaching
// sets from the class name ("Listbox").
class LISTCONTROL : public CONTROL
{
public:
    int IsListBox;

    LISTCONTROL(HWND parent, int id);
    LISTCONTROL(const char* classname, DWORD style, int x, int y, int width, int height,
                HWND parent, int id, DWORD exstyle = 0);

    LRESULT Clear();
    LRESULT DeleteItem(int index);
    int InsertItem(const char* text, int index);       // -1: at the end; the new index
    int AddItem(const char* text);
    // Field n of text (split at every separator byte, empty fields too) goes to index + n, or
    // every field to the end when index is -1.
    void InsertItems(const char* text, const char* separators, int index);
    STRING GetItemText(int index);                      // -1: the first selected; "" for none
    int NumItems();
    // Index of the n-th selected entry, -1 when there is none; a single-selection control has
    // only n = 0. At most 256 selected entries of a multi-selection list box are seen.
    int GetSelected(int n);
    int FindItem(const char* text);                     // first entry beginning with text
    // Selects or clears, then sends the parent LBN_SELCHANGE / CBN_SELCHANGE.
    void Select(int index, int select);
};

class UPDOWN : public CONTROL
{
public:
    using CONTROL::CONTROL;

    LRESULT SetPos(int pos);
    // The signed 16-bit position; error (when given) receives 1 when the control reported the
    // text of its buddy as no valid position (the result is then the last valid one).
    int GetPos(int* error = NULL);
    // Limits the buddy to the decimal digits of upper and sets the range.
    LRESULT SetRange(int lower, int upper);
};

class MENU
{
public:
    int Owned;
    HMENU hMenu;
    HWND Owner;     // its menu bar is redrawn after a deletion

    explicit MENU(HWND window);             // the window's menu bar
    explicit MENU(HMENU menu);
    MENU(int id, HMODULE module);           // loaded, owned
    ~MENU();

    UINT Enable(int command, int enable);   // the previous state
    UINT Disable(int command);
    BOOL DeleteItem(int command);
    DWORD Check(int command, int check);
    STRING GetString(int command);          // "" when no item has the id
    // Shows the menu as a pop-up at point (NULL: the cursor). With returncommand the chosen
    // command (0 when dismissed) is returned; otherwise it reaches owner as WM_COMMAND.
    int TrackPopup(HWND owner, const POINT* point, int returncommand);

    MENU(const MENU&) = delete;
    MENU& operator=(const MENU&) = delete;
};

// Status window at the bottom of a window: with a part count of 2 or more, Resize gives the
// one part with a negative width (its minimum) what the fixed parts leave.
class STATUSBAR : public WINDOW
{
public:
    int Widths[8];
    int Parts;

    STATUSBAR(HWND parent, int id);
    ~STATUSBAR() override;
    void Resize();
    LRESULT SetText(const char* text, int part);
};

// The program's icon in the notification area; the shell sends WM__NOTIFYICON (1088) to the
// owner with wParam = id and lParam = the mouse or keyboard message. A failed change re-creates
// the icon; the owner calls Recreate(1) after the shell broadcasts "TaskbarCreated".
class TASKBARICON
{
public:
    int UpAndRunning;
    HWND Owner;
    UINT Id;
    int IconId;         // icon of the language library; 0 none
    STRING Tooltip;     // at most 63 characters once set
    int Busy;           // set while SetTooltip re-creates the icon

    TASKBARICON(HWND owner, int id, const char* tooltip);
    ~TASKBARICON();
    int AddIcon();
    int IsUpAndRunning() const { return UpAndRunning; }
    int SetIcon(int iconid);
    int SetTooltip(const char* text);
    int Recreate(int force);
    int DeleteIcon(int keep);

    // Request sizes: the extended layout for adding, the basic one for changes (488 and 88
    // bytes in the 32-bit program).
    static const DWORD AddSize;
    static const DWORD ChangeSize;
    // The shell call (a seam for tests).
    static BOOL (WINAPI* pShellNotifyIcon)(DWORD message, PNOTIFYICONDATAA data);

    TASKBARICON(const TASKBARICON&) = delete;
    TASKBARICON& operator=(const TASKBARICON&) = delete;
};
