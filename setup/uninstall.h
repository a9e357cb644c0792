// setup's uninstall run ("-remove KEY"): the question, the relaunch of a copy of setup from a
// private folder under the temporary folder with "-final", and the three-step uninstall
// wizard (feedback, remove mode, removal).
#pragma once
#include <windows.h>
#include "lib/core/strings.h"

namespace SETUP
{
    // The uninstall's process-wide state, set before its wizard runs.
    extern STRING UninstallKey;         // the value of "REMOVE"
    extern STRING UninstallFolder;      // the registered "UninstallPath"
    extern STRING UninstallProduct;     // the registered "AppName", or the key
    extern STRING UninstallCaption;     // text 2901 with "Harvo" made the product name
    extern STRING RemoveMode;           // "0" keep the data, "1" remove everything
    extern STRING FeedbackFlag;         // "1" once the mail form was offered

    // Runs the uninstall of the "REMOVE" key for the setup program at programpath. Returns 0.
    int Uninstall(const char* programpath);

    // A new folder of a unique name under temp that only this user may open; "" when none
    // could be made.
    STRING MakePrivateFolder(const char* temp);
    // Copies program and its libraries (at least two "setup*.dll" of folder) into a private
    // folder under temp and starts the copy there with "-remove "KEY" -final"; 1 when it runs.
    int Relaunch(const char* program, const char* folder, const char* temp, const char* key);

    // The main window of the product's program when it runs from folder (its window class
    // kProgramClass; a process whose path cannot be read counts as running from there).
    HWND RunningProgram(const char* folder);
    // Before anything is removed: while the program runs, asks whether setup shall end it and,
    // on Yes, sends it its exit command and waits for it to end. 0 when the user said No.
    int EndRunningProgram(const char* folder);
    extern const char* const kProgramClass;
}
