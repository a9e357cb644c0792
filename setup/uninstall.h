// setup's uninstall run ("-remove KEY"): the question, the relaunch of a copy of setup from a
// private folder under the temporary folder with "-final", and the three-step uninstall
// wizard (feedback, remove mode, removal).
#pragma once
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
}
