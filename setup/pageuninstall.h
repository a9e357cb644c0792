// The uninstall wizard's pages: the feedback page (idstep 11) with its mail, the remove-mode
// page (12) and the removal page (7), whose thread removes what the registration names.
#pragma once
#include "setup/setupdialog.h"

namespace SETUP
{
    int PageUninstallFeedback(SETUPDIALOG* frame, DATADIALOG* page);
    int PageRemoveMode(SETUPDIALOG* frame, DATADIALOG* page);
    int PageRemove(SETUPDIALOG* frame, DATADIALOG* page);
    DWORD WINAPI RemoveThread(void* block);

    // Push action: the comment of control id in window (empty without one) in the mail form,
    // addressed by the registered "UninstallEmail" (or the publisher's); "" always.
    STRING SendUninstallMail(int id, HWND window, STRING value);
    // The feedback address and server of "UninstallEmail" (the publisher's when empty);
    // 1 when both are usable: an address with "@" and a server with ".".
    int FeedbackTarget(const char* registered, STRING& address, STRING& server);
}
