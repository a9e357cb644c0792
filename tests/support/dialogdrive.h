// Real input for the dialog tests: clicks on controls, menu items and tabs and typed text
// through xdotool (hold probe::INPUTLOCK meanwhile), screenshots of a dialog into the folder
// named by VL_SHOTDIR (a Linux path; a temporary folder when unset), and the data-folder
// and registry read-backs.
#pragma once
#include <windows.h>
#include <initializer_list>
#include <string>
#include <vector>
#include "tests/probe/probe.h"
#include "tests/support/apptest.h"

namespace testutil
{
    // A real left click on the centre of the control (or the window itself for id -1).
    bool XClickControl(HWND dialog, int id);
    // Opens the drop-down list of combo box id with a click and clicks its entry index.
    bool XChooseComboItem(HWND dialog, int id, int index);
    // Types text into the focused control of the window with the caption (xdotool type).
    bool XType(const char* caption, const std::string& text);
    // Real keys to whatever window has the focus now (a menu, say).
    bool XKeysFocused(const char* keys);
    // Opens the menu-bar item at position bar of the main window with a click and clicks item
    // (a command id) of the menu that drops down; false when either could not be found.
    bool XMenuCommand(HWND main, int bar, int command);
    // A real click on tab of the tab control id, then waits until the page shows.
    bool XClickTab(HWND dialog, int id, int tab);
    // Clicks the control, selects all its text and types text in its place.
    bool XReplaceText(HWND dialog, const char* caption, int id, const std::string& text);
    // A screenshot of the window with the caption as <name>.png in the shot folder; the path.
    std::string Shot(const char* caption, const std::string& name);
    // The value (data as reg.exe prints it) of name under HKCU\path through "reg query", ""
    // when it is missing.
    std::string RegQuery(const std::string& path, const std::string& name);
    // Every check box, radio button, edit, list and push button of the page lies inside the
    // page and overlaps no other; "" when so, else what is wrong.
    std::string LayoutFaults(HWND page);

    // The text of a message box (its static control with text), waited for up to ms while
    // the box sets up; "" when none came.
    std::string BoxText(HWND box, int ms = 5000);

    // The page of a sheet on show (a visible child dialog), NULL when none.
    HWND ShownPage(HWND sheet);
    // The enabled state of controls as "id+" or "id-", one text for a whole row.
    std::string States(HWND page, std::initializer_list<int> ids);
    // The titles of the tab control's tabs.
    std::vector<std::string> TabTitles(HWND sheet, int id);
    // The value of the file's line that begins with key "=", "<missing>" when none does.
    std::string IniValue(const std::string& ini, const char* key);

    // A dialog run from a test: the driver's findings, collected for one check at the end.
    struct DIALOGRUN
    {
        std::vector<std::string> Seen;
        // Runs drive on a thread of its own while this thread serves the program's windows.
        template <class FN>
        void Drive(FN drive)
        {
            volatile bool done = false;
            probe::DRIVER d([&] {
                drive();
                done = true;
            });
            if (!PumpUntil([&] { return done; }, 100000))
                Seen.push_back("the driver did not end");
        }
        // Opens the dialog of command through the main window's menu bar (item bar) with
        // real clicks; its window, or NULL and a note.
        HWND Open(HWND main, int bar, int command, const char* caption);
        // Each page shown by a real click on its tab, photographed as <prefix>-<n> and checked
        // with LayoutFaults.
        void ShootPages(HWND sheet, const char* caption, const char* prefix, int pages);
    };
}
