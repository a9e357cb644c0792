// The advertisement step (idstep 6): another product of the publisher, described by the
// key=value file that "Advertise" names; without that file the step is passed forward unseen.
#pragma once
#include "setup/setupdialog.h"

namespace SETUP
{
    int PageAdvertise(SETUPDIALOG* frame, DATADIALOG* page);
    // The Url button's action: the shell opens value when it is an http or https address
    // (nothing else is started); value stays as it is.
    STRING OpenWebAddress(int unused, HWND dialog, STRING value);
    // Replaces "$PROG" in the text of control id of window (the header's too).
    void ReplaceProg(HWND window, int id, const char* with);
}
