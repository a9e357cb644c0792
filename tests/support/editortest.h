// The list editors of the main window's right area as a user meets them, on an application
// object in this process: the sidebar choice that opens one, real clicks on its toolbar,
// rows and column titles (xdotool), a driver thread for the dialogs the clicks open while this
// thread dispatches, and the rows read back.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>
#include <functional>
#include <string>
#include <vector>
#include "app/core/approot.h"
#include "app/ui/listeditor.h"
#include "tests/probe/probe.h"
#include "tests/support/apptest.h"
#include "tests/support/testutil.h"

namespace testutil
{
    struct EDITORTEST : ::testing::Test
    {
        probe::INPUTLOCK Input;
        APPFOLDERS Folders{"vleditor", true};   // real keys and clicks found by window title
        BOXRECORDER Boxes{IDYES};
        APP* App = NULL;

        // Writes the settings record's start (with "InboxVisible=0") and starts the program.
        void Start(const std::string& settings = "");
        // The editor of the sidebar value, once it shows.
        LISTEDITOR* Choose(int value);
        HWND List() const;
        // Each row's three column texts, in display order.
        std::vector<std::vector<std::string>> Rows();
        std::vector<std::string> Column(int column);
        // A real click in the middle of the toolbar button; false when it could not be sent.
        bool ClickTool(int command);
        bool DoubleClickRow(int row);
        // A second click on the titles waits out the double-click time (Wine would take the
        // pair for a double click, which sorts nothing).
        bool ClickColumnTitle(int column);
        DWORD LastTitleClick = 0;
        void SelectRows(const std::vector<int>& rows);
        // Runs user on a thread of its own (the dialogs it meets are modal on this one) while
        // action runs here and this thread dispatches until user has ended, at most ms.
        bool Drive(std::function<void()> action, std::function<void()> user, int ms = 30000);
        std::string Title();
        std::string Data(const char* file) const { return ReadBytes(Folders.DataFile(file)); }
    };
}
